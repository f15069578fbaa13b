// Easy and Medium: one greedy launch, or a reinforcement of the front.

#include <gtest/gtest.h>

#include "sim/orders.h"
#include "sim/rivals.h"
#include "tests/sim/rivals/rival_fixture.h"

namespace varnstar {
namespace {

using test::At;
using test::Flying;
using test::Launched;
using test::MatchOf;

// Seat 2 at the origin with 30 ships; a neutral 10-ship, production-2 planet
// 30 units away (5 ticks); seat 1 far off and far too strong to attack.
std::vector<Planet> OneTargetMap() {
  return {At(0, 0, 2, 30, 3), At(30, 0, 0, 10, 2), At(900, 0, 1, 400, 3)};
}

struct GreedyCase {
  Difficulty difficulty;
  int32_t ships;
};

TEST(GreedyMove, AttacksTheBestTargetWithTheMarginOfItsDifficulty) {
  for (const GreedyCase c : {GreedyCase{Difficulty::Easy, 11}, GreedyCase{Difficulty::Medium, 13}}) {
    Match match = MatchOf(OneTargetMap(), c.difficulty);
    const Match before = match;
    RivalMove(match, 2);
    const std::vector<Fleet> sent = Launched(before, match);
    ASSERT_EQ(sent.size(), 1u) << DifficultyName(c.difficulty);
    EXPECT_EQ(sent[0], Flying(2, 0, 1, c.ships, 0, 5)) << DifficultyName(c.difficulty);
    EXPECT_EQ(match.planets[0].ships, 30 - c.ships);
  }
}

TEST(GreedyMove, CountsTheProductionAnOwnedTargetGainsBeforeTheFleetLands) {
  // An enemy 10-ship planet 5 ticks away at tick 18 produces 2 at tick 20, so
  // Easy (20 available) sends 13 rather than the 11 a neutral one would take.
  Match match = MatchOf({At(0, 0, 2, 40, 3), At(30, 0, 1, 10, 2)}, Difficulty::Easy);
  match.tick = 18;
  const Match before = match;
  GreedyMove(match, 2, false);
  const std::vector<Fleet> sent = Launched(before, match);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].ships, 13);
  EXPECT_EQ(sent[0].destination, 1u);
}

TEST(GreedyMove, NeverAttacksATargetItAlreadyHasAFleetFlyingTo) {
  // A second, worse neutral target 60 units away (9 ticks, production 1).
  std::vector<Planet> map = OneTargetMap();
  map.push_back(At(0, 60, 0, 10, 1));
  for (const bool underWay : {false, true}) {
    Match match = MatchOf(map, Difficulty::Easy);
    if (underWay) match.fleets.push_back(Flying(2, 0, 1, 3, 0, 5));
    const Match before = match;
    GreedyMove(match, 2, false);
    const std::vector<Fleet> sent = Launched(before, match);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].destination, underWay ? 3u : 1u);
    EXPECT_EQ(sent[0].ships, 11);
  }
}

struct FrontCase {
  int32_t frontShips;
  int32_t rearShips;
  bool reinforces;
};

TEST(GreedyMove, ReinforcesTheFrontOnlyFromPlanetsOfAtLeastTwelveShips) {
  // No attack is possible (the only enemy holds 400); the front is the seat's
  // planet nearest the enemy, and the rear planet is the only other one.
  const FrontCase cases[] = {{5, 11, false}, {5, 12, true}, {30, 11, false}, {30, 25, true}};
  for (const FrontCase& c : cases) {
    for (const bool medium : {false, true}) {
      Match match = MatchOf({At(0, 0, 2, c.rearShips, 3), At(500, 0, 2, c.frontShips, 3), At(600, 0, 1, 400, 3)},
                            medium ? Difficulty::Medium : Difficulty::Easy);
      const Match before = match;
      GreedyMove(match, 2, medium);
      const std::vector<Fleet> sent = Launched(before, match);
      if (!c.reinforces) {
        EXPECT_TRUE(sent.empty()) << c.frontShips << "/" << c.rearShips;
        continue;
      }
      ASSERT_EQ(sent.size(), 1u) << c.frontShips << "/" << c.rearShips;
      EXPECT_EQ(sent[0].source, 0u);
      EXPECT_EQ(sent[0].destination, 1u);
      EXPECT_EQ(sent[0].ships, c.rearShips / 2);
    }
  }
}

TEST(GreedyMove, DoesNothingWithoutAnEnemyPlanetToFaceOrASpareFleet) {
  // Seat 1 is only in the air: no front exists, and the 20 ships stay home.
  Match match = MatchOf({At(0, 0, 2, 20, 3), At(300, 0, 2, 5, 3), At(600, 0, 0, 400, 3)}, Difficulty::Easy);
  match.fleets.push_back(Flying(1, 2, 0, 1, 0, 90));
  const Match before = match;
  GreedyMove(match, 2, false);
  EXPECT_EQ(match, before);
}

TEST(RivalTurnOrders, PlaysOnACopyAndReturnsTheFiledOrdersFirst) {
  std::vector<Planet> map = OneTargetMap();
  map.push_back(At(0, 60, 0, 10, 1));
  const Match match = MatchOf(map, Difficulty::Easy, MatchMode::TurnBased);
  const Match before = match;

  EXPECT_EQ(RivalTurnOrders(match, 2, {}), (std::vector<Fleet>{Flying(2, 0, 1, 11, 0, 5)}));
  // The filed order flies to planet 1, so the greedy move takes planet 3.
  const std::vector<Fleet> orders = RivalTurnOrders(match, 2, {Order{0, 1, 3}});
  EXPECT_EQ(orders, (std::vector<Fleet>{Flying(2, 0, 1, 3, 0, 5), Flying(2, 0, 3, 11, 0, 9)}));
  EXPECT_EQ(match, before);
}

TEST(RivalTurnOrders, AnEasyRivalPlansEverySecondTurnOneFleetAtATime) {
  Match match = MatchOf(OneTargetMap(), Difficulty::Easy, MatchMode::TurnBased);
  std::vector<Impact> impacts;
  ResolveTurn(match);  // turn index 0: the Easy rival rests
  EXPECT_TRUE(match.fleets.empty());
  Advance(match, TicksPerTurn * TickUnits, impacts);
  ASSERT_EQ(match.tick, 20);
  ResolveTurn(match);  // turn index 1: one greedy launch
  EXPECT_EQ(match.fleets, (std::vector<Fleet>{Flying(2, 0, 1, 11, 20, 25)}));
}

}  // namespace
}  // namespace varnstar
