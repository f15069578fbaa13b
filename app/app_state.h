#pragma once
// The interface state of every screen, owned by the main loop for the whole
// run. A plain struct: each screen keeps its own record here and the screen
// dispatcher (app/screen_flow.cpp) hands it to that screen's draw and press
// functions. Screens own no game state; the match lives in MatchSession.

#include <string>

#include "app/menu_state.h"
#include "net/social_client.h"
#include "ui/screens/friends_screen.h"
#include "ui/map_view.h"
#include "ui/screens/leaderboard.h"
#include "ui/hud_state.h"
#include "ui/state_digest.h"

namespace varnstar {

struct AppState {
  // The map camera of the match screen.
  MapView matchView;
  // The display switches (fleet-size control style, placement, hidden paths),
  // read from their markers at start and kept for the whole run.
  DisplaySettings display;
  // Pointer gestures of the match screen (drags, pinch, hit candidate).
  GestureState gestures;

  // The Options overlay and its one-line status.
  bool optionsOpen = false;
  std::string optionsStatus;

  // The version an update notice announces; empty while none is shown.
  std::string updateVersion;

  // The menus, setup records, campaign, replay and My Maps screens, and the
  // pictures they show. Online screens add their records below as they arrive.
  MenuScreensState menus;

  // The run's leaderboard client and the Leaderboard screen's swipe.
  LeaderboardView leaderboard;

  // The run's Friends client (owned by the main loop; null in programs
  // without it): its page is the Friends screen's.
  SocialClient* social = nullptr;
};

// Reads the display switches from their markers.
DisplaySettings LoadDisplaySettings();

// For the picture digest (ui/state_digest.h): a record added here or to the
// menus' state must be taken into these, or the build stops at them.
void DigestFields(StateDigest& d, const MenuScreensState& menus);
void DigestFields(StateDigest& d, const AppState& app);

}  // namespace varnstar
