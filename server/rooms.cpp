/*
 * Hosts game rooms: tokens are bound to seats, matches run by turns or in real time, and requests
 * are answered with the room's state. Handle limits the rate and passes a request to a handler,
 * which finds the room in maps under registryMutex_ and works on it under the room's own mutex.
 * Where both locks are held, the registry's is taken first; the reverse order could deadlock. Time
 * acts on a room through CatchUp and RunLiveTicks, called from requests as well as timers, while
 * Maintain removes closed rooms from the maps.
 */
#include "server/rooms.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <deque>
#include <optional>
#include <stdexcept>

#include "maps/galaxy.h"
#include "maps/map_code.h"
#include "platform/random.h"
#include "protocol/messages.h"
#include "protocol/room_answer.h"
#include "sim/match.h"
#include "sim/orders.h"
#include "sim/rivals.h"
#include "sim/snapshot.h"

namespace varnstar {

namespace asio = boost::asio;

// A Finished room returns to Playing when its players vote for another match. Closed is final: the
// room then just waits for Maintain to take it out of the registry.
enum class RoomStatus { Waiting, Playing, Finished, Closed };

// One player's place, bound to a token. The index in Room::seats plus one is the seat number used
// in the match, so a player who leaves after the start keeps the entry with `present` false;
// erasing it would shift the seats behind it onto other players' planets.
struct RoomSeat {
  std::string token;
  std::string name;
  bool present = true;
  // Set when the token fell silent rather than left; it selects ExpiredError over
  // RoomUnavailableError.
  bool expired = false;
  int64_t heardMs = 0;
  // Turn based: this turn's commit, and the last one answered (a retry of it
  // after the turn resolved is answered as the first was).
  bool committed = false;
  // Cleared when the turn resolves, which is why recognising a retry needs the separate copy in
  // lastCommitOrders.
  std::vector<Order> orders;
  int32_t lastCommitMatch = 0;
  int32_t lastCommitTurn = 0;
  std::vector<Order> lastCommitOrders;
  bool voted = false;
  // Real time: the last launch handled for this token, across matches.
  int32_t lastLaunchId = 0;
  // Live answers repeat this verdict with lastLaunchId, so a client that missed one answer learns
  // the outcome from the next.
  bool lastLaunchAccepted = true;
  uint64_t impactCursor = 0;  // sequence number of the next impact to report
};

// The state of one room, guarded by `mutex`. It must be owned by a shared_ptr before AddSeat runs,
// because that calls shared_from_this.
struct Room : std::enable_shared_from_this<Room> {
  std::mutex mutex;
  std::string code;
  bool quick = false;
  bool live = false;
  RoomSettings settings;
  std::optional<GalaxyMap> givenMap;
  // The most players the lobby admits; the number who actually started is matchHumans.
  int32_t humanSeats = 2;
  int32_t aiSeats = 0;
  std::vector<RoomSeat> seats;  // in seat order; compacted while waiting
  struct Departed {
    std::string token;
    bool expired = false;
  };
  // Their tokens still lead to this room in the registry, so the reason for leaving is kept here
  // until Maintain moves it to departedTokens_.
  std::vector<Departed> departed;  // tokens whose seat was freed in the lobby
  RoomStatus status = RoomStatus::Waiting;
  // Goes up with each start, so requests and timer callbacks meant for an earlier match can be
  // told apart.
  int32_t matchNumber = 0;
  int32_t turnNumber = 0;
  Match match;
  // Seats 1 to matchHumans are the players of this match, and the aiSeats numbers after them are
  // the rivals.
  int32_t matchHumans = 0;
  std::string previousBoard{NoPreviousBoardWord};
  int64_t turnStartMs = 0;
  int64_t finishedMs = 0;
  int64_t liveStartMs = 0;
  int64_t ticksRun = 0;
  std::deque<Impact> impactLog;
  // Sequence number after the newest impact. The log holds the numbers from impactEnd minus its
  // size up to impactEnd; clearing the log does not reset this count.
  uint64_t impactEnd = 0;
  // Made by the first ScheduleTick, so it stays null in a turn-based room.
  std::unique_ptr<asio::steady_timer> timer;
};

// `mutex` guards `stopped` together with the timer, so that Stop cannot slip in between the check
// and the re-arming in ScheduleHousekeeping.
struct RoomService::Housekeeping {
  explicit Housekeeping(asio::io_context& io) : timer(io) {}
  asio::steady_timer timer;
  bool stopped = false;
  std::mutex mutex;
};

namespace {

constexpr int64_t TickDueCap = 100;  // ticks run per timer wake-up at most, so a late room catches up in steps

// Throws when the system has no random words to give; Handle turns that into UnavailableError.
uint32_t DrawServerRandom() {
  uint32_t value = 0;
  if (!SystemRandomWords(&value, 1)) throw std::runtime_error("System random source unavailable");
  return value;
}

// One planet, or one fleet still in flight, keeps a seat alive.
bool SeatAlive(const Match& match, int32_t seat) {
  for (const Planet& planet : match.planets) {
    if (planet.owner == seat) return true;
  }
  for (const Fleet& fleet : match.fleets) {
    if (fleet.owner == seat) return true;
  }
  return false;
}

// Differs from seats.size() once a match has begun, because players who left then keep their
// entries.
int32_t PresentCount(const Room& room) {
  return static_cast<int32_t>(std::count_if(room.seats.begin(), room.seats.end(), [](const RoomSeat& s) { return s.present; }));
}

// Finished counts as well, so the final board is still sent.
bool MatchOn(const Room& room) { return room.status == RoomStatus::Playing || room.status == RoomStatus::Finished; }

// A human still in the room who holds planets or fleets. Without one the
// match is over for the room: locally, too, a match stops once the player is
// out, and the AI seats would only play on among themselves.
bool AnyActiveHuman(const Room& room) {
  // Seat numbers start at 1 and the vector at 0. The lookup relies on seats not being erased
  // during a match.
  for (int32_t seat = 1; seat <= room.matchHumans; ++seat) {
    if (room.seats[static_cast<std::size_t>(seat - 1)].present && SeatAlive(room.match, seat)) return true;
  }
  return false;
}

// Takes back the newest fleets launched since `firstNew` until at most `cap`
// are in flight; their ships return to their sources.
void TrimFleets(Match& match, std::size_t firstNew, std::size_t cap) {
  // Fleets older than `firstNew` stay even above the cap: with 10 fleets, firstNew 8 and cap 7,
  // two are taken back and 8 remain.
  while (match.fleets.size() > cap && match.fleets.size() > firstNew) {
    const Fleet& fleet = match.fleets.back();
    if (fleet.source < match.planets.size()) match.planets[fleet.source].ships += fleet.ships;
    match.fleets.pop_back();
  }
}

std::string_view StatusWord(RoomStatus status) {
  switch (status) {
    case RoomStatus::Waiting: return WaitingStatus;
    case RoomStatus::Playing: return PlayingStatus;
    case RoomStatus::Finished: return FinishedStatus;
    case RoomStatus::Closed: return ClosedStatus;
  }
  return ClosedStatus;
}

// The pointer is good until `seats` is next changed. `index` is left alone when the token is not
// found.
RoomSeat* FindSeat(Room& room, std::string_view token, int32_t* index) {
  for (std::size_t i = 0; i < room.seats.size(); ++i) {
    if (room.seats[i].token == token) {
      *index = static_cast<int32_t>(i);
      return &room.seats[i];
    }
  }
  return nullptr;
}

// What counts as done depends on the phase: a vote after the match, a commit during a turn. A
// lobby and a running live match have nothing to wait for.
bool SeatDone(const Room& room, const RoomSeat& seat) {
  if (room.status == RoomStatus::Finished) return seat.voted;
  if (room.status == RoomStatus::Playing && !room.live) return seat.committed;
  return false;
}

// Writes the number of impacts and then the impacts this seat has not been sent. With impactEnd 12
// and 5 logged, the log starts at 7: a cursor of 10 yields impacts 10 and 11, a cursor of 3 starts
// at 7. The cursor then moves to the end, so building an answer changes the seat.
std::string ImpactsFor(Room& room, RoomSeat& seat, int64_t maxImpacts) {
  uint64_t start = room.impactEnd - room.impactLog.size();
  uint64_t from = std::max(seat.impactCursor, start);
  if (room.impactEnd - from > static_cast<uint64_t>(maxImpacts)) from = room.impactEnd - static_cast<uint64_t>(maxImpacts);
  std::string text = std::to_string(room.impactEnd - from);
  for (uint64_t seq = from; seq < room.impactEnd; ++seq) {
    text.push_back(' ');
    text.append(EncodeImpact(room.impactLog[static_cast<std::size_t>(seq - start)]));
  }
  seat.impactCursor = room.impactEnd;
  return text;
}

// Describes the room as the seat at `index` sees it. The caller holds the room's lock and passes a
// valid index; in a live match the call also uses up the seat's pending impacts.
RoomAnswer BuildAnswer(Room& room, int32_t index, const ServerLimits& limits) {
  RoomSeat& self = room.seats[static_cast<std::size_t>(index)];
  RoomAnswer answer;
  answer.roomCode = room.code;
  answer.seat = index + 1;
  answer.matchNumber = room.matchNumber;
  answer.status = std::string(StatusWord(room.status));
  answer.live = room.live;
  answer.orderLimit = DefaultOrderLimit;
  const bool on = MatchOn(room);
  // A live match has no turns of its own, so the number is derived from its ticks: tick 0 is turn
  // 1 and tick TicksPerTurn begins turn 2.
  answer.turnNumber = room.live && on ? static_cast<int32_t>(room.match.tick / TicksPerTurn + 1) : room.turnNumber;
  answer.mine = SeatDone(room, self) ? 1 : 0;
  int32_t ready = 0;
  for (const RoomSeat& seat : room.seats) {
    if (seat.present && SeatDone(room, seat)) ++ready;
  }
  // `ready` counted this seat only if it is present, so it is subtracted only then.
  answer.others = ready - (self.present ? answer.mine : 0);
  if (room.live && on) {
    answer.hasAck = true;
    answer.ackId = self.lastLaunchId;
    answer.ackAccepted = self.lastLaunchAccepted;
  }
  if (on) {
    answer.board = EncodeSnapshot(room.match);
    answer.lastLine = room.live ? ImpactsFor(room, self, limits.maxImpactsPerAnswer) : room.previousBoard;
  }
  if (room.quick && room.status == RoomStatus::Waiting) {
    answer.rosterWritten = false;
    return answer;
  }
  RoomRoster& roster = answer.roster;
  roster.players = std::max(1, PresentCount(room));
  roster.seats = room.humanSeats;
  if (on) {
    roster.alive = 0;
    for (int32_t seat = 1; seat <= room.matchHumans; ++seat) {
      if (SeatAlive(room.match, seat)) ++roster.alive;
    }
    // An AI seat also has a number above the humans, so the index is checked against matchHumans
    // before the seat's planets are looked up.
    roster.active = index < room.matchHumans && SeatAlive(room.match, index + 1) ? 1 : 0;
  } else {
    roster.alive = roster.players;
    roster.active = 1;
  }
  roster.ready = std::min(ready, roster.players);
  if (room.status == RoomStatus::Waiting && !room.quick) {
    for (const RoomSeat& seat : room.seats) answer.names.push_back(seat.name);
  }
  if (!room.quick) {
    answer.aiSeatsWritten = true;
    answer.aiSeats = room.aiSeats;
  }
  return answer;
}

std::string Answer(Room& room, int32_t index, const ServerLimits& limits) {
  return WriteRoomAnswer(BuildAnswer(room, index, limits));
}

std::string Error(std::string_view code) { return WriteErrorAnswer(code); }

// Cancelling makes a pending wait end with an error code, on which the callback returns. One
// already queued as successful is stopped by its own check of match number and status.
void StopTimer(Room& room) {
  if (room.timer) room.timer->cancel();
}

// Leaves the registry maps alone: their lock comes before the room's, which is held here. Maintain
// removes the entries later.
void CloseRoom(Room& room) {
  room.status = RoomStatus::Closed;
  StopTimer(room);
}

// Old votes are cleared so that those for another match count from zero.
void FinishMatch(Room& room, int64_t now) {
  room.status = RoomStatus::Finished;
  room.finishedMs = now;
  for (RoomSeat& seat : room.seats) seat.voted = false;
  StopTimer(room);
}

// The seats that must commit before a turn resolves.
bool TurnReady(const Room& room) {
  // Players who left or hold nothing are not waited for, and neither are the AI seats beyond
  // matchHumans.
  for (std::size_t i = 0; i < room.seats.size() && static_cast<int32_t>(i) < room.matchHumans; ++i) {
    const RoomSeat& seat = room.seats[i];
    if (seat.present && !seat.committed && SeatAlive(room.match, static_cast<int32_t>(i) + 1)) return false;
  }
  return true;
}

// A player who had not committed by the deadline gets an empty list, so the turn passes without
// orders from that seat.
void ResolveTurnNow(Room& room, int64_t now, const ServerLimits& limits) {
  std::vector<std::vector<Order>> orders(static_cast<std::size_t>(room.matchHumans));
  for (int32_t i = 0; i < room.matchHumans; ++i) {
    RoomSeat& seat = room.seats[static_cast<std::size_t>(i)];
    if (seat.present && seat.committed) orders[static_cast<std::size_t>(i)] = seat.orders;
  }
  room.previousBoard = ResolveRoomTurn(room.match, room.matchHumans, orders, limits.maxTurnFleets);
  ++room.turnNumber;
  room.turnStartMs = now;
  for (RoomSeat& seat : room.seats) {
    seat.committed = false;
    seat.orders.clear();
  }
  if (room.match.result.over || !AnyActiveHuman(room)) FinishMatch(room, now);
}

// Whatever time alone decides: expired tokens, the turn deadline, closing.
void CatchUp(Room& room, int64_t now, const ServerLimits& limits) {
  // The steps build on each other: an expiry can empty the room, end the match or remove the last
  // player a turn was waiting for, so expiries come first. One call resolves at most one turn,
  // since the next deadline counts from `now`.
  if (room.status == RoomStatus::Closed) return;
  for (std::size_t i = 0; i < room.seats.size();) {
    RoomSeat& seat = room.seats[i];
    if (seat.present && now - seat.heardMs > limits.tokenIdleMs) {
      seat.present = false;
      seat.expired = true;
      // In the lobby the seat is freed and those behind it move down one, so `i` stays put to look
      // at the seat that took its place. The token is saved first, as erasing invalidates `seat`.
      if (room.status == RoomStatus::Waiting) {
        room.departed.push_back({seat.token, true});
        room.seats.erase(room.seats.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
    }
    ++i;
  }
  if (PresentCount(room) == 0) {
    CloseRoom(room);
    return;
  }
  if (room.status == RoomStatus::Playing && !AnyActiveHuman(room)) FinishMatch(room, now);
  if (room.status == RoomStatus::Playing && !room.live &&
      (TurnReady(room) || now - room.turnStartMs >= limits.turnMs)) {
    ResolveTurnNow(room, now, limits);
  }
  // A match that ended just above has finishedMs equal to `now`, so its closing delay starts from
  // this call.
  if (room.status == RoomStatus::Finished && now - room.finishedMs >= limits.finishedIdleMs) CloseRoom(room);
}

// Runs one tick: the impacts are logged under new sequence numbers, the AI seats move when the
// cadence falls due, and the match ends once it is decided or no active player remains.
void StepLive(Room& room, int64_t now, const ServerLimits& limits) {
  Match& match = room.match;
  std::vector<Impact> impacts;
  StepTick(match, impacts);
  for (const Impact& impact : impacts) {
    room.impactLog.push_back(impact);
    ++room.impactEnd;
  }
  while (room.impactLog.size() > static_cast<std::size_t>(limits.maxImpactsPerAnswer)) room.impactLog.pop_front();
  // The rivals move as StepTick moves them locally, on the same cadence, but
  // only the AI seats after the humans play.
  const int64_t cadence = match.difficulty == Difficulty::Easy ? EasyRivalCadence : RivalCadence;
  if (!match.result.over && match.tick % cadence == 0) {
    for (int32_t seat = room.matchHumans + 1; seat <= room.matchHumans + room.aiSeats; ++seat) {
      // The count before the move is the index of the rival's first new fleet, which limits the
      // trimming to this move.
      std::size_t before = match.fleets.size();
      RivalMove(match, seat);
      TrimFleets(match, before, static_cast<std::size_t>(limits.maxLiveFleets));
    }
  }
  if (match.result.over || !AnyActiveHuman(room)) FinishMatch(room, now);
}

// Works out the ticks due from the time since the match began, so it does not matter whether a
// timer or a request calls it. With tickMs 50 and 1020 ms gone, 20 are due; if 17 have run, 3 more
// follow.
void RunLiveTicks(Room& room, int64_t now, const ServerLimits& limits) {
  if (room.status != RoomStatus::Playing || !room.live) return;
  int64_t due = (now - room.liveStartMs) / limits.tickMs;
  int64_t steps = 0;
  while (room.ticksRun < due && steps < TickDueCap && room.status == RoomStatus::Playing) {
    StepLive(room, now, limits);
    ++room.ticksRun;
    ++steps;
  }
}

// Starts a match for the humans now present; false when no map could be
// made for them.
bool StartMatch(Room& room, int64_t now) {
  // Players who left are not counted, and neither are they seated again: the new numbers run over
  // those present, followed by the AI seats.
  const int32_t humans = PresentCount(room);
  const int32_t total = humans + room.aiSeats;
  std::vector<Planet> planets;
  if (room.givenMap) {
    // Seat 1 is not a rival, hence total minus one. The difficulty is capped at 2 here because
    // whether 3 is allowed depends on the planets, which RoomDifficulty examines below.
    planets = MapPlanets(ReseatRivals(*room.givenMap, total - 1, static_cast<Difficulty>(std::min(room.settings.difficulty, 2))));
  } else {
    planets = GenerateGalaxy(DrawServerRandom(), room.settings.planets, room.settings.crowns, room.settings.density,
                             total - 1);
  }
  // A seat without a planet would count as dead from the first turn, so such a map is rejected
  // before the room is changed.
  for (int32_t seat = 1; seat <= total; ++seat) {
    if (std::none_of(planets.begin(), planets.end(), [&](const Planet& p) { return p.owner == seat; })) return false;
  }
  // The players who left are dropped only now that the map is made, so a
  // failure leaves the room as it was.
  room.seats.erase(std::remove_if(room.seats.begin(), room.seats.end(), [](const RoomSeat& s) { return !s.present; }),
                   room.seats.end());
  const MatchMode mode = room.live ? MatchMode::RealTime : MatchMode::TurnBased;
  // Must come before NewMatch, which takes the planets by move.
  const Difficulty difficulty = RoomDifficulty(room.settings.difficulty, mode, room.aiSeats, planets);
  room.match = NewMatch(mode, std::move(planets), difficulty);
  // A live match is run here with the rivals driven by the room, so the
  // core's own rival step (for every seat but 1) stays off.
  room.match.remote = room.live;
  room.matchHumans = humans;
  ++room.matchNumber;
  room.turnNumber = 1;
  room.previousBoard = std::string(NoPreviousBoardWord);
  room.turnStartMs = now;
  room.impactLog.clear();
  for (RoomSeat& seat : room.seats) {
    seat.committed = false;
    seat.orders.clear();
    seat.voted = false;
    // impactEnd runs on across matches, so each cursor is set to it; nothing from the previous
    // match is then reported.
    seat.impactCursor = room.impactEnd;
  }
  room.status = RoomStatus::Playing;
  room.liveStartMs = now;
  room.ticksRun = 0;
  return true;
}

}  // namespace

// A monotonic clock, so changing the system time neither expires tokens nor ends turns. Its
// starting point is arbitrary: compare these values with each other, not with calendar time.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The result can be zero or negative, for an unreadable map code or too many AI seats;
// HandleCreate refuses anything below 2. With 10 planets, 3 crowns and 1 AI seat, the capacity is
// at most 7 and leaves 6 for humans, before maxHumans applies.
int32_t RoomHumanSeats(const RoomSettings& settings, int32_t maxHumans) {
  int32_t capacity = 0;
  if (!settings.mapCode.empty()) {
    std::optional<GalaxyMap> map = DecodeMapCode(settings.mapCode);
    if (!map) return 0;
    capacity = MapSeatCapacity(*map);
  } else {
    // Every planet but the crowns can seat a player, and the generator
    // leaves at least one planet neutral.
    capacity = std::min({settings.planets - settings.crowns, settings.planets - 1, MaxSeat});
  }
  return std::min(maxHumans, capacity - settings.aiSeats);
}

Difficulty RoomDifficulty(int32_t difficulty, MatchMode mode, int32_t aiSeats, const std::vector<Planet>& planets) {
  int32_t value = std::clamp(difficulty, 0, 3);
  if (value < 3) return static_cast<Difficulty>(value);
  const auto count = static_cast<int32_t>(planets.size());
  const auto crowns = std::count_if(planets.begin(), planets.end(), [](const Planet& p) { return p.production == CrownProduction; });
  // Level 3 needs a turn-based match with a single AI seat, 5 to 15 planets and at most 2 crowns.
  // With two AI seats the same request yields Hard.
  bool offered = mode == MatchMode::TurnBased && aiSeats == 1 && count >= 5 && count <= 15 && crowns <= 2;
  return offered ? Difficulty::VeryHard : Difficulty::Hard;
}

// Plays one whole turn on `match` and returns the board as it stood after the launches and before
// the first tick. orders[i] belongs to seat i + 1.
std::string ResolveRoomTurn(Match& match, int32_t humanSeats, const std::vector<std::vector<Order>>& orders,
                            int64_t maxFleets) {
  // Lists are launched in seat order, and a launch that is refused is skipped without stopping the
  // rest.
  for (std::size_t i = 0; i < orders.size(); ++i) {
    for (const Order& order : orders[i]) {
      LaunchFleet(match, static_cast<int32_t>(i) + 1, static_cast<uint64_t>(static_cast<int64_t>(order.source)),
                  static_cast<uint64_t>(static_cast<int64_t>(order.destination)), order.ships);
    }
  }
  ResolveTurn(match, [humanSeats](const Match& m, int32_t seat, const std::vector<Order>& filed) {
    if (seat > humanSeats) return RivalTurnOrders(m, seat, filed);
    // A human seat's committed list stands as it was filed, like seat 1's.
    std::vector<Fleet> fleets;
    for (const Order& order : filed) {
      fleets.push_back(Fleet{seat, static_cast<uint64_t>(order.source), static_cast<uint64_t>(order.destination),
                             order.ships, m.tick, m.tick});
    }
    return fleets;
  });
  // Finds the first fleet launched on the current tick, so trimming cannot take back fleets from
  // earlier turns.
  std::size_t firstNew = 0;
  while (firstNew < match.fleets.size() && match.fleets[firstNew].launchTick != match.tick) ++firstNew;
  TrimFleets(match, firstNew, static_cast<std::size_t>(maxFleets));
  // Encoded before the ticks run, so that the players can be shown the position from which the
  // turn played out.
  std::string start = EncodeSnapshot(match);
  std::vector<Impact> impacts;
  // The loop can end early, once the match has a result.
  for (int32_t t = 0; t < TicksPerTurn && !match.result.over; ++t) {
    StepTick(match, impacts);
    // Seat 1 is just another player here: its loss must not stop the match.
    match.defeated = false;
  }
  match.turnTicksLeft = 0;
  return start;
}

// Hands the single context on as a list of one.
RoomService::RoomService(asio::io_context& io, const ServerLimits& limits)
    : RoomService(std::vector<asio::io_context*>{&io}, limits) {}

// `ios` needs at least one context, or at(0) throws. The room limiter's rate is per second: 6
// rooms a minute refill 0.1 tokens a second, with up to 6 at once.
RoomService::RoomService(std::vector<asio::io_context*> ios, const ServerLimits& limits)
    : ios_(std::move(ios)),
      limits_(limits),
      tokenLimiter_(static_cast<double>(limits.requestsPerSecond), static_cast<double>(limits.requestBurst)),
      roomLimiter_(static_cast<double>(limits.roomsPerMinute) / 60.0, static_cast<double>(limits.roomsPerMinute)),
      housekeeping_(std::make_unique<Housekeeping>(*ios_.at(0))) {}

RoomService::~RoomService() { Stop(); }

void RoomService::Start() { ScheduleHousekeeping(); }

void RoomService::Stop() {
  // Set before the rooms are visited, so ScheduleTick arms no new timer behind the loop below.
  stopped_ = true;
  {
    std::lock_guard lock(housekeeping_->mutex);
    housekeeping_->stopped = true;
    housekeeping_->timer.cancel();
  }
  std::vector<std::shared_ptr<Room>> rooms;
  {
    std::lock_guard lock(registryMutex_);
    // The pointers are copied so that the registry lock can be dropped before the room locks are
    // taken.
    for (auto& [code, room] : roomsByCode_) rooms.push_back(room);
  }
  for (auto& room : rooms) {
    std::lock_guard lock(room->mutex);
    StopTimer(*room);
    // A timer must not outlive its io_context, so it is destroyed here and not with the last
    // pointer to the room.
    room->timer.reset();
  }
}

// Closed rooms are included until Maintain removes them, and maxRooms is checked against the same
// map.
std::size_t RoomService::OpenRooms() const {
  std::lock_guard lock(registryMutex_);
  return roomsByCode_.size();
}

// Arms a single wait of 100 ms whose callback runs Maintain and then calls this again, so two
// rounds do not overlap. The callback holds a plain `this`.
void RoomService::ScheduleHousekeeping() {
  std::lock_guard lock(housekeeping_->mutex);
  if (housekeeping_->stopped) return;
  housekeeping_->timer.expires_after(std::chrono::milliseconds(100));
  housekeeping_->timer.async_wait([this](const boost::system::error_code& ec) {
    if (ec) return;
    Maintain(SteadyMs());
    ScheduleHousekeeping();
  });
}

void RoomService::ScheduleTick(const std::shared_ptr<Room>& room) {
  // Room lock held.
  if (stopped_ || room->status != RoomStatus::Playing || !room->live) return;
  // Made on first use and then kept for later matches. The contexts are handed out in rotation to
  // spread the rooms over them.
  if (!room->timer) room->timer = std::make_unique<asio::steady_timer>(*ios_[nextIo_++ % ios_.size()]);
  // Counted from the start of the match, so late wake-ups do not add up. With tickMs 50 and 3
  // ticks run, the next is due 200 ms after the start.
  int64_t next = room->liveStartMs + (room->ticksRun + 1) * limits_.tickMs;
  int64_t delay = std::max<int64_t>(0, next - SteadyMs());
  room->timer->expires_after(std::chrono::milliseconds(delay));
  // The room owns the timer, so a shared pointer in the callback would keep the room alive through
  // its own timer.
  std::weak_ptr<Room> weak = room;
  int32_t matchNumber = room->matchNumber;
  room->timer->async_wait([this, weak, matchNumber](const boost::system::error_code& ec) {
    if (ec) return;
    std::shared_ptr<Room> locked = weak.lock();
    if (!locked) return;
    std::lock_guard lock(locked->mutex);
    // A callback already queued when a new match starts must not go on, or two chains of ticks
    // would drive the same room.
    if (locked->matchNumber != matchNumber || locked->status != RoomStatus::Playing) return;
    RunLiveTicks(*locked, SteadyMs(), limits_);
    ScheduleTick(locked);
  });
}

// Works in three passes so that it holds one lock at a time: copy the room pointers, let time act
// on each room and note the closed ones, then clean the registry.
void RoomService::Maintain(int64_t now) {
  std::vector<std::shared_ptr<Room>> rooms;
  {
    std::lock_guard lock(registryMutex_);
    rooms.reserve(roomsByCode_.size());
    for (auto& [code, room] : roomsByCode_) rooms.push_back(room);
  }
  struct Closed {
    std::string code;
    std::vector<std::pair<std::string, bool>> tokens;  // token, expired
  };
  std::vector<Closed> closed;
  for (auto& room : rooms) {
    std::lock_guard lock(room->mutex);
    CatchUp(*room, now, limits_);
    if (room->status != RoomStatus::Closed) continue;
    Closed entry{room->code, {}};
    for (const RoomSeat& seat : room->seats) entry.tokens.emplace_back(seat.token, seat.expired);
    for (const Room::Departed& gone : room->departed) entry.tokens.emplace_back(gone.token, gone.expired);
    closed.push_back(std::move(entry));
  }
  {
    std::lock_guard lock(registryMutex_);
    for (const Closed& entry : closed) {
      roomsByCode_.erase(entry.code);
      for (const auto& [token, expired] : entry.tokens) {
        roomsByToken_.erase(token);
        // Remembered for departedTokenMs, so a late request is told why its seat is gone, and
        // KnownToken keeps the token from opening or joining another room meanwhile.
        departedTokens_[token] = Departed{expired, now};
      }
    }
    for (auto it = departedTokens_.begin(); it != departedTokens_.end();) {
      it = now - it->second.atMs > limits_.departedTokenMs ? departedTokens_.erase(it) : std::next(it);
    }
  }
  // Idle buckets only cost memory; a sweep now and then is enough.
  if (now - lastLimiterSweepMs_ >= 10'000) {
    lastLimiterSweepMs_ = now;
    tokenLimiter_.Sweep(now);
    roomLimiter_.Sweep(now);
  }
}

// The caller holds registryMutex_, as the check for a free code and the later insertion must not
// be separated.
std::string RoomService::NewRoomCode() {
  // Six digits, uniform: values from the top of the 32-bit range that would
  // favour the low codes are drawn again.
  constexpr uint32_t span = 1'000'000;
  constexpr uint32_t limit = UINT32_MAX - (UINT32_MAX % span);
  for (;;) {
    uint32_t value = DrawServerRandom();
    // `limit` is 4,294,000,000, a multiple of the span, so each code has equally many values below
    // it.
    if (value >= limit) continue;
    char text[8];
    // The padding keeps six digits: 42 becomes 000042.
    std::snprintf(text, sizeof text, "%06u", value % span);
    // claimCode_ is optional; when set it has to accept the code too, and it is asked only about
    // codes that are free here.
    if (!roomsByCode_.count(text) && (!claimCode_ || claimCode_(text))) return text;
  }
}

// Takes the registry lock itself, unlike KnownToken, which expects the caller to hold it.
bool RoomService::KnowsToken(const std::string& token) const {
  std::lock_guard lock(registryMutex_);
  return roomsByToken_.count(token) || departedTokens_.count(token);
}

// The registry lock is released before the room's is taken. The token list includes players who
// left during a match and still have an entry.
std::optional<RoomService::SeatView> RoomService::SeatOf(const std::string& token) const {
  std::shared_ptr<Room> room;
  {
    std::lock_guard lock(registryMutex_);
    auto it = roomsByToken_.find(token);
    if (it == roomsByToken_.end()) return std::nullopt;
    room = it->second;
  }
  std::lock_guard lock(room->mutex);
  SeatView view{room->code, room->status == RoomStatus::Waiting, {}};
  for (const RoomSeat& seat : room->seats) view.tokens.push_back(seat.token);
  return view;
}

// Entry point for room requests. The rate check is keyed by the token and comes first, so a
// refused request does not touch a room.
std::string RoomService::Handle(const RoomRequest& request, std::string_view address) {
  const int64_t now = SteadyMs();
  if (!tokenLimiter_.Allow(request.id, now)) return Error(RateLimitError);
  try {
    switch (request.verb) {
      case RoomVerb::Create: return HandleCreate(request, address, now);
      case RoomVerb::Join: return HandleJoin(request, now);
      case RoomVerb::Quick: return HandleQuick(request, address, now);
      case RoomVerb::Hello:
      case RoomVerb::Bye: return Error(BadRequestError);
      default: return HandleInRoom(request, now);
    }
  } catch (const std::exception&) {
    // The random source failed; nothing was half done.
    return Error(UnavailableError);
  }
}

// Call it without the registry lock, because HandleInRoom takes that lock again; this is why the
// callers close their locked block first.
std::string RoomService::AnswerBoundToken(const RoomRequest& request, int64_t now) {
  // A repeated CREATE, JOIN or QUICK of a token that already has its seat is
  // a client retry: it gets the room as it stands.
  RoomRequest poll = request;
  poll.verb = RoomVerb::Poll;
  return HandleInRoom(poll, now);
}

// Has three outcomes: an error for a departed token, nullopt with `room` set for a seated one, and
// nullopt with `room` still null for a new one. The caller holds registryMutex_.
std::optional<std::string> RoomService::KnownToken(const std::string& token, std::shared_ptr<Room>& room) {
  if (auto it = roomsByToken_.find(token); it != roomsByToken_.end()) {
    room = it->second;
    return std::nullopt;
  }
  if (auto gone = departedTokens_.find(token); gone != departedTokens_.end()) {
    return Error(gone->second.expired ? ExpiredError : RoomUnavailableError);
  }
  return std::nullopt;
}

std::shared_ptr<Room> RoomService::OpenRoom(const RoomRequest& request, int64_t now) {
  auto room = std::make_shared<Room>();
  // Comes before the room is entered in the maps: if the random source throws, the registry is
  // unchanged.
  room->code = NewRoomCode();
  AddSeat(*room, request, now);
  roomsByCode_[room->code] = room;
  roomsByToken_[request.id] = room;
  return room;
}

// Writes the token map as well as the room, so the caller must hold registryMutex_.
void RoomService::AddSeat(Room& room, const RoomRequest& request, int64_t now) {
  RoomSeat seat;
  seat.token = request.id;
  seat.name = request.pilotName;
  seat.heardMs = now;
  room.seats.push_back(std::move(seat));
  roomsByToken_[request.id] = room.shared_from_this();
}

std::string RoomService::HandleCreate(const RoomRequest& request, std::string_view address, int64_t now) {
  {
    std::lock_guard lock(registryMutex_);
    std::shared_ptr<Room> bound;
    if (std::optional<std::string> answer = KnownToken(request.id, bound)) return *answer;
    if (!bound) {
      const int32_t humans = RoomHumanSeats(request.settings, static_cast<int32_t>(limits_.maxHumanSeats));
      // Settings are checked before the limiter is asked, so a bad request does not use up the
      // address's allowance.
      if (humans < 2) return Error(BadRequestError);
      if (!roomLimiter_.Allow(address, now)) return Error(RateLimitError);
      if (static_cast<int64_t>(roomsByCode_.size()) >= limits_.maxRooms) return Error(RoomUnavailableError);
      std::shared_ptr<Room> room = OpenRoom(request, now);
      std::lock_guard roomLock(room->mutex);
      room->settings = request.settings;
      // A given map makes the room turn based, whatever the settings say about live play.
      room->live = request.settings.live && request.settings.mapCode.empty();
      if (!request.settings.mapCode.empty()) room->givenMap = DecodeMapCode(request.settings.mapCode);
      room->humanSeats = humans;
      room->aiSeats = request.settings.aiSeats;
      return Answer(*room, 0, limits_);
    }
  }
  return AnswerBoundToken(request, now);
}

std::string RoomService::HandleJoin(const RoomRequest& request, int64_t now) {
  {
    std::lock_guard lock(registryMutex_);
    std::shared_ptr<Room> bound;
    if (std::optional<std::string> answer = KnownToken(request.id, bound)) return *answer;
    if (!bound) {
      auto found = roomsByCode_.find(request.roomCode);
      if (found == roomsByCode_.end()) return Error(RoomUnavailableError);
      Room& room = *found->second;
      std::lock_guard roomLock(room.mutex);
      // Frees the seats of silent players before the check for space. It may also close the room,
      // which the next condition catches.
      if (room.status == RoomStatus::Waiting) CatchUp(room, now, limits_);
      if (room.quick || room.status != RoomStatus::Waiting || static_cast<int32_t>(room.seats.size()) >= room.humanSeats) {
        return Error(RoomUnavailableError);
      }
      AddSeat(room, request, now);
      return Answer(room, static_cast<int32_t>(room.seats.size()) - 1, limits_);
    }
  }
  return AnswerBoundToken(request, now);
}

std::string RoomService::HandleQuick(const RoomRequest& request, std::string_view address, int64_t now) {
  {
    std::lock_guard lock(registryMutex_);
    std::shared_ptr<Room> bound;
    if (std::optional<std::string> answer = KnownToken(request.id, bound)) return *answer;
    if (!bound) {
      if (!roomLimiter_.Allow(address, now)) return Error(RateLimitError);
      // One waiting room is remembered for each kind: slot 1 for live, slot 0 for turn based. The
      // pointer is weak, as the registry owns the room.
      std::weak_ptr<Room>& slot = quickWaiting_[request.live ? 1 : 0];
      if (std::shared_ptr<Room> waiting = slot.lock()) {
        std::lock_guard roomLock(waiting->mutex);
        if (waiting->status == RoomStatus::Waiting) CatchUp(*waiting, now, limits_);
        // Emptied in either case: the waiting room now gets its second player or has turned out to
        // be unusable.
        slot.reset();
        if (waiting->status == RoomStatus::Waiting && PresentCount(*waiting) == 1) {
          AddSeat(*waiting, request, now);
          if (!StartMatch(*waiting, now)) {
            // Both tokens stay bound to the closed room until Maintain retires them.
            CloseRoom(*waiting);
            return Error(UnavailableError);
          }
          ScheduleTick(waiting);
          return Answer(*waiting, static_cast<int32_t>(waiting->seats.size()) - 1, limits_);
        }
      }
      if (static_cast<int64_t>(roomsByCode_.size()) >= limits_.maxRooms) return Error(RoomUnavailableError);
      std::shared_ptr<Room> room = OpenRoom(request, now);
      std::lock_guard roomLock(room->mutex);
      room->quick = true;
      room->live = request.live;
      room->settings = RoomSettings{};  // the Custom Game defaults, without AI seats
      room->settings.live = request.live;
      room->humanSeats = 2;
      room->aiSeats = 0;
      slot = room;
      return Answer(*room, 0, limits_);
    }
  }
  return AnswerBoundToken(request, now);
}

std::string RoomService::HandleInRoom(const RoomRequest& request, int64_t now) {
  std::shared_ptr<Room> room;
  {
    std::lock_guard lock(registryMutex_);
    if (std::optional<std::string> answer = KnownToken(request.id, room)) return *answer;
    if (!room) return Error(RoomUnavailableError);
  }
  std::lock_guard lock(room->mutex);
  // Time acts before the request does: a commit that arrives past the deadline meets the next
  // turn, and a token silent for too long expires even though it is asking now. Only after that is
  // heardMs renewed.
  CatchUp(*room, now, limits_);
  RunLiveTicks(*room, now, limits_);
  int32_t index = -1;
  RoomSeat* seat = FindSeat(*room, request.id, &index);
  if (seat == nullptr) {
    for (const Room::Departed& gone : room->departed) {
      if (gone.token == request.id) return Error(gone.expired ? ExpiredError : RoomUnavailableError);
    }
    return Error(RoomUnavailableError);
  }
  if (!seat->present) return Error(seat->expired ? ExpiredError : RoomUnavailableError);
  if (room->status == RoomStatus::Closed) return Error(RoomUnavailableError);
  seat->heardMs = now;
  Room& r = *room;
  const int32_t seatNumber = index + 1;

  switch (request.verb) {
    case RoomVerb::Poll: break;

    case RoomVerb::Start:
      if (r.status != RoomStatus::Waiting || r.quick) break;  // a retry after the match began
      // The host is whoever holds the first seat; if that player leaves the lobby, the next one
      // moves up and takes over.
      if (index != 0) return Error(HostOnlyError);
      if (PresentCount(r) < 2) return Error(NeedPlayersError);
      if (!StartMatch(r, now)) return Error(UnavailableError);
      ScheduleTick(room);
      // The seats were compacted; the host is still seat 1.
      index = 0;
      break;

    case RoomVerb::Launch: {
      if (!r.live) return Error(IllegalOrdersError);
      if (request.launchId <= seat->lastLaunchId) break;  // already handled: a client retry
      // LaunchFleet stands last because it changes the match; the conditions before it must hold
      // first.
      bool accepted = r.status == RoomStatus::Playing && request.matchNumber == r.matchNumber &&
                      seatNumber <= r.matchHumans &&
                      static_cast<int64_t>(r.match.fleets.size()) < limits_.maxLiveFleets &&
                      LaunchFleet(r.match, seatNumber, static_cast<uint64_t>(static_cast<int64_t>(request.source)),
                                  static_cast<uint64_t>(static_cast<int64_t>(request.destination)), request.ships);
      // A refused launch is recorded too, so a retry gets the same verdict instead of a second
      // attempt.
      seat->lastLaunchId = request.launchId;
      seat->lastLaunchAccepted = accepted;
      break;
    }

    case RoomVerb::Turn: {
      // If a commit for turn 4 was the last one needed, the room is already at turn 5 when its
      // retry arrives. The stored copy identifies it, and it gets the current state instead of
      // IllegalOrdersError.
      if (seat->lastCommitMatch == request.matchNumber && seat->lastCommitTurn == request.turnNumber &&
          seat->lastCommitOrders == request.orders && (seat->committed || request.turnNumber < r.turnNumber)) {
        break;  // the same commit again
      }
      if (r.live || r.status != RoomStatus::Playing || request.matchNumber != r.matchNumber ||
          request.turnNumber != r.turnNumber) {
        return Error(IllegalOrdersError);
      }
      if (seat->committed) return Error(AlreadyCommittedError);
      if (seatNumber > r.matchHumans || !SeatAlive(r.match, seatNumber)) return Error(IllegalOrdersError);
      if (request.orders.size() > static_cast<std::size_t>(DefaultOrderLimit)) return Error(IllegalOrdersError);
      if (static_cast<int64_t>(r.match.fleets.size() + request.orders.size()) > limits_.maxTurnFleets) {
        return Error(IllegalOrdersError);
      }
      // The orders are tried one after another on a copy, so a later one meets the ships already
      // spent by those before it. One illegal order refuses the whole list and leaves the real
      // match untouched.
      Match trial = r.match;
      for (const Order& order : request.orders) {
        if (!LaunchFleet(trial, seatNumber, static_cast<uint64_t>(static_cast<int64_t>(order.source)),
                         static_cast<uint64_t>(static_cast<int64_t>(order.destination)), order.ships)) {
          return Error(IllegalOrdersError);
        }
      }
      seat->committed = true;
      seat->orders = request.orders;
      seat->lastCommitMatch = request.matchNumber;
      seat->lastCommitTurn = request.turnNumber;
      seat->lastCommitOrders = request.orders;
      // If this was the last commit awaited, the turn resolves now and the answer already shows
      // the new board.
      CatchUp(r, now, limits_);
      break;
    }

    case RoomVerb::Again:
      if (r.status == RoomStatus::Finished && request.matchNumber == r.matchNumber) {
        seat->voted = true;
        bool all = std::all_of(r.seats.begin(), r.seats.end(), [](const RoomSeat& s) { return !s.present || s.voted; });
        if (all && PresentCount(r) >= 2) {
          // StartMatch drops the players who left, which invalidates `seat` and can shift the
          // index: if the second of three has gone, the third moves from index 2 to 1.
          std::string token = seat->token;
          if (!StartMatch(r, now)) return Error(UnavailableError);
          ScheduleTick(room);
          FindSeat(r, token, &index);
        }
      }
      break;

    case RoomVerb::Leave: {
      // Built while the seat still exists, because afterwards the index may belong to someone
      // else. The fields that describe a running match are then blanked.
      RoomAnswer answer = BuildAnswer(r, index, limits_);
      answer.status = std::string(ClosedStatus);
      answer.names.clear();
      answer.hasAck = false;
      answer.board.clear();
      answer.lastLine.clear();
      seat->present = false;
      if (r.status == RoomStatus::Waiting) {
        r.departed.push_back({seat->token, false});
        r.seats.erase(r.seats.begin() + index);
      }
      if (PresentCount(r) == 0) {
        CloseRoom(r);
      } else {
        CatchUp(r, now, limits_);  // the others may all have committed already
      }
      return WriteRoomAnswer(answer);
    }

    default: return Error(BadRequestError);
  }
  // `index` is current here, as the verbs that can move seats have set it anew.
  return Answer(r, index, limits_);
}

}  // namespace varnstar
