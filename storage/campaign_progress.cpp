/*
 * Keeps campaign progress in memory in step with the markers on disk and settles a finished
 * campaign match. Queries go through ClearedLevels, which raises the cached level to the stored
 * one, and the next level and its description follow from that. FinishLevel runs its bookkeeping
 * once per run: cache first, then marker, then score.
 */
#include "storage/campaign_progress.h"

#include <algorithm>
#include <stdexcept>

namespace varnstar {

namespace {

int32_t* CachedSlot(CampaignProgress& progress, int32_t universe, Difficulty difficulty) {
  if (UniverseLevelCount(universe) == 0) throw std::out_of_range("Unknown campaign universe");
  const auto d = static_cast<int32_t>(difficulty);
  // A difficulty outside the enum has no slot in the array; callers must handle the null.
  if (d < 0 || d > 3) return nullptr;
  return &progress.cleared[static_cast<std::size_t>(universe - 1)][static_cast<std::size_t>(d)];
}

}  // namespace

int32_t ClearedLevels(CampaignProgress& progress, int32_t universe, Difficulty difficulty) {
  int32_t* slot = CachedSlot(progress, universe, difficulty);
  if (slot == nullptr) return 0;
  *slot = std::max(*slot, HighestClearedLevel(universe, difficulty));
  return *slot;
}

int32_t NextPlayableLevel(CampaignProgress& progress, int32_t universe, Difficulty difficulty) {
  return NextLevelAfter(universe, ClearedLevels(progress, universe, difficulty));
}

std::string LevelDescription(CampaignProgress& progress, int32_t universe, Difficulty difficulty) {
  return DescribeLevel(universe, NextPlayableLevel(progress, universe, difficulty));
}

const LevelOutcome& FinishLevel(CampaignRun& run, const Match& match, CampaignProgress& progress,
                                const ScoreSink& addScore) {
  if (run.finished || !(match.result.over || match.defeated)) return run.outcome;
  // Set before the work, so later calls return the stored outcome and no score is handed over
  // twice.
  run.finished = true;

  LevelOutcome& outcome = run.outcome;
  const CampaignLevel& level = run.level;
  outcome = LevelOutcome{};
  outcome.victory = IsCampaignVictory(match);
  outcome.universeComplete = outcome.victory && level.level >= UniverseLevelCount(level.universe);
  outcome.title = LevelResultTitle(level, outcome.victory);
  outcome.resultLine = LevelResultLine(level);
  if (!outcome.victory) return outcome;

  if (int32_t* slot = CachedSlot(progress, level.universe, level.difficulty)) {
    *slot = std::max(*slot, level.level);
  }
  // The cache is already raised, so a failed write still leaves the next level open while the
  // program runs.
  if (!MarkLevelCleared(level.universe, level.level, level.difficulty)) {
    outcome.message = ProgressNotSavedMessage;
  }

  const LevelScore score = ScoreVictory(match);
  outcome.score = MakePendingScore(level.universe, level.level, level.difficulty, score.turns, score.ships);
  // An empty sink counts as a failed store.
  const bool stored = addScore ? addScore(*outcome.score) : false;
  // Keeps the first failure: a progress message is not overwritten by the score's.
  if (!stored && outcome.message.empty()) outcome.message = ScoreNotSavedMessage;
  return outcome;
}

}  // namespace varnstar
