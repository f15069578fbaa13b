#pragma once
// The Friends service inside the screen flow: the client's pump once a
// frame, the map the player chose to play, and the layers of the Friends
// and Pilot buttons, the Friends screen (with the keyboard of its two entry
// pages) and the notice strip.

#include <cstdint>

#include "app/screen_flow.h"
#include "net/social_client.h"
#include "ui/screens/friends_screen.h"

namespace varnstar {

// The player is not busy: no victory, replay or Options screen, no online
// phase, and no match in progress unless the campaign screen is open. The
// Friends client polls in the background and the Friends and Pilot buttons
// show only then.
bool PlayerIdle(const ScreenFrame& frame);

bool FriendsScreenOpen(const AppState& app);

// Once a frame: the client's pump (active polling only while focused and
// idle), the pilot name for online rooms, and a map to play now.
void FriendsStep(const ScreenFrame& frame, bool focused, int64_t nowNs);

// The clipboard, invitation links and My Maps as the Friends screen uses them.
FriendsServices DefaultFriendsServices();

// Plays a received map: leaves any room, closes what covers the game and
// starts the map from the "Play again" record.
void PlayReceivedMap(const ScreenFrame& frame, const GalaxyMap& map);

}  // namespace varnstar
