#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/app_state.h"
#include "app/launch_request.h"
#include "maps/map_code.h"
#include "platform/pointer_events.h"
#include "ui/canvas.h"
#include "ui/match_session.h"
#include "ui/sound_cues.h"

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
  // After drawing: the voices this frame's sounds started (or would have,
  // on a machine without an audio device).
  const std::vector<SoundCue>* sounds = nullptr;
};

// Ways to run the loop other than for a player: the first match on a given
// map, and a driver that feeds pointer events (positions as fractions of the
// window, exactly as the input hook queues them) and looks at each frame.
struct MainLoopOptions {
  std::optional<GalaxyMap> firstMap;
  // What the program was started with (a link or "--map-file").
  std::optional<LaunchRequest> launch;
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

// Whether a frame is drawn and presented. Rasterising a frame costs the
// software renderer far more than the rest of the loop, so an idle loop that
// wakes twice a second draws only when the picture can have changed, and the
// window keeps showing the last one otherwise.
struct PictureInputs {
  bool presented = false;          // a frame has been presented this run
  bool lastFrameWaited = false;    // the previous frame ended in an idle wait: nothing was moving
  bool windowActivity = true;      // the window received an event since the previous frame
  bool driven = false;             // a driver feeds events or looks at the frames
  uint64_t fingerprint = 0;        // of what the screens draw from, this frame
  uint64_t shownFingerprint = 0;   // the same when the picture on screen was drawn
};
bool FrameNeedsDrawing(const PictureInputs& inputs);

// A digest of the state the screens draw from, with the camera, the pointer
// (hover) and focus. Input and animation already force a new picture; this
// catches any change that arrives without them. Every record of the session
// and of AppState digests itself whole (ui/state_digest.h), so a field or a
// record added later is taken in or stops the build.
uint64_t PictureFingerprint(const MatchSession& session, const AppState& app, const ScreenCamera& camera,
                            Vector2 pointer, bool focused);

}  // namespace varnstar
