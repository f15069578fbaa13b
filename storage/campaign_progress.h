#pragma once
// What a campaign victory leaves behind: the cleared-level marker, the score
// waiting for the leaderboard, and the progress the campaign pages show.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "sim/campaign.h"
#include "core/types.h"
#include "storage/progress.h"

namespace varnstar {

// The campaign pages' view of progress: the highest cleared level per
// universe and difficulty. It only ever grows while the program runs, even if
// a marker disappears from the disk meanwhile.
struct CampaignProgress {
  std::array<std::array<int32_t, 4>, UniverseCount> cleared{};
};

// The cached value raised to what the markers say. Throws
// std::out_of_range("Unknown campaign universe") for a universe outside 1..4.
int32_t ClearedLevels(CampaignProgress& progress, int32_t universe, Difficulty difficulty);

// The level the universe page offers: the one after the highest cleared, or
// the last level once all are cleared ("Replay level %d").
int32_t NextPlayableLevel(CampaignProgress& progress, int32_t universe, Difficulty difficulty);

// The universe page's description of the next playable level.
std::string LevelDescription(CampaignProgress& progress, int32_t universe, Difficulty difficulty);

inline constexpr const char* ProgressNotSavedMessage = "Could not save progress on this device.";
inline constexpr const char* ScoreNotSavedMessage = "Could not save the score for offline upload.";

// What the result screen shows after a campaign match.
struct LevelOutcome {
  bool victory = false;
  bool universeComplete = false;     // the universe's last level was won
  std::string title;                 // "Universe complete!", "Level cleared!" or "Defeat"
  std::string resultLine;            // "Universe %d  /  Level %d  /  %s"
  std::string message;               // empty, or the first storage failure
  std::optional<PendingScore> score; // the score of a victory
};

// One campaign match from start to result, owned by the match screen beside
// the Match that StartLevel made.
struct CampaignRun {
  CampaignLevel level;
  bool finished = false;  // FinishLevel has done its bookkeeping
  LevelOutcome outcome;
};

inline CampaignRun NewCampaignRun(const CampaignLevel& level) {
  CampaignRun run;
  run.level = level;
  return run;
}

// Where a victory's score goes: the leaderboard client's AddScore once it
// runs, which stores and queues it; until then the score is only stored.
using ScoreSink = std::function<bool(const PendingScore&)>;

// The bookkeeping when the campaign match has ended (over, or the player
// defeated); does nothing before that and nothing a second time. A victory
// raises the cached progress, writes the level's marker and hands the score
// to `addScore`; a defeat changes nothing. Storage failures never stop the
// game: they only set the outcome's message.
const LevelOutcome& FinishLevel(CampaignRun& run, const Match& match, CampaignProgress& progress,
                                const ScoreSink& addScore = StorePendingScore);

}  // namespace varnstar
