#pragma once
// The screens around a match inside the screen flow: which of them is
// current, what their buttons do to the match and to each other, and their
// per-frame steps (typing, replay timing, campaign results, the victory
// clock, the stepper repeat). The match screen itself is screen_flow's.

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

// The screens that replace everything else: victory, replays, My Maps, the
// custom game setup and the main menu (with Options over it). Returns false
// when the match screen is current; then DrawMenuOverlays draws what goes
// over it.
bool DrawMenuScreen(const ScreenFrame& frame);
void DrawMenuOverlays(const ScreenFrame& frame);

// Offers a pointer event to the menus first. True when one of them took it;
// the match screen gets only what they leave.
bool DispatchMenuPointer(const ScreenFrame& frame, PointerKind kind, Vector2 point, float value);

// Escape on the menus: closes the open list, dialog or overlay, else goes
// back one page, as that screen's own "Back", "Cancel" or "Done" would.
// Never quits ("No" and "Exit" are left to the pointer). False when the
// match screen itself is current and nothing of the menus covers it.
bool MenuEscape(const ScreenFrame& frame);

// The main menu, setup, My Maps, replay or campaign screens cover the match.
bool MenusCoverMatch(const ScreenFrame& frame);

struct MenuFrameInput {
  int64_t nowMs = 0;
  int64_t elapsedMs = 0;
  bool focused = false;
  bool wasFocused = false;
};

// Keyboard entry of the replay name, replay timing, the campaign result of
// a finished level, the victory clock and the planets stepper's repeat.
void MenuFrameSteps(const ScreenFrame& frame, const MenuFrameInput& input);

// The menus' own idle wait, when they decide it (victory screen, replay
// screens, a held stepper or dragged slider); none otherwise.
std::optional<int> MenuIdleWaitMs(const ScreenFrame& frame, bool focused);

void UnloadMenuPictures(AppState& app);

// The Leaderboard screen is open (the run has a leaderboard client).
bool LeaderboardShown(const AppState& app);
// It is open and waiting for a board: answers arrive without any window
// event, so the loop looks often.
bool LeaderboardAwaitsBoard(const AppState& app);

}  // namespace varnstar
