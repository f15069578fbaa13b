#pragma once
// Pointer input read straight from the game window, queued as pointer events
// (platform/pointer_events.h) so that a press and its release inside one idle
// wait both arrive. On Windows the hook subclasses the window and reads its
// pointer messages (touch and pinch included); elsewhere it chains the
// graphics library's mouse callbacks.

#include <optional>

#include "platform/pointer_events.h"

namespace varnstar {

// Chains the hook in front of the game window's own input handling (the
// window of the current graphics context). False when there is no window to
// hook; the caller then reads the mouse once a frame instead.
bool InstallInputHook();
void RemoveInputHook();
bool InputHookInstalled();

// The oldest queued event of the installed hook, if any.
std::optional<InputEvent> PollInputEvent();

}  // namespace varnstar
