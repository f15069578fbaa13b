#pragma once
// The screens around a match inside the screen flow: their layers (victory,
// replays, My Maps, the setups, Options, the main menu, the campaign pages
// and result, "Play again?"), what their buttons do to the match and to
// each other, and their per-frame steps (replay timing, campaign results,
// the victory clock, the stepper repeat). The match screen itself is
// screen_flow's; the precedence of them all is app/layers.cpp's.

#include <cstdint>
#include <optional>

#include "app/screen_flow.h"
#include "platform/pointer_events.h"

namespace varnstar {

// Start-up: the background match behind the main menu (turn based, seven
// planets, density 50, one Medium rival, a fresh seed). No match is
// "present" yet, so the menu offers no "Back to game".
void StartBackgroundMatch(MatchSession& session, AppState& app);

// The victory screen is shown this frame.
bool VictoryOnScreen(const MatchSession& session, const AppState& app);
// A replay screen is open (the match stands still behind it).
bool ReplayScreensOpen(const AppState& app);

struct MenuFrameInput {
  int64_t nowMs = 0;
  int64_t elapsedMs = 0;
  bool focused = false;
  bool wasFocused = false;
};

// Replay timing, the campaign result of a finished level, the victory
// clock and the planets stepper's repeat. The screens themselves are
// layers (app/layers.h).
void MenuFrameSteps(const ScreenFrame& frame, const MenuFrameInput& input);

void UnloadMenuPictures(AppState& app);

// The Leaderboard screen is open (the run has a leaderboard client).
bool LeaderboardShown(const AppState& app);

}  // namespace varnstar
