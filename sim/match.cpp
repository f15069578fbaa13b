#include "sim/match.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "sim/rivals.h"

namespace varnstar {

namespace {

// Negative owners wrap upwards, so -1 gives bit 63, and owners 64 apart share a bit. Bit 0
// collects the unowned planets.
uint64_t SeatBit(int32_t owner) {
  int32_t bit = ((owner % 64) + 64) % 64;
  return uint64_t{1} << bit;
}

bool Over(const Match& match) { return match.result.over; }

}  // namespace

Match NewMatch(MatchMode mode, std::vector<Planet> planets, Difficulty difficulty) {
  // Order plans and the rivals keep one slot per planet in fixed arrays of
  // MaxPlanets; a larger map would run past them. Every reader and the
  // generator stop at 60, so only a programming error gets here.
  if (planets.size() > MaxPlanets) throw std::invalid_argument("A match holds at most 60 planets");
  Match match;
  match.mode = mode;
  match.difficulty = difficulty;
  match.remote = false;
  match.defeated = false;
  match.tick = 0;
  match.turnTicksLeft = 0;
  match.tickFraction = 0;
  int32_t rivals = 1;
  // Owners 0, 1 and 3 give 2, so the rivals' loops visit seats 2 and 3 even though seat 2 holds
  // nothing. The scan has to come before the list is moved away below.
  for (const Planet& planet : planets) rivals = std::max(rivals, planet.owner - 1);
  match.rivalCount = rivals;
  match.planets = std::move(planets);
  match.fleets.clear();
  match.result = MatchResult{0, false};
  return match;
}

int32_t TravelTicks(const Planet& a, const Planet& b) {
  // Only exact operations decide the distance, so every platform's build gets
  // the same ticks: the squares are summed exactly in integers, and that sum
  // is rounded to a double once and its square root once. A library hypot
  // may be a last bit off, and its last bit differs between C runtimes.
  const uint64_t dx = a.x < b.x ? uint64_t(int64_t{b.x} - a.x) : uint64_t(int64_t{a.x} - b.x);
  const uint64_t dy = a.y < b.y ? uint64_t(int64_t{b.y} - a.y) : uint64_t(int64_t{a.y} - b.y);
  // Each square fits 64 bits (a span is below 2^32), their sum may not: the
  // lost top bit is carried, and the bit shifted out stays as a sticky bit,
  // which far below the double's last place cannot change how it rounds.
  const uint64_t xx = dx * dx, yy = dy * dy;
  const uint64_t low = xx + yy;
  double sum = static_cast<double>(low);
  if (low < xx) sum = 2.0 * static_cast<double>((low >> 1) | (low & 1) | (uint64_t{1} << 63));
  // The largest int32 span gives about 8.7e8 ticks, so the cast cannot overflow.
  return static_cast<int32_t>(std::ceil(std::sqrt(sum) / static_cast<double>(TravelSpeed)));
}

// Against 10 defenders, 12 arriving ships capture the planet and leave 2, while 10 leave the
// defender with 0. Unowned planets defend by the same rule.
void ApplyArrival(Planet& planet, int32_t fleetOwner, int32_t ships) {
  if (fleetOwner == planet.owner) {
    planet.ships = SaturatingAdd(planet.ships, ships);
  } else if (ships > planet.ships) {
    planet.owner = fleetOwner;
    planet.ships = ships - planet.ships;
  } else {
    planet.ships -= ships;
  }
}

bool LaunchFleet(Match& match, int32_t seat, uint64_t source, uint64_t destination, int32_t ships) {
  if (match.result.over) return false;
  if (match.defeated) return false;
  if (seat == 0) return false;
  if (source >= match.planets.size() || destination >= match.planets.size()) return false;
  if (source == destination) return false;
  if ((match.remote || seat == 1) && match.turnTicksLeft >= 1) return false;
  Planet& from = match.planets[source];
  if (from.owner != seat) return false;
  if (ships < 1) return false;
  if (ships > from.ships) return false;
  int32_t travel = TravelTicks(from, match.planets[destination]);
  if (match.tick > std::numeric_limits<int64_t>::max() - travel) return false;
  match.fleets.push_back(Fleet{seat, source, destination, ships, match.tick, match.tick + travel});
  from.ships -= ships;
  return true;
}

void CheckGameOver(Match& match) {
  uint64_t mask = 0;
  for (const Planet& planet : match.planets) mask |= SeatBit(planet.owner);
  for (const Fleet& fleet : match.fleets) mask |= SeatBit(fleet.owner);
  // Seat 1 is beaten once it has neither a planet nor a fleet, even while several rivals fight on
  // and there is no winner yet. Remote matches never set the flag here.
  match.defeated = (mask & SeatBit(1)) == 0 && !match.remote;
  uint64_t seats = mask & ~uint64_t{1};
  if (seats == 0) return;
  // Clearing the lowest set bit leaves something only when two or more seats remain. Seats 1 and 3
  // give 1010 & 1001 = 1000, so play continues; seat 3 alone gives 1000 & 0111 = 0 and wins.
  if ((seats & (seats - 1)) != 0) return;
  int32_t winner = 0;
  while ((seats >> winner) != 1) ++winner;
  match.result = MatchResult{winner, true};
}

void StepTick(Match& match, std::vector<Impact>& impacts) {
  // A board read from outside may stand at the last representable tick; the
  // clock stops there instead of wrapping.
  if (match.tick == std::numeric_limits<int64_t>::max()) return;
  // The clock moves first, so a fleet due at tick 40 lands in the step that goes from 39 to 40.
  match.tick += 1;

  // One stable compaction pass: landed fleets are dropped while the rest
  // slide down, so the launch order (and with it who lands first) is kept.
  std::vector<Fleet>& fleets = match.fleets;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < fleets.size(); ++i) {
    const Fleet& fleet = fleets[i];
    if (fleet.arrivalTick > match.tick) {
      if (kept != i) fleets[kept] = fleet;
      ++kept;
      continue;
    }
    // Fleets always point at real planets; one that does not is lost rather
    // than allowed to write outside the planet list.
    if (fleet.destination >= match.planets.size()) continue;
    Planet& planet = match.planets[fleet.destination];
    int32_t before = planet.owner;
    ApplyArrival(planet, fleet.owner, fleet.ships);
    if (before != fleet.owner) impacts.push_back(Impact{fleet, before, planet.owner != fleet.owner});
  }
  fleets.resize(kept);

