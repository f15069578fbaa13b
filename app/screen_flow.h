#pragma once
// The frame's screen state (ScreenFrame), the match screen's part of the
// flow (its upkeep, its layer and the update notice's), and the entry points
// of drawing and pointer input, which go to the layer stack (app/layers.h).

#include <functional>
#include <optional>

#include "app/app_state.h"
#include "maps/map_code.h"
#include "platform/pointer_events.h"
#include "ui/canvas.h"
#include "ui/match_session.h"

namespace varnstar {

// What the dispatcher works on during one frame.
struct ScreenFrame {
  MatchSession* session = nullptr;
  AppState* app = nullptr;
  ScreenCamera camera{};
  Vector2 pointer{};  // canvas position of the mouse this frame
};

// The match of the default custom game: turn based, 7 planets without crown
// planets, density 50, one Medium rival, from a fresh seed.
MapSettings DefaultCustomGame(uint32_t seed);
// Starts a new local match on a map and makes the match screen current.
void StartLocalMatch(MatchSession& session, AppState& app, const GalaxyMap& map);

// What the match screen reads and changes this frame, with what covers it.
MatchContext MatchContextFor(const ScreenFrame& frame);

// Per-frame upkeep of the match screen before input (selection, focus and
// panel rules), and the view reset when one is pending.
void MatchScreenUpkeep(const ScreenFrame& frame);
void ApplyPendingViewReset(const ScreenFrame& frame);

// Draws the layers on screen (between BeginMode2D and EndMode2D).
void DrawCurrentScreen(const ScreenFrame& frame);

// One pointer event in canvas units, offered to the layers from the top.
void DispatchPointer(const ScreenFrame& frame, PointerKind kind, Vector2 point, float value);

// Whether the local match advances this frame: only with the window focused
// now and in the frame before, on the match screen with nothing covering it,
// not paused, and after a gap below a second (a stalled, minimised or
// unfocused window never makes the match jump).
struct FrameGate {
  bool focused = false;
  bool wasFocused = false;
  bool onMatch = false;
  bool covered = false;  // Options or a replay screen over it
  bool paused = false;
  int64_t elapsedMs = 0;
};
bool LocalMatchAdvances(const FrameGate& gate);

// True while something on screen moves, so the next frame must not wait.
bool ScreenAnimating(const ScreenFrame& frame);

}  // namespace varnstar
