/*
 * Checks the match simulation with small hand-made maps: landings, launches, the end of a match
 * and the passing of time. P makes the planets, NewMatch turns them into a Match, and the tests
 * then set its fields directly or send fleets with LaunchFleet. Time is driven at three levels:
 * StepTick runs one tick, Advance takes hundredths of a tick, and AdvanceFrame takes milliseconds
 * and calls the hooks of a frame. Fleets cover 7 units per tick and a turn has 20 ticks, so a
 * planet 70 units away is reached in 10 ticks, half a turn. The tests share no state.
 */
#include "sim/match.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace varnstar {
namespace {

// Production is 0 unless given, so garrisons then change only through launches and landings. Owner
// 0 is neutral, seat 1 is the player whose loss sets `defeated`, and higher numbers are rivals.
Planet P(int32_t x, int32_t y, int32_t owner, int32_t ships, int32_t production = 0, const char* name = "World") {
  return Planet{name, x, y, owner, ships, production};
}

// Calls StepTick directly, so no elapsed time has to be worked out and no turn has to be begun.
std::vector<Impact> RunTicks(Match& match, int n) {
  std::vector<Impact> impacts;
  for (int i = 0; i < n; ++i) StepTick(match, impacts);
  return impacts;
}

TEST(ArrivalRule, Cases) {
  struct Case {
    int32_t owner, garrison, fleetOwner, ships;
    int32_t wantOwner, wantGarrison;
  };
  // Ships of the owner add to the garrison; others are subtracted from it, and only a surplus
  // captures. In the second row 8 ships meet 5, so seat 3 takes the planet with 3. The last row
  // would pass the int32 maximum, and the garrison stops there instead of wrapping.
  const Case cases[] = {
      {2, 5, 2, 3, 2, 8},     // reinforcement
      {2, 5, 3, 8, 3, 3},     // capture
      {2, 10, 3, 10, 2, 0},   // tie keeps the defender with nothing
      {2, 10, 3, 4, 2, 6},    // failed attack
      {0, 5, 1, 6, 1, 1},     // neutral captured
      {0, 5, 1, 5, 0, 0},     // neutral tie stays neutral
      {1, std::numeric_limits<int32_t>::max() - 1, 1, 5, 1, std::numeric_limits<int32_t>::max()},
  };
  for (const Case& c : cases) {
    Planet planet = P(0, 0, c.owner, c.garrison);
    ApplyArrival(planet, c.fleetOwner, c.ships);
    EXPECT_EQ(planet.owner, c.wantOwner) << c.owner << " " << c.garrison << " " << c.fleetOwner << " " << c.ships;
    EXPECT_EQ(planet.ships, c.wantGarrison) << c.owner << " " << c.garrison << " " << c.fleetOwner << " " << c.ships;
  }
}

// Order plans keep one slot per planet in an array of 60; a 61st planet
// would be written past its end by the first order from it.
TEST(NewMatch, RefusesMoreThanSixtyPlanets) {
  std::vector<Planet> planets;
  // A grid of ten columns and six rows; planet 0 belongs to seat 1 and the rest to seat 2.
  for (int32_t i = 0; i < 60; ++i) planets.push_back(P(100 * (i % 10), 100 * (i / 10), i == 0 ? 1 : 2, 5));
  EXPECT_EQ(NewMatch(MatchMode::TurnBased, planets, Difficulty::Medium).planets.size(), 60u);
  planets.push_back(P(0, 1000, 1, 5));
  // Caught by hand so that the text of the exception can be compared as well as its type.
  try {
    NewMatch(MatchMode::TurnBased, planets, Difficulty::Medium);
    ADD_FAILURE() << "a 61-planet match was made";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "A match holds at most 60 planets");
  }
}

TEST(NewMatch, StartsCleanAndCountsRivalsFromHighestOwner) {
  struct Case {
    std::vector<int32_t> owners;
    int32_t rivals;
  };
  // The count is the highest owner less one, and at least 1. Gaps count too: owners 1, 2 and 4
  // give 3 rivals, although nobody holds seat 3.
  const Case cases[] = {{{1, 2}, 1}, {{1, 2, 4}, 3}, {{1}, 1}, {{0, 1, 0}, 1}, {{1, 7, 0}, 6}};
  for (const Case& c : cases) {
    std::vector<Planet> planets;
    for (int32_t owner : c.owners) planets.push_back(P(0, 0, owner, 1));
    Match match = NewMatch(MatchMode::TurnBased, planets, Difficulty::Hard);
    EXPECT_EQ(match.rivalCount, c.rivals);
    EXPECT_EQ(match.planets, planets);
    EXPECT_EQ(match.mode, MatchMode::TurnBased);
    EXPECT_EQ(match.difficulty, Difficulty::Hard);
    EXPECT_EQ(match.tick, 0);
    EXPECT_EQ(match.turnTicksLeft, 0);
    EXPECT_EQ(match.tickFraction, 0);
    EXPECT_TRUE(match.fleets.empty());
    EXPECT_FALSE(match.remote);
    EXPECT_FALSE(match.defeated);
    // A MatchResult holds the winning seat and whether the match is over; seat 0 means no winner.
    EXPECT_EQ(match.result, (MatchResult{0, false}));
  }
}