  // Production follows the arrivals, so a planet captured on this tick already grows for its new
  // owner.
  if (match.tick % TicksPerTurn == 0) {
    for (Planet& planet : match.planets) {
      if (planet.owner != 0) planet.ships = SaturatingAdd(planet.ships, planet.production);
    }
  }

  CheckGameOver(match);

  // Rivals move after the outcome is known, so a finished or lost match gets no further launches
  // from them. Turn-based rivals are asked in ResolveTurn instead.
  if (!match.result.over && !match.defeated && !match.remote && match.mode == MatchMode::RealTime) {
    int32_t cadence = match.difficulty == Difficulty::Easy ? EasyRivalCadence : RivalCadence;
    if (match.tick % cadence == 0) {
      for (int32_t seat = 2; seat <= match.rivalCount + 1; ++seat) RivalMove(match, seat);
    }
  }
}

void Advance(Match& match, int64_t units, std::vector<Impact>& impacts) {
  if (match.mode == MatchMode::TurnBased && match.turnTicksLeft <= 0) return;
  if (Over(match) || match.defeated || units <= 0) return;
  // A huge frame cannot wrap the accumulator; it just runs until the match stops.
  match.tickFraction = units > std::numeric_limits<int64_t>::max() - match.tickFraction
                           ? std::numeric_limits<int64_t>::max()
                           : match.tickFraction + units;
  while (match.tickFraction >= TickUnits) {
    if (Over(match)) {
      match.tickFraction = 0;
      match.turnTicksLeft = 0;
      break;
    }
    if (match.defeated) break;
    match.tickFraction -= TickUnits;
    StepTick(match, impacts);
    if (match.mode == MatchMode::TurnBased) {
      match.turnTicksLeft -= 1;
      if (match.turnTicksLeft == 0) {
        match.tickFraction = 0;
        break;
      }
    }
  }
  // The last tick may end the match with less than a whole tick left over, which the loop's own
  // check would miss.
  if (Over(match) || match.defeated) {
    match.tickFraction = 0;
    match.turnTicksLeft = 0;
  }
}

void BeginTurn(Match& match) {
  if (match.mode != MatchMode::TurnBased) return;
  if (Over(match) || match.defeated) return;
  if (match.turnTicksLeft > 0) return;
  match.turnTicksLeft = TicksPerTurn;
}

