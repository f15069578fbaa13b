// The game program's entry: the launch request and the hand-off to a copy
// already running, the startup log, the main loop, and the last line of
// defence against an exception nobody caught.

#include <exception>

#include "app/launch_request.h"
#include "app/main_loop.h"
#include "app/startup_log.h"
#include "platform/console.h"
#include "platform/handoff.h"
#include "platform/program_info.h"
#include "storage/storage.h"

namespace {

constexpr const char* Usage =
    "Usage: varnstar [LINK | --map-file PATH]\n"
    "A space strategy game: planets produce ships, you send fleets, the last seat standing wins.\n"
    "\n"
    "  LINK             a varnstar://map/CODE or varnstar://friend/CODE link, a web link of a map\n"
    "                   or an invitation, or a bare map code: opens that map or friend invitation\n"
    "  --map-file PATH  opens a saved map (.avmap)\n"
    "  --help           shows this text and exits\n"
    "  --version        shows the version and exits\n"
    "\n"
    "A running copy of the game is handed the link or map and comes forward; this one then ends.\n"
    "The game keeps its files in Varnstar under $LOCALAPPDATA, else $XDG_DATA_HOME, else ~/.local/share.\n";

}  // namespace

int main(int argc, char** argv) {
  varnstar::AttachToStartingConsole();
  if (auto answered = varnstar::AnswerHelpOrVersion(argc, argv, "varnstar", VARNSTAR_VERSION, Usage)) return *answered;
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
