/*
 * Chooses launches for computer-controlled seats. Dispatch picks a planner by the match's
 * difficulty: the greedy one scores single source and target pairs, while the hard one forecasts
 * planets and can combine several sources against one target. Forecasts walk a planet's incoming
 * fleets in arrival order, adding production between landings, so the lists must be sorted as
 * IncomingByPlanet leaves them. Real-time moves launch into the given match; turn-based moves run
 * the same planners on a copy and hand back the fleets it gained.
 */
#include "sim/rivals.h"

#include <algorithm>
#include <cstddef>

#include "sim/match.h"
#include "sim/policy.h"

namespace varnstar {

namespace {

// Production of a planet over ticks a .. b - 1: one batch per multiple of 20,
// because production at a multiple of 20 comes after that tick's arrivals.
int64_t ProductionBetween(int64_t production, int64_t a, int64_t b) {
  // Both ends are shifted by one so that a multiple at a counts and one at b does not. From a =
  // 15, b = 41 gives 40/20 - 14/20 = 2 batches, while b = 40 gives 1. Integer division rounds
  // towards zero, so a must be at least 1.
  return ((b - 1) / TicksPerTurn - (a - 1) / TicksPerTurn) * production;
}


// Signed contribution of a fleet to a planet the seat holds.
int64_t Signed(const Fleet& f, int32_t seat) { return f.owner == seat ? f.ships : -static_cast<int64_t>(f.ships); }

// The forecast on a bare planet (no name), so the planner copies no strings.
Planet Bare(const Planet& p) {
  Planet bare;
  bare.x = p.x;
  bare.y = p.y;
  bare.owner = p.owner;
  bare.ships = p.ships;
  bare.production = p.production;
  return bare;
}

// Plays the sorted arrivals up to `until` onto the planet in place. It starts at now + 1 because
// production at `now` is already in the ship count. Unowned planets produce nothing, so ownership
// is tested again before each stretch.
void Forecast(Planet& planet, int64_t now, int64_t until, const std::vector<Fleet>& incoming) {
  int64_t prev = now + 1;
  for (const Fleet& f : incoming) {
    if (f.arrivalTick > until) break;
    if (planet.owner != 0) {
      planet.ships = SaturatingAdd(planet.ships, ProductionBetween(planet.production, prev, f.arrivalTick));
    }
    ApplyArrival(planet, f.owner, f.ships);
    // Production at the landing tick itself falls into the next stretch, so it goes to whoever
    // holds the planet after the landing. Two fleets on one tick have no production between them.
    prev = f.arrivalTick;
  }
  // When `until` equals `now` and nothing landed, prev is already past it. Without this test, now
  // = 40 would give 39/20 - 40/20 = -1 batch.
  if (planet.owner != 0 && until >= prev) {
    planet.ships = SaturatingAdd(planet.ships, ProductionBetween(planet.production, prev, until));
  }
}

// Launches one plan, then plans again from the changed match, so spare ships and incoming fleets
// are up to date for the next target. The planet count caps the rounds.
void HardMove(Match& match, int32_t seat) {
  const std::size_t rounds = match.planets.size();
  for (std::size_t round = 0; round < rounds; ++round) {
    HardPlan plan = PlanHard(match, seat);
    if (plan.orders.empty()) return;
    for (const Fleet& order : plan.orders) {
      LaunchFleet(match, seat, order.source, order.destination, order.ships);
    }
  }
}

void Dispatch(Match& match, int32_t seat, const PolicyWeights& weights) {
  switch (match.difficulty) {
    case Difficulty::VeryHard: VeryHardMove(match, seat, weights); return;
    case Difficulty::Hard: HardMove(match, seat); return;
    case Difficulty::Easy: GreedyMove(match, seat, false); return;
    case Difficulty::Medium: GreedyMove(match, seat, true); return;
  }
}

}  // namespace

std::vector<std::vector<Fleet>> IncomingByPlanet(const Match& match) {
  std::vector<std::vector<Fleet>> incoming(match.planets.size());
  for (const Fleet& f : match.fleets) {
    // Fleets with a destination outside the planet list are left out, which keeps the indexing in
    // bounds.
    if (f.destination < incoming.size()) incoming[f.destination].push_back(f);
  }
  for (auto& list : incoming) {
    // Stability matters for ties: fleets landing on the same tick stay in match order, and the
    // forecasts apply them in that order.
    std::stable_sort(list.begin(), list.end(),
                     [](const Fleet& a, const Fleet& b) { return a.arrivalTick < b.arrivalTick; });
  }
  return incoming;
}

Planet ForecastPlanet(const Planet& planet, int64_t now, int64_t until, const std::vector<Fleet>& incoming) {
  Planet result = planet;
  Forecast(result, now, until, incoming);
  return result;
}

// Keeps a running balance of arrivals and production, starting from zero ships, and returns its
// deepest dip. With production 5, now = 10 and 12 enemy ships due at 30, the batch at 20 leaves
// -7, so 7 are needed. Friendly ships landing later do not lower that figure.
int32_t ReserveNeeded(int32_t seat, int32_t production, int64_t now, const std::vector<Fleet>& incoming) {
  int64_t sum = 0;
  int64_t worst = 0;
  int64_t prev = now + 1;
  for (const Fleet& f : incoming) {
    if (f.arrivalTick <= now) continue;
    sum += Signed(f, seat) + ProductionBetween(production, prev, f.arrivalTick);
    worst = std::max(worst, -sum);
    prev = f.arrivalTick;
  }
  return ClampToInt32(worst);
}

void GreedyMove(Match& match, int32_t seat, bool medium) {
  const auto& planets = match.planets;
  const std::size_t n = planets.size();
  const int64_t tick = match.tick;

  // Targets that already have one of the seat's fleets on the way are skipped, so repeated calls
  // do not pile onto the same planet.
  std::vector<bool> underWay(n, false);
  for (const Fleet& f : match.fleets) {
    if (f.owner == seat && f.destination < n) underWay[f.destination] = true;
  }

  // Starting below zero lets a target without production, which scores 0, still be chosen.
  double bestScore = -1.0;
  bool chosen = false;
  std::size_t bestTarget = 0, bestSource = 0;
  int64_t bestShips = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Planet& target = planets[i];
    if (target.owner == seat || underWay[i]) continue;
    for (std::size_t j = 0; j < n; ++j) {
      const Planet& source = planets[j];
      if (source.owner != seat) continue;
      const int32_t g = TravelTicks(source, target);
      int64_t needed = target.ships;
      // Counts the target's batches after the current tick and before the landing. At tick 15 with
      // a 26-tick flight that is 40/20 - 15/20 = 2.
      if (target.owner != 0) needed += ((tick + g - 1) / TicksPerTurn - tick / TicksPerTurn) * target.production;
      // Medium may use everything but 4 ships; Easy may use only half.
      const int64_t available = medium ? static_cast<int64_t>(source.ships) - 4 : source.ships / 2;
      if (available < needed + 1) continue;
      const double score = static_cast<double>(target.production) / static_cast<double>(g + needed + 1);
      if (score > bestScore) {
        bestScore = score;
        chosen = true;
        bestTarget = i;
        bestSource = j;
        // Sends at least one ship more than needed, or half of what is available if that is
        // larger. With 40 available, a need of 9 sends 20 and a need of 29 sends 30.
        bestShips = std::max(needed + 1, available / 2);
      }
    }
  }
  if (chosen) {
    if (bestShips > 0) LaunchFleet(match, seat, bestSource, bestTarget, ClampToInt32(bestShips));
    return;
  }

