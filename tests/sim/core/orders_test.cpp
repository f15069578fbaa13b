/*
 * Pins how player input becomes fleets. A selection and a percentage give a send plan,
 * DispatchSelection launches it or files it as turn orders, and in Auto mode it also leaves
 * standing orders behind. RunAutoOrders later turns those standing orders into new sends while a
 * turn-based match waits for orders, and ResolveTurn reorders the pending fleets of the seats and
 * starts the turn. Pending orders are already fleets in the match, marked by a launch tick equal
 * to the current tick, so cancelling, resetting and resolving all depend on the clock not having
 * moved since. An optional order list runs beside them and has to stay in step.
 */
#include "sim/orders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/match.h"

namespace varnstar {
namespace {

Planet P(int32_t x, int32_t y, int32_t owner, int32_t ships, int32_t production = 0) {
  return Planet{"World", x, y, owner, ships, production};
}

// Reduces fleets to their seats in list order, which is all the rotation test needs to compare.
std::vector<int32_t> Owners(const std::vector<Fleet>& fleets) {
  std::vector<int32_t> owners;
  for (const Fleet& fleet : fleets) owners.push_back(fleet.owner);
  return owners;
}

// A rival that only re-launches what it filed, as the real ones do before
// they think: enough to watch the commit's filing and rotation.
std::vector<Fleet> PassiveRival(const Match& match, int32_t seat, const std::vector<Order>& filed) {
  // The match is const, so the launches are tried on a copy. LaunchFleet still applies its rules
  // there, and an order it refuses simply produces no fleet.
  Match copy = match;
  std::size_t before = copy.fleets.size();
  for (const Order& order : filed) {
    LaunchFleet(copy, seat, static_cast<uint64_t>(order.source), static_cast<uint64_t>(order.destination), order.ships);
  }
  // Returns what was added behind the existing fleets, leaving out the ones already in flight.
  return {copy.fleets.begin() + static_cast<std::ptrdiff_t>(before), copy.fleets.end()};
}

// The percentage is rounded first, so 24.5 acts as 25 and 0.4 as 0. A single source rounds its
// share down but sends at least 1 if it has ships: 50% of 7 gives 3. Several sources share one
// amount, taken from the largest garrison and rounded to nearest, and each sends that or all it
// has: 50% of 41 gives 21, and a garrison of 3 sends 3.
TEST(SendAmounts, PerSourceCounts) {
  struct Case {
    const char* why;
    std::vector<int32_t> garrisons;
    double percent;
    int32_t amount;
    std::vector<int32_t> counts;
  };
  const Case cases[] = {
      {"one source, 25% of 7", {7}, 25, 1, {1}},
      {"one source, 10% of 7 rounds down to 0 and is raised to 1", {7}, 10, 1, {1}},
      {"one source, 50% of 7", {7}, 50, 3, {3}},
      {"one source with nothing", {0}, 50, 0, {0}},
      {"one source at 0%", {9}, 0.4, 0, {0}},
      {"percentage rounded before use", {100}, 24.5, 25, {25}},
      {"two sources: the smaller sends all it has", {40, 10}, 50, 20, {20, 10}},
      {"several sources round the amount to nearest", {41, 3}, 50, 21, {21, 3}},
      {"all of it", {12, 30}, 100, 30, {12, 30}},
  };
  for (const Case& c : cases) {
    std::vector<Planet> planets;
    Selection selection;
    for (std::size_t i = 0; i < c.garrisons.size(); ++i) {
      planets.push_back(P(static_cast<int32_t>(i) * 10, 0, 1, c.garrisons[i]));
      selection.sources.push_back(static_cast<int32_t>(i));
    }
    // An enemy world outside the selection; its garrison must not enter the plan.
    planets.push_back(P(500, 0, 2, 1));
    Match match = NewMatch(MatchMode::RealTime, planets, Difficulty::Medium);
    SendPlan plan = SendAmounts(selection, match, c.percent, {});
    EXPECT_EQ(plan.amount, c.amount) << c.why;
    int64_t total = 0;
    for (std::size_t i = 0; i < c.counts.size(); ++i) {
      EXPECT_EQ(plan.perPlanet[i], c.counts[i]) << c.why << " source " << i;
      total += c.counts[i];
    }
    EXPECT_EQ(plan.total, total) << c.why;
    EXPECT_FALSE(plan.hasKeep) << c.why;
  }
}

// Auto mode evens out what stays behind rather than what is sent. A source sends its garrison plus
// the amount minus the largest garrison, and nothing if that is negative. With 40 ships and an
// amount of 20, each source keeps 20.
TEST(SendAmounts, AutoModeKeepsTheSameGarrisonEverywhere) {
  Match match = NewMatch(MatchMode::TurnBased, {P(0, 0, 1, 40), P(10, 0, 1, 10), P(20, 0, 1, 15), P(500, 0, 2, 1)},
                         Difficulty::Medium);
  Selection selection{{0, 1}, 50, true, true};
  SendPlan plan = SendAmounts(selection, match, 50, {});
  EXPECT_EQ(plan.maxGarrison, 40);
  EXPECT_EQ(plan.amount, 20);
  EXPECT_EQ(plan.perPlanet[0], 20);
  EXPECT_EQ(plan.perPlanet[1], 0);  // 10 + 20 - 40 < 0
  EXPECT_EQ(plan.total, 20);

  // A standing order on a selected source sets the keep and its peak counts
  // as the largest garrison; that source itself sends nothing more.
  StandingOrders orders;
  // This peak of 50 replaces the 15 ships on planet 2 as the largest garrison. Less the keep of 8,
  // the amount becomes 42, whatever the percentage says.
  orders[2] = AutoOrder{8, 50, {3}};
  orders[1] = AutoOrder{5, 12, {3}};
  // The sources are deliberately not in index order. Planet 2 comes before planet 1, so its keep
  // of 8 wins over the 5.
  Selection withOrders{{0, 2, 1}, 50, true, true};
  plan = SendAmounts(withOrders, match, 50, orders);
  EXPECT_TRUE(plan.hasKeep);
  EXPECT_EQ(plan.keep, 8);  // the first selected source that has one
  EXPECT_EQ(plan.maxGarrison, 50);
  EXPECT_EQ(plan.amount, 42);
  // 40 + 42 - 50 = 32.
  EXPECT_EQ(plan.perPlanet[0], 32);
  // The formula would give 10 + 42 - 50 = 2, but a source with a standing order is left to
  // RunAutoOrders.
  EXPECT_EQ(plan.perPlanet[1], 0);
  EXPECT_EQ(plan.perPlanet[2], 0);
  EXPECT_EQ(plan.total, 32);
}

// Shared board for the dispatch tests. The hooks count keyframes and store sent orders, so a test
// can tell local recording from network sending.
struct DispatchFixture : ::testing::Test {
  Match RealTime() {
    return NewMatch(MatchMode::RealTime, {P(0, 0, 1, 40), P(70, 0, 1, 10), P(140, 0, 2, 5), P(0, 70, 0, 3)},
                    Difficulty::Medium);
  }
  // Changes the mode alone, so both kinds of match use the same distances and garrisons.
  Match TurnBased() {
    Match m = RealTime();
    m.mode = MatchMode::TurnBased;
    return m;
  }
  OrderState state;
  int keyframes = 0;
  std::vector<std::vector<Order>> sent;
  DispatchHooks hooks{[this](const std::vector<Order>& orders) { sent.push_back(orders); },
                      [this](const Match&) { ++keyframes; }};
};

TEST_F(DispatchFixture, RealTimeLaunchesAtOnceAndTakesAKeyframe) {
  Match match = RealTime();
  state.selection = Selection{{0, 1}, 50, true, false};
  EXPECT_EQ(DispatchSelection(state, match, 2, false, false, hooks), std::nullopt);
  ASSERT_EQ(match.fleets.size(), 2u);
  // Half of the largest garrison, 40, is 20. Planet 0 sends that and arrives after 140 / 7 = 20
  // ticks; planet 1 has just 10 and sends them all.
  EXPECT_EQ(match.fleets[0], (Fleet{1, 0, 2, 20, 0, 20}));
  EXPECT_EQ(match.fleets[1], (Fleet{1, 1, 2, 10, 0, 10}));
  EXPECT_EQ(match.planets[0].ships, 20);
  EXPECT_EQ(match.planets[1].ships, 0);
  // A completed dispatch clears the selection, so a second tap does not send again.
  EXPECT_TRUE(state.selection.sources.empty());
  EXPECT_EQ(keyframes, 1);
  EXPECT_TRUE(sent.empty());
}

TEST_F(DispatchFixture, OnlineRealTimeSendsTheLaunchesInsteadOfRecording) {
  Match match = RealTime();
  match.remote = true;
  state.selection = Selection{{1}, 100, false, false};
  DispatchSelection(state, match, 3, true, false, hooks);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (std::vector<Order>{{1, 3, 10}}));
  // Online play hands the launches to the send hook and takes no local keyframe.
  EXPECT_EQ(keyframes, 0);
}

TEST_F(DispatchFixture, SelfTapAndEmptyPlans) {
  Match match = RealTime();
  state.selection = Selection{{0}, 50, false, false};
  // Tapping the one selected planet itself deselects it and launches nothing.
  DispatchSelection(state, match, 0, false, false, hooks);
  EXPECT_TRUE(state.selection.sources.empty());
  EXPECT_TRUE(match.fleets.empty());

  match.planets[1].ships = 0;
  state.selection = Selection{{1}, 50, false, false};
  DispatchSelection(state, match, 2, false, false, hooks);
  EXPECT_EQ(state.selection.sources, (std::vector<int32_t>{1}));  // kept: nothing to send
  // The same empty plan, but with the fifth argument set the selection is dropped although nothing
  // was sent.
  DispatchSelection(state, match, 2, false, true, hooks);
  EXPECT_TRUE(state.selection.sources.empty());
  EXPECT_TRUE(match.fleets.empty());
  EXPECT_EQ(keyframes, 0);
}

TEST_F(DispatchFixture, OnlineTurnRefusesBeyondTheOrderLimit) {
  Match match = TurnBased();
  std::vector<Order> list{{0, 3, 1}};
  // Fills one place in the list before the dispatch and uses one ship of planet 0.
  ASSERT_TRUE(PlaceOrder(match, list[0], nullptr));
  state.orderList = &list;
  state.orderLimit = 2;
  state.selection = Selection{{0, 1}, 50, true, false};
  const Match before = match;
  // One order is listed and two more are wanted, which makes 3 against a limit of 2. The dispatch
  // is refused as a whole: no partial sends, and the selection stays so the player can adjust it.
  auto status = DispatchSelection(state, match, 2, true, false, hooks);
  EXPECT_EQ(status, std::optional<std::string>(TooManyFleetsStatus));
  EXPECT_EQ(state.status, TooManyFleetsStatus);
  EXPECT_EQ(match, before);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(state.selection.sources, (std::vector<int32_t>{0, 1}));

  state.orderLimit = 3;
  EXPECT_EQ(DispatchSelection(state, match, 2, true, false, hooks), std::nullopt);
  // Planet 0 now has 39 ships. Half is 19.5, rounded to 20.
  EXPECT_EQ(list, (std::vector<Order>{{0, 3, 1}, {0, 2, 20}, {1, 2, 10}}));
  EXPECT_EQ(match.fleets.size(), 3u);
  EXPECT_TRUE(state.selection.sources.empty());
}

TEST_F(DispatchFixture, AutoModeMakesStandingOrdersEvenForSourcesThatSendNothing) {
  Match match = TurnBased();
  state.selection = Selection{{0, 1}, 50, true, true};
  DispatchSelection(state, match, 2, false, false, hooks);
  ASSERT_EQ(match.fleets.size(), 1u);
  EXPECT_EQ(match.fleets[0], (Fleet{1, 0, 2, 20, 0, 20}));
  ASSERT_EQ(state.standingOrders.size(), 2u);
  // Keep is the largest garrison minus the amount, 40 - 20 = 20, and peak is the garrison before
  // the send.
  EXPECT_EQ(state.standingOrders[0], (AutoOrder{20, 40, {2}}));
  // Planet 1 has 10 ships and sends none, yet gets the same keep. Its peak is raised to 20 because
  // it may not lie below the keep.
  EXPECT_EQ(state.standingOrders[1], (AutoOrder{20, 20, {2}}));

  // A second destination joins the standing orders without a new send.
  state.selection = Selection{{0, 1}, 50, true, true};
  // Both sources already have standing orders, so the new target is appended and no ships move
  // now.
  DispatchSelection(state, match, 3, false, false, hooks);
  EXPECT_EQ(match.fleets.size(), 1u);
  EXPECT_EQ(state.standingOrders[0].destinations, (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(state.standingOrders[1].destinations, (std::vector<int32_t>{2, 3}));
}

TEST(PlaceOrder, PendingFleetOfTheCurrentTick) {
  Match match = NewMatch(MatchMode::TurnBased, {P(0, 0, 1, 10), P(71, 0, 2, 5)}, Difficulty::Medium);
  match.tick = 40;
  std::vector<Order> list;
  EXPECT_TRUE(PlaceOrder(match, {0, 1, 4}, &list));
  // Launched on the current tick 40; 71 units take 11 ticks, so it arrives at 51.
  EXPECT_EQ(match.fleets.back(), (Fleet{1, 0, 1, 4, 40, 51}));
  EXPECT_EQ(list, (std::vector<Order>{{0, 1, 4}}));

  EXPECT_FALSE(PlaceOrder(match, {0, 1, 7}, &list));  // only 6 left
  EXPECT_FALSE(PlaceOrder(match, {-1, 1, 1}, &list));
  // A full list of 60 refuses the order, although planet 0 still has ships to send.
  std::vector<Order> full(60, Order{0, 1, 1});
  EXPECT_FALSE(PlaceOrder(match, {0, 1, 1}, &full));
  EXPECT_EQ(full.size(), 60u);
  Match real = NewMatch(MatchMode::RealTime, {P(0, 0, 1, 10), P(71, 0, 2, 5)}, Difficulty::Medium);
  // Real-time launches do not go through orders, so the mode alone is reason to refuse.
  EXPECT_FALSE(PlaceOrder(real, {0, 1, 1}, nullptr));
  EXPECT_TRUE(real.fleets.empty());
}

TEST(PlaceAutoOrder, Refusals) {
  const Match base =
      NewMatch(MatchMode::TurnBased, {P(0, 0, 1, 10), P(70, 0, 2, 5), P(0, 70, 1, 3)}, Difficulty::Medium);
  // Planet 2 starts with a standing order so that one row can try to send ships from a source that
  // already has one.
  StandingOrders existing;
  existing[2] = AutoOrder{1, 3, {1}};
  struct Case {
    const char* why;
    void (*prepare)(Match&);
    Order order;
    std::optional<int32_t> keep;
  };
  // The last column is the keep. Without a value the call is a plain order and needs at least one
  // ship, while with a keep a send of zero is allowed. In the row with 11 ships the garrison is
  // 10: the launch fails and no standing order may be left behind.
  const Case cases[] = {
      {"real time", [](Match& m) { m.mode = MatchMode::RealTime; }, {0, 1, 1}, 5},
      {"over", [](Match& m) { m.result = {1, true}; }, {0, 1, 1}, 5},
      {"defeated", [](Match& m) { m.defeated = true; }, {0, 1, 1}, 5},
      {"turn running", [](Match& m) { m.turnTicksLeft = 3; }, {0, 1, 1}, 5},
      {"foreign source", [](Match&) {}, {1, 0, 1}, 5},
      {"bad source", [](Match&) {}, {9, 0, 1}, 5},
      {"bad destination", [](Match&) {}, {0, -2, 1}, 5},
      {"same planet", [](Match&) {}, {0, 0, 1}, 5},
      {"negative keep", [](Match&) {}, {0, 1, 1}, -1},
      {"negative ships", [](Match&) {}, {0, 1, -1}, 5},
      {"ships onto an existing standing order", [](Match&) {}, {2, 0, 1}, 0},
      {"send that cannot launch", [](Match&) {}, {0, 1, 11}, 0},
      {"plain order with nothing", [](Match&) {}, {0, 1, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    Match match = base;
    c.prepare(match);
    const Match before = match;
    StandingOrders orders = existing;
    // A null order list is accepted, so the refusals are judged by the match and the standing
    // orders.
    EXPECT_FALSE(PlaceAutoOrder(match, orders, c.order, nullptr, c.keep)) << c.why;
    EXPECT_EQ(match, before) << c.why;
    EXPECT_EQ(orders, existing) << c.why;
  }
}

TEST(PlaceAutoOrder, PeakCountsTheShipsJustOrdered) {
  Match match = NewMatch(MatchMode::TurnBased, {P(0, 0, 1, 10), P(70, 0, 2, 5), P(0, 70, 0, 3)}, Difficulty::Medium);
  StandingOrders orders;
  std::vector<Order> list;
  EXPECT_TRUE(PlaceAutoOrder(match, orders, {0, 1, 6}, &list, 4));
  // The send leaves 4 ships, but the peak counts the 6 just ordered as well: 4 + 6 = 10.
  EXPECT_EQ(orders[0], (AutoOrder{4, 10, {1}}));
  EXPECT_EQ(list.size(), 1u);
  // Repeating a known destination succeeds without adding it twice, and the first keep of 4 stands
  // against the new 9.
  EXPECT_TRUE(PlaceAutoOrder(match, orders, {0, 1, 0}, &list, 9));  // no repeat, keep unchanged
  EXPECT_TRUE(PlaceAutoOrder(match, orders, {0, 2, 0}, &list, 9));
  EXPECT_EQ(orders[0], (AutoOrder{4, 10, {1, 2}}));
  // Standing orders without ships add nothing to the list, so it still holds the first send.
  EXPECT_EQ(list.size(), 1u);

  StandingOrders high;
  EXPECT_TRUE(PlaceAutoOrder(match, high, {0, 1, 0}, nullptr, 25));
  // The garrison is 10, but the peak is lifted to the keep of 25.
  EXPECT_EQ(high[0].peak, 25);  // never below the keep
}

struct AutoFixture : ::testing::Test {
  // Planet 0 feeds 1, 2 and 3; planet 9 feeds 4 .. 8.
  Match match = NewMatch(MatchMode::TurnBased,
                         {P(0, 0, 1, 23), P(70, 0, 0, 1), P(140, 0, 0, 1), P(210, 0, 0, 1), P(0, 70, 0, 1),
                          P(0, 140, 0, 1), P(0, 210, 0, 1), P(0, 280, 0, 1), P(0, 350, 0, 1), P(70, 70, 1, 17),
                          P(900, 900, 2, 1)},
                         Difficulty::Medium);
  OrderState state;
  // Tick 40 matters beyond the clock: it seeds the shuffle of the destinations, so moving it
  // changes the expected order of sends.
  AutoFixture() {
    match.tick = 40;
    state.standingOrders[0] = AutoOrder{10, 10, {1, 2, 3}};
    state.standingOrders[9] = AutoOrder{5, 5, {4, 5, 6, 7, 8}};
  }
  // Lists destination and ships in launch order, which shows both the shuffle and how the surplus
  // was split.
  std::vector<std::pair<uint64_t, int32_t>> Sends() const {
    std::vector<std::pair<uint64_t, int32_t>> sends;
    for (const Fleet& fleet : match.fleets) sends.emplace_back(fleet.destination, fleet.ships);
    return sends;
  }
};

TEST_F(AutoFixture, SurplusSplitsOverTheShuffledDestinations) {
  // MT19937 seeded with 40 orders the first list 2, 3, 1 and the second 6, 4, 5, 8, 7.
  RunAutoOrders(state, match, nullptr, 60);
  using S = std::vector<std::pair<uint64_t, int32_t>>;
  // The surplus above the keep is divided evenly and the first destinations take the remainder.
  // Planet 0 has 23 - 10 = 13 for three, giving 5, 4 and 4; planet 9 has 17 - 5 = 12 for five,
  // giving 3, 3, 2, 2 and 2.
  EXPECT_EQ(Sends(), (S{{2, 5}, {3, 4}, {1, 4}, {6, 3}, {4, 3}, {5, 2}, {8, 2}, {7, 2}}));
  EXPECT_EQ(match.planets[0].ships, 10);
  EXPECT_EQ(match.planets[9].ships, 5);
  // The peak rises to the garrison as it stood before the sends, 23 here and 17 for planet 9.
  EXPECT_EQ(state.standingOrders[0].peak, 23);
  EXPECT_EQ(state.standingOrders[9].peak, 17);
  for (const Fleet& fleet : match.fleets) EXPECT_EQ(fleet.launchTick, 40);

  // Once per tick value.
  match.planets[0].ships = 30;
  // The tick has not changed since the last run, so the 20 surplus ships stay. Without that guard
  // a repeated call would send again.
  RunAutoOrders(state, match, nullptr, 60);
  EXPECT_EQ(match.fleets.size(), 8u);
}

TEST_F(AutoFixture, SmallSurplusStopsAtTheFirstEmptyShare) {
  match.planets[0].ships = 12;
  match.planets[9].ships = 5;  // no surplus: no draws, no sends
  RunAutoOrders(state, match, nullptr, 60);
  using S = std::vector<std::pair<uint64_t, int32_t>>;
  // A surplus of 2 over three destinations gives 1, 1 and 0, and the zero share ends the sends.
  // Planet 9 stands exactly at its keep and sends nothing.
  EXPECT_EQ(Sends(), (S{{2, 1}, {3, 1}}));
}

TEST_F(AutoFixture, OrderLimitAndLostSources) {
  match.planets[9].owner = 2;
  std::vector<Order> list{{5, 5, 5}};
  RunAutoOrders(state, match, &list, 3);
  // One entry is already listed, so a limit of 3 leaves room for two sends and the third share is
  // not launched.
  EXPECT_EQ(list, (std::vector<Order>{{5, 5, 5}, {0, 2, 5}, {0, 3, 4}}));
  // Planet 9 now belongs to seat 2, so its standing order is erased instead of kept for a possible
  // recapture.
  EXPECT_EQ(state.standingOrders.count(9), 0u);
  EXPECT_EQ(state.standingOrders.count(0), 1u);
}

TEST_F(AutoFixture, OnlyWhileWaitingForOrders) {
  match.turnTicksLeft = 5;
  RunAutoOrders(state, match, nullptr, 60);
  EXPECT_TRUE(match.fleets.empty());
  // A call during a running turn must not mark the tick as handled, or the later call at the same
  // tick would be skipped.
  EXPECT_FALSE(state.lastAutoTick.has_value());
  match.turnTicksLeft = 0;
  RunAutoOrders(state, match, nullptr, 60);
  EXPECT_EQ(match.fleets.size(), 8u);
}

TEST(SetAutoKeep, FollowsThePercentageOnlyInAutoMode) {
  Match match = NewMatch(MatchMode::TurnBased, {P(0, 0, 1, 40), P(10, 0, 1, 7), P(500, 0, 2, 1)}, Difficulty::Medium);
  StandingOrders orders;
  orders[0] = AutoOrder{20, 40, {2}};
  Selection selection{{0, 1}, 25, true, false};
  SetAutoKeep(selection, match, 25, orders);
  EXPECT_EQ(orders[0].keep, 20);  // not in Auto mode

  selection.autoMode = true;
  SetAutoKeep(selection, match, 25, orders);
  // 25% of 40 is 10, so the keep becomes 40 - 10 = 30. Peak and destinations are left alone.
  EXPECT_EQ(orders[0], (AutoOrder{30, 40, {2}}));
  EXPECT_EQ(orders.count(1), 0u);  // sources without a standing order get none
  SetAutoKeep(selection, match, 0, orders);
  // Sending 0% means keeping the full 40.
  EXPECT_EQ(orders[0], (AutoOrder{40, 40, {2}}));

  orders[0].peak = 10;
  match.planets[0].ships = 60;
  SetAutoKeep(selection, match, 10, orders);
  // 10% of 60 is 6, giving a keep of 54. The peak of 10 is lifted just to the keep, not to the
  // garrison of 60.
  EXPECT_EQ(orders[0], (AutoOrder{54, 54, {2}}));
}

TEST(CancelOrdersFrom, ReturnsOnlyThisTicksFleetsFromThePlanet) {
  Match match = NewMatch(MatchMode::TurnBased, {P(0, 0, 1, 30), P(700, 0, 1, 10), P(70, 0, 2, 5)}, Difficulty::Medium);
  ASSERT_TRUE(PlaceOrder(match, {0, 2, 3}));
  // Moves the clock by hand, so the first fleet stays in the list with launch tick 0 and no longer
  // counts as pending.
  match.tick = 20;  // that one is now in flight from an earlier turn
  ASSERT_TRUE(PlaceOrder(match, {0, 2, 4}));
  ASSERT_TRUE(PlaceOrder(match, {1, 2, 2}));
  ASSERT_TRUE(PlaceOrder(match, {0, 1, 5}));

  const Match untouched = match;
  EXPECT_FALSE(CancelOrdersFrom(match, 2));  // not the player's
  // An index past the last planet is refused like a foreign planet, with no change.
  EXPECT_FALSE(CancelOrdersFrom(match, 7));
  EXPECT_EQ(match, untouched);

  EXPECT_TRUE(CancelOrdersFrom(match, 0));
  // The 4 and 5 ships ordered at tick 20 return. The 3 launched at tick 0 do not.
  EXPECT_EQ(match.planets[0].ships, 30 - 3);
  ASSERT_EQ(match.fleets.size(), 2u);
  EXPECT_EQ(match.fleets[0].launchTick, 0);
  EXPECT_EQ(match.fleets[1].source, 1u);
  const Match after = match;
  // Nothing is pending from this planet any more, so a repeat reports false and leaves the match
  // alone.
  EXPECT_FALSE(CancelOrdersFrom(match, 0));
  EXPECT_EQ(match, after);
}

TEST(ResetPlanet, DropsStandingOrderAndListEntries) {
  Match match = NewMatch(MatchMode::TurnBased, {P(0, 0, 1, 30), P(700, 0, 1, 10), P(70, 0, 2, 5)}, Difficulty::Medium);
  std::vector<Order> list;
  ASSERT_TRUE(PlaceOrder(match, {0, 2, 4}, &list));
  ASSERT_TRUE(PlaceOrder(match, {1, 2, 2}, &list));
  StandingOrders orders;
  orders[0] = AutoOrder{1, 30, {2}};
  orders[1] = AutoOrder{1, 10, {2}};
  EXPECT_TRUE(ResetPlanet(match, orders, 0, &list));
  // List entries are removed by their source planet, so the order from planet 1 stays.
  EXPECT_EQ(list, (std::vector<Order>{{1, 2, 2}}));
  EXPECT_EQ(orders.count(0), 0u);
  EXPECT_EQ(orders.count(1), 1u);
  EXPECT_EQ(match.planets[0].ships, 30);

  // Nothing pending: the standing order still goes, the list stays.
  ASSERT_TRUE(CancelOrdersFrom(match, 1));
  std::vector<Order> other{{1, 2, 9}};
  // The result tells whether fleets were taken back, not whether a standing order was dropped.
  // With no fleet recalled, the list keeps its entry even though that entry names planet 1 as
  // source.
  EXPECT_FALSE(ResetPlanet(match, orders, 1, &other));
  EXPECT_TRUE(orders.empty());
  EXPECT_EQ(other, (std::vector<Order>{{1, 2, 9}}));
}

struct CommitFixture : ::testing::Test {
  // Seats 1, 2, 3 each hold a planet and aim at the neutral planet 3.
  Match match = NewMatch(MatchMode::TurnBased,
                         {P(0, 0, 1, 20), P(70, 0, 2, 20), P(140, 0, 3, 20), P(70, 70, 0, 50)}, Difficulty::Medium);
  // Files seat 1's two orders next to each other with different targets, so a change in their
  // order would be seen.
  void FileAll() {
    // Filed in the order 3, 1, 2 to show that filing order across seats does not matter.
    ASSERT_TRUE(LaunchFleet(match, 3, 2, 3, 5));
    ASSERT_TRUE(LaunchFleet(match, 1, 0, 3, 6));
    ASSERT_TRUE(LaunchFleet(match, 1, 0, 1, 1));
    ASSERT_TRUE(LaunchFleet(match, 2, 1, 3, 7));
  }
};

// The first seat is the turn index modulo the number of seats, plus one. Tick 20 is turn 1, so
// seat 2 starts and 3 and 1 follow; tick 40 starts with seat 3; tick 60 is turn 3 and returns to
// seat 1. The rotation matters because fleets landing in the same tick resolve in list order.
TEST_F(CommitFixture, RotationStartSeatFollowsTheTurnIndex) {
  struct Case {
    int64_t tick;
    std::vector<int32_t> owners;
  };
  const Case cases[] = {{20, {2, 3, 1, 1}}, {40, {3, 1, 1, 2}}, {60, {1, 1, 2, 3}}, {0, {1, 1, 2, 3}}};
  const Match start = match;
  for (const Case& c : cases) {
    match = start;
    match.tick = c.tick;
    FileAll();
    ResolveTurn(match, PassiveRival);
    EXPECT_EQ(Owners(match.fleets), c.owners) << "tick " << c.tick;
    EXPECT_EQ(match.turnTicksLeft, 20);
    // Resolving must not charge ships twice: 20 - 6 - 1 = 13, the same as after filing.
    EXPECT_EQ(match.planets[0].ships, 13);
    EXPECT_EQ(match.planets[1].ships, 13);
    EXPECT_EQ(match.planets[2].ships, 15);
    for (const Fleet& fleet : match.fleets) {
      EXPECT_EQ(fleet.launchTick, c.tick);
      EXPECT_EQ(fleet.arrivalTick, c.tick + TravelTicks(match.planets[fleet.source], match.planets[fleet.destination]));
    }
  }
  // Seat 1's own orders keep the order they were placed in.
  EXPECT_EQ(match.fleets[0].destination, 3u);
  EXPECT_EQ(match.fleets[1].destination, 1u);
}

TEST_F(CommitFixture, FleetsInFlightStayAheadAndInvalidOrdersDrop) {
  ASSERT_TRUE(LaunchFleet(match, 1, 0, 3, 2));  // tick 0: already flying at tick 20
  match.tick = 20;
  ASSERT_TRUE(LaunchFleet(match, 1, 0, 3, 4));
  auto rival = [](const Match& m, int32_t seat, const std::vector<Order>&) {
    std::vector<Fleet> plan;
    // The four bad fleets come before the good one, which needs all 20 ships. It can launch only
    // if the dropped ones took nothing from the garrison.
    if (seat == 2) {
      plan.push_back(Fleet{2, 1, 3, 21, m.tick, m.tick + 10});  // more than it has
      plan.push_back(Fleet{2, 0, 3, 1, m.tick, m.tick + 10});   // not its planet
      plan.push_back(Fleet{2, 1, 1, 1, m.tick, m.tick});        // to itself
      plan.push_back(Fleet{2, 1, 99, 1, m.tick, m.tick});       // nowhere
      plan.push_back(Fleet{2, 1, 3, 20, m.tick, m.tick + 10});  // all of it: fine
    }
    return plan;
  };
  ResolveTurn(match, rival);
  ASSERT_EQ(match.fleets.size(), 3u);
  // Already in flight, so it keeps its place ahead of the fleets committed this turn, with its
  // launch and arrival ticks unchanged.
  EXPECT_EQ(match.fleets[0], (Fleet{1, 0, 3, 2, 0, 15}));
  EXPECT_EQ(match.fleets[1], (Fleet{2, 1, 3, 20, 20, 30}));
  // Turn 1 starts with seat 2, which puts seat 1 last. Its 99 units of distance take 15 ticks: 20
  // + 15 = 35.
  EXPECT_EQ(match.fleets[2], (Fleet{1, 0, 3, 4, 20, 35}));
  EXPECT_EQ(match.planets[1].ships, 0);
}

TEST_F(CommitFixture, EasyPlansOnlyOnOddTurnsAndRemoteNeverResolves) {
  match.difficulty = Difficulty::Easy;
  std::vector<int32_t> asked;
  auto rival = [&](const Match& m, int32_t seat, const std::vector<Order>& filed) {
    asked.push_back(seat);
    return PassiveRival(m, seat, filed);
  };
  FileAll();
  const std::vector<Fleet> placed = match.fleets;
  ResolveTurn(match, rival);  // turn index 0
  // On Easy the even turn index 0 skips the rivals. The turn still starts, and the pending fleets
  // are not even rotated, so seat 3 stays first.
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(match.fleets, placed);  // left as placed
  EXPECT_EQ(match.turnTicksLeft, 20);

  match.turnTicksLeft = 0;
  match.tick = 20;  // turn index 1
  ResolveTurn(match, rival);
  EXPECT_EQ(asked, (std::vector<int32_t>{2, 3}));

  Match remote = NewMatch(MatchMode::TurnBased, {P(0, 0, 1, 20), P(70, 0, 2, 20)}, Difficulty::Hard);
  remote.remote = true;
  // Turn index 2 on Hard gives no difficulty reason to skip the rivals, so the remote flag is what
  // keeps them from being asked.
  remote.tick = 40;
  asked.clear();
  ResolveTurn(remote, rival);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(remote.turnTicksLeft, 20);

  Match running = remote;
  running.turnTicksLeft = 5;
  ResolveTurn(running, rival);
  // A turn already running is not resolved again, and its remaining ticks stay as they are.
  EXPECT_EQ(running.turnTicksLeft, 5);
}

TEST_F(CommitFixture, LiveRivalsKeepTheLocalOrdersFirstOnTurnZero) {
  ASSERT_TRUE(LaunchFleet(match, 1, 0, 3, 6));
  ASSERT_TRUE(LaunchFleet(match, 1, 0, 2, 3));
  // Without a planner argument the real rivals plan. The checks cover just what holds whatever
  // they decide: turn 0 starts with seat 1, so its orders come first in the order they were
  // placed.
  ResolveTurn(match);
  ASSERT_GE(match.fleets.size(), 2u);
  EXPECT_EQ(match.fleets[0], (Fleet{1, 0, 3, 6, 0, 15}));
  EXPECT_EQ(match.fleets[1], (Fleet{1, 0, 2, 3, 0, 20}));
  // The rivals' planning must not touch seat 1's garrison: 20 - 6 - 3 = 11.
  EXPECT_EQ(match.planets[0].ships, 11);
  EXPECT_EQ(match.turnTicksLeft, 20);
}

TEST(AutoRoutes, StandingRoutesWithoutAFleetOnThem) {
  Match match = NewMatch(MatchMode::TurnBased, {P(0, 0, 1, 30), P(70, 0, 2, 5), P(0, 70, 0, 5), P(9, 9, 2, 1)},
                         Difficulty::Medium);
  StandingOrders orders;
  orders[0] = AutoOrder{5, 30, {1, 2}};
  orders[3] = AutoOrder{0, 1, {1}};  // its source is no longer the player's
  using R = std::set<std::pair<int32_t, int32_t>>;
  // One route per destination, as pairs of source and target. Planet 3 belongs to seat 2, so its
  // standing order adds none.
  EXPECT_EQ(AutoRoutes(match, orders), (R{{0, 1}, {0, 2}}));
  ASSERT_TRUE(LaunchFleet(match, 1, 0, 2, 3));
  // A fleet now flies from 0 to 2, so that route is left out while the other stays.
  EXPECT_EQ(AutoRoutes(match, orders), (R{{0, 1}}));
  match.result = {1, true};
  // A finished match shows no routes, although the standing orders themselves still exist.
  EXPECT_TRUE(AutoRoutes(match, orders).empty());
}

}  // namespace
}  // namespace varnstar
