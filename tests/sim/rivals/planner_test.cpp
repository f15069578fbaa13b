// The forecasting planner: its orders are valid together and deterministic on
// boards from real games, and it saves a planet an incoming fleet would take.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maps/map_code.h"
#include "maps/map_random.h"
#include "sim/match.h"
#include "sim/orders.h"
#include "sim/planner.h"
#include "sim/rivals.h"
#include "tests/sim/rivals/rival_fixture.h"

namespace varnstar {
namespace {

using test::At;
using test::Flying;
using test::MatchOf;

// Boards from Hard against Hard games, a few turns in each, in both modes.
std::vector<Match> Boards() {
  std::vector<Match> boards;
  MapRandom random(77);
  for (int32_t k = 0; k < 12; ++k) {
    MapSettings s;
    s.seed = random.Next();
    s.planets = random.UniformInt(5, 30);
    s.rivals = 1 + k % 3;
    s.mode = k % 2 == 0 ? MatchMode::TurnBased : MatchMode::RealTime;
    s.difficulty = Difficulty::Hard;
    Match match = NewMatch(s.mode, MapPlanets(NewRandomMap(s)), Difficulty::Hard);
    std::vector<Impact> impacts;
    for (int32_t turn = 0; turn < 3 * (k % 4); ++turn) {
      if (match.mode == MatchMode::TurnBased) ResolveTurn(match);
      Advance(match, TicksPerTurn * TickUnits, impacts);
    }
    boards.push_back(match);
  }
  return boards;
}

TEST(Planner, OrdersAreValidTogetherAndTheSameEveryTime) {
  int32_t withOrders = 0;
  for (const Match& board : Boards()) {
    for (int32_t seat = 1; seat <= board.rivalCount + 1; ++seat) {
      const std::vector<Order> orders = PlannerOrders(board, seat);
      EXPECT_EQ(PlannerOrders(board, seat), orders);
      Match placed = board;
      for (const Order& o : orders) {
        EXPECT_TRUE(LaunchFleet(placed, seat, static_cast<uint64_t>(o.source), static_cast<uint64_t>(o.destination),
                                o.ships))
            << "tick " << board.tick << " seat " << seat << ": " << o.source << " " << o.destination << " " << o.ships;
      }
      withOrders += orders.empty() ? 0 : 1;
    }
  }
  EXPECT_GT(withOrders, 10);
}

TEST(Planner, ReinforcesAPlanetAnIncomingFleetWouldTake) {
  // Planet 0 holds 5 and 20 enemy ships land there at tick 30; planet 1,
  // ten ticks away, holds 40. Nothing else is worth a ship.
  Match match = MatchOf({At(0, 0, 1, 5, 3), At(70, 0, 1, 40, 1), At(1400, 0, 2, 5, 1)}, Difficulty::Hard,
                        MatchMode::TurnBased);
  match.fleets.push_back(Flying(2, 2, 0, 20, 0, 30));
  const std::vector<Order> orders = PlannerOrders(match, 1);
  int32_t sent = 0;
  for (const Order& o : orders) sent += o.source == 1 && o.destination == 0 ? o.ships : 0;
  // 5 + 3 made at tick 20 + what arrives must be at least 20 (a tie holds).
  EXPECT_GE(sent, 12);
  Match played = match;
  for (const Order& o : orders) LaunchFleet(played, 1, o.source, o.destination, o.ships);
  std::vector<Impact> impacts;
  played.turnTicksLeft = TicksPerTurn * 2;
  Advance(played, 2 * TicksPerTurn * TickUnits, impacts);
  EXPECT_EQ(played.planets[0].owner, 1);
}

}  // namespace
}  // namespace varnstar
