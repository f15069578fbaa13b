#pragma once
// The campaign pages (difficulty, universe, cleared levels) and the result
// shown after a campaign match. The rules behind them live in sim/campaign.h
// and storage/campaign_progress.h; these screens only show and choose.

#include <cstdint>

#include "raylib.h"
#include "sim/campaign.h"
#include "storage/campaign_progress.h"
#include "ui/state_digest.h"

namespace varnstar {

enum class CampaignPage : int32_t { Closed = 0, Difficulty = 1, Universe = 2, Levels = 3, Leaderboard = 4 };

struct CampaignScreenState {
  CampaignPage page = CampaignPage::Closed;
  Difficulty difficulty = Difficulty::Medium;
  int32_t universe = 1;
  int32_t listPage = 0;  // page of ten on the cleared-levels list
  CampaignProgress progress;
};

enum class CampaignActionKind { None, Closed, StartLevel, OpenLeaderboard, MainMenu };

struct CampaignAction {
  CampaignActionKind kind = CampaignActionKind::None;
  CampaignLevel level;  // StartLevel: what to start; OpenLeaderboard: universe and difficulty
};

// The cached progress of the shown universe and difficulty, read afresh
// from the markers (it never goes down while the program runs).
int32_t CampaignCleared(const CampaignScreenState& state);
void RefreshCampaignProgress(CampaignScreenState& state);

// Opens the first page (difficulty).
void OpenCampaign(CampaignScreenState& state);
// Opens the universe page for a universe and difficulty (after a result).
void OpenCampaignUniverse(CampaignScreenState& state, int32_t universe, Difficulty difficulty);

// Pages of ten cleared levels: page k lists levels 10 k + 1 .. min(10 k + 10, cleared).
int32_t CampaignListPages(int32_t cleared);

// Layout.
inline constexpr Rectangle CampaignPanel{215, 76, 530, 422};
inline constexpr Rectangle CampaignBack{390, 433, 180, 44};
Rectangle CampaignDifficultyButton(int32_t index);  // 0 Easy .. 3 Very Hard
Rectangle CampaignUniverseTab(int32_t universe);    // 1 .. 4
inline constexpr Rectangle CampaignPlayButton{310, 302, 340, 50};
inline constexpr Rectangle CampaignReplayCleared{248, 362, 254, 44};
Rectangle CampaignLeaderboardButton(bool anyCleared);
Rectangle CampaignLevelButton(int32_t slot);  // 0 .. 9 on the current list page
inline constexpr Rectangle CampaignPrevious{242, 433, 134, 44};
inline constexpr Rectangle CampaignNext{584, 433, 134, 44};
inline constexpr Rectangle CampaignResultPrimary{265, 385, 208, 48};
inline constexpr Rectangle CampaignResultSecondary{487, 385, 208, 48};

// `leaderboard` false leaves the Leaderboard button out (no leaderboard page yet).
void DrawCampaignScreen(const CampaignScreenState& state, Vector2 pointer, bool leaderboard);
CampaignAction CampaignPress(CampaignScreenState& state, Vector2 point, bool leaderboard);

// The result after a campaign match; `run.outcome` is FinishLevel's.
const char* CampaignResultPrimaryLabel(const CampaignRun& run);
const char* CampaignResultSecondaryLabel(const CampaignRun& run);
void DrawCampaignResult(const CampaignRun& run, Vector2 pointer);
// "Next level" and "Retry level" start a level; "Choose a level" and
// "Levels" open the universe page; "Main menu" leaves the campaign.
CampaignAction CampaignResultPress(CampaignScreenState& state, const CampaignRun& run, Vector2 point);

// For the picture digest (ui/state_digest.h).
void DigestFields(StateDigest& d, const CampaignProgress& progress);
void DigestFields(StateDigest& d, const CampaignScreenState& state);
void DigestFields(StateDigest& d, const CampaignLevel& level);
void DigestFields(StateDigest& d, const PendingScore& score);
void DigestFields(StateDigest& d, const LevelOutcome& outcome);
void DigestFields(StateDigest& d, const CampaignRun& run);

}  // namespace varnstar
