// Hard: the forecasts it plans with, its planner, and what it never spends.

#include <gtest/gtest.h>

#include "maps/galaxy.h"
#include "sim/rivals.h"
#include "tests/sim/rivals/rival_fixture.h"

namespace varnstar {
namespace {

using test::At;
using test::Flying;
using test::Launched;
using test::MatchOf;

struct ForecastCase {
  const char* what;
  Planet planet;
  int64_t now;
  int64_t until;
  std::vector<Fleet> incoming;
  int32_t owner;
  int32_t ships;
};

TEST(ForecastPlanet, LandsTheListedFleetsWithProductionInBetween) {
  const ForecastCase cases[] = {
      {"an attack that fails", At(0, 0, 0, 10, 2), 0, 30, {Flying(1, 1, 0, 8, 0, 5)}, 0, 2},
      {"two captures in one tick",
       At(0, 0, 0, 5, 2),
       0,
       10,
       {Flying(1, 1, 0, 8, 0, 5), Flying(3, 2, 0, 8, 0, 5)},
       3,
       5},
      {"production before the end tick only", At(0, 0, 2, 10, 3), 0, 40, {}, 2, 13},
      {"production at tick 40 counts once past it", At(0, 0, 2, 10, 3), 0, 41, {}, 2, 16},
      {"a fleet after the end tick is left out", At(0, 0, 2, 10, 3), 0, 10, {Flying(1, 1, 0, 50, 0, 11)}, 2, 10},
      // Captured at tick 20: production of that tick already goes to the captor.
      {"captured on a production tick", At(0, 0, 1, 10, 3), 0, 30, {Flying(2, 1, 0, 15, 0, 20)}, 2, 8},
      {"a neutral planet never produces", At(0, 0, 0, 10, 4), 0, 100, {}, 0, 10},
  };
  for (const ForecastCase& c : cases) {
    const Planet p = ForecastPlanet(c.planet, c.now, c.until, c.incoming);
    EXPECT_EQ(p.owner, c.owner) << c.what;
    EXPECT_EQ(p.ships, c.ships) << c.what;
    EXPECT_EQ(p.name, c.planet.name) << c.what;
  }
}

struct ReserveCase {
  const char* what;
  int32_t production;
  int64_t now;
  std::vector<Fleet> incoming;
  int32_t reserve;
};

TEST(ReserveNeeded, IsTheWorstDeficitOfTheArrivalsToCome) {
  const ReserveCase cases[] = {
      {"nothing incoming", 3, 0, {}, 0},
      {"one attack", 3, 0, {Flying(1, 1, 0, 12, 0, 5)}, 12},
      {"production at tick 20 helps", 3, 0, {Flying(1, 1, 0, 12, 0, 25)}, 9},
      {"an own fleet landing first", 3, 0, {Flying(2, 1, 0, 5, 0, 3), Flying(1, 1, 0, 12, 0, 5)}, 7},
      {"the worst point, not the end",
       3,
       0,
       {Flying(1, 1, 0, 12, 0, 5), Flying(2, 1, 0, 20, 0, 6), Flying(1, 1, 0, 10, 0, 8)},
       12},
      {"fleets due already are not counted", 3, 10, {Flying(1, 1, 0, 12, 0, 10), Flying(1, 1, 0, 4, 0, 15)}, 4},
  };
  for (const ReserveCase& c : cases) {
    EXPECT_EQ(ReserveNeeded(2, c.production, c.now, c.incoming), c.reserve) << c.what;
  }
}

TEST(IncomingByPlanet, GroupsByDestinationAndKeepsLaunchOrderOnEqualArrivals) {
  Match match = MatchOf({At(0, 0, 1, 10, 1), At(100, 0, 2, 10, 1), At(200, 0, 0, 10, 1)}, Difficulty::Hard);
  match.fleets = {Flying(1, 0, 2, 1, 0, 30), Flying(2, 1, 2, 2, 0, 15), Flying(1, 0, 1, 3, 0, 15),
                  Flying(2, 1, 2, 4, 0, 30), Flying(1, 0, 2, 5, 0, 15)};
  const auto incoming = IncomingByPlanet(match);
  ASSERT_EQ(incoming.size(), 3u);
  EXPECT_TRUE(incoming[0].empty());
  ASSERT_EQ(incoming[1].size(), 1u);
  EXPECT_EQ(incoming[1][0].ships, 3);
  std::vector<int32_t> order;
  for (const Fleet& f : incoming[2]) order.push_back(f.ships);
  EXPECT_EQ(order, (std::vector<int32_t>{2, 5, 1, 4}));
}

// Two seat-2 sources with 8 and 11 ships (spares 6 and 9) against a neutral
// 12-ship planet; the nearer one lands at tick 8, the other at tick 16.
std::vector<Planet> TwoSourceMap() {
  return {At(0, 0, 2, 8, 3), At(0, -100, 2, 11, 3), At(50, 0, 0, 12, 3), At(1500, 0, 1, 300, 1)};
}

TEST(PlanHard, CombinesAPartialAttackWithTheSourceThatCoversTheRest) {
  const Match match = MatchOf(TwoSourceMap(), Difficulty::Hard);
  const HardPlan plan = PlanHard(match, 2);
  EXPECT_EQ(plan.orders, (std::vector<Fleet>{Flying(2, 0, 2, 6, 0, 8), Flying(2, 1, 2, 7, 0, 16)}));
  EXPECT_DOUBLE_EQ(plan.score, 3.0 / (16 + 8 + 13 * 1.6));

  // The real-time move launches exactly that plan; nothing else is worth it.
  Match moved = match;
  RivalMove(moved, 2);
  EXPECT_EQ(Launched(match, moved), plan.orders);
  EXPECT_EQ(moved.planets[0].ships, 2);
  EXPECT_EQ(moved.planets[1].ships, 4);
}

TEST(PlanHard, KeepsWhatKnownAttacksWillTake) {
  // 12 enemy ships land on the 20-ship source at tick 5: only 8 are spare,
  // and a 5-ship neutral neighbour needs 6 of them.
  Match match = MatchOf({At(0, 0, 2, 20, 3), At(50, 0, 0, 5, 2), At(1500, 0, 1, 300, 1)}, Difficulty::Hard);
  match.fleets.push_back(Flying(1, 2, 0, 12, 0, 5));
  const Match before = match;
  EXPECT_EQ(PlanHard(match, 2).orders, (std::vector<Fleet>{Flying(2, 0, 1, 6, 0, 8)}));
  RivalMove(match, 2);
  EXPECT_EQ(Launched(before, match), (std::vector<Fleet>{Flying(2, 0, 1, 6, 0, 8)}));
  EXPECT_EQ(match.planets[0].ships, 14);
}

TEST(PlanHard, DefendsAnOwnPlanetThatWouldFall) {
  // The seat's 4-ship planet is hit by 10 at tick 12; the home planet 8
  // ticks away covers the 6 missing (a tie holds) plus the margin.
  Match match = MatchOf({At(0, 0, 2, 40, 3), At(50, 0, 2, 4, 2), At(1500, 0, 1, 300, 1)}, Difficulty::Hard);
  match.fleets.push_back(Flying(1, 2, 1, 10, 0, 12));
  const HardPlan plan = PlanHard(match, 2);
  ASSERT_EQ(plan.orders.size(), 1u);
  EXPECT_EQ(plan.orders[0].source, 0u);
  EXPECT_EQ(plan.orders[0].destination, 1u);
  // The margin of a planet someone holds is the greater of 6 / 4 and 3.
  EXPECT_EQ(plan.orders[0].ships, 9);
  EXPECT_DOUBLE_EQ(plan.score, 2 * 2.5 / (8 + 8 + 9 * 1.6));
}

TEST(PlanHard, ReturnsNothingWhenNoTargetCanBeCovered) {
  const Match match = MatchOf({At(0, 0, 2, 10, 3), At(60, 0, 0, 40, 4), At(900, 0, 1, 300, 3)}, Difficulty::Hard);
  const HardPlan plan = PlanHard(match, 2);
  EXPECT_TRUE(plan.orders.empty());
  EXPECT_EQ(plan.score, 0.0);
}

TEST(HardRival, NeverLeavesFewerThanTwoShipsNorWhatItsForecastNeeds) {
  // Whole real-time matches on generated maps: after every move of seat 2,
  // each planet it launched from keeps at least 2 ships and its reserve.
  for (const uint32_t seed : {3u, 11u, 29u}) {
    Match match = MatchOf(GenerateGalaxy(seed, 12, 1, 60, 2), Difficulty::Hard);
    int moves = 0;
    for (int step = 0; step < 60 && !match.result.over && !match.defeated; ++step) {
      // Let the match run on its own a while, then move seat 2 by hand.
      std::vector<Impact> impacts;
      Advance(match, 30 * TickUnits, impacts);
      const Match before = match;
      RivalMove(match, 2);
      const auto incoming = IncomingByPlanet(match);
      for (const Fleet& f : Launched(before, match)) {
        const Planet& source = match.planets[f.source];
        EXPECT_GE(source.ships, 2) << "seed " << seed << " tick " << match.tick;
        EXPECT_GE(source.ships, ReserveNeeded(2, source.production, match.tick, incoming[f.source]))
            << "seed " << seed << " tick " << match.tick;
        ++moves;
      }
    }
    EXPECT_GT(moves, 0) << "seed " << seed;
  }
}

}  // namespace
}  // namespace varnstar
