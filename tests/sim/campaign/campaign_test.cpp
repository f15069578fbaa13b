/*
 * Pins the campaign rules from level seed to final score. A universe and level give a seed, the
 * seed gives level settings, the settings give a planet map, and StartLevel wraps that map in a
 * turn-based match. Later tests take such a match, set its tick, result, planets and fleets by
 * hand, and read the score from it without playing. Because seeds and drawn settings are compared
 * as literals, any change to the seed function or the draw order changes a level and fails here.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "maps/galaxy.h"
#include "sim/campaign.h"

namespace varnstar {
namespace {

const Difficulty AllDifficulties[] = {Difficulty::Easy, Difficulty::Medium, Difficulty::Hard, Difficulty::VeryHard};

// Feeds the level's own seed into the settings draw. The two steps are separate functions, so a
// settings check also depends on LevelSeed being right.
LevelSettings SettingsOf(int32_t universe, int32_t level) {
  return LevelSettingsFor(universe, level, LevelSeed(universe, level));
}

// Passes when the call throws std::out_of_range with exactly this text. A call that returns
// reaches ADD_FAILURE, and an exception of another type leaves the helper uncaught and fails the
// calling test.
void ExpectFailure(auto call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "expected \"" << message << "\"";
  } catch (const std::out_of_range& e) {
    EXPECT_EQ(e.what(), message);
  }
}

TEST(CampaignCatalogue, FirstLevelIsSevenWorldsAndOneRival) {
  EXPECT_EQ(LevelSeed(1, 1), 0xC1CF43A3u);
  EXPECT_EQ(SettingsOf(1, 1), (LevelSettings{0xC1CF43A3u, 7, 0, 50, 1}));
  // Difficulty must not influence the map: the four matches are compared with the same generated
  // galaxy.
  for (Difficulty d : AllDifficulties) {
    Match match = StartLevel(1, 1, d);
    EXPECT_EQ(match.mode, MatchMode::TurnBased);
    EXPECT_EQ(match.difficulty, d);
    EXPECT_EQ(match.rivalCount, 1);
    EXPECT_EQ(match.tick, 0);
    EXPECT_EQ(match.planets, GenerateGalaxy(0xC1CF43A3u, 7, 0, 50, 1));
  }
}

// Expected values worked out by hand from the reference generator sequence,
// so a change in the order or the scaling of the draws shows up here.
TEST(CampaignCatalogue, DrawnSettingsOfTheOpenUniverses) {
  struct Case {
    int32_t universe, level;
    LevelSettings settings;
  };
  // Universe 4 levels come in pairs sharing a seed, which is why 4/1 and 4/2 have equal rows. The
  // 4/20 row borrows planets and density from level 19, so for those two values it proves that the
  // legs agree, not what the numbers are.
  const Case cases[] = {
      {2, 1, {0xACFF4EA1u, 9, 1, 50, 1}},
      {2, 10, {0xDCC23DC3u, 9, 1, 50, 1}},
      {3, 1, {0x45F63151u, 7, 0, 32, 1}},
      {3, 2, {0x4EB4EAB8u, 25, 0, 81, 3}},
      {3, 3, {0xF057284Au, 14, 0, 72, 1}},
      {3, 10, {0x1C6B0A75u, 48, 1, 82, 1}},
      {3, 41, {0x1F99C670u, 23, 0, 64, 4}},
      {3, 86, {0xB4BD9DE6u, 3, 0, 92, 1}},
      {3, 95, {0x725A6421u, 4, 0, 73, 2}},
      {3, 100, {0xF9D2234Bu, 19, 1, 88, 5}},
      {4, 1, {0xA8A92DCFu, 13, 1, 36, 1}},
      {4, 2, {0xA8A92DCFu, 13, 1, 36, 1}},
      {4, 3, {0x00295CA0u, 15, 1, 65, 1}},
      {4, 20, {0x8623FD5Au, SettingsOf(4, 19).planets, 1, SettingsOf(4, 19).density, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SettingsOf(c.universe, c.level), c.settings) << c.universe << "/" << c.level;
  }
}

TEST(CampaignCatalogue, UniverseThreeHasACrownEveryTenthLevel) {
  for (int32_t level = 1; level <= 100; ++level) {
    const LevelSettings s = SettingsOf(3, level);
    EXPECT_EQ(s.crowns, level % 10 == 0 ? 1 : 0) << level;
    EXPECT_GE(s.planets, 3);
    EXPECT_LE(s.planets, 60);
    EXPECT_LE(s.density, 100);
    EXPECT_GE(s.rivals, 1);
    // A rival count must leave at least two other worlds and never exceeds five: 4 planets allow 2
    // rivals, 7 or more allow 5.
    EXPECT_LE(s.rivals, std::min(s.planets - 2, 5)) << level;
    // With three planets the bound is min(3 - 2, 5) = 1, so together with the lower bound the
    // count is forced to 1.
    if (s.planets == 3) {
      EXPECT_EQ(s.rivals, 1) << level;
    }
  }
}

TEST(CampaignCatalogue, CrownWorldsNameTheirCrown) {
  for (int32_t level = 1; level <= 10; ++level) {
    std::vector<Planet> planets = BuildLevelMap(2, level);
    // Asserted rather than expected, because the next lines index into the vector.
    ASSERT_EQ(planets.size(), 9u);
    EXPECT_EQ(planets[1].name, "Crown") << level;
    EXPECT_EQ(planets[1].production, 7) << "the generator's crown planet";
    EXPECT_EQ(planets.front().name, "Sol");
  }
}

// Odd levels are home legs and the following even level is the away leg of the same map. Seat 1
// starts on the first planet at home and on the last one away.
TEST(CampaignCatalogue, AwayLegSwapsTheStartingWorlds) {
  for (int32_t home = 1; home <= 19; home += 2) {
    const std::vector<Planet> homeMap = BuildLevelMap(4, home);
    std::vector<Planet> awayMap = BuildLevelMap(4, home + 1);
    ASSERT_EQ(homeMap.size(), awayMap.size());
    EXPECT_EQ(homeMap.front().owner, 1);
    EXPECT_EQ(homeMap.back().owner, 2);
    EXPECT_EQ(awayMap.front().owner, 2) << home + 1;
    EXPECT_EQ(awayMap.back().owner, 1) << home + 1;
    // Undoing the owner swap makes a whole-map comparison possible, so a difference in any other
    // compared planet field would show.
    std::swap(awayMap.front().owner, awayMap.back().owner);
    EXPECT_EQ(awayMap, homeMap) << "garrisons, productions and places stay";
  }
  EXPECT_EQ(BuildLevelMap(4, 1), GenerateGalaxy(0xA8A92DCFu, 13, 1, 36, 1));
}

// Levels count from 1. The rejected values sit one step outside the ranges, at 10 levels for
// universe 1, 100 for universe 3 and 20 for universe 4.
TEST(CampaignCatalogue, UnknownLevelsAndUniversesFail) {
  ExpectFailure([] { LevelSeed(1, 0); }, "Unknown campaign level");
  ExpectFailure([] { LevelSeed(1, 11); }, "Unknown campaign level");
  ExpectFailure([] { LevelSeed(3, 101); }, "Unknown campaign level");
  ExpectFailure([] { LevelSeed(4, 21); }, "Unknown campaign level");
  ExpectFailure([] { LevelSeed(0, 1); }, "Unknown campaign universe");
  ExpectFailure([] { LevelSeed(5, 1); }, "Unknown campaign universe");
  // The settings function checks the universe itself and does not rely on LevelSeed having been
  // called first.
  ExpectFailure([] { LevelSettingsFor(5, 1, 0); }, "Unknown campaign universe");
  ExpectFailure([] { BuildLevelMap(2, 11); }, "Unknown campaign level");
  ExpectFailure([] { StartLevel(0, 1, Difficulty::Easy); }, "Unknown campaign universe");
  EXPECT_EQ(LevelSeed(3, 100), 0xF9D2234Bu);
  EXPECT_EQ(LevelSeed(4, 20), 0x8623FD5Au);
}

// Zero cleared levels leads to level 1, and clearing the last level returns that same level
// instead of one past the end.
TEST(CampaignPages, NextPlayableLevelStopsAtTheLast) {
  EXPECT_EQ(NextLevelAfter(1, 0), 1);
  EXPECT_EQ(NextLevelAfter(1, 4), 5);
  EXPECT_EQ(NextLevelAfter(1, 10), 10);
  EXPECT_EQ(NextLevelAfter(3, 99), 100);
  EXPECT_EQ(NextLevelAfter(4, 20), 20);
}

// Plurals depend on the count, with zero taking the plural form. In universe 4 two levels share a
// map number, so level 19 is map (19 + 1) / 2 = 10.
TEST(CampaignPages, DescriptionsOfTheNextLevel) {
  EXPECT_EQ(DescribeLevel(1, 3), "Turn based  /  One rival");
  EXPECT_EQ(DescribeLevel(2, 1), "Race for the Crown. It produces 7 ships per turn.");
  EXPECT_EQ(DescribeLevel(3, 1), "7 planets  /  1 rival  /  0 Crowns");
  EXPECT_EQ(DescribeLevel(3, 2), "25 planets  /  3 rivals  /  0 Crowns");
  EXPECT_EQ(DescribeLevel(3, 10), "48 planets  /  1 rival  /  1 Crown");
  EXPECT_EQ(DescribeLevel(3, 100), "19 planets  /  5 rivals  /  1 Crown");
  EXPECT_EQ(DescribeLevel(4, 1), "Map 1 of 10  /  Home leg");
  EXPECT_EQ(DescribeLevel(4, 2), "Map 1 of 10  /  Away leg - swap starting worlds");
  EXPECT_EQ(DescribeLevel(4, 19), "Map 10 of 10  /  Home leg");
  EXPECT_EQ(UniverseSubtitle(1), "Seven worlds. Ten ranked battles.");
  EXPECT_EQ(UniverseSubtitle(4), "Home and Away");
}

// Fakes a finished match won by seat 1 at the given tick. Nothing is simulated, so planets and
// fleets keep their starting state.
Match Won(int64_t tick) {
  Match match = StartLevel(1, 1, Difficulty::Medium);
  match.tick = tick;
  match.result = {1, true};
  return match;
}

// A turn is 20 ticks and a started turn counts in full: 720 / 20 = 36, while 721 gives 37. Tick 0
// still scores one turn.
TEST(CampaignScore, TurnsRoundTheFinalTickUp) {
  const struct {
    int64_t tick, turns;
  } cases[] = {{721, 37}, {720, 36}, {1, 1}, {20, 1}, {21, 2}, {0, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(ScoreVictory(Won(c.tick)).turns, c.turns) << c.tick;
  }
}

TEST(CampaignScore, ShipsCountPlanetsAndFleetsOfSeatOneOnly) {
  Match match = Won(100);
  // Neutralises the generated owners first, so just the planets set below can add to the sum.
  for (Planet& planet : match.planets) planet.owner = 0;
  match.planets[0] = {"Sol", 0, 0, 1, 30, 3};
  match.planets[3].owner = 1;
  match.planets[3].ships = 12;
  match.planets[6].owner = 2;
  match.planets[6].ships = 99;
  match.fleets = {{1, 0, 3, 5, 90, 110}, {2, 6, 0, 40, 95, 120}, {1, 3, 6, 7, 99, 130}};
  // Tick 100 is exactly 5 turns. The ships are 54: garrisons 30 and 12 plus fleets 5 and 7,
  // leaving out seat 2's 99 and 40.
  EXPECT_EQ(ScoreVictory(match), (LevelScore{5, 30 + 12 + 5 + 7}));
}

// Both halves of the result count: the winner must be seat 1 and the over flag must be set.
TEST(CampaignScore, OnlySeatOneWinningIsAVictory) {
  Match match = StartLevel(1, 1, Difficulty::Medium);
  EXPECT_FALSE(IsCampaignVictory(match));
  match.result = {2, true};
  EXPECT_FALSE(IsCampaignVictory(match));
  match.result = {1, false};
  EXPECT_FALSE(IsCampaignVictory(match));
  match.result = {1, true};
  EXPECT_TRUE(IsCampaignVictory(match));
}

TEST(CampaignScore, ResultTexts) {
  EXPECT_EQ(LevelResultLine({3, 41, Difficulty::VeryHard}), "Universe 3  /  Level 41  /  Very Hard");
  // Level 10 ends universe 1, so a win there gets the universe title. Level 9 gets the ordinary
  // one, and a loss on level 10 is still a defeat.
  EXPECT_EQ(LevelResultTitle({1, 10, Difficulty::Easy}, true), "Universe complete!");
  EXPECT_EQ(LevelResultTitle({1, 9, Difficulty::Easy}, true), "Level cleared!");
  EXPECT_EQ(LevelResultTitle({1, 10, Difficulty::Easy}, false), "Defeat");
}

}  // namespace
}  // namespace varnstar
