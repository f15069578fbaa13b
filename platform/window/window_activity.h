#pragma once
// Whether the game window has received anything since the last look: a key,
// a character, the pointer moving, entering or leaving, a button, the wheel,
// a new size, an exposure that wants the picture again, focus, minimising.
// The main loop draws a new picture only when something may have changed;
// otherwise the window keeps showing the last one.

namespace varnstar {

// Chains a watcher in front of the callbacks the window has now (the window
// of the current graphics context): install it after everything else that
// sets window callbacks, remove it before them. False when there is no
// window; TakeWindowActivity then always reports activity.
bool InstallWindowActivityWatch();
void RemoveWindowActivityWatch();

// True when the window received any event since the previous call (or the
// watch is not installed); clears the record.
bool TakeWindowActivity();

}  // namespace varnstar
