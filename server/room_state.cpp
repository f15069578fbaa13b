/*
 * Applies the rules of a room to its RoomState. ApplyRoomRequest first brings the room up to
 * `now`, with CatchUpRoom for idle seats and turn deadlines and RunLiveTicks for a live match,
 * then carries out one verb and builds the answer from the result. Seats are indexed from 0 while
 * owners in the match count from 1: the humans come first, up to matchHumans, and the AI seats
 * follow. A match goes from Playing to Finished, and from there a rematch returns the room to
 * Playing or it closes. Nothing here reads a clock or takes a lock; the time is passed in.
 */
#include "server/room_state.h"

#include <algorithm>
#include <cstdio>

#include "maps/galaxy.h"
#include "protocol/messages.h"
#include "protocol/room_answer.h"
#include "sim/match.h"
#include "sim/orders.h"
#include "sim/rivals.h"
#include "sim/snapshot.h"

namespace varnstar {

namespace {

constexpr int64_t TickDueCap = 100;  // ticks run per timer wake-up at most, so a late room catches up in steps

// A seat without planets is still alive while one of its fleets is in flight, since that fleet may
// yet take a planet.
bool SeatAlive(const Match& match, int32_t seat) {
  for (const Planet& planet : match.planets) {
    if (planet.owner == seat) return true;
  }
  for (const Fleet& fleet : match.fleets) {
    if (fleet.owner == seat) return true;
  }
  return false;
}

}  // namespace

// Can be less than seats.size(): a player who goes during a match keeps the seat, with present
// false.
int32_t PresentSeats(const RoomState& room) {
  return static_cast<int32_t>(std::count_if(room.seats.begin(), room.seats.end(), [](const RoomSeat& s) { return s.present; }));
}

namespace {

bool MatchOn(const RoomState& room) { return room.status == RoomStatus::Playing || room.status == RoomStatus::Finished; }

// A human still in the room who holds planets or fleets. Without one the
// match is over for the room: locally, too, a match stops once the player is
// out, and the AI seats would only play on among themselves.
bool AnyActiveHuman(const RoomState& room) {
  // Indexing by seat number holds because seats are erased only while Waiting or in
  // StartRoomMatch, which sets matchHumans anew.
  for (int32_t seat = 1; seat <= room.matchHumans; ++seat) {
    if (room.seats[static_cast<std::size_t>(seat - 1)].present && SeatAlive(room.match, seat)) return true;
  }
  return false;
}

// Takes back the newest fleets launched since `firstNew` until at most `cap`
// are in flight; their ships return to their sources.
void TrimFleets(Match& match, std::size_t firstNew, std::size_t cap) {
  // Relies on new fleets being at the back. With 9 fleets before, 12 now and a cap of 10, two are
  // taken back. With 11 before and 12 now only one is, as older fleets are left alone even above
  // the cap.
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

// The pointer is good only until seats is changed. When the token is not found, *index keeps its
// value.
RoomSeat* FindSeat(RoomState& room, std::string_view token, int32_t* index) {
  for (std::size_t i = 0; i < room.seats.size(); ++i) {
    if (room.seats[i].token == token) {
      *index = static_cast<int32_t>(i);
      return &room.seats[i];
    }
  }
  return nullptr;
}

// What counts as done depends on the phase: the rematch vote after a match, the commit during a
// turn-based one. While Waiting or in live play there is nothing to be done with, so the answer is
// false.
bool SeatDone(const RoomState& room, const RoomSeat& seat) {
  if (room.status == RoomStatus::Finished) return seat.voted;
  if (room.status == RoomStatus::Playing && !room.live) return seat.committed;
  return false;
}

// Impacts are numbered over the room's whole life, and the log holds the last of them. With
// impactEnd 20 and 5 in the log, start is 15: a cursor at 17 gets three impacts, one at 3 gets the
// five that remain, and a maxImpacts of 2 moves the start to 18. The text begins with the count.
// The cursor then moves to the end, so building an answer uses up the seat's impacts.
std::string ImpactsFor(RoomState& room, RoomSeat& seat, int64_t maxImpacts) {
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

RoomAnswer BuildAnswer(RoomState& room, int32_t index, const ServerLimits& limits) {
  RoomSeat& self = room.seats[static_cast<std::size_t>(index)];
  RoomAnswer answer;
  answer.roomCode = room.code;
  answer.seat = index + 1;
  answer.matchNumber = room.matchNumber;
  answer.status = std::string(StatusWord(room.status));
  answer.live = room.live;
  answer.orderLimit = DefaultOrderLimit;
  const bool on = MatchOn(room);
  // A live match resolves no turns, so its number is derived from the clock: ticks 0 to
  // TicksPerTurn - 1 are turn 1.
  answer.turnNumber = room.live && on ? static_cast<int32_t>(room.match.tick / TicksPerTurn + 1) : room.turnNumber;
  answer.mine = SeatDone(room, self) ? 1 : 0;
  int32_t ready = 0;
  for (const RoomSeat& seat : room.seats) {
    if (seat.present && SeatDone(room, seat)) ++ready;
  }
  // `ready` includes this seat only if it is present, so only then is its own mark taken off.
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
  // A waiting Quick Match room answers without roster, names or AI seats.
  if (room.quick && room.status == RoomStatus::Waiting) {
    answer.rosterWritten = false;
    return answer;
  }
  RoomRoster& roster = answer.roster;
  roster.players = std::max(1, PresentSeats(room));
  roster.seats = room.humanSeats;
  if (on) {
    roster.alive = 0;
    for (int32_t seat = 1; seat <= room.matchHumans; ++seat) {
      // Counts humans only, and also those who have left but still own planets or fleets.
      if (SeatAlive(room.match, seat)) ++roster.alive;
    }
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

std::string Answer(RoomState& room, int32_t index, const ServerLimits& limits) {
  return WriteRoomAnswer(BuildAnswer(room, index, limits));
}

std::string Error(std::string_view code) { return WriteErrorAnswer(code); }

// Votes are cleared here so that a rematch needs a fresh one from each present player.
void FinishMatch(RoomState& room, int64_t now) {
  room.status = RoomStatus::Finished;
  room.finishedMs = now;
  for (RoomSeat& seat : room.seats) seat.voted = false;
}

// The seats that must commit before a turn resolves.
bool TurnReady(const RoomState& room) {
  for (std::size_t i = 0; i < room.seats.size() && static_cast<int32_t>(i) < room.matchHumans; ++i) {
    const RoomSeat& seat = room.seats[i];
    // Players who are gone or have nothing left on the board cannot hold up the others.
    if (seat.present && !seat.committed && SeatAlive(room.match, static_cast<int32_t>(i) + 1)) return false;
  }
  return true;
}

// Runs when all needed seats have committed or the turn's time is up. A seat that did not commit
// in time, or is gone, plays the turn with an empty order list.
void ResolveTurnNow(RoomState& room, int64_t now, const ServerLimits& limits) {
  std::vector<std::vector<Order>> orders(static_cast<std::size_t>(room.matchHumans));
  for (int32_t i = 0; i < room.matchHumans; ++i) {
    RoomSeat& seat = room.seats[static_cast<std::size_t>(i)];
    if (seat.present && seat.committed) orders[static_cast<std::size_t>(i)] = seat.orders;
  }
  // The text returned is the board after the launches and before the turn's ticks, while
  // room.match is left at the end of the turn.
  room.previousBoard = ResolveRoomTurn(room.match, room.matchHumans, orders, limits.maxTurnFleets);
  ++room.turnNumber;
  room.turnStartMs = now;
  for (RoomSeat& seat : room.seats) {
    seat.committed = false;
    seat.orders.clear();
  }
  if (room.match.result.over || !AnyActiveHuman(room)) FinishMatch(room, now);
}

}  // namespace

void CloseRoom(RoomState& room) { room.status = RoomStatus::Closed; }

// The order matters: idle seats go first, because the checks after them count only the players
// still present. An empty room closes before a turn can be resolved for nobody, and a match
// without an active human finishes before its turn deadline is looked at.
void CatchUpRoom(RoomState& room, int64_t now, const ServerLimits& limits) {
  if (room.status == RoomStatus::Closed) return;
  // i is advanced only when the seat stays, since erasing moves the next one into its place.
  for (std::size_t i = 0; i < room.seats.size();) {
    RoomSeat& seat = room.seats[i];
    if (seat.present && now - seat.heardMs > limits.tokenIdleMs) {
      seat.present = false;
      seat.expired = true;
      // Only a waiting room may erase the seat. During and after a match the index gives the owner
      // number on the board, so an erased seat would hand the next player's planets to the wrong
      // token.
      if (room.status == RoomStatus::Waiting) {
        room.departed[seat.token] = true;
        room.seats.erase(room.seats.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
    }
    ++i;
  }
  if (PresentSeats(room) == 0) {
    CloseRoom(room);
    return;
  }
  if (room.status == RoomStatus::Playing && !AnyActiveHuman(room)) FinishMatch(room, now);
  if (room.status == RoomStatus::Playing && !room.live &&
      (TurnReady(room) || now - room.turnStartMs >= limits.turnMs)) {
    ResolveTurnNow(room, now, limits);
  }
  if (room.status == RoomStatus::Finished && now - room.finishedMs >= limits.finishedIdleMs) CloseRoom(room);
}

namespace {

void StepLive(RoomState& room, int64_t now, const ServerLimits& limits) {
  Match& match = room.match;
  std::vector<Impact> impacts;
  StepTick(match, impacts);
  // impactEnd counts on when old entries drop out of the log; ImpactsFor depends on it to find an
  // impact's place by number.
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
      // Measured anew for each rival, so that only this rival's launches can be taken back.
      std::size_t before = match.fleets.size();
      RivalMove(match, seat);
      TrimFleets(match, before, static_cast<std::size_t>(limits.maxLiveFleets));
    }
  }
  if (match.result.over || !AnyActiveHuman(room)) FinishMatch(room, now);
}

}  // namespace

void RunLiveTicks(RoomState& room, int64_t now, const ServerLimits& limits) {
  if (room.status != RoomStatus::Playing || !room.live) return;
  // Whole ticks only: 1050 ms after the start, with ticks of 100 ms, 10 are due.
  int64_t due = (now - room.liveStartMs) / limits.tickMs;
  int64_t steps = 0;
  // ticksRun counts what was really run and is not set to `due`, so ticks beyond the cap stay due
  // for the next call. StepLive may finish the match, which ends the loop.
  while (room.ticksRun < due && steps < TickDueCap && room.status == RoomStatus::Playing) {
    StepLive(room, now, limits);
    ++room.ticksRun;
    ++steps;
  }
}

bool LiveTicking(const RoomState& room) { return room.status == RoomStatus::Playing && room.live; }

// The earliest time at which RunLiveTicks has one more tick to run: started at 1000 with 4 ticks
// of 100 ms run, that is 1500.
int64_t NextLiveTickMs(const RoomState& room, const ServerLimits& limits) {
  return room.liveStartMs + (room.ticksRun + 1) * limits.tickMs;
}

// Used for the first match and for rematches. Returns false, with the room unchanged, when some
// seat would have no planet. On success it may erase seats, so pointers and indexes into them must
// be looked up again.
bool StartRoomMatch(RoomState& room, int64_t now, const RoomRandom& random) {
  const int32_t humans = PresentSeats(room);
  const int32_t total = humans + room.aiSeats;
  std::vector<Planet> planets;
  if (room.givenMap) {
    // The map functions take the number of opponents of seat 1, hence total - 1. A difficulty of 3
    // is passed as 2 here; RoomDifficulty below decides whether the match gets it.
    planets = MapPlanets(ReseatRivals(*room.givenMap, total - 1, static_cast<Difficulty>(std::min(room.settings.difficulty, 2))));
  } else {
    planets = GenerateGalaxy(random(), room.settings.planets, room.settings.crowns, room.settings.density,
                             total - 1);
  }
  for (int32_t seat = 1; seat <= total; ++seat) {
    if (std::none_of(planets.begin(), planets.end(), [&](const Planet& p) { return p.owner == seat; })) return false;
  }
  // The players who left are dropped only now that the map is made, so a
  // failure leaves the room as it was.
  room.seats.erase(std::remove_if(room.seats.begin(), room.seats.end(), [](const RoomSeat& s) { return !s.present; }),
                   room.seats.end());
  const MatchMode mode = room.live ? MatchMode::RealTime : MatchMode::TurnBased;
  // Must come before NewMatch, which is given the planets by move.
  const Difficulty difficulty = RoomDifficulty(room.settings.difficulty, mode, room.aiSeats, planets);
  room.match = NewMatch(mode, std::move(planets), difficulty);
  // A live match is run here with the rivals driven by the room, so the
  // core's own rival step (for every seat but 1) stays off.
  room.match.remote = room.live;
  // Equal to seats.size() now that the absent seats are gone, so the human seats are numbered 1 to
  // `humans` without gaps.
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
    // impactEnd is not reset between matches. Starting the cursor there keeps impacts of the last
    // match out of the new one's answers.
    seat.impactCursor = room.impactEnd;
  }
  room.status = RoomStatus::Playing;
  room.liveStartMs = now;
  room.ticksRun = 0;
  return true;
}


// The humans a room with these settings can take, or 0 when its map code does not decode. The
// result can also be zero or negative, when the AI seats fill the map, so a caller has to check
// for that.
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
  // For example, a capacity of 6 with 2 AI seats leaves 4 for humans, or fewer if maxHumans is
  // lower.
  return std::min(maxHumans, capacity - settings.aiSeats);
}

// Values 0 to 2 stand as they are. A 3 becomes VeryHard only in a turn-based match with one AI
// seat, 5 to 15 planets and at most 2 crowns; elsewhere, as in a live match, it falls back to
// Hard.
Difficulty RoomDifficulty(int32_t difficulty, MatchMode mode, int32_t aiSeats, const std::vector<Planet>& planets) {
  int32_t value = std::clamp(difficulty, 0, 3);
  if (value < 3) return static_cast<Difficulty>(value);
  const auto count = static_cast<int32_t>(planets.size());
  const auto crowns = std::count_if(planets.begin(), planets.end(), [](const Planet& p) { return p.production == CrownProduction; });
  bool offered = mode == MatchMode::TurnBased && aiSeats == 1 && count >= 5 && count <= 15 && crowns <= 2;
  return offered ? Difficulty::VeryHard : Difficulty::Hard;
}

// Plays one whole turn: launches the human orders, lets ResolveTurn add the AI seats' moves, trims
// the new fleets to the cap, then runs the ticks. `orders` has one list per human seat, with seat
// 1 at index 0.
std::string ResolveRoomTurn(Match& match, int32_t humanSeats, const std::vector<std::vector<Order>>& orders,
                            int64_t maxFleets) {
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
  // New fleets are known by a launch tick equal to the current one, so this has to run before the
  // ticks below advance it. If there are none, firstNew reaches the end and nothing is trimmed.
  std::size_t firstNew = 0;
  while (firstNew < match.fleets.size() && match.fleets[firstNew].launchTick != match.tick) ++firstNew;
  TrimFleets(match, firstNew, static_cast<std::size_t>(maxFleets));
  // Taken after the trim, so that the text does not show fleets that were taken back.
  std::string start = EncodeSnapshot(match);
  std::vector<Impact> impacts;
  for (int32_t t = 0; t < TicksPerTurn && !match.result.over; ++t) {
    StepTick(match, impacts);
    // Seat 1 is just another player here: its loss must not stop the match.
    match.defeated = false;
  }
  // The loop above has already run the turn, so no ticks of it are left to play.
  match.turnTicksLeft = 0;
  return start;
}

RoomState::RoomState() : previousBoard(NoPreviousBoardWord) {}

// The seat gets the next number. heardMs must be set here, because CatchUpRoom measures the idle
// time from it.
void AddRoomSeat(RoomState& room, const std::string& token, const std::string& name, int64_t now) {
  RoomSeat seat;
  seat.token = token;
  seat.name = name;
  seat.heardMs = now;
  room.seats.push_back(std::move(seat));
}

std::string RoomAnswerText(RoomState& room, int32_t index, const ServerLimits& limits) {
  return Answer(room, index, limits);
}

RoomOutcome ApplyRoomRequest(RoomState& room, const RoomRequest& request, int64_t now, const ServerLimits& limits,
                             const RoomRandom& random) {
  // Runs before the seat is looked up, since it may erase seats. It also means that a token idle
  // for too long expires even when the request at hand comes from it.
  CatchUpRoom(room, now, limits);
  // A launch then acts on the board as it stands at `now`.
  RunLiveTicks(room, now, limits);
  bool started = false;
  int32_t index = -1;
  RoomSeat* seat = FindSeat(room, request.id, &index);
  if (seat == nullptr) {
    // The value tells the two ways of going apart: true for an expired token, false for a player
    // who left.
    auto gone = room.departed.find(request.id);
    return {Error(gone != room.departed.end() && gone->second ? ExpiredError : RoomUnavailableError)};
  }
  if (!seat->present) return {Error(seat->expired ? ExpiredError : RoomUnavailableError)};
  if (room.status == RoomStatus::Closed) return {Error(RoomUnavailableError)};
  // Only an accepted token counts as heard, and this is what keeps a polling player from expiring.
  seat->heardMs = now;
  RoomState& r = room;
  const int32_t seatNumber = index + 1;

  switch (request.verb) {
    case RoomVerb::Poll: break;

    case RoomVerb::Start:
      if (r.status != RoomStatus::Waiting || r.quick) break;  // a retry after the match began
      // Index 0 is the host. When the host leaves a waiting room, the next seat moves up and
      // becomes the host.
      if (index != 0) return {Error(HostOnlyError)};
      if (PresentSeats(r) < 2) return {Error(NeedPlayersError)};
      if (!StartRoomMatch(r, now, random)) return {Error(UnavailableError)};
      started = true;
      // The seats were compacted; the host is still seat 1.
      index = 0;
      break;

    case RoomVerb::Launch: {
      if (!r.live) return {Error(IllegalOrdersError)};
      if (request.launchId <= seat->lastLaunchId) break;  // already handled: a client retry
      // LaunchFleet stands last because it changes the match: it runs only once the other
      // conditions hold.
      bool accepted = r.status == RoomStatus::Playing && request.matchNumber == r.matchNumber &&
                      seatNumber <= r.matchHumans &&
                      static_cast<int64_t>(r.match.fleets.size()) < limits.maxLiveFleets &&
                      LaunchFleet(r.match, seatNumber, static_cast<uint64_t>(static_cast<int64_t>(request.source)),
                                  static_cast<uint64_t>(static_cast<int64_t>(request.destination)), request.ships);
      // Recorded for a refused launch too, so that a retry with the same id gets the same verdict
      // instead of a second try.
      seat->lastLaunchId = request.launchId;
      seat->lastLaunchAccepted = accepted;
      break;
    }

    case RoomVerb::Turn: {
      // Comes before the turn check because the first commit may have resolved the turn. If a
      // commit for turn 4 moved the room to turn 5 and its answer was lost, sending it again is
      // answered normally rather than as illegal.
      if (seat->lastCommitMatch == request.matchNumber && seat->lastCommitTurn == request.turnNumber &&
          seat->lastCommitOrders == request.orders && (seat->committed || request.turnNumber < r.turnNumber)) {
        break;  // the same commit again
      }
      if (r.live || r.status != RoomStatus::Playing || request.matchNumber != r.matchNumber ||
          request.turnNumber != r.turnNumber) {
        return {Error(IllegalOrdersError)};
      }
      if (seat->committed) return {Error(AlreadyCommittedError)};
      if (seatNumber > r.matchHumans || !SeatAlive(r.match, seatNumber)) return {Error(IllegalOrdersError)};
      if (request.orders.size() > static_cast<std::size_t>(DefaultOrderLimit)) return {Error(IllegalOrdersError)};
      // Counts only this player's orders. What all the seats launch together is cut to the limit
      // by ResolveRoomTurn.
      if (static_cast<int64_t>(r.match.fleets.size() + request.orders.size()) > limits.maxTurnFleets) {
        return {Error(IllegalOrdersError)};
      }
      // Tried in order on a copy, so each order meets the board that the ones before it left, and
      // one refused order rejects the whole list without touching the match.
      Match trial = r.match;
      for (const Order& order : request.orders) {
        if (!LaunchFleet(trial, seatNumber, static_cast<uint64_t>(static_cast<int64_t>(order.source)),
                         static_cast<uint64_t>(static_cast<int64_t>(order.destination)), order.ships)) {
          return {Error(IllegalOrdersError)};
        }
      }
      seat->committed = true;
      seat->orders = request.orders;
      seat->lastCommitMatch = request.matchNumber;
      seat->lastCommitTurn = request.turnNumber;
      // A copy of its own, because resolving the turn clears seat->orders while a retry still has
      // to be recognised.
      seat->lastCommitOrders = request.orders;
      // If this was the last commit awaited, the turn resolves now and the answer already shows
      // the next one.
      CatchUpRoom(r, now, limits);
      break;
    }

    case RoomVerb::Again:
      // A vote for another match, or one sent after the rematch began, changes nothing and gets
      // the current state.
      if (r.status == RoomStatus::Finished && request.matchNumber == r.matchNumber) {
        seat->voted = true;
        bool all = std::all_of(r.seats.begin(), r.seats.end(), [](const RoomSeat& s) { return !s.present || s.voted; });
        if (all && PresentSeats(r) >= 2) {
          // Copied because StartRoomMatch may erase seats, after which `seat` can point at another
          // player. The index is then found again: if seat 1 had left, seat 2 is now seat 1.
          std::string token = seat->token;
          if (!StartRoomMatch(r, now, random)) return {Error(UnavailableError)};
          started = true;
          FindSeat(r, token, &index);
        }
      }
      break;

    case RoomVerb::Leave: {
      // Built while the player still has the seat, since BuildAnswer reads it by index. What
      // follows may erase the seat or close the room.
      RoomAnswer answer = BuildAnswer(r, index, limits);
      answer.status = std::string(ClosedStatus);
      answer.names.clear();
      answer.hasAck = false;
      answer.board.clear();
      answer.lastLine.clear();
      seat->present = false;
      if (r.status == RoomStatus::Waiting) {
        // Must precede the erase, as `seat` points into the vector.
        r.departed[seat->token] = false;
        r.seats.erase(r.seats.begin() + index);
      }
      if (PresentSeats(r) == 0) {
        CloseRoom(r);
      } else {
        CatchUpRoom(r, now, limits);  // the others may all have committed already
      }
      return {WriteRoomAnswer(answer)};
    }

    default: return {Error(BadRequestError)};
  }
  // Uses the index and not `seat`, which a started match may have left invalid.
  return {Answer(r, index, limits), started};
}

}  // namespace varnstar
