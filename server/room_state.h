#pragma once
// A room and its match as a plain value, and every change that requests and
// time make to it. Nothing here reads a clock, runs a timer or takes a lock:
// the caller passes the time in and holds the room's lock, so a copy of a
// RoomState is the whole room and the same calls on it give the same room.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "maps/map_code.h"
#include "protocol/requests.h"
#include "server/settings.h"
#include "core/types.h"

namespace varnstar {

enum class RoomStatus { Waiting, Playing, Finished, Closed };

struct RoomSeat {
  std::string token;
  std::string name;
  bool present = true;
  bool expired = false;
  int64_t heardMs = 0;
  // Turn based: this turn's commit, and the last one answered (a retry of it
  // after the turn resolved is answered as the first was).
  bool committed = false;
  std::vector<Order> orders;
  int32_t lastCommitMatch = 0;
  int32_t lastCommitTurn = 0;
  std::vector<Order> lastCommitOrders;
  bool voted = false;
  // Real time: the last launch handled for this token, across matches.
  int32_t lastLaunchId = 0;
  bool lastLaunchAccepted = true;
  uint64_t impactCursor = 0;  // sequence number of the next impact to report
};

struct RoomState {
  std::string code;
  bool quick = false;
  bool live = false;
  RoomSettings settings;
  std::optional<GalaxyMap> givenMap;
  int32_t humanSeats = 2;
  int32_t aiSeats = 0;
  std::vector<RoomSeat> seats;  // in seat order; compacted while waiting
  // Tokens whose seat was freed in the lobby (true: it expired), until the
  // housekeeping hands them to the registry a moment later; found by hash,
  // so however many come and go a request costs the same.
  std::unordered_map<std::string, bool> departed;
  RoomStatus status = RoomStatus::Waiting;
  int32_t matchNumber = 0;
  int32_t turnNumber = 0;
  Match match;
  int32_t matchHumans = 0;
  std::string previousBoard;
  int64_t turnStartMs = 0;
  int64_t finishedMs = 0;
  int64_t liveStartMs = 0;
  int64_t ticksRun = 0;
  std::deque<Impact> impactLog;
  uint64_t impactEnd = 0;

  RoomState();
};

// Draws the seed of a new random map. May throw when the system's random
// source fails; the room is then left as it was.
using RoomRandom = std::function<uint32_t()>;

// How many human seats a private room with these settings has: the seat
// capacity of its map minus its AI seats, at most `maxHumans`. Below 2 the
// room cannot be played.
int32_t RoomHumanSeats(const RoomSettings& settings, int32_t maxHumans);

// The difficulty the AI seats play: Very Hard only where a local match would
// offer it (turn based, one AI seat, 5 to 15 planets, at most 2 crowns),
// Hard in its place elsewhere.
Difficulty RoomDifficulty(int32_t difficulty, MatchMode mode, int32_t aiSeats, const std::vector<Planet>& planets);

// One human turn-based commit resolved as a local match resolves seat 1's:
// every human seat's orders (index 0 is seat 1) are launched, then the
// rotation of ResolveTurn runs with the AI seats after the humans playing
// through RivalTurnOrders. Then up to 20 ticks run. The match must be turn
// based and waiting for orders. Returns the board at the start of the turn
// (after the launches), as its snapshot text.
std::string ResolveRoomTurn(Match& match, int32_t humanSeats, const std::vector<std::vector<Order>>& orders,
                            int64_t maxFleets);

int32_t PresentSeats(const RoomState& room);

// A new seat for the token, heard now.
void AddRoomSeat(RoomState& room, const std::string& token, const std::string& name, int64_t now);

// Whatever time alone decides: expired tokens, the turn deadline, closing.
void CatchUpRoom(RoomState& room, int64_t now, const ServerLimits& limits);

// A live match's ticks that are due by `now`, at most a bounded number at a
// time so that a late room catches up in steps.
void RunLiveTicks(RoomState& room, int64_t now, const ServerLimits& limits);

// True while a live match runs: its ticks need a timer.
bool LiveTicking(const RoomState& room);

// When the live match's next tick is due.
int64_t NextLiveTickMs(const RoomState& room, const ServerLimits& limits);

// Starts a match for the humans now present; false when no map could be made
// for them (the room is then unchanged).
bool StartRoomMatch(RoomState& room, int64_t now, const RoomRandom& random);

void CloseRoom(RoomState& room);

// The room answer for the seat at `index`; it moves that seat's impact cursor.
std::string RoomAnswerText(RoomState& room, int32_t index, const ServerLimits& limits);

struct RoomOutcome {
  std::string answer;
  bool matchStarted = false;  // a new match began: a live one needs its timer
};

// The answer to a request of a token bound to this room (POLL, START,
// LAUNCH, TURN, AGAIN, LEAVE, or a retried CREATE, JOIN or QUICK read as a
// POLL), with what it changed.
RoomOutcome ApplyRoomRequest(RoomState& room, const RoomRequest& request, int64_t now, const ServerLimits& limits,
                             const RoomRandom& random);

}  // namespace varnstar
