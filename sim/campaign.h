#pragma once
// The campaign: four universes of ranked, turn-based levels whose maps are
// fixed by stored seeds, so every computer plays the same level 41.
//
// Everything here is pure. What a victory leaves behind on disk (progress
// markers, pending scores) lives with storage, in storage/campaign_progress.h.

#include <cstdint>
#include <string>
#include <vector>

#include "core/types.h"

namespace varnstar {

inline constexpr int32_t UniverseCount = 4;

// Levels in a universe (10, 10, 100, 20), or 0 for a number outside 1..4.
int32_t UniverseLevelCount(int32_t universe);

// The universe as the score server numbers it: 1003 for universe 3.
int32_t UniverseServerId(int32_t universe);

// The subtitle of the universe on the campaign screen.
// Throws std::out_of_range("Unknown campaign universe").
std::string UniverseSubtitle(int32_t universe);

// Which level of which universe at which difficulty: what the match screen
// keeps beside a campaign match for its "Universe %d  /  Level %d" line and
// for scoring.
struct CampaignLevel {
  int32_t universe = 0;
  int32_t level = 0;
  Difficulty difficulty = Difficulty::Medium;
  bool operator==(const CampaignLevel&) const = default;
};

// A level's map settings; campaign levels are always turn based.
struct LevelSettings {
  uint32_t seed = 0;
  int32_t planets = 7;
  int32_t crowns = 0;
  int32_t density = 50;
  int32_t rivals = 1;
  bool operator==(const LevelSettings&) const = default;
};

// Throws std::out_of_range("Unknown campaign universe") or
// std::out_of_range("Unknown campaign level").
uint32_t LevelSeed(int32_t universe, int32_t level);

// The settings drawn from the seed. Throws std::out_of_range("Unknown
// campaign universe").
LevelSettings LevelSettingsFor(int32_t universe, int32_t level, uint32_t seed);

// The level's planets: generated from its settings, then the universe's own
// touch (universe 2 names its crown, universe 4 swaps the starting worlds on
// the away leg). Throws as LevelSeed does.
std::vector<Planet> BuildLevelMap(int32_t universe, int32_t level);

// A fresh turn-based match on the level's map.
Match StartLevel(int32_t universe, int32_t level, Difficulty difficulty);

// The level a universe page offers next, given the highest cleared level:
// the one after it, or the last level once every level is cleared.
int32_t NextLevelAfter(int32_t universe, int32_t progress);

// The one-line description of `level` (the next playable one) shown on the
// universe page.
std::string DescribeLevel(int32_t universe, int32_t level);

// Turns and ships of a victory, as the leaderboard ranks them.
struct LevelScore {
  int64_t turns = 0;  // (final tick + 19) / 20, at least 1
  int64_t ships = 0;  // seat 1's garrisons plus seat 1's fleets in flight
  bool operator==(const LevelScore&) const = default;
};

// A campaign victory is the match over with seat 1 the winner.
bool IsCampaignVictory(const Match& match);

LevelScore ScoreVictory(const Match& match);

// The result screen's texts.
// "Universe %d  /  Level %d  /  %s"
std::string LevelResultLine(const CampaignLevel& level);
// "Universe complete!", "Level cleared!" or "Defeat".
std::string LevelResultTitle(const CampaignLevel& level, bool victory);

}  // namespace varnstar