  // No attack: move spare ships towards the own planet nearest any enemy.
  bool haveFront = false;
  // The front is the seat's planet with the shortest flight to a planet of another seat; unowned
  // planets do not count as enemies.
  std::size_t front = 0;
  int32_t closest = 0;
  for (std::size_t a = 0; a < n; ++a) {
    if (planets[a].owner != seat) continue;
    for (std::size_t b = 0; b < n; ++b) {
      if (planets[b].owner == 0 || planets[b].owner == seat) continue;
      const int32_t d = TravelTicks(planets[a], planets[b]);
      if (!haveFront || d < closest) {
        haveFront = true;
        closest = d;
        front = a;
      }
    }
  }
  if (!haveFront) return;
  for (std::size_t a = 0; a < n; ++a) {
    // The first other planet in index order with at least 12 ships sends half of them, and the
    // move ends there.
    if (a == front || planets[a].owner != seat || planets[a].ships < 12) continue;
    LaunchFleet(match, seat, a, front, planets[a].ships / 2);
    return;
  }
}

// Forecasts the planet at the landing, including fleets that land on that same tick, then sums
// later arrivals as ReserveNeeded does. If another owner has 10 ships there and the later deficit
// is 10, the need is 20; with no later deficit it is 11, since one ship must remain.
LandingNeed NeedOnLanding(const Planet& planet, int32_t seat, int64_t now, int64_t landing,
                          const std::vector<Fleet>& incoming) {
  Planet at = Bare(planet);
  Forecast(at, now, landing, incoming);
  // Worst deficit after the landing, as if the seat then held the planet.
  int64_t sum = 0, deficit = 0, prev = landing;
  for (const Fleet& f : incoming) {
    if (f.arrivalTick <= landing) continue;
    sum += Signed(f, seat) + ProductionBetween(planet.production, prev, f.arrivalTick);
    deficit = std::max(deficit, -sum);
    prev = f.arrivalTick;
  }
  const bool held = at.owner == seat;
  return {held ? std::max<int64_t>(0, deficit - at.ships) : std::max<int64_t>(deficit, 1) + at.ships, held};
}

