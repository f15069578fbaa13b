// Walking the campaign pages and the result's buttons, against progress
// markers in a temporary storage folder.

#include <gtest/gtest.h>

#include "storage/progress.h"
#include "tests/storage/storage_fixture.h"
#include "ui/screens/campaign_screens.h"

namespace varnstar {
namespace {

// Presses the campaign pages and the result's buttons at the middle of their rectangles, so no
// window is needed. Most tests write progress markers first, open a page, and send each press
// through CampaignPress, which changes the shared state_ in place and returns what the program has
// to do next. The checks therefore look at both the page left in state_ and the returned action.
// The result buttons take another path: a run is filled in by hand and given to
// CampaignResultPress.
Vector2 Inside(Rectangle r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

class CampaignPages : public testing::StorageTest {
 protected:
  // Marks levels 1 to upTo without a gap, so the cleared count equals upTo. A failed ASSERT leaves
  // only this helper; the calling test still goes on.
  void Clear(int32_t universe, int32_t upTo, Difficulty difficulty) {
    for (int32_t level = 1; level <= upTo; ++level) ASSERT_TRUE(MarkLevelCleared(universe, level, difficulty));
  }
  CampaignScreenState state_;
};

TEST_F(CampaignPages, DifficultyThenUniverseThenPlayTheNextLevel) {
  Clear(1, 4, Difficulty::Hard);
  OpenCampaign(state_);
  EXPECT_EQ(state_.page, CampaignPage::Difficulty);
  // Index 2 picks Hard, the difficulty the four markers were written for.
  CampaignPress(state_, Inside(CampaignDifficultyButton(2)), false);
  EXPECT_EQ(state_.page, CampaignPage::Universe);
  EXPECT_EQ(state_.difficulty, Difficulty::Hard);
  EXPECT_EQ(CampaignCleared(state_), 4);
  const CampaignAction action = CampaignPress(state_, Inside(CampaignPlayButton), false);
  EXPECT_EQ(action.kind, CampaignActionKind::StartLevel);
  // Four levels are cleared, so Play offers 4 + 1 = 5. Starting a level also closes the pages.
  EXPECT_EQ(action.level, (CampaignLevel{1, 5, Difficulty::Hard}));
  EXPECT_EQ(state_.page, CampaignPage::Closed);
}

TEST_F(CampaignPages, ProgressIsPerDifficultyAndUniverse) {
  Clear(1, 10, Difficulty::Easy);
  Clear(3, 2, Difficulty::Easy);
  OpenCampaign(state_);
  CampaignPress(state_, Inside(CampaignDifficultyButton(1)), false);
  // The ten Easy markers must not count under another difficulty. Back is needed next because the
  // difficulty can only be picked on its own page.
  EXPECT_EQ(CampaignCleared(state_), 0);
  CampaignPress(state_, Inside(CampaignBack), false);
  CampaignPress(state_, Inside(CampaignDifficultyButton(0)), false);
  EXPECT_EQ(CampaignCleared(state_), 10);
  // All ten cleared: the button replays the last level.
  CampaignAction action = CampaignPress(state_, Inside(CampaignPlayButton), false);
  EXPECT_EQ(action.level, (CampaignLevel{1, 10, Difficulty::Easy}));
  // The level start closed the pages, so this opens the Universe page directly instead of walking
  // there again.
  OpenCampaignUniverse(state_, 1, Difficulty::Easy);
  CampaignPress(state_, Inside(CampaignUniverseTab(3)), false);
  EXPECT_EQ(state_.universe, 3);
  EXPECT_EQ(CampaignCleared(state_), 2);
  action = CampaignPress(state_, Inside(CampaignPlayButton), false);
  // Universe 3 has two levels cleared and offers its third; the ten of universe 1 play no part.
  EXPECT_EQ(action.level, (CampaignLevel{3, 3, Difficulty::Easy}));
}

TEST_F(CampaignPages, BackStepsOutOnePageAtATime) {
  // One cleared level is enough to make the replay button work, and without it the Levels page
  // could not be reached.
  Clear(2, 1, Difficulty::Medium);
  OpenCampaignUniverse(state_, 2, Difficulty::Medium);
  CampaignPress(state_, Inside(CampaignReplayCleared), false);
  EXPECT_EQ(state_.page, CampaignPage::Levels);
  CampaignPress(state_, Inside(CampaignBack), false);
  EXPECT_EQ(state_.page, CampaignPage::Universe);
  CampaignPress(state_, Inside(CampaignBack), false);
  EXPECT_EQ(state_.page, CampaignPage::Difficulty);
  // The two earlier presses only move between pages; this one leaves the campaign and reports it
  // through the action as well.
  EXPECT_EQ(CampaignPress(state_, Inside(CampaignBack), false).kind, CampaignActionKind::Closed);
  EXPECT_EQ(state_.page, CampaignPage::Closed);
}

TEST_F(CampaignPages, ClearedLevelsListInPagesOfTenFromTheLast) {
  // 23 levels fill pages of 10, 10 and 3, with indexes 0 to 2, and the list opens on the last of
  // them.
  Clear(3, 23, Difficulty::Medium);
  OpenCampaignUniverse(state_, 3, Difficulty::Medium);
  CampaignPress(state_, Inside(CampaignReplayCleared), false);
  ASSERT_EQ(state_.page, CampaignPage::Levels);
  EXPECT_EQ(state_.listPage, 2);  // levels 21 - 23
  CampaignPress(state_, Inside(CampaignNext), false);
  EXPECT_EQ(state_.listPage, 2);
  // Only three buttons on this page: the fourth place is empty.
  EXPECT_EQ(CampaignPress(state_, Inside(CampaignLevelButton(3)), false).kind, CampaignActionKind::None);
  CampaignPress(state_, Inside(CampaignPrevious), false);
  CampaignPress(state_, Inside(CampaignPrevious), false);
  // From page 2 two presses reach page 0; the third has nowhere to go and must not make the index
  // negative.
  CampaignPress(state_, Inside(CampaignPrevious), false);
  EXPECT_EQ(state_.listPage, 0);
  const CampaignAction action = CampaignPress(state_, Inside(CampaignLevelButton(7)), false);
  EXPECT_EQ(action.kind, CampaignActionKind::StartLevel);
  // Button 7 on page 0 is level 0 * 10 + 7 + 1 = 8, since buttons count from zero and levels from
  // one.
  EXPECT_EQ(action.level, (CampaignLevel{3, 8, Difficulty::Medium}));

  // The page count rounds up: 10 levels still fit one page, 11 need a second, and none need no
  // page at all.
  EXPECT_EQ(CampaignListPages(0), 0);
  EXPECT_EQ(CampaignListPages(10), 1);
  EXPECT_EQ(CampaignListPages(11), 2);
}

TEST_F(CampaignPages, ATabWithNothingClearedLeavesTheLevelList) {
  Clear(1, 3, Difficulty::Medium);
  OpenCampaignUniverse(state_, 1, Difficulty::Medium);
  CampaignPress(state_, Inside(CampaignReplayCleared), false);
  // Universe 4 has no markers, so its level list would be empty. The tab still switches the
  // universe but falls back to the Universe page.
  CampaignPress(state_, Inside(CampaignUniverseTab(4)), false);
  EXPECT_EQ(state_.universe, 4);
  EXPECT_EQ(state_.page, CampaignPage::Universe);
}

TEST_F(CampaignPages, TheReplayClearedButtonNeedsAClearedLevel) {
  OpenCampaignUniverse(state_, 2, Difficulty::Medium);
  CampaignPress(state_, Inside(CampaignReplayCleared), false);
  EXPECT_EQ(state_.page, CampaignPage::Universe);
}

TEST_F(CampaignPages, LeaderboardOnlyWhenThereIsOne) {
  OpenCampaignUniverse(state_, 2, Difficulty::Hard);
  EXPECT_EQ(CampaignPress(state_, Inside(CampaignLeaderboardButton(false)), false).kind, CampaignActionKind::None);
  EXPECT_EQ(state_.page, CampaignPage::Universe);
  // The same place is pressed again and only the last argument differs: true makes the button
  // live, false leaves it dead.
  const CampaignAction action = CampaignPress(state_, Inside(CampaignLeaderboardButton(false)), true);
  EXPECT_EQ(action.kind, CampaignActionKind::OpenLeaderboard);
  EXPECT_EQ(action.level.universe, 2);
  EXPECT_EQ(action.level.difficulty, Difficulty::Hard);
  EXPECT_EQ(state_.page, CampaignPage::Leaderboard);
}

// Builds a finished run without playing a match. The universe counts as complete only when its
// last level was won, so losing that level leaves the flag false.
CampaignRun Finished(int32_t universe, int32_t level, bool victory) {
  CampaignRun run = NewCampaignRun(CampaignLevel{universe, level, Difficulty::Medium});
  run.finished = true;
  run.outcome.victory = victory;
  run.outcome.universeComplete = victory && level == UniverseLevelCount(universe);
  return run;
}

TEST_F(CampaignPages, ResultButtonsFollowTheOutcome) {
  // A startsLevel of 0 means the primary button starts nothing and opens the Universe page
  // instead.
  struct Case {
    int32_t level;
    bool victory;
    const char* primary;
    const char* secondary;
    CampaignActionKind primaryKind;
    int32_t startsLevel;
    CampaignActionKind secondaryKind;
  };
  const Case cases[] = {
      {4, true, "Next level", "Levels", CampaignActionKind::StartLevel, 5, CampaignActionKind::None},
      {4, false, "Retry level", "Levels", CampaignActionKind::StartLevel, 4, CampaignActionKind::None},
      {10, true, "Choose a level", "Main menu", CampaignActionKind::None, 0, CampaignActionKind::MainMenu},
      {10, false, "Retry level", "Levels", CampaignActionKind::StartLevel, 10, CampaignActionKind::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << c.level << (c.victory ? " won" : " lost"));
    const CampaignRun run = Finished(2, c.level, c.victory);
    EXPECT_STREQ(CampaignResultPrimaryLabel(run), c.primary);
    EXPECT_STREQ(CampaignResultSecondaryLabel(run), c.secondary);
    CampaignScreenState state;
    CampaignAction action = CampaignResultPress(state, run, Inside(CampaignResultPrimary));
    EXPECT_EQ(action.kind, c.primaryKind);
    if (c.startsLevel) {
      EXPECT_EQ(action.level, (CampaignLevel{2, c.startsLevel, Difficulty::Medium}));
    } else {
      EXPECT_EQ(state.page, CampaignPage::Universe);
      EXPECT_EQ(state.universe, 2);
    }
    // Back to a fresh, closed state, or the Universe page left by the primary press could pass for
    // the work of the secondary one.
    state = CampaignScreenState{};
    action = CampaignResultPress(state, run, Inside(CampaignResultSecondary));
    EXPECT_EQ(action.kind, c.secondaryKind);
    // "Main menu" leaves the campaign closed, while "Levels" opens the Universe page without any
    // action for the caller.
    EXPECT_EQ(state.page, c.secondaryKind == CampaignActionKind::MainMenu ? CampaignPage::Closed
                                                                            : CampaignPage::Universe);
  }
}

}  // namespace
}  // namespace varnstar