double DisplayTick(const Match& match) {
  return static_cast<double>(match.tick) + static_cast<double>(match.tickFraction) / static_cast<double>(TickUnits);
}

int64_t TurnsUntil(const Match& match, int64_t t) {
  if (t <= match.tick) return 0;
  // A fleet landing exactly on a boundary belongs to the turn that ends there, hence t - 1. From
  // tick 20, an arrival at 40 gives 1 - 1 + 1 = 1 turn and one at 41 gives 2 - 1 + 1 = 2.
  return (t - 1) / TicksPerTurn - match.tick / TicksPerTurn + 1;
}

double ArrivalAge(const Match& match, const Impact& impact) {
  double speed = match.mode == MatchMode::TurnBased ? 2.0 : 1.0;
  // One tick lasts 100 ms in real time and 50 ms in turn-based play, so 3 ticks past the arrival
  // are 0.3 s or 0.15 s.
  return (DisplayTick(match) - static_cast<double>(impact.fleet.arrivalTick)) * 100.0 / (1000.0 * speed);
}

void AgeArrivals(std::vector<ArrivalNotice>& arrivals, double seconds) {
  for (ArrivalNotice& notice : arrivals) notice.age += seconds;
  std::erase_if(arrivals, [](const ArrivalNotice& notice) {
    return notice.age >= (notice.impact.held ? HeldNoticeSeconds : CaptureNoticeSeconds);
  });
}

std::vector<Impact> AdvanceFrame(Match& match, int64_t elapsedMs, const FrameHooks& hooks) {
  std::vector<Impact> frame;
  bool held = hooks.serverStateHeld && hooks.serverStateHeld();
  double elapsedSeconds = static_cast<double>(elapsedMs) / 1000.0;

  if (held && match.mode == MatchMode::RealTime) {
    if (hooks.interpolationTicks != nullptr) {
      double grown = *hooks.interpolationTicks + static_cast<double>(elapsedMs) / 100.0;
      *hooks.interpolationTicks = std::min(grown, MaxInterpolationTicks);
    }
    // Notices from server impacts must still fade while the board is frozen.
    if (hooks.arrivals != nullptr) AgeArrivals(*hooks.arrivals, elapsedSeconds);
    return frame;
  }

  bool turnWasRunning = match.turnTicksLeft > 0;
  int64_t units = match.mode == MatchMode::TurnBased ? elapsedMs * 2 : elapsedMs;
  std::vector<Impact> chunk;
  while (units > 0) {
    // Advance leaves less than a tick over, so a real-time chunk runs at most one tick and the
    // recorder sees the match after each. 250 ms run as 100, 100 and 50.
    int64_t step = match.mode == MatchMode::RealTime ? std::min<int64_t>(units, TickUnits) : units;
    units -= step;
    int64_t before = match.tick;
    chunk.clear();
    Advance(match, step, chunk);
    if (match.tick != before) {
      if (!held && hooks.recorderOnTicks) hooks.recorderOnTicks(match, chunk);
    }
    frame.insert(frame.end(), chunk.begin(), chunk.end());
  }

  if (hooks.standingOrders != nullptr) {
    for (const Impact& impact : frame) {
      if (impact.defender == 1 && !impact.held) hooks.standingOrders->erase(static_cast<int32_t>(impact.fleet.destination));
    }
  }
  if (hooks.arrivals != nullptr) {
    // Old notices age before the new ones join, since ArrivalAge already counts the part of the
    // frame after the landing. The second pass adds no age and only drops newcomers whose time is
    // already up after a long frame.
    AgeArrivals(*hooks.arrivals, elapsedSeconds);
    for (const Impact& impact : frame) hooks.arrivals->push_back(ArrivalNotice{impact, ArrivalAge(match, impact)});
    AgeArrivals(*hooks.arrivals, 0.0);
  }
  if (hooks.frameImpacts && !frame.empty()) hooks.frameImpacts(match, frame);

  // Adoption comes last so that every hook above has seen the match in which the impacts happened.
  // A match already waiting for orders when the frame began is left alone.
  if (match.mode == MatchMode::TurnBased && turnWasRunning && match.turnTicksLeft < 1 && held &&
      hooks.adoptServerState) {
    hooks.adoptServerState(match);
  }
  return frame;
}

}  // namespace varnstar
