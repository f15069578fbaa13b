#pragma once
// What the Windows input hook does with one window message, as a pure
// function: message number and parameters in, calls on the pointer tracker
// and the answer to give Windows out. It lives apart from the window
// procedure so that every platform's tests can run it.

#include <cstdint>

#include "platform/pointer_events.h"

namespace varnstar {

// The window messages the hook reads (their Windows numbers).
namespace hook_message {
inline constexpr uint32_t KillFocus = 0x0008;
inline constexpr uint32_t CancelMode = 0x001F;
inline constexpr uint32_t NcDestroy = 0x0082;
inline constexpr uint32_t MouseMove = 0x0200;
inline constexpr uint32_t LButtonDown = 0x0201;
inline constexpr uint32_t LButtonUp = 0x0202;
inline constexpr uint32_t MouseWheel = 0x020A;
inline constexpr uint32_t CaptureChanged = 0x0215;
inline constexpr uint32_t PointerUpdate = 0x0245;
inline constexpr uint32_t PointerDown = 0x0246;
inline constexpr uint32_t PointerUp = 0x0247;
inline constexpr uint32_t PointerEnter = 0x0249;
inline constexpr uint32_t PointerLeave = 0x024A;
inline constexpr uint32_t PointerActivate = 0x024B;
inline constexpr uint32_t PointerCaptureChanged = 0x024C;
}  // namespace hook_message

// Flags in the high word of a pointer message's first parameter.
namespace pointer_flag {
inline constexpr uint32_t FirstButton = 0x0010;
inline constexpr uint32_t Primary = 0x2000;
inline constexpr uint32_t Canceled = 0x8000;
}  // namespace pointer_flag

inline constexpr uint32_t HitTestClient = 1;

// The window's client area when the message arrived: its size, and where its
// top-left corner lies on the screen (pointer and wheel messages carry
// screen positions).
struct ClientArea {
  bool valid = false;
  int32_t width = 0;
  int32_t height = 0;
  int32_t screenLeft = 0;
  int32_t screenTop = 0;
};

enum class HookAnswer {
  PassOn,          // default processing: the graphics library sees the message too
  Handled,         // answer 0, nobody else sees it
  Activate,        // answer "activate" to a pointer activation
  RemoveAndPassOn, // the window is going: remove the hook, then default processing
};

HookAnswer TranslateHookMessage(PointerTracker& tracker, uint32_t message, uint64_t wParam, int64_t lParam,
                                const ClientArea& area);

}  // namespace varnstar