TEST(TravelTicks, RoundsDistanceUpAndIsSymmetric) {
  struct Case {
    int32_t ax, ay, bx, by, ticks;
  };
  // 71 / 7 is 10.14, so the flight takes 11 ticks, and planets on the same spot are 0 ticks apart.
  // In the last row the distance is 4294967295, which does not fit in an int32, so the coordinates
  // have to be widened before they are subtracted; divided by 7 it gives 613566756.43, rounded up.
  const Case cases[] = {
      {0, 0, 70, 0, 10}, {0, 0, 71, 0, 11}, {5, 5, 5, 5, 0},   {0, 0, 42, 56, 10},  // 3-4-5 triangle, 70 units
      {0, 0, 1, 0, 1},   {-10, 0, 0, 0, 2}, {0, 0, 0, -7, 1},
      {std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::max(), 0, 613566757},
  };
  for (const Case& c : cases) {
    Planet a = P(c.ax, c.ay, 0, 0), b = P(c.bx, c.by, 0, 0);
    EXPECT_EQ(TravelTicks(a, b), c.ticks) << c.ax << "," << c.ay << " " << c.bx << "," << c.by;
    EXPECT_EQ(TravelTicks(b, a), c.ticks);
  }
}

// Every span a map code can place planets apart (0 to 16384 on each axis),
// checked whole: the ticks are the exact ceiling of distance / speed, that is
// the least t with (7t)^2 >= dx^2 + dy^2, decided in integers alone.
TEST(TravelTicks, IsTheExactCeilingOverEveryMapCodeSpan) {
  Planet a = P(0, 0, 0, 0), b = P(0, 0, 0, 0);
  int64_t wrong = 0;
  for (int32_t dx = 0; dx <= 16384; ++dx) {
    b.x = dx;
    // Stopping at dx is enough, as swapping dx and dy leaves the distance unchanged. That still
    // makes about 134 million pairs, so they are compared in plain code and only failures reach
    // gtest.
    for (int32_t dy = 0; dy <= dx; ++dy) {
      b.y = dy;
      const int64_t t = TravelTicks(a, b);
      const int64_t squares = int64_t{dx} * dx + int64_t{dy} * dy;
      // For 71,0 the squares are 5041: 11 ticks are enough (49 * 121 = 5929) and 10 are not (49 *
      // 100 = 4900), so 11 is the least. Zero ticks need the separate test, because t - 1 would be
      // -1 and its square would make a correct 0 look too large.
      const bool enough = 49 * t * t >= squares, least = t == 0 || 49 * (t - 1) * (t - 1) < squares;
      if (!enough || !least) {
        // Only the first five failures are printed, while `wrong` counts all of them.
        if (++wrong <= 5) ADD_FAILURE() << dx << "," << dy << ": " << t << " ticks";
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Positions outside map codes (a snapshot may carry any int32): the distance
// is the square root of the exact sum, rounded once, even where the sum needs
// a 65th bit. 200064025,2 is 28580575.0000000014 ticks away, so it takes
// 28580576; a correctly rounded hypot gives exactly 200064025, one tick less.
TEST(TravelTicks, FarPositionsRoundTheExactSumOnce) {
  constexpr int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  struct Case {
    int32_t ax, ay, bx, by, ticks;
  };
  // The second row moves the first one elsewhere, as only differences may matter. The third drops
  // the 2 units of height: 200064025 / 7 is exactly 28580575, so the extra tick of the first row
  // comes from those 2 units alone.
  const Case cases[] = {
      {0, 0, 200064025, 2, 28580576},
      {-100000000, 7, 100064025, 9, 28580576},
      {0, 0, 200064025, 0, 28580575},
      {lo, lo, hi, hi, 867714429},  // the sum is above 2^64
      {lo, 0, hi, 1, 613566757},
      {0, 0, 1518500250, 1518500250, 306783379},
  };
  for (const Case& c : cases) {
    Planet a = P(c.ax, c.ay, 0, 0), b = P(c.bx, c.by, 0, 0);
    EXPECT_EQ(TravelTicks(a, b), c.ticks) << c.ax << "," << c.ay << " " << c.bx << "," << c.by;
    EXPECT_EQ(TravelTicks(b, a), c.ticks);
  }
}

TEST(LaunchFleet, Seventy_UnitsLandsAtTenSeventyOneAtEleven) {
  Match match = NewMatch(MatchMode::RealTime, {P(0, 0, 1, 20), P(70, 0, 0, 0), P(0, 71, 0, 0)}, Difficulty::Medium);
  ASSERT_TRUE(LaunchFleet(match, 1, 0, 1, 3));
  ASSERT_TRUE(LaunchFleet(match, 1, 0, 2, 4));
  // The fields are owner, source, destination, ships, launch tick and arrival tick.
  EXPECT_EQ(match.fleets[0], (Fleet{1, 0, 1, 3, 0, 10}));
  EXPECT_EQ(match.fleets[1], (Fleet{1, 0, 2, 4, 0, 11}));
  // Ships leave the garrison at launch, not at arrival: 20 - 3 - 4 = 13.
  EXPECT_EQ(match.planets[0].ships, 13);

  RunTicks(match, 9);
  EXPECT_EQ(match.fleets.size(), 2u);
  auto impacts = RunTicks(match, 1);
  ASSERT_EQ(match.fleets.size(), 1u);
  EXPECT_EQ(match.planets[1].owner, 1);
  EXPECT_EQ(match.planets[1].ships, 3);
  ASSERT_EQ(impacts.size(), 1u);
  // An Impact keeps the fleet, the owner the planet had before the landing, and whether that owner
  // held it.
  EXPECT_EQ(impacts[0], (Impact{Fleet{1, 0, 1, 3, 0, 10}, 0, false}));
  RunTicks(match, 1);
  EXPECT_TRUE(match.fleets.empty());
  EXPECT_EQ(match.planets[2].owner, 1);
}

TEST(LaunchFleet, RefusalsChangeNothing) {
  const Match base = [] {
    Match m = NewMatch(MatchMode::TurnBased, {P(0, 0, 1, 10), P(70, 0, 2, 10), P(140, 0, 0, 5)}, Difficulty::Medium);
    return m;
  }();
  struct Case {
    const char* why;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*prepare)(Match&);
    int32_t seat;
    uint64_t source, destination;
    int32_t ships;
  };
  // Each row breaks one rule and keeps the others where it can. Seat 0, for example, launches from
  // planet 2, which is neutral, so that the ownership test alone would let it pass. The index -1
  // becomes the largest uint64. In the last row the flight takes 10 ticks but the clock has only 5
  // left before its maximum.
  const Case cases[] = {
      {"over", [](Match& m) { m.result = {2, true}; }, 1, 0, 1, 1},
      {"defeated", [](Match& m) { m.defeated = true; }, 1, 0, 1, 1},
      {"neutral seat", [](Match&) {}, 0, 2, 1, 1},
      {"source out of range", [](Match&) {}, 1, 3, 1, 1},
      {"destination out of range", [](Match&) {}, 1, 0, 3, 1},
      {"negative index", [](Match&) {}, 1, static_cast<uint64_t>(int64_t{-1}), 1, 1},
      {"same planet", [](Match&) {}, 1, 0, 0, 1},
      {"seat 1 while a turn runs", [](Match& m) { m.turnTicksLeft = 1; }, 1, 0, 1, 1},
      {"remote while a turn runs", [](Match& m) { m.turnTicksLeft = 20; m.remote = true; }, 2, 1, 0, 1},
      {"not the seat's planet", [](Match&) {}, 1, 1, 0, 1},
      {"no ships", [](Match&) {}, 1, 0, 1, 0},
      {"negative ships", [](Match&) {}, 1, 0, 1, -3},
      {"more than the garrison", [](Match&) {}, 1, 0, 1, 11},
      {"arrival beyond the clock", [](Match& m) { m.tick = std::numeric_limits<int64_t>::max() - 5; }, 1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    Match match = base;
    c.prepare(match);
    // Copied after prepare, so the comparison shows only what LaunchFleet itself changed.
    const Match before = match;
    EXPECT_FALSE(LaunchFleet(match, c.seat, c.source, c.destination, c.ships)) << c.why;
    EXPECT_EQ(match, before) << c.why;
  }
}

TEST(LaunchFleet, RivalMayLaunchDuringRunningTurnLocallyAndWholeGarrisonMayGo) {
  Match match = NewMatch(MatchMode::TurnBased, {P(0, 0, 1, 10), P(70, 0, 2, 10)}, Difficulty::Medium);
  match.turnTicksLeft = 12;
  match.tick = 7;
  // A running turn holds back seat 1, and every seat in a remote match, but not a rival in a local
  // one. Launched at tick 7, the fleet is due at 17, and its planet stays owned with no ships
  // left.
  EXPECT_TRUE(LaunchFleet(match, 2, 1, 0, 10));
  EXPECT_EQ(match.planets[1].ships, 0);
  EXPECT_EQ(match.fleets.back(), (Fleet{2, 1, 0, 10, 7, 17}));
  match.turnTicksLeft = 0;
  EXPECT_TRUE(LaunchFleet(match, 1, 0, 1, 10));
}

TEST(StepTick, SameTickLandingsResolveInFleetOrder) {
  // Seats 2 and 3 reach the neutral planet in the same tick; the earlier
  // launch lands first and the second captures from it.
  Match match = NewMatch(MatchMode::RealTime, {P(0, 0, 2, 20), P(140, 0, 3, 20), P(70, 0, 0, 5), P(0, 500, 1, 1)},
                         Difficulty::Medium);
  // Both fleets fly 70 units. Seat 2 takes the planet with 8 - 5 = 3 ships, then seat 3 takes it
  // with 8 - 3 = 5; in the other order seat 2 would end up as the owner.
  ASSERT_TRUE(LaunchFleet(match, 2, 0, 2, 8));
  ASSERT_TRUE(LaunchFleet(match, 3, 1, 2, 8));
  auto impacts = RunTicks(match, 10);
  ASSERT_EQ(impacts.size(), 2u);
  EXPECT_EQ(impacts[0], (Impact{Fleet{2, 0, 2, 8, 0, 10}, 0, false}));
  // The defender is seat 2, not neutral: the second landing already sees the result of the first.
  EXPECT_EQ(impacts[1], (Impact{Fleet{3, 1, 2, 8, 0, 10}, 2, false}));
  EXPECT_EQ(match.planets[2].owner, 3);
  EXPECT_EQ(match.planets[2].ships, 5);
}

TEST(StepTick, TieHoldsWithEmptyGarrisonAndDefenderStaysAlive) {
  Match match = NewMatch(MatchMode::RealTime, {P(0, 0, 1, 10), P(70, 0, 2, 10)}, Difficulty::Medium);
  ASSERT_TRUE(LaunchFleet(match, 1, 0, 1, 10));
  auto impacts = RunTicks(match, 10);
  ASSERT_EQ(impacts.size(), 1u);
  EXPECT_TRUE(impacts[0].held);
  EXPECT_EQ(impacts[0].defender, 2);
  EXPECT_EQ(match.planets[1].owner, 2);
  EXPECT_EQ(match.planets[1].ships, 0);
  // Planets without ships still keep their owners in the match, and here both seats have only such
  // planets.
  EXPECT_FALSE(match.result.over);
}

TEST(StepTick, ReinforcementMakesNoImpactAndKeepsOrderOfTheRest) {
  Match match = NewMatch(MatchMode::RealTime, {P(0, 0, 1, 30), P(7, 0, 1, 0), P(700, 0, 2, 5)}, Difficulty::Medium);
  ASSERT_TRUE(LaunchFleet(match, 1, 0, 2, 1));  // long
  ASSERT_TRUE(LaunchFleet(match, 1, 0, 1, 2));  // lands at tick 1
  ASSERT_TRUE(LaunchFleet(match, 1, 0, 2, 3));  // long
  auto impacts = RunTicks(match, 1);
  EXPECT_TRUE(impacts.empty());
  EXPECT_EQ(match.planets[1].ships, 2);
  // The landed fleet came from the middle of the list. The other two must keep their order,
  // because landings in the same tick are resolved in that order.
  ASSERT_EQ(match.fleets.size(), 2u);
  EXPECT_EQ(match.fleets[0].ships, 1);
  EXPECT_EQ(match.fleets[1].ships, 3);
}

TEST(StepTick, ProductionComesAfterArrivalsOnTurnBoundaries) {
  Match match = NewMatch(MatchMode::RealTime, {P(0, 0, 1, 50, 3), P(70, 0, 2, 10, 4), P(300, 0, 0, 5, 9)},
                         Difficulty::Medium);
  // Starting at 30 puts the landing on tick 40, a multiple of 20, where arrival and production
  // fall in the same tick.
  match.tick = 30;
  ASSERT_TRUE(LaunchFleet(match, 1, 0, 1, 15));  // lands at 40
  RunTicks(match, 9);
  EXPECT_EQ(match.planets[1].owner, 2);
  EXPECT_EQ(match.planets[1].ships, 10);
  RunTicks(match, 1);
  EXPECT_EQ(match.tick, 40);
  EXPECT_EQ(match.planets[1].owner, 1);
  EXPECT_EQ(match.planets[1].ships, 5 + 4);  // captured with 5, then produced for its new owner
  EXPECT_EQ(match.planets[0].ships, 35 + 3);
  EXPECT_EQ(match.planets[2].ships, 5);  // neutral planets never produce
  // Production depends on the tick number, not on the time since the capture: nothing is added up
  // to tick 59, and tick 60 brings the next 4 ships.
  RunTicks(match, 19);
  EXPECT_EQ(match.planets[1].ships, 9);
  RunTicks(match, 1);
  EXPECT_EQ(match.planets[1].ships, 13);
}

TEST(CheckGameOver, LastRivalFleetInFlightKeepsTheMatchOpen) {
  // Planet 1 is 630 units from planet 0, a flight of 90 ticks, and 70 units from planet 2, a
  // flight of 10. Its rival sends away 5 of 6 ships, so the 10 attackers meet only one.
  Match match = NewMatch(MatchMode::RealTime, {P(0, 0, 1, 20), P(630, 0, 2, 6), P(700, 0, 1, 20)}, Difficulty::Medium);
  ASSERT_TRUE(LaunchFleet(match, 2, 1, 0, 5));   // a long flight: lands at tick 90
  ASSERT_TRUE(LaunchFleet(match, 1, 2, 1, 10));  // takes the rival's last planet at tick 10
  RunTicks(match, 10);
  EXPECT_EQ(match.planets[1].owner, 1);
  EXPECT_FALSE(match.result.over);
  RunTicks(match, 79);
  EXPECT_FALSE(match.result.over);
  ASSERT_EQ(match.fleets.size(), 1u);
  // At tick 90 the 5 ships are lost against the garrison of 20, and with them seat 2 has neither a
  // planet nor a fleet.
  RunTicks(match, 1);
  EXPECT_TRUE(match.fleets.empty());
  EXPECT_EQ(match.result, (MatchResult{1, true}));
  EXPECT_FALSE(match.defeated);
}

TEST(CheckGameOver, WinnerDefeatAndNeutralOnly) {
  Match match = NewMatch(MatchMode::RealTime, {P(0, 0, 2, 1), P(1, 0, 0, 1)}, Difficulty::Medium);
  CheckGameOver(match);
  EXPECT_TRUE(match.defeated);
  EXPECT_EQ(match.result, (MatchResult{2, true}));

  Match several = NewMatch(MatchMode::RealTime, {P(0, 0, 2, 1), P(1, 0, 3, 1)}, Difficulty::Medium);
  CheckGameOver(several);
  EXPECT_TRUE(several.defeated);
  // Seat 1 is out, but two rivals are left, so there is no winner yet: `defeated` and
  // `result.over` are separate.
  EXPECT_FALSE(several.result.over);
  std::vector<Impact> impacts;
  Advance(several, 500, impacts);
  EXPECT_EQ(several.tick, 0);  // a defeated local match stops

  // The copy starts with `defeated` set, so the check must clear the flag in a remote match, not
  // just leave it alone.
  Match remote = several;
  remote.remote = true;
  CheckGameOver(remote);
  EXPECT_FALSE(remote.defeated);

  Match empty = NewMatch(MatchMode::RealTime, {P(0, 0, 0, 1), P(1, 0, 0, 1)}, Difficulty::Medium);
  empty.result = {0, false};
  CheckGameOver(empty);
  // With no seat alive there is nobody to win, and the match stays open.
  EXPECT_EQ(empty.result, (MatchResult{0, false}));

  // A seat alive only in the air is still in the match.
  Match air = NewMatch(MatchMode::RealTime, {P(0, 0, 1, 1), P(1, 0, 0, 1)}, Difficulty::Medium);
  // The fleet is put in by hand. Its seat 3 lies above the rivalCount of 1 that NewMatch worked
  // out from the planets, yet it still keeps the match open.
  air.fleets.push_back(Fleet{3, 0, 1, 1, 0, 5});
  CheckGameOver(air);
  EXPECT_FALSE(air.result.over);
  air.fleets.clear();
  CheckGameOver(air);
  EXPECT_EQ(air.result, (MatchResult{1, true}));
}

TEST(Advance, RealTimeAccumulatesHundredths) {
  Match match = NewMatch(MatchMode::RealTime, {P(0, 0, 1, 1), P(1, 0, 2, 1)}, Difficulty::Medium);
  std::vector<Impact> impacts;
  // 100 hundredths make a tick: 250 give two ticks and leave 50. Another 49 bring the rest to 99,
  // still no tick, and one more completes the third.
  Advance(match, 250, impacts);
  EXPECT_EQ(match.tick, 2);
  EXPECT_EQ(match.tickFraction, 50);
  Advance(match, 49, impacts);
  EXPECT_EQ(match.tick, 2);
  Advance(match, 1, impacts);
  EXPECT_EQ(match.tick, 3);
  EXPECT_EQ(match.tickFraction, 0);
  // Zero or negative time neither moves the clock nor takes anything back.
  Advance(match, 0, impacts);
  Advance(match, -100, impacts);
  EXPECT_EQ(match.tick, 3);
  EXPECT_DOUBLE_EQ(DisplayTick(match), 3.0);
  Advance(match, 25, impacts);
  EXPECT_DOUBLE_EQ(DisplayTick(match), 3.25);
}

TEST(Advance, TheClockStopsAtTheLargestTick) {
  Match match = NewMatch(MatchMode::RealTime, {P(0, 0, 1, 1), P(1, 0, 2, 1)}, Difficulty::Medium);
  match.tick = std::numeric_limits<int64_t>::max() - 1;
  std::vector<Impact> impacts;
  // Time for three ticks, but only one is left before the int64 maximum; the others must not
  // overflow the clock.
  Advance(match, 300, impacts);
  EXPECT_EQ(match.tick, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(match.planets[0].ships, 1);
}

TEST(Advance, TurnBasedRunsOneTurnAndDropsTheRemainder) {
  Match match = NewMatch(MatchMode::TurnBased, {P(0, 0, 1, 1), P(1, 0, 2, 1)}, Difficulty::Medium);
  std::vector<Impact> impacts;
  // Time that passes before BeginTurn is lost, not saved up: the 350 given later yield exactly 3
  // ticks and a rest of 50.
  Advance(match, 1000, impacts);
  EXPECT_EQ(match.tick, 0);  // waiting for orders
  BeginTurn(match);
  EXPECT_EQ(match.turnTicksLeft, 20);
  Advance(match, 350, impacts);
  EXPECT_EQ(match.tick, 3);
  EXPECT_EQ(match.turnTicksLeft, 17);
  EXPECT_EQ(match.tickFraction, 50);
  BeginTurn(match);  // a running turn is not restarted
  EXPECT_EQ(match.turnTicksLeft, 17);
  // Enough for 1000 ticks, but only the 17 left in the turn run, and the rest of a tick is cleared
  // so the next turn starts even.
  Advance(match, 100000, impacts);
  EXPECT_EQ(match.tick, 20);
  EXPECT_EQ(match.turnTicksLeft, 0);
  EXPECT_EQ(match.tickFraction, 0);

  Match real = NewMatch(MatchMode::RealTime, {P(0, 0, 1, 1), P(1, 0, 2, 1)}, Difficulty::Medium);
  // Turns do not exist in real time, so this changes nothing.
  BeginTurn(real);
  EXPECT_EQ(real.turnTicksLeft, 0);
}

TEST(Advance, StopsWhenTheMatchEndsAndClearsTheClockState) {
  Match match = NewMatch(MatchMode::TurnBased, {P(0, 0, 1, 10), P(70, 0, 2, 3)}, Difficulty::Medium);
  ASSERT_TRUE(LaunchFleet(match, 1, 0, 1, 5));
  BeginTurn(match);
  std::vector<Impact> impacts;
  // 5 ships beat 3 at tick 10, halfway through the turn. The match ends there, and the 10 ticks
  // left in the turn are dropped.
  Advance(match, 100000, impacts);
  EXPECT_EQ(match.result, (MatchResult{1, true}));
  EXPECT_EQ(match.tick, 10);
  EXPECT_EQ(match.turnTicksLeft, 0);
  EXPECT_EQ(match.tickFraction, 0);
  ASSERT_EQ(impacts.size(), 1u);
  BeginTurn(match);
  EXPECT_EQ(match.turnTicksLeft, 0);
  // Seat 1 now owns planet 1 with 2 ships, so only the end of the match can refuse this launch.
  EXPECT_FALSE(LaunchFleet(match, 1, 1, 0, 1));
}

TEST(TurnsUntil, CountsTurnBoundaries) {
  struct Case {
    int64_t now, t, turns;
  };
  // Counts how many turns must end before tick t is reached: t / 20 rounded up, less now / 20
  // rounded down. From 39 to 61 that is 4 - 1 = 3. A tick that is now or in the past takes 0
  // turns.
  const Case cases[] = {{0, 0, 0}, {5, 5, 0}, {5, 3, 0},  {0, 1, 1},   {0, 20, 1},
                        {0, 21, 2}, {19, 20, 1}, {20, 40, 1}, {20, 41, 2}, {39, 61, 3}};
  Match match = NewMatch(MatchMode::TurnBased, {P(0, 0, 1, 1)}, Difficulty::Medium);
  for (const Case& c : cases) {
    match.tick = c.now;
    EXPECT_EQ(TurnsUntil(match, c.t), c.turns) << c.now << " -> " << c.t;
  }
}

// Both lists grow by one entry per call of the hook, so chunks[i] belongs to ticks[i].
struct FrameRecorder {
  std::vector<int64_t> ticks;
  std::vector<std::vector<Impact>> chunks;
};

TEST(AdvanceFrame, RealTimeChunksFeedTheRecorderOncePerTickChange) {
  Match match = NewMatch(MatchMode::RealTime, {P(0, 0, 1, 10), P(14, 0, 2, 1), P(900, 0, 2, 1)}, Difficulty::Medium);
  ASSERT_TRUE(LaunchFleet(match, 1, 0, 1, 3));  // 2 ticks
  FrameRecorder rec;
  FrameHooks hooks;
  hooks.recorderOnTicks = [&](const Match& m, const std::vector<Impact>& chunk) {
    rec.ticks.push_back(m.tick);
    rec.chunks.push_back(chunk);
  };
  // In real time a tick lasts 100 ms, so 250 ms run two ticks and keep half of one. The fleet
  // needs both, so the first chunk is empty and the second holds the capture. The distant third
  // planet keeps seat 2 alive, so the match goes on.
  auto frame = AdvanceFrame(match, 250, hooks);
  EXPECT_EQ(match.tick, 2);
  EXPECT_EQ(match.tickFraction, 50);
  EXPECT_EQ(rec.ticks, (std::vector<int64_t>{1, 2}));
  ASSERT_EQ(rec.chunks.size(), 2u);
  EXPECT_TRUE(rec.chunks[0].empty());
  ASSERT_EQ(rec.chunks[1].size(), 1u);
  ASSERT_EQ(frame.size(), 1u);
  // The returned list gathers the impacts of the whole frame, here those of the second chunk.
  EXPECT_EQ(frame[0], rec.chunks[1][0]);
}

TEST(AdvanceFrame, TurnBasedRunsAtDoubleSpeedInOneChunk) {
  Match match = NewMatch(MatchMode::TurnBased, {P(0, 0, 1, 10), P(70, 0, 2, 1), P(900, 0, 2, 1)}, Difficulty::Medium);
  BeginTurn(match);
  int calls = 0;
  FrameHooks hooks;
  hooks.recorderOnTicks = [&](const Match&, const std::vector<Impact>&) { ++calls; };
  // During a turn a tick takes 50 ms, so 500 ms make 10 ticks, passed to the recorder in a single
  // call. The 999 ms that follow would give 19, but only 10 are left in the turn.
  AdvanceFrame(match, 500, hooks);
  EXPECT_EQ(match.tick, 10);
  EXPECT_EQ(calls, 1);
  AdvanceFrame(match, 999, hooks);
  EXPECT_EQ(match.tick, 20);
  EXPECT_EQ(match.turnTicksLeft, 0);
  EXPECT_EQ(calls, 2);
  AdvanceFrame(match, 500, hooks);  // waiting for orders: no tick, no recording
  EXPECT_EQ(calls, 2);
}

TEST(AdvanceFrame, LostPlanetsDropStandingOrdersAndArrivalsAge) {
  Match match = NewMatch(MatchMode::RealTime, {P(0, 0, 1, 1), P(14, 0, 2, 20), P(28, 0, 1, 50), P(999, 0, 0, 1)},
                         Difficulty::Medium);
  ASSERT_TRUE(LaunchFleet(match, 2, 1, 0, 5));  // takes planet 0 at tick 2
  ASSERT_TRUE(LaunchFleet(match, 2, 1, 2, 5));  // bounces off planet 2 at tick 2
  // Orders are keyed by the planet they start from. Planet 0 is captured, 5 ships against 1, and
  // loses its order; planet 2 holds with 45 of its 50 ships and keeps it.
  StandingOrders orders;
  orders[0] = AutoOrder{1, 1, {3}};
  orders[2] = AutoOrder{1, 50, {3}};
  std::vector<ArrivalNotice> arrivals;
  // Ages are in seconds. The frame adds 0.25 to both, giving 2.25: past the limit for a held
  // planet, but not for a captured one.
  arrivals.push_back(ArrivalNotice{Impact{Fleet{2, 1, 3, 1, 0, 1}, 0, true}, 2.0});    // expires at 2.2
  arrivals.push_back(ArrivalNotice{Impact{Fleet{2, 1, 3, 1, 0, 1}, 0, false}, 2.0});   // lasts to 2.8
  FrameHooks hooks;
  hooks.standingOrders = &orders;
  hooks.arrivals = &arrivals;
  std::vector<Impact> seen;
  hooks.frameImpacts = [&](const Match&, const std::vector<Impact>& impacts) { seen = impacts; };
  auto frame = AdvanceFrame(match, 250, hooks);
  ASSERT_EQ(frame.size(), 2u);
  EXPECT_EQ(seen, frame);
  EXPECT_EQ(orders.count(0), 0u);
  EXPECT_EQ(orders.count(2), 1u);
  // The old notice that survived comes first, then the two landings of this frame in landing
  // order.
  ASSERT_EQ(arrivals.size(), 3u);
  EXPECT_FALSE(arrivals[0].impact.held);
  EXPECT_NEAR(arrivals[0].age, 2.25, 1e-9);
  EXPECT_EQ(arrivals[1].impact, frame[0]);
  // A new notice is aged from its landing, not from the start of the frame, so it does not get the
  // full 0.25 seconds.
  EXPECT_NEAR(arrivals[1].age, 0.05, 1e-9);  // (2.5 - 2) ticks of 100 ms
  EXPECT_EQ(arrivals[2].impact, frame[1]);
}

TEST(AdvanceFrame, HeldServerStateFreezesRealTimeAndGrowsInterpolation) {
  Match match = NewMatch(MatchMode::RealTime, {P(0, 0, 1, 1), P(14, 0, 2, 20)}, Difficulty::Medium);
  const Match before = match;
  double clock = 3.5;
  int recorded = 0;
  FrameHooks hooks;
  hooks.serverStateHeld = [] { return true; };
  hooks.interpolationTicks = &clock;
  hooks.recorderOnTicks = [&](const Match&, const std::vector<Impact>&) { ++recorded; };
  AdvanceFrame(match, 100, hooks);
  // 100 ms are one tick, so 3.5 becomes 4.5. The next 300 ms would lead to 7.5, but the clock
  // stops at 5.
  EXPECT_DOUBLE_EQ(clock, 4.5);
  AdvanceFrame(match, 300, hooks);
  EXPECT_DOUBLE_EQ(clock, 5.0);
  // The whole match is compared, so not even tickFraction may pick up the time that went by.
  EXPECT_EQ(match, before);
  EXPECT_EQ(recorded, 0);
}

TEST(AdvanceFrame, TurnBasedAdoptsHeldStateWhenTheTurnEnds) {
  Match match = NewMatch(MatchMode::TurnBased, {P(0, 0, 1, 1), P(14, 0, 2, 20)}, Difficulty::Medium);
  // Copied before BeginTurn, so the server's state has no turn running; the changed ships and the
  // remote flag make it differ from what the local turn would produce.
  Match server = match;
  server.tick = 20;
  server.planets[0].ships = 77;
  server.remote = true;
  BeginTurn(match);
  bool held = true;
  int recorded = 0, adopted = 0;
  FrameHooks hooks;
  hooks.serverStateHeld = [&] { return held; };
  hooks.recorderOnTicks = [&](const Match&, const std::vector<Impact>&) { ++recorded; };
  hooks.adoptServerState = [&](Match& m) {
    ++adopted;
    m = server;
  };
  AdvanceFrame(match, 300, hooks);  // 6 ticks; the turn is still running
  EXPECT_EQ(match.tick, 6);
  EXPECT_EQ(adopted, 0);
  // 900 ms would be 18 ticks, more than the 14 left, so the turn ends in this frame and the held
  // state replaces the match as a whole.
  AdvanceFrame(match, 900, hooks);
  EXPECT_EQ(adopted, 1);
  EXPECT_EQ(match, server);
  EXPECT_EQ(recorded, 0);  // nothing recorded while a server state is held
  // The state is still reported as held, so this shows that adopting depends on a turn ending in
  // the frame, not on the hook alone.
  AdvanceFrame(match, 900, hooks);  // no turn ended in this frame
  EXPECT_EQ(adopted, 1);
}

}  // namespace
}  // namespace varnstar
