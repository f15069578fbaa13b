#pragma once
// Room requests: the builders the game's online client uses, and the strict
// reader of a request line that the server uses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace varnstar {

// The settings of a private room as CREATE carries them.
struct RoomSettings {
  std::string mapCode;  // not empty: the room plays this map code (always turn based)
  int32_t planets = 7;  // random map only
  int32_t crowns = 0;
  int32_t density = 50;
  int32_t aiSeats = 0;
  int32_t difficulty = 1;  // 0 Easy .. 3 Very Hard
  bool live = false;       // random map only: real time
  bool operator==(const RoomSettings&) const = default;
};

// "map CODE ai difficulty" or "random planets crowns density ai difficulty",
// then " live" for a real-time random map: the argument of a CREATE.
std::string RoomSettingsText(const RoomSettings& settings);

// The client's room start: verb + " " + token, then " " + argument when it
// is not empty; for every verb but QUICK " lobby" and " " + name when known.
std::string BuildRoomStartRequest(std::string_view verb, std::string_view token, std::string_view argument,
                                  std::string_view pilotName);
std::string BuildCreateRequest(std::string_view token, const RoomSettings& settings, std::string_view pilotName);
std::string BuildJoinRequest(std::string_view token, std::string_view roomCode, std::string_view pilotName);
std::string BuildQuickRequest(std::string_view token, bool live);
std::string BuildStartRequest(std::string_view token);
std::string BuildPollRequest(std::string_view token);
std::string BuildLaunchRequest(std::string_view token, int32_t matchNumber, int32_t launchId, int32_t source,
                               int32_t destination, int32_t ships);
std::string BuildTurnRequest(std::string_view token, int32_t matchNumber, int32_t turnNumber,
                             const std::vector<Order>& orders);
std::string BuildAgainRequest(std::string_view token, int32_t matchNumber);
std::string BuildLeaveRequest(std::string_view token);

// A request line split into its words: not empty, printable ASCII, words
// separated by single spaces, no blank at either end. Nothing otherwise.
std::optional<std::vector<std::string_view>> SplitRequestLine(std::string_view line);

// A strict decimal int32: optional "-", digits without a leading zero
// (except "0" itself), no "-0", no "+", within range.
std::optional<int32_t> ReadRequestInt(std::string_view word);

enum class RoomVerb { Hello, Bye, Create, Join, Quick, Start, Poll, Launch, Turn, Again, Leave };

// One request of the handshake or room sets, as the server reads it.
struct RoomRequest {
  RoomVerb verb = RoomVerb::Poll;
  std::string id;         // the session id (HELLO, BYE) or the room token
  std::string version;    // HELLO
  std::string pilotKey;   // HELLO; empty when not sent
  RoomSettings settings;  // CREATE
  std::string roomCode;   // JOIN
  std::string pilotName;  // CREATE, JOIN; empty when not sent
  bool live = false;      // QUICK
  int32_t matchNumber = 0;  // LAUNCH, TURN, AGAIN
  int32_t turnNumber = 0;   // TURN
  int32_t launchId = 0;     // LAUNCH
  int32_t source = 0;
  int32_t destination = 0;
  int32_t ships = 0;
  std::vector<Order> orders;  // TURN, however many were sent
  bool operator==(const RoomRequest&) const = default;
};

// Nothing when the line is not one of the handshake or room requests, or a
// word in it is malformed: an id that is not 32 lowercase hex digits, a bad
// version, number, code, name or map code, a missing or extra word, an order
// count that does not match the orders that follow. Values that are well
// formed but out of the game's range (a planet index, an order count above
// the limit) are the server's to judge, except where the form itself has a
// range (room settings, difficulty).
std::optional<RoomRequest> ReadRoomRequest(const std::vector<std::string_view>& words);
std::optional<RoomRequest> ReadRoomRequest(std::string_view line);

}  // namespace varnstar
