#pragma once
// Small durable facts kept as marker files: the Options switches, cleared
// campaign levels and scores still waiting for the leaderboard server.
// A marker's existence (and for scores its name) is the whole datum.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"

namespace varnstar {

// The Options switches, in the order the screen numbers them.
inline constexpr int32_t SwitchFleetButtons = 0;      // "Preset buttons" instead of "Slider"
inline constexpr int32_t SwitchFleetBottomBar = 1;    // "Bottom bar" instead of "Floating"
inline constexpr int32_t SwitchHidePathBehind = 2;    // "Hide path behind ships"
// Sound is on by default, and an absent marker means the default, so this
// marker ("sound-off") records the switch turned off.
inline constexpr int32_t SwitchSoundOff = 3;

// False for an unknown switch or when the marker is absent.
bool LoadSwitch(int32_t which);
bool SaveSwitch(int32_t which, bool on);

// "campaign-v1-u2-l7" for universe 2, level 7 on Medium; other difficulties
// add "-easy", "-hard" or "-very-hard". Nothing for an unknown difficulty.
std::optional<std::string> ProgressMarkerName(int32_t universe, int32_t level, Difficulty difficulty);

bool MarkLevelCleared(int32_t universe, int32_t level, Difficulty difficulty);

// The highest level whose marker exists, scanning from the top (gaps do not
// matter), or 0. A universe outside 1..4 is a caller's bug: it throws
// std::out_of_range.
int32_t HighestClearedLevel(int32_t universe, Difficulty difficulty);

// A campaign score kept on disk until the server confirms it.
struct PendingScore {
  int32_t universe = 0;
  int32_t level = 0;
  int32_t difficulty = 0;
  int64_t turns = 0;
  int64_t ships = 0;
  int32_t universeId = 0;  // 1003 for universe 3, otherwise the universe
  bool operator==(const PendingScore&) const = default;
};

PendingScore MakePendingScore(int32_t universe, int32_t level, Difficulty difficulty, int64_t turns,
                              int64_t ships);

// "universeId difficulty level turns ships": the file name without ".score"
// and the payload the server receives.
std::string PendingScoreText(const PendingScore& score);

bool StorePendingScore(const PendingScore& score);

// Every well-formed score file in listing order. Never fails; anything odd
// (a malformed name, a folder, an unreadable listing) only shortens the list,
// and nothing found is ever deleted here.
std::vector<PendingScore> LoadPendingScores();

// After the server confirmed the score.
void RemovePendingScore(const PendingScore& score);

}  // namespace varnstar