// Treats each planet that will not end up the seat's as a target, including its own planets about
// to fall. For each target it adds sources from the earliest arrival on until the landing holds,
// and it keeps the best-scoring set. Targets whose sources run out first yield no plan.
HardPlan PlanHard(const Match& match, int32_t seat) {
  const auto& planets = match.planets;
  const std::size_t n = planets.size();
  const int64_t now = match.tick;
  const std::vector<std::vector<Fleet>> incoming = IncomingByPlanet(match);

  std::vector<int64_t> spare(n, 0);
  for (std::size_t p = 0; p < n; ++p) {
    if (planets[p].owner != seat) continue;
    const int32_t reserve = std::max(2, ReserveNeeded(seat, planets[p].production, now, incoming[p]));
    // At least 2 ships stay behind even without a threat. The result can be negative; such planets
    // are passed over as sources.
    spare[p] = static_cast<int64_t>(planets[p].ships) - reserve;
  }

  HardPlan best;
  std::vector<Fleet> list;
  std::vector<Fleet> candidates;
  std::vector<Fleet> chosen;
  for (std::size_t i = 0; i < n; ++i) {
    const Planet& target = planets[i];
    list = incoming[i];
    const int64_t last = list.empty() ? now : list.back().arrivalTick;
    Planet bare = Bare(target);
    Planet settled = bare;
    Forecast(settled, now, last, list);
    if (settled.owner == seat) continue;

    candidates.clear();
    for (std::size_t j = 0; j < n; ++j) {
      if (j == i || spare[j] <= 0) continue;
      // Each candidate carries its source's whole spare; the order made from it is cut down once
      // the need is known.
      candidates.push_back(Fleet{seat, j, i, ClampToInt32(spare[j]), now, now + TravelTicks(planets[j], target)});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Fleet& a, const Fleet& b) { return a.arrivalTick < b.arrivalTick; });

    int64_t committed = 0;
    chosen.clear();
    for (const Fleet& candidate : candidates) {
      const int64_t tA = candidate.arrivalTick;
      const int64_t h = candidate.ships;
      const int64_t need = NeedOnLanding(target, seat, now, tA, list).ships;
      if (need > 0) {
        // Owned targets get a quarter extra, at least 3 ships: a need of 20 asks for 25, a need of
        // 8 for 11. The source's spare still caps the order.
        const int64_t margin = target.owner == 0 ? 0 : std::max<int64_t>(need / 4, 3);
        Fleet order = candidate;
        order.ships = ClampToInt32(std::min(need + margin, h));
        chosen.push_back(order);
        committed += order.ships;
      }
      if (h >= need) {
        const double multiplier = target.owner == 0 ? 1.0 : (target.owner == seat ? 2.5 : 2.0);
        // Value against time and cost: production 5 on an enemy planet, 12 ticks away for 25
        // ships, scores 10 / (20 + 40), about 0.17. Since best.score starts at 0, targets without
        // production are never picked.
        const double score = static_cast<double>(target.production) * multiplier /
                             (static_cast<double>((tA - now) + 8) + static_cast<double>(committed) * 1.6);
        if (score > best.score && !chosen.empty()) {
          best.orders = chosen;
          best.score = score;
        }
        break;
      }
      // A partial attack: later candidates see it land first.
      auto after = std::upper_bound(list.begin(), list.end(), tA,
                                    [](int64_t t, const Fleet& f) { return t < f.arrivalTick; });
      // Inserting after equal arrival ticks keeps the list sorted, as the next NeedOnLanding call
      // requires.
      list.insert(after, candidate);
    }
  }
  return best;
}

void RivalMove(Match& match, int32_t seat) { Dispatch(match, seat, BuiltInPolicyWeights()); }

void RivalMove(Match& match, int32_t seat, const PolicyWeights& weights) { Dispatch(match, seat, weights); }

std::vector<Fleet> RivalTurnOrders(const Match& match, int32_t seat, const std::vector<Order>& filed) {
  return RivalTurnOrders(match, seat, filed, BuiltInPolicyWeights());
}

std::vector<Fleet> RivalTurnOrders(const Match& match, int32_t seat, const std::vector<Order>& filed,
                                   const PolicyWeights& weights) {
  Match copy = match;
  // Counted before the filed orders are launched again, so those fleets are part of the returned
  // range too.
  const std::size_t before = copy.fleets.size();
  for (const Order& order : filed) {
    // A negative index would turn into a huge one in the unsigned cast below.
    if (order.source < 0 || order.destination < 0) continue;
    LaunchFleet(copy, seat, static_cast<uint64_t>(order.source), static_cast<uint64_t>(order.destination),
                order.ships);
  }
  Dispatch(copy, seat, weights);
  return std::vector<Fleet>(copy.fleets.begin() + static_cast<std::ptrdiff_t>(before), copy.fleets.end());
}

}  // namespace varnstar
