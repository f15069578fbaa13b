#pragma once
// Sleeping between frames until input arrives or a time limit passes.

namespace varnstar {

// Blocks until the window receives an event or the milliseconds pass; 0
// returns at once. Events that arrive are left for the next frame's poll.
void WaitForWindowEvents(int milliseconds);

// Ends a wait early from any thread (a request handed over by another copy).
void WakeWindowWait();

}  // namespace varnstar
