// The game program's entry: the startup log, the main loop, and the last
// line of defence against an exception nobody caught.

#include <exception>

#include "app/main_loop.h"
#include "app/startup_log.h"

int main(int, char**) {
  try {
    varnstar::OpenStartupLog();
    return varnstar::RunMainLoop();
  } catch (const std::exception& e) {
    return varnstar::ShowFatalError(e.what());
  }
}
