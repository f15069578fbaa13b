#pragma once
// Launch requests inside the main loop: the one the program was started
// with, and those other copies hand over, taken once per frame when the game
// may act on them.

#include <functional>
#include <optional>

#include "app/launch_request.h"
#include "app/screen_flow.h"

namespace varnstar {

// Where a request goes once the game may act on it. The Friends screen sets
// these when it is built in (a map opens its shared-map page, a friend code
// its Invite page). Unset, a map opens in the custom game setup and a friend
// code waits in `pendingInvite`.
struct LaunchTargets {
  std::function<void(const ScreenFrame&, const GalaxyMap&)> openSharedMap;
  std::function<void(const ScreenFrame&, const std::string& friendCode)> openInvite;
  std::optional<std::string> pendingInvite;
  // The notice over the game that says a held request waits, while it shows.
  std::string waitingNotice;
};

// What the player is told while a request waits for the match or the room
// to end ("Invitation from friend code 12345678 - opens after this match");
// empty when it waits for nothing the player would notice.
std::string WaitingLaunchNotice(const ScreenFrame& frame, const LaunchRequest& request);

// Whether the request may be handled this frame: never over a replay
// screen, the Friends screen, the update notice, the room-code entry or a
// room; a friend code, or any request while the window is unfocused, only
// while the game is idle.
bool LaunchRequestMayBeHandled(const ScreenFrame& frame, const LaunchRequest& request, bool focused,
                               bool friendsScreenOpen);

// A map without a Friends screen: the custom game setup with that map chosen,
// everything that covered it closed.
void OpenMapInSetup(const ScreenFrame& frame, const GalaxyMap& map);

// Hands the request over now (ends every pointer drag).
void HandLaunchRequest(const ScreenFrame& frame, const LaunchRequest& request, LaunchTargets& targets);

// The per-frame step: fills the holder from the received queue, raises the
// window for a request that just arrived, and hands the held request over
// when it may be handled. Returns whether one was handed over.
bool LaunchStep(const ScreenFrame& frame, std::optional<LaunchRequest>& holder, LaunchTargets& targets, bool focused,
                bool friendsScreenOpen);

}  // namespace varnstar
