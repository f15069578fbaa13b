// The game program's entry: the startup log, the main loop, and the last
// line of defence against an exception nobody caught.

#include <exception>

#include "app/main_loop.h"
#include "app/startup_log.h"
#include "storage/storage.h"

int main(int, char**) {
  try {
    varnstar::OpenStartupLog();
    // Saves killed part-way (power cut, task manager) leave their temporary
    // files behind; nothing else ever removes them.
    varnstar::RemoveStaleTemporaryFiles();
    return varnstar::RunMainLoop();
  } catch (const std::exception& e) {
    return varnstar::ShowFatalError(e.what());
  }
}
