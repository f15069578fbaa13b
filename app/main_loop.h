#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/app_state.h"
#include "maps/map_code.h"
#include "platform/input_hook.h"
#include "ui/canvas.h"
#include "ui/match_session.h"

namespace varnstar {

// What a driver sees of the running loop once a frame.
struct MainLoopProbe {
  MatchSession& session;
  AppState& app;
  const ScreenCamera& camera;
  int64_t frame;
  bool hookInstalled;
  // A driver that will act next frame sets this, as real input would wake
  // the idle wait.
  bool keepAwake = false;
};

// Ways to run the loop other than for a player: the first match on a given
// map, and a driver that feeds pointer events (positions as fractions of the
// window, exactly as the input hook queues them) and looks at each frame.
struct MainLoopOptions {
  std::optional<GalaxyMap> firstMap;
  // Instead of the switches stored on this device.
  std::optional<DisplaySettings> display;
  std::function<void(MainLoopProbe&, std::vector<InputEvent>& events)> beforeInput;
  // Called with the frame drawn but not yet presented.
  std::function<void(MainLoopProbe&)> afterDraw;
};

// Opens the window and runs frames until the player quits; returns the exit
// code of the program (1 when the window could not be opened).
int RunMainLoop();
int RunMainLoop(const MainLoopOptions& options);

// How long the next event poll may wait (milliseconds).
int IdleWaitMs(bool firstFrame, bool animating);

}  // namespace varnstar
