// The game program's entry: the launch request and the hand-off to a copy
// already running, the startup log, the main loop, and the last line of
// defence against an exception nobody caught.

#include <exception>

#include "app/launch_request.h"
#include "app/main_loop.h"
#include "app/startup_log.h"
#include "platform/console.h"
#include "platform/handoff.h"
#include "storage/storage.h"

int main(int argc, char** argv) {
  varnstar::AttachToStartingConsole();
  // Before anything else: one copy at a time. A link clicked while the game
  // runs, or is still starting, goes to that copy, and this one ends without
  // a window or a startup log.
  const bool onlyCopy = varnstar::TakeInstanceLock();
  varnstar::MainLoopOptions options;
  options.launch = varnstar::ReadLaunchRequest(varnstar::ProgramArguments(argc, argv));
  if (onlyCopy ? options.launch && varnstar::HandOffToRunningCopy(*options.launch)
               : varnstar::HandOverToStartingCopy(options.launch))
    return 0;
  try {
    varnstar::OpenStartupLog();
    // Saves killed part-way (power cut, task manager) leave their temporary
    // files behind; nothing else ever removes them.
    varnstar::RemoveStaleTemporaryFiles();
    return varnstar::RunMainLoop(options);
  } catch (const std::exception& e) {
    return varnstar::ShowFatalError(e.what());
  }
}
