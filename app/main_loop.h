#pragma once

namespace varnstar {

// Opens the window and runs frames until the player quits; returns the exit
// code of the program (1 when the window could not be opened).
int RunMainLoop();

}  // namespace varnstar
