/*
 * Feeds the window's input messages into one PointerTracker by subclassing the GLFW window of the
 * current context. HookProcedure hands each message, with the client area at that moment, to
 * TranslateHookMessage, and the answer decides whether it stops here or goes on to the procedures
 * below. PollInputEvent takes events from the same tracker. Nothing locks, so install, remove and
 * poll belong on the thread that owns the window, where its messages are handled.
 */
#include "platform/input_hook.h"

#include <windows.h>
#include <commctrl.h>

#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include "platform/hook_messages.h"

namespace varnstar {

// The translation works with its own copies of the Windows numbers. These checks stop the build if
// one of them differs.
static_assert(hook_message::KillFocus == WM_KILLFOCUS && hook_message::CancelMode == WM_CANCELMODE &&
              hook_message::NcDestroy == WM_NCDESTROY && hook_message::MouseMove == WM_MOUSEMOVE &&
              hook_message::LButtonDown == WM_LBUTTONDOWN && hook_message::LButtonUp == WM_LBUTTONUP &&
              hook_message::MouseWheel == WM_MOUSEWHEEL && hook_message::CaptureChanged == WM_CAPTURECHANGED);
static_assert(hook_message::PointerUpdate == WM_POINTERUPDATE && hook_message::PointerDown == WM_POINTERDOWN &&
              hook_message::PointerUp == WM_POINTERUP && hook_message::PointerEnter == WM_POINTERENTER &&
              hook_message::PointerLeave == WM_POINTERLEAVE && hook_message::PointerActivate == WM_POINTERACTIVATE &&
              hook_message::PointerCaptureChanged == WM_POINTERCAPTURECHANGED);
static_assert(pointer_flag::FirstButton == POINTER_MESSAGE_FLAG_FIRSTBUTTON &&
              pointer_flag::Primary == POINTER_MESSAGE_FLAG_PRIMARY &&
              pointer_flag::Canceled == POINTER_MESSAGE_FLAG_CANCELED && HitTestClient == HTCLIENT);

namespace {

// Windows knows a subclass by procedure and id together, so removal must name the same pair as
// installation.
constexpr UINT_PTR SubclassId = 1;

// One game window per process; the window procedure reaches the hook's
// state through this, as the subclass data would only carry the same pointer.
struct Hook {
  HWND window = nullptr;
  PointerTracker tracker;
};

Hook& TheHook() {
  static Hook hook;
  return hook;
}

// valid is set only after both calls succeed. The origin is converted to screen coordinates
// because pointer and wheel messages carry screen positions, unlike mouse moves and buttons.
ClientArea ReadClientArea(HWND window) {
  ClientArea area;
  RECT rect{};
  if (!GetClientRect(window, &rect)) return area;
  POINT origin{0, 0};
  if (!ClientToScreen(window, &origin)) return area;
  area.valid = true;
  area.width = rect.right - rect.left;
  area.height = rect.bottom - rect.top;
  area.screenLeft = origin.x;
  area.screenTop = origin.y;
  return area;
}

LRESULT CALLBACK HookProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  Hook& hook = TheHook();
  const HookAnswer answer = TranslateHookMessage(hook.tracker, message, static_cast<uint64_t>(wParam),
                                                 static_cast<int64_t>(lParam), ReadClientArea(window));
  switch (answer) {
    case HookAnswer::Handled:
      // The message ends here; GLFW's own window procedure does not see it.
      return 0;
    case HookAnswer::Activate:
      // Answers WM_POINTERACTIVATE by letting the pointer activate the window.
      return PA_ACTIVATE;
    case HookAnswer::RemoveAndPassOn:
      // Unhooks before passing the message on. Clearing hook.window lets a later InstallInputHook
      // attach to a new window.
      RemoveWindowSubclass(window, HookProcedure, SubclassId);
      if (hook.window == window) hook.window = nullptr;
      return DefSubclassProc(window, message, wParam, lParam);
    case HookAnswer::PassOn:
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace

bool InstallInputHook() {
  Hook& hook = TheHook();
  if (hook.window != nullptr) return true;
  GLFWwindow* glfwWindow = glfwGetCurrentContext();
  if (glfwWindow == nullptr) return false;
  HWND window = glfwGetWin32Window(glfwWindow);
  if (window == nullptr) return false;
  // Reset before subclassing, as messages may reach HookProcedure from then on. The window is
  // recorded only after success, so a failed install can be tried again.
  hook.tracker = PointerTracker{};
  if (!SetWindowSubclass(window, HookProcedure, SubclassId, 0)) return false;
  hook.window = window;
  return true;
}

void RemoveInputHook() {
  Hook& hook = TheHook();
  if (hook.window == nullptr) return;
  hook.tracker.CancelAll();
  RemoveWindowSubclass(hook.window, HookProcedure, SubclassId);
  // The tracker itself is kept, so events still waiting in it can be polled after removal; the
  // next install starts with a fresh one.
  hook.window = nullptr;
}

bool InputHookInstalled() { return TheHook().window != nullptr; }

std::optional<InputEvent> PollInputEvent() { return TheHook().tracker.Poll(); }

}  // namespace varnstar
