/*
 * Puts a recording step in front of the callbacks of one GLFW window, so that a caller can ask
 * whether anything has arrived since it last asked. Installing swaps in a forwarder for each kind
 * of event and keeps the callback it replaced. When GLFW delivers an event, the forwarder sets a
 * flag and hands the same arguments on. Taking reads and clears that flag, and removing puts the
 * kept callbacks back. All of this shares one Watch without a lock, so it belongs on the main
 * thread, where GLFW wants its callbacks set.
 */
#include "platform/window/window_activity.h"

#include <GLFW/glfw3.h>

namespace varnstar {

namespace {

// One game window per process, as for the input hook: the callbacks carry no
// pointer of ours, and the window's user pointer belongs to the graphics
// library.
struct Watch {
  // Null means not installed: installing, removing and taking all decide by this field.
  GLFWwindow* window = nullptr;
  bool activity = true;  // the first look always reports something
  // This and the fields below hold what GLFW had before the watch; null means there was no
  // callback of that kind, and the forwarder then stops after noting the event.
  GLFWkeyfun key = nullptr;
  GLFWcharfun character = nullptr;
  GLFWmousebuttonfun button = nullptr;
  GLFWcursorposfun cursor = nullptr;
  GLFWcursorenterfun enter = nullptr;
  GLFWscrollfun scroll = nullptr;
  GLFWwindowsizefun size = nullptr;
  GLFWframebuffersizefun framebuffer = nullptr;
  GLFWwindowrefreshfun refresh = nullptr;
  GLFWwindowfocusfun focus = nullptr;
  GLFWwindowiconifyfun iconify = nullptr;
  GLFWwindowmaximizefun maximize = nullptr;
  GLFWwindowcontentscalefun scale = nullptr;
  GLFWdropfun drop = nullptr;
};

Watch& TheWatch() {
  static Watch watch;
  return watch;
}

void Note(GLFWwindow* window) {
  Watch& watch = TheWatch();
  // Events of another window that reach a forwarder are still passed on, but do not count as
  // activity here.
  if (window == watch.window) watch.activity = true;
}

void OnKey(GLFWwindow* w, int key, int scancode, int action, int mods) {
  Note(w);
  if (TheWatch().key) TheWatch().key(w, key, scancode, action, mods);
}
void OnChar(GLFWwindow* w, unsigned int codepoint) {
  Note(w);
  if (TheWatch().character) TheWatch().character(w, codepoint);
}
void OnButton(GLFWwindow* w, int button, int action, int mods) {
  Note(w);
  if (TheWatch().button) TheWatch().button(w, button, action, mods);
}
void OnCursor(GLFWwindow* w, double x, double y) {
  Note(w);
  if (TheWatch().cursor) TheWatch().cursor(w, x, y);
}
void OnEnter(GLFWwindow* w, int entered) {
  Note(w);
  if (TheWatch().enter) TheWatch().enter(w, entered);
}
void OnScroll(GLFWwindow* w, double dx, double dy) {
  Note(w);
  if (TheWatch().scroll) TheWatch().scroll(w, dx, dy);
}
void OnSize(GLFWwindow* w, int width, int height) {
  Note(w);
  if (TheWatch().size) TheWatch().size(w, width, height);
}
void OnFramebuffer(GLFWwindow* w, int width, int height) {
  Note(w);
  if (TheWatch().framebuffer) TheWatch().framebuffer(w, width, height);
}
void OnRefresh(GLFWwindow* w) {
  Note(w);
  if (TheWatch().refresh) TheWatch().refresh(w);
}
void OnFocus(GLFWwindow* w, int focused) {
  Note(w);
  if (TheWatch().focus) TheWatch().focus(w, focused);
}
void OnIconify(GLFWwindow* w, int iconified) {
  Note(w);
  if (TheWatch().iconify) TheWatch().iconify(w, iconified);
}
void OnMaximize(GLFWwindow* w, int maximized) {
  Note(w);
  if (TheWatch().maximize) TheWatch().maximize(w, maximized);
}
void OnScale(GLFWwindow* w, float x, float y) {
  Note(w);
  if (TheWatch().scale) TheWatch().scale(w, x, y);
}
// GLFW owns the path strings and keeps them only until this callback returns, so the next callback
// has to copy what it wants to keep.
void OnDrop(GLFWwindow* w, int count, const char** paths) {
  Note(w);
  if (TheWatch().drop) TheWatch().drop(w, count, paths);
}

}  // namespace

bool InstallWindowActivityWatch() {
  Watch& watch = TheWatch();
  // A second install must stop here: GLFW would hand back our own forwarders as the previous
  // callbacks, and OnKey would then call itself without end.
  if (watch.window != nullptr) return true;
  GLFWwindow* window = glfwGetCurrentContext();
  if (window == nullptr) return false;
  watch.window = window;
  watch.activity = true;
  // Each setter returns the callback it replaces, which is exactly what the forwarder has to call
  // and what removal has to restore.
  watch.key = glfwSetKeyCallback(window, OnKey);
  watch.character = glfwSetCharCallback(window, OnChar);
  watch.button = glfwSetMouseButtonCallback(window, OnButton);
  watch.cursor = glfwSetCursorPosCallback(window, OnCursor);
  watch.enter = glfwSetCursorEnterCallback(window, OnEnter);
  watch.scroll = glfwSetScrollCallback(window, OnScroll);
  watch.size = glfwSetWindowSizeCallback(window, OnSize);
  watch.framebuffer = glfwSetFramebufferSizeCallback(window, OnFramebuffer);
  watch.refresh = glfwSetWindowRefreshCallback(window, OnRefresh);
  watch.focus = glfwSetWindowFocusCallback(window, OnFocus);
  watch.iconify = glfwSetWindowIconifyCallback(window, OnIconify);
  watch.maximize = glfwSetWindowMaximizeCallback(window, OnMaximize);
  watch.scale = glfwSetWindowContentScaleCallback(window, OnScale);
  watch.drop = glfwSetDropCallback(window, OnDrop);
  return true;
}

void RemoveWindowActivityWatch() {
  Watch& watch = TheWatch();
  if (watch.window == nullptr) return;
  GLFWwindow* window = watch.window;
  // A saved null goes back as null, which leaves that kind of event without a callback, as before
  // the install.
  glfwSetKeyCallback(window, watch.key);
  glfwSetCharCallback(window, watch.character);
  glfwSetMouseButtonCallback(window, watch.button);
  glfwSetCursorPosCallback(window, watch.cursor);
  glfwSetCursorEnterCallback(window, watch.enter);
  glfwSetScrollCallback(window, watch.scroll);
  glfwSetWindowSizeCallback(window, watch.size);
  glfwSetFramebufferSizeCallback(window, watch.framebuffer);
  glfwSetWindowRefreshCallback(window, watch.refresh);
  glfwSetWindowFocusCallback(window, watch.focus);
  glfwSetWindowIconifyCallback(window, watch.iconify);
  glfwSetWindowMaximizeCallback(window, watch.maximize);
  glfwSetWindowContentScaleCallback(window, watch.scale);
  glfwSetDropCallback(window, watch.drop);
  // The fresh Watch has a null window, which allows a later install and makes TakeWindowActivity
  // report true from here on.
  watch = Watch{};
}

bool TakeWindowActivity() {
  Watch& watch = TheWatch();
  if (watch.window == nullptr) return true;
  // Read before clearing: after one key press, two calls in a row give true and then false.
  const bool activity = watch.activity;
  watch.activity = false;
  return activity;
}

}  // namespace varnstar
