/*
 * Turns window messages into calls on the pointer tracker and an answer for the window procedure.
 * Mouse button and move messages are tracked and still passed on, while pointer presses, moves and
 * releases and the wheel stop here. No state is kept in this code: what is held or pinching is
 * asked of the tracker. Losing focus, capture or the window cancels what is held, since the
 * matching release may never arrive.
 */
#include "platform/hook_messages.h"

namespace varnstar {

namespace {

// Positions travel as two signed 16-bit words of the second parameter.
int32_t LowWordSigned(int64_t value) { return static_cast<int16_t>(static_cast<uint64_t>(value) & 0xFFFF); }
// The cast to 16 bits keeps the sign: a word of 0xFFF6 gives -10, a position above the origin, not
// 65526.
int32_t HighWordSigned(int64_t value) { return static_cast<int16_t>((static_cast<uint64_t>(value) >> 16) & 0xFFFF); }
uint32_t LowWord(uint64_t value) { return static_cast<uint32_t>(value & 0xFFFF); }
uint32_t HighWord(uint64_t value) { return static_cast<uint32_t>((value >> 16) & 0xFFFF); }

void Pointer(PointerTracker& tracker, int32_t id, PointerAction action, bool primary, float x, float y,
             const ClientArea& area) {
  // An unreadable or empty client area (a minimised window) gives width 0,
  // which the tracker takes as "cancel everything".
  const float width = area.valid ? static_cast<float>(area.width) : 0.0f;
  const float height = area.valid ? static_cast<float>(area.height) : 0.0f;
  tracker.Pointer(id, action, primary, x, y, width, height);
}

// Mouse button and move messages already carry client positions, so no screen corner is subtracted
// here, unlike in PointerMessage.
void MouseButton(PointerTracker& tracker, PointerAction action, int64_t lParam, const ClientArea& area) {
  Pointer(tracker, MousePointerId, action, true, static_cast<float>(LowWordSigned(lParam)),
          static_cast<float>(HighWordSigned(lParam)), area);
}

HookAnswer PointerMessage(PointerTracker& tracker, PointerAction action, uint64_t wParam, int64_t lParam,
                          const ClientArea& area) {
  const int32_t id = static_cast<int32_t>(LowWord(wParam));
  const uint32_t flags = HighWord(wParam);
  const bool primary = (flags & pointer_flag::Primary) != 0;
  // A cancelled primary pointer ends everything, a cancelled second finger ends only the pinch,
  // and other contacts are ignored. This comes before the position is read, so a cancelled contact
  // is not taken as a press or move.
  if ((flags & pointer_flag::Canceled) != 0) {
    if (primary) {
      tracker.CancelAll();
    } else if (tracker.PinchActive() && id == tracker.SecondaryId()) {
      tracker.EndPinch();
    }
    return HookAnswer::Handled;
  }
  // A pen's barrel button and the like: not a press of the game's pointer.
  if (action == PointerAction::Down && primary && (flags & pointer_flag::FirstButton) == 0) {
    return HookAnswer::Handled;
  }
  // Screen to client: a screen x of 500 with the area's left edge at 420 gives 80.
  const float x = static_cast<float>(LowWordSigned(lParam) - area.screenLeft);
  const float y = static_cast<float>(HighWordSigned(lParam) - area.screenTop);
  Pointer(tracker, id, action, primary, x, y, area);
  return HookAnswer::Handled;
}

}  // namespace

HookAnswer TranslateHookMessage(PointerTracker& tracker, uint32_t message, uint64_t wParam, int64_t lParam,
                                const ClientArea& area) {
  namespace m = hook_message;
  switch (message) {
    case m::LButtonDown:
      MouseButton(tracker, PointerAction::Down, lParam, area);
      return HookAnswer::PassOn;
    case m::LButtonUp:
      MouseButton(tracker, PointerAction::Up, lParam, area);
      return HookAnswer::PassOn;
    case m::MouseMove:
      // Moves count only while the mouse itself holds the press; hovering, or moving the mouse
      // during a touch, does not reach the tracker.
      if (tracker.PrimaryDown() && tracker.PrimaryIsMouse()) MouseButton(tracker, PointerAction::Update, lParam, area);
      return HookAnswer::PassOn;
    case m::PointerDown:
      return PointerMessage(tracker, PointerAction::Down, wParam, lParam, area);
    case m::PointerUpdate:
      return PointerMessage(tracker, PointerAction::Update, wParam, lParam, area);
    case m::PointerUp:
      return PointerMessage(tracker, PointerAction::Up, wParam, lParam, area);
    case m::PointerEnter:
    case m::PointerLeave:
      return HookAnswer::Handled;
    case m::PointerActivate:
      // Only a touch inside the client area is answered here; the title bar and borders keep their
      // default activation.
      return LowWord(static_cast<uint64_t>(lParam)) == HitTestClient ? HookAnswer::Activate : HookAnswer::PassOn;
    case m::PointerCaptureChanged: {
      const int32_t id = static_cast<int32_t>(LowWord(wParam));
      if (tracker.PrimaryDown() && id == tracker.PrimaryId()) {
        tracker.CancelAll();
      } else if (tracker.PinchActive() && id == tracker.SecondaryId()) {
        tracker.EndPinch();
      }
      return HookAnswer::Handled;
    }
    case m::MouseWheel: {
      // Without a usable area the turn is dropped but still answered as handled.
      if (area.valid && area.width > 0 && area.height > 0) {
        const float x = static_cast<float>(LowWordSigned(lParam) - area.screenLeft);
        const float y = static_cast<float>(HighWordSigned(lParam) - area.screenTop);
        // The high word is a signed distance with 120 to a notch: 0xFF88 is -120 and gives -1, and
        // a fine wheel's 60 gives 0.5.
        const float notches = static_cast<float>(static_cast<int16_t>(HighWord(wParam))) / 120.0f;
        tracker.Wheel(x, y, notches, static_cast<float>(area.width), static_cast<float>(area.height));
      }
      return HookAnswer::Handled;
    }
    case m::CaptureChanged:
      // Ends only a press made by the mouse; a touch or pen press is cancelled through
      // PointerCaptureChanged, which names its pointer.
      if (tracker.PrimaryDown() && tracker.PrimaryIsMouse()) tracker.CancelAll();
      return HookAnswer::PassOn;
    case m::KillFocus:
    case m::CancelMode:
      tracker.CancelAll();
      return HookAnswer::PassOn;
    case m::NcDestroy:
      tracker.CancelAll();
      // The tracker is cleared first because no further message reaches it once the hook is
      // removed.
      return HookAnswer::RemoveAndPassOn;
    default:
      return HookAnswer::PassOn;
  }
}

}  // namespace varnstar
