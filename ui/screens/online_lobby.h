#pragma once
// The panels of online play: the online menu, the Quick Match choice, the
// room-code keypad, the lobby of a private room with its roster, and the
// states around a match (connecting, finding a player, closed, result with
// rematch votes). Everything shown comes from the online client.

#include <string>

#include "net/online_client.h"
#include "protocol/requests.h"
#include "raylib.h"
#include "core/types.h"
#include "ui/screens/setup_record.h"

namespace varnstar {

inline constexpr Rectangle LobbyPanel{235, 75, 490, 380};
inline constexpr Rectangle LobbyCreate{280, 151, 400, 48};
inline constexpr Rectangle LobbyJoin{280, 210, 400, 48};
inline constexpr Rectangle LobbyQuick{280, 269, 400, 48};
inline constexpr Rectangle LobbyBack{383, 350, 194, 46};
inline constexpr Rectangle LobbyTurnBased{280, 151, 400, 48};
inline constexpr Rectangle LobbyRealTime{280, 210, 400, 48};
inline constexpr Rectangle LobbyLeft{270, 373, 200, 46};   // "Leave" in a room
// The keypad's left place holds two buttons, as the friend code keypad
// has: "Back" to the online menu at any time, and "Delete".
inline constexpr Rectangle KeypadBack{270, 373, 96, 46};
inline constexpr Rectangle KeypadDelete{374, 373, 96, 46};
inline constexpr Rectangle LobbyRight{490, 373, 200, 46};  // "Join", "Start" or "Rematch"
inline constexpr Rectangle LobbyPrevious{277, 317, 112, 41};
inline constexpr Rectangle LobbyNext{571, 317, 112, 41};

// Key i (0..9) of the room-code keypad; it types (i + 1) mod 10.
Rectangle KeypadKey(int i);

// One roster entry as the lobby shows it: "P3  name", or "Player 3" without
// a name; the host adds " (host)".
std::string RosterEntry(int index, const std::string& name);

// The lobby's one-line hint and the title of the non-lobby room states.
std::string LobbyHint(const OnlineClient& client);
std::string RoomTitle(const OnlineClient& client, const Match& match);
std::string RoomLine(const OnlineClient& client);

// Whether the current phase and status show the private lobby with its roster.
bool ShowsPrivateLobby(const OnlineClient& client);

// What "Create room" sends from the online setup record: its chosen map as a
// map code, or its random-map settings (real time only on a random map).
RoomSettings RoomSettingsFromRecord(const SetupRecord& record);

void DrawOnlineLobby(const OnlineClient& client, const Match& match, Vector2 pointer);
void HandleOnlineLobbyPress(OnlineClient& client, Vector2 point, const std::string& pilotName);

}  // namespace varnstar
