/*
 * Turns the local player's selection and standing orders into fleets, and settles a turn's orders
 * before its clock runs. SendAmounts plans the ships per planet, DispatchSelection carries the
 * plan out, and launches go through LaunchFleet, which takes the ships from the garrison at once.
 * In turn-based play a fleet whose launchTick equals the current tick is still a pending order:
 * CancelOrdersFrom can take it back, and ResolveTurn may collect and relaunch it. RunAutoOrders
 * has to come before ResolveTurn, because it does nothing once turnTicksLeft is positive.
 */
#include "sim/orders.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "sim/match.h"
#include "sim/rivals.h"

namespace varnstar {

namespace {

bool ValidPlanet(const Match& match, int64_t index) {
  return index >= 0 && static_cast<uint64_t>(index) < match.planets.size();
}

// The gate for changing orders: between turns the clock stands still, so fleets launched at
// match.tick have not moved yet.
bool WaitingForOrders(const Match& match) {
  return match.mode == MatchMode::TurnBased && !match.result.over && !match.defeated && match.turnTicksLeft <= 0;
}

const AutoOrder* FindOrder(const StandingOrders& orders, int32_t source) {
  auto it = orders.find(source);
  return it == orders.end() ? nullptr : &it->second;
}

int32_t RoundToInt(double value) {
  // Percentages are 0..100 of an int32 garrison, so the result fits; clamp anyway
  // so an out-of-range percentage from a caller cannot overflow.
  double r = std::round(value);
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

// Uniform j in [0, bound) from one 32-bit draw per try: the high half of
// x * bound, redrawn while the low half falls in the biased zone. Written out
// so the draws are the same with every standard library.
uint32_t BoundedDraw(std::mt19937& rng, uint32_t bound) {
  // This is 2^32 mod bound, the number of low halves to reject so that each result is equally
  // likely. For bound 3 it is 1, so only a low half of 0 is redrawn. The bound must not be 0;
  // Shuffle passes at least 2.
  uint32_t threshold = static_cast<uint32_t>(0u - bound) % bound;
  while (true) {
    uint64_t m = uint64_t{static_cast<uint32_t>(rng())} * uint64_t{bound};
    if (static_cast<uint32_t>(m) >= threshold) return static_cast<uint32_t>(m >> 32);
  }
}

void Shuffle(std::vector<int32_t>& items, std::mt19937& rng) {
  // Swaps item i with one of 0..i, itself included, which makes all permutations equally likely. A
  // single destination uses no draw.
  for (std::size_t i = 1; i < items.size(); ++i) {
    std::size_t j = BoundedDraw(rng, static_cast<uint32_t>(i + 1));
    if (j != i) std::swap(items[i], items[j]);
  }
}

}  // namespace

// Plans without changing the match. Manual mode sends the same amount from each source, capped by
// its garrison; auto mode levels the sources down to a common remainder. With garrisons 50 and 30
// at 60 percent the amount is 30: manual sends 30 and 30, auto sends 30 and 10 and leaves 20 on
// both.
SendPlan SendAmounts(const Selection& selection, const Match& match, double percent, const StandingOrders& orders) {
  SendPlan plan;
  for (int32_t source : selection.sources) {
    if (!ValidPlanet(match, source)) continue;
    plan.maxGarrison = std::max(plan.maxGarrison, match.planets[source].ships);
    if (selection.autoMode) {
      if (const AutoOrder* order = FindOrder(orders, source)) {
        // The first selected source with a standing order sets the keep for the whole plan; later
        // ones only raise maxGarrison through their peak.
        if (!plan.hasKeep) {
          plan.keep = order->keep;
          plan.hasKeep = true;
        }
        plan.maxGarrison = std::max(plan.maxGarrison, order->peak);
      }
    }
  }

  if (plan.hasKeep) {
    plan.amount = static_cast<int32_t>(std::clamp<int64_t>(int64_t{plan.maxGarrison} - plan.keep, 0,
                                                           std::numeric_limits<int32_t>::max()));
  } else if (selection.sources.size() == 1) {
    // A single source truncates but sends at least one ship for a positive percentage: 50 percent
    // of 7 gives 3, and 10 percent of 5 gives 1. The branch for several sources rounds instead, so
    // half of 7 becomes 4 there, and it has no minimum.
    int64_t p = static_cast<int64_t>(RoundToInt(percent));
    if (plan.maxGarrison > 0 && p > 0) {
      plan.amount = static_cast<int32_t>(std::max<int64_t>(1, int64_t{plan.maxGarrison} * p / 100));
    }
  } else {
    plan.amount = RoundToInt(static_cast<double>(plan.maxGarrison) * percent / 100.0);
  }

  for (int32_t source : selection.sources) {
    if (!ValidPlanet(match, source)) continue;
    // A planet that already has a standing order sends nothing now; RunAutoOrders launches its
    // surplus, and PlaceAutoOrder refuses ships for it.
    if (selection.autoMode && FindOrder(orders, source) != nullptr) continue;
    int32_t garrison = match.planets[source].ships;
    int64_t count = selection.autoMode
                        ? std::max<int64_t>(0, int64_t{plan.amount} + garrison - plan.maxGarrison)
                        : std::min<int64_t>(plan.amount, garrison);
    count = std::max<int64_t>(count, 0);
    plan.perPlanet[static_cast<std::size_t>(source)] = static_cast<int32_t>(count);
    plan.total += count;
  }
  return plan;
}

std::optional<std::string> DispatchSelection(OrderState& state, Match& match, int32_t destination, bool online,
                                             bool clearRegardless, const DispatchHooks& hooks) {
  Selection& selection = state.selection;
  SendPlan plan = SendAmounts(selection, match, selection.sendPercent, state.standingOrders);

  // Choosing the only selected planet as its own destination just deselects it.
  if (selection.sources.size() == 1 && selection.sources[0] == destination) {
    selection.sources.clear();
    return std::nullopt;
  }
  // Auto mode goes on with zero ships, since a standing order may be set up before there is any
  // surplus to send.
  if (plan.total == 0 && !selection.autoMode && !clearRegardless) return std::nullopt;

  std::vector<Order> built;
  for (int32_t source : selection.sources) {
    if (source == destination || !ValidPlanet(match, source)) continue;
    int32_t count = plan.perPlanet[static_cast<std::size_t>(source)];
    if (count > 0) built.push_back(Order{source, destination, count});
  }

  if (match.mode == MatchMode::TurnBased) {
    std::vector<Order>* list = online ? state.orderList : nullptr;
    // Checked before the first launch, so a batch that is too large leaves the fleets, the order
    // list and the selection as they were. With a limit of 40 and 38 orders listed, a batch of 3
    // is refused whole.
    if (online && list != nullptr &&
        static_cast<int64_t>(list->size()) + static_cast<int64_t>(built.size()) > state.orderLimit) {
      state.status = TooManyFleetsStatus;
      return state.status;
    }
    std::optional<int32_t> keep;
    if (selection.autoMode) {
      // What the largest garrison would have left becomes the keep for all new standing orders of
      // this batch: 50 ships with an amount of 30 keep 20.
      keep = ClampToInt32(int64_t{plan.maxGarrison} - plan.amount);
    }
    for (int32_t source : selection.sources) {
      if (source == destination) continue;
      int32_t count = ValidPlanet(match, source) ? plan.perPlanet[static_cast<std::size_t>(source)] : 0;
      PlaceAutoOrder(match, state.standingOrders, Order{source, destination, count}, list, keep);
    }
  } else {
    std::vector<Order> launched;
    for (const Order& order : built) {
      if (LaunchFleet(match, 1, static_cast<uint64_t>(order.source), static_cast<uint64_t>(order.destination),
                      order.ships)) {
        // Only launches the local board accepted are sent on.
        launched.push_back(order);
      }
    }
    if (online) {
      if (hooks.sendLaunches && !launched.empty()) hooks.sendLaunches(launched);
    } else if (!built.empty() && hooks.recordKeyframe) {
      hooks.recordKeyframe(match);
    }
  }

  selection.sources.clear();
  return std::nullopt;
}

bool PlaceOrder(Match& match, const Order& order, std::vector<Order>* orderList) {
  if (match.mode != MatchMode::TurnBased) return false;
  // Tested before launching, so that a fleet never leaves without its entry in the list.
  if (orderList != nullptr && orderList->size() >= MaxOrderList) return false;
  if (order.source < 0 || order.destination < 0) return false;
  if (!LaunchFleet(match, 1, static_cast<uint64_t>(order.source), static_cast<uint64_t>(order.destination),
                   order.ships)) {
    return false;
  }
  if (orderList != nullptr) orderList->push_back(order);
  return true;
}

bool PlaceAutoOrder(Match& match, StandingOrders& orders, const Order& order, std::vector<Order>* orderList,
                    std::optional<int32_t> keep) {
  if (!WaitingForOrders(match)) return false;
  if (!ValidPlanet(match, order.source) || match.planets[order.source].owner != 1) return false;
  if (!ValidPlanet(match, order.destination) || order.destination == order.source) return false;
  // Without a keep this is an ordinary one-time order, and no standing order is made or changed.
  if (!keep) return PlaceOrder(match, order, orderList);

  auto existing = orders.find(order.source);
  if (*keep < 0 || order.ships < 0) return false;
  // For a planet with a standing order this call can only add a destination. The keep passed in is
  // then ignored; SetAutoKeep is the way to change it.
  if (existing != orders.end() && order.ships != 0) return false;
  // The launch comes first, so a refused one leaves no standing order behind.
  if (order.ships > 0 && !PlaceOrder(match, order, orderList)) return false;

  if (existing == orders.end()) {
    // The launch has already taken its ships, so adding them back gives the garrison from before
    // it: 20 left plus 30 sent is 50. The peak starts there, or at the keep if that is higher, and
    // so never lies below the keep.
    int64_t before = int64_t{match.planets[order.source].ships} + order.ships;
    AutoOrder made;
    made.keep = *keep;
    made.peak = static_cast<int32_t>(std::max<int64_t>(*keep, before));
    existing = orders.emplace(order.source, std::move(made)).first;
  }
  std::vector<int32_t>& destinations = existing->second.destinations;
  // A destination listed twice would draw two shares of each surplus.
  if (std::find(destinations.begin(), destinations.end(), order.destination) == destinations.end()) {
    destinations.push_back(order.destination);
  }
  return true;
}

void RunAutoOrders(OrderState& state, Match& match, std::vector<Order>* orderList, int32_t orderLimit) {
  if (!WaitingForOrders(match)) return;
  // Runs once per tick value, so repeated calls while the player is still deciding launch nothing
  // more, even after an order was cancelled.
  if (state.lastAutoTick && *state.lastAutoTick == match.tick) return;
  state.lastAutoTick = match.tick;

  // Seeding from the tick makes the draws repeatable: the same standing orders on the same board
  // at the same tick give the same fleets.
  std::mt19937 rng(static_cast<uint32_t>(static_cast<uint64_t>(match.tick)));
  for (auto it = state.standingOrders.begin(); it != state.standingOrders.end();) {
    int32_t source = it->first;
    // A standing order ends with the loss of its planet, so recapturing the planet later does not
    // revive it.
    if (!ValidPlanet(match, source) || match.planets[source].owner != 1) {
      it = state.standingOrders.erase(it);
      continue;
    }
    AutoOrder& order = it->second;
    int32_t garrison = match.planets[source].ships;
    order.peak = std::max(order.peak, garrison);
    int64_t surplus = int64_t{garrison} - order.keep;
    if (surplus >= 1 && !order.destinations.empty()) {
      std::vector<int32_t> shuffled = order.destinations;
      Shuffle(shuffled, rng);
      int64_t n = static_cast<int64_t>(shuffled.size());
      for (int64_t k = 0; k < n; ++k) {
        // The first surplus % n destinations get one ship more, so the shares add up to the
        // surplus exactly: 8 ships over 3 destinations go 3, 3, 2. With 2 ships over 3 the last
        // share is 0 and the loop ends. The shuffle decides who gets the extra ships.
        int64_t share = surplus / n + (k < surplus % n ? 1 : 0);
        if (share == 0) break;
        // Shares that no longer fit the list stay in the garrison; the outer loop still goes on to
        // update peaks and drop orders of lost planets.
        if (orderList != nullptr && static_cast<int64_t>(orderList->size()) >= orderLimit) break;
        PlaceOrder(match, Order{source, shuffled[static_cast<std::size_t>(k)], static_cast<int32_t>(share)},
                   orderList);
      }
    }
    ++it;
  }
}

void SetAutoKeep(const Selection& selection, const Match& match, double percent, StandingOrders& orders) {
  if (!selection.autoMode) return;
  bool any = std::any_of(selection.sources.begin(), selection.sources.end(),
                         [&](int32_t source) { return orders.count(source) != 0; });
  if (!any) return;
  // The percentage applies to the highest garrison or recorded peak in the selection, so a planet
  // just emptied by its own auto orders does not shrink the result. A peak of 50 at 60 percent
  // gives a keep of 20.
  SendPlan plan = SendAmounts(selection, match, percent, orders);
  int32_t keep =
      ClampToInt32(int64_t{plan.maxGarrison} - RoundToInt(static_cast<double>(plan.maxGarrison) * percent / 100.0));
  for (int32_t source : selection.sources) {
    auto it = orders.find(source);
    if (it == orders.end()) continue;
    it->second.keep = keep;
    // The shared keep can exceed a smaller planet's peak, for example 20 against 10; raising the
    // peak preserves peak >= keep.
    it->second.peak = std::max(it->second.peak, keep);
  }
}

bool CancelOrdersFrom(Match& match, int32_t planet) {
  if (!WaitingForOrders(match)) return false;
  if (!ValidPlanet(match, planet) || match.planets[planet].owner != 1) return false;
  bool found = false;
  Planet& home = match.planets[planet];
  // The predicate is called once per fleet, so the ships are returned exactly once. The remaining
  // fleets keep their order, which decides who lands first within a tick.
  std::erase_if(match.fleets, [&](const Fleet& fleet) {
    if (fleet.owner != 1 || fleet.source != static_cast<uint64_t>(planet) || fleet.launchTick != match.tick) {
      return false;
    }
    home.ships = SaturatingAdd(home.ships, fleet.ships);
    found = true;
    return true;
  });
  return found;
}

bool ResetPlanet(Match& match, StandingOrders& orders, int32_t planet, std::vector<Order>* orderList) {
  bool taken = CancelOrdersFrom(match, planet);
  // The standing order goes even when no fleet could be taken back, for instance while a turn is
  // running; the return value tells only about the fleets.
  orders.erase(planet);
  if (taken && orderList != nullptr) {
    std::erase_if(*orderList, [&](const Order& order) { return order.source == planet; });
  }
  return taken;
}

void ResolveTurn(Match& match) {
  ResolveTurn(match, [](const Match& m, int32_t seat, const std::vector<Order>& filed) {
    return RivalTurnOrders(m, seat, filed);
  });
}

void ResolveTurn(Match& match, const TurnRivalFn& rivals) {
  if (!WaitingForOrders(match)) return;
  // On Easy the rivals plan only on odd turns: not at tick 0, but at tick 20, and again at 60. On
  // the other turns, and in remote matches, pending fleets simply stay as launched.
  bool resolve = !match.remote && (match.difficulty != Difficulty::Easy || (match.tick / TicksPerTurn) % 2 == 1);
  if (resolve) {
    const int32_t seats = match.rivalCount + 1;
    std::vector<std::vector<Order>> filed(static_cast<std::size_t>(seats) + 1);

    // Pending orders are the tail of the fleet list launched this tick.
    auto first = std::find_if(match.fleets.begin(), match.fleets.end(),
                              [&](const Fleet& fleet) { return fleet.launchTick == match.tick; });
    // Returning all pending ships first lets each rival plan on the board as it stood before
    // anybody's orders, so none can react to the player's moves of this turn.
    for (auto it = first; it != match.fleets.end(); ++it) {
      if (it->source < match.planets.size()) {
        Planet& source = match.planets[it->source];
        source.ships = SaturatingAdd(source.ships, it->ships);
      }
      if (it->owner >= 1 && it->owner <= seats) {
        filed[static_cast<std::size_t>(it->owner)].push_back(
            Order{static_cast<int32_t>(it->source), static_cast<int32_t>(it->destination), it->ships});
      }
    }
    match.fleets.erase(first, match.fleets.end());

    for (int32_t seat = 2; seat <= seats; ++seat) {
      std::vector<Fleet> planned = rivals ? rivals(match, seat, filed[static_cast<std::size_t>(seat)])
                                          : std::vector<Fleet>{};
      std::vector<Order>& list = filed[static_cast<std::size_t>(seat)];
      // The seat's filed orders were input for the planning; the plan replaces them and is not
      // added to them.
      list.clear();
      for (const Fleet& fleet : planned) {
        // Anything that does not name real planets cannot become a valid order.
        if (fleet.source >= match.planets.size() || fleet.destination >= match.planets.size()) continue;
        list.push_back(Order{static_cast<int32_t>(fleet.source), static_cast<int32_t>(fleet.destination), fleet.ships});
      }
    }

    // The seat that launches first rotates each turn, because fleets landing in the same tick are
    // applied in launch order. With three seats the order is 1, 2, 3 at tick 0, then 2, 3, 1 at
    // tick 20 and 3, 1, 2 at tick 40.
    int64_t start = (match.tick / TicksPerTurn) % seats;
    for (int32_t visit = 0; visit < seats; ++visit) {
      int32_t seat = static_cast<int32_t>((start + visit) % seats) + 1;
      // Orders the board no longer allows (a source lost, too few ships left)
      // are refused by the launch and dropped.
      for (const Order& order : filed[static_cast<std::size_t>(seat)]) {
        LaunchFleet(match, seat, static_cast<uint64_t>(order.source), static_cast<uint64_t>(order.destination),
                    order.ships);
      }
    }
  }
  // Must follow the relaunches: LaunchFleet refuses seat 1 as soon as turnTicksLeft is positive.
  match.turnTicksLeft = TicksPerTurn;
}

std::set<std::pair<int32_t, int32_t>> AutoRoutes(const Match& match, const StandingOrders& orders) {
  std::set<std::pair<int32_t, int32_t>> routes;
  if (match.mode != MatchMode::TurnBased || match.result.over || match.defeated) return routes;
  for (const auto& [source, order] : orders) {
    if (!ValidPlanet(match, source) || match.planets[source].owner != 1) continue;
    for (int32_t destination : order.destinations) routes.emplace(source, destination);
  }
  // A route already flown by one of the player's fleets is left out, whichever turn that fleet was
  // launched in; what remains are standing routes with nothing under way.
  for (const Fleet& fleet : match.fleets) {
    if (fleet.owner != 1) continue;
    // Indices beyond int32 would be cut by the casts below and could erase an unrelated route.
    if (fleet.source > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ||
        fleet.destination > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
      continue;
    }
    routes.erase({static_cast<int32_t>(fleet.source), static_cast<int32_t>(fleet.destination)});
  }
  return routes;
}

}  // namespace varnstar
