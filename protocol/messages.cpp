/*
 * Decides what an error code shows to the player and whether it ends the room, in two separate
 * lookups that have to be kept in step.
 */
#include "protocol/messages.h"

namespace varnstar {

std::string_view RoomErrorMessage(std::string_view code, bool wasConnecting, bool quick) {
  if (code == NeedPlayersError) return "Waiting for another player.";
  if (code == HostOnlyError) return "Only the host can start.";
  if (code == IllegalOrdersError || code == AlreadyCommittedError) return "Orders rejected. Refreshing the board.";
  if (code == RoomUnavailableError) return "That room is full or no longer available.";
  if (code == ExpiredError) return "This session has expired.";
  if (code == RateLimitError) return "Too many attempts. Try again in a minute.";
  // A bad request counts as a version mismatch only while connecting to a room that is not quick;
  // otherwise it gets the general text below.
  if (code == UpgradeRequiredError || (code == BadRequestError && wasConnecting && !quick)) {
    return "The client and server need matching private-room support.";
  }
  return "Match unavailable. Try again.";
}

bool RoomErrorCloses(std::string_view code) {
  // Four codes keep the room open; an unknown code closes it.
  return code != NeedPlayersError && code != HostOnlyError && code != IllegalOrdersError &&
         code != AlreadyCommittedError;
}

}  // namespace varnstar
