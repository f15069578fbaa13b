/*
 * Feeds mouse buttons, drags, the wheel and loss of focus from GLFW callbacks into one
 * PointerTracker, which PollInputEvent reads. InstallInputHook takes over the callbacks of the
 * current context's window and keeps the earlier ones. Each callback then passes its event on to
 * its predecessor, and RemoveInputHook puts the predecessors back. The state is one static Hook
 * without a lock, and GLFW wants its callbacks set and its events processed on the main thread.
 */
#include "platform/input_hook.h"

#include <GLFW/glfw3.h>

namespace varnstar {

namespace {

// One game window per process: the callbacks of a C library carry no user
// pointer of ours beyond the window's, and the window's user pointer belongs
// to the graphics library.
struct Hook {
  // Null means not installed; the callbacks feed the tracker only for this window.
  GLFWwindow* window = nullptr;
  PointerTracker tracker;
  GLFWmousebuttonfun previousButton = nullptr;
  GLFWcursorposfun previousCursor = nullptr;
  GLFWscrollfun previousScroll = nullptr;
  GLFWwindowfocusfun previousFocus = nullptr;
};

Hook& TheHook() {
  static Hook hook;
  return hook;
}

// The window size is in the same screen coordinates as the cursor position. The framebuffer size
// is in pixels and can differ on scaled displays.
void ClientSize(GLFWwindow* window, float& width, float& height) {
  int w = 0, h = 0;
  glfwGetWindowSize(window, &w, &h);
  width = static_cast<float>(w);
  height = static_cast<float>(h);
}

void OnMouseButton(GLFWwindow* window, int button, int action, int mods) {
  Hook& hook = TheHook();
  if (window == hook.window && button == GLFW_MOUSE_BUTTON_LEFT && action != GLFW_REPEAT) {
    double x = 0.0, y = 0.0;
    // GLFW reports a button without a position, so the cursor is asked for it.
    glfwGetCursorPos(window, &x, &y);
    float width = 0.0f, height = 0.0f;
    ClientSize(window, width, height);
    hook.tracker.Pointer(MousePointerId, action == GLFW_PRESS ? PointerAction::Down : PointerAction::Up, true,
                         static_cast<float>(x), static_cast<float>(y), width, height);
  }
  if (hook.previousButton != nullptr) hook.previousButton(window, button, action, mods);
}

void OnCursor(GLFWwindow* window, double x, double y) {
  Hook& hook = TheHook();
  // Movement reaches the tracker only while the mouse holds the primary pointer down; plain
  // hovering is just passed on.
  if (window == hook.window && hook.tracker.PrimaryDown() && hook.tracker.PrimaryIsMouse()) {
    float width = 0.0f, height = 0.0f;
    ClientSize(window, width, height);
    hook.tracker.Pointer(MousePointerId, PointerAction::Update, true, static_cast<float>(x), static_cast<float>(y),
                         width, height);
  }
  if (hook.previousCursor != nullptr) hook.previousCursor(window, x, y);
}

void OnScroll(GLFWwindow* window, double dx, double dy) {
  Hook& hook = TheHook();
  // A purely sideways scroll has dy of 0 and produces no wheel event.
  if (window == hook.window && dy != 0.0) {
    double x = 0.0, y = 0.0;
    glfwGetCursorPos(window, &x, &y);
    float width = 0.0f, height = 0.0f;
    ClientSize(window, width, height);
    hook.tracker.Wheel(static_cast<float>(x), static_cast<float>(y), static_cast<float>(dy), width, height);
  }
  // Passed on: other screens still read the library's own wheel.
  if (hook.previousScroll != nullptr) hook.previousScroll(window, dx, dy);
}

void OnFocus(GLFWwindow* window, int focused) {
  Hook& hook = TheHook();
  // A button let go after focus is lost may never be reported here, so held pointers are cancelled
  // instead of staying down.
  if (window == hook.window && !focused) hook.tracker.CancelAll();
  if (hook.previousFocus != nullptr) hook.previousFocus(window, focused);
}

}  // namespace

bool InstallInputHook() {
  Hook& hook = TheHook();
  // Installing twice would save our own callbacks as the previous ones, and each would then call
  // itself without end.
  if (hook.window != nullptr) return true;
  GLFWwindow* window = glfwGetCurrentContext();
  if (window == nullptr) return false;
  hook.window = window;
  hook.tracker = PointerTracker{};
  // Each setter returns the callback it replaces, or null if there was none.
  hook.previousButton = glfwSetMouseButtonCallback(window, OnMouseButton);
  hook.previousCursor = glfwSetCursorPosCallback(window, OnCursor);
  hook.previousScroll = glfwSetScrollCallback(window, OnScroll);
  hook.previousFocus = glfwSetWindowFocusCallback(window, OnFocus);
  return true;
}

void RemoveInputHook() {
  Hook& hook = TheHook();
  if (hook.window == nullptr) return;
  hook.tracker.CancelAll();
  // These calls overwrite whatever callback is current, so a hook laid over this one must be
  // removed first.
  glfwSetMouseButtonCallback(hook.window, hook.previousButton);
  glfwSetCursorPosCallback(hook.window, hook.previousCursor);
  glfwSetScrollCallback(hook.window, hook.previousScroll);
  glfwSetWindowFocusCallback(hook.window, hook.previousFocus);
  // Clears the window, which marks the hook as removed, and drops events not yet polled.
  hook = Hook{};
}

bool InputHookInstalled() { return TheHook().window != nullptr; }

std::optional<InputEvent> PollInputEvent() { return TheHook().tracker.Poll(); }

}  // namespace varnstar
