#pragma once
// The Friends service inside the screen flow: the client's pump once a
// frame, the keyboard of its two entry pages, the map the player chose to
// play, the Friends and Pilot buttons, the Friends screen over everything
// and the notice strip.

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
// idle), its keyboard entry, the pilot name for online rooms, and a map
// to play now.
void FriendsStep(const ScreenFrame& frame, bool focused, int64_t nowNs);

// After the current screen: the Friends and Pilot buttons where they show,
// then the Friends screen or the notice strip.
void DrawFriendsLayer(const ScreenFrame& frame);

// The Friends screen takes every pointer event while open; the buttons
// take their presses. True when the event was taken.
bool DispatchFriendsPointer(const ScreenFrame& frame, PointerKind kind, Vector2 point);

// The clipboard, invitation links and My Maps as the Friends screen uses them.
FriendsServices DefaultFriendsServices();

// Plays a received map: leaves any room, closes what covers the game and
// starts the map from the "Play again" record.
void PlayReceivedMap(const ScreenFrame& frame, const GalaxyMap& map);

}  // namespace varnstar
