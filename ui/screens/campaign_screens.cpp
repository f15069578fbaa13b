/*
 * Draws the campaign pages and the result panel, and turns presses on them into page changes or a
 * CampaignAction for the caller. Drawing takes the state as const; the press functions change it,
 * and they test the same rectangles and conditions the drawing used, so both sides must be edited
 * together. Cleared counts come from the progress cached in the state, which has to be refreshed
 * after the universe or difficulty changes and before CampaignCleared is read. The DigestFields
 * overloads at the end feed this state to the picture digest.
 */
#include "ui/screens/campaign_screens.h"

#include <algorithm>

#include "ui/screens/screen_widgets.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace varnstar {

namespace {

int32_t LevelCount(const CampaignScreenState& state) { return UniverseLevelCount(state.universe); }

// Shared by the universe and levels pages; PressTabs is its counterpart for presses. Universes
// count from 1.
void DrawUniverseTabs(const CampaignScreenState& state, Vector2 pointer) {
  for (int32_t u = 1; u <= UniverseCount; ++u) {
    DrawChoiceButton(CampaignUniverseTab(u), TextFormat("Universe %d", u), u == state.universe, pointer);
  }
  DrawLabel(UniverseSubtitle(state.universe).c_str(), 480, 206, 25, TextPrimary, true);
}

void DrawDifficultyPage(const CampaignScreenState& state, Vector2 pointer) {
  DrawLabel("Campaign difficulty", 480, 96, 34, TextPrimary, true);
  for (int32_t i = 0; i < 4; ++i) {
    const Difficulty d = static_cast<Difficulty>(i);
    DrawChoiceButton(CampaignDifficultyButton(i), DifficultyName(d), d == state.difficulty, pointer);
  }
}

void DrawUniversePage(const CampaignScreenState& state, Vector2 pointer, bool leaderboard) {
  DrawLabel(TextFormat("Campaign (%s)", DifficultyName(state.difficulty)), 480, 92, 36, TextPrimary, true);
  DrawUniverseTabs(state, pointer);
  const int32_t cleared = CampaignCleared(state);
  const int32_t count = LevelCount(state);
  // CampaignPress works out the level to start with the same call, so the number on the button is
  // the level that starts.
  const int32_t next = NextLevelAfter(state.universe, cleared);
  DrawLabel(DescribeLevel(state.universe, next).c_str(), 480, 240, 17, TextSecondary, true);
  DrawLabel(TextFormat("%d of %d cleared", cleared, count), 480, 271, 19, Accent, true);
  // The caption turns to "Replay" once the cleared count reaches the universe's level count.
  DrawPrimaryButton(CampaignPlayButton, TextFormat(cleared >= count ? "Replay level %d" : "Play level %d", next),
                    true, 317);
  if (cleared > 0) DrawButton(CampaignReplayCleared, "Replay cleared levels", pointer);
  // The button sits beside "Replay cleared levels" when that one is shown, and moves near the
  // middle when it is not. The press test must pass the same flag to find it.
  if (leaderboard) DrawButton(CampaignLeaderboardButton(cleared > 0), "Leaderboard", pointer);
}

void DrawLevelsPage(const CampaignScreenState& state, Vector2 pointer) {
  DrawLabel(TextFormat("Campaign (%s)", DifficultyName(state.difficulty)), 480, 92, 36, TextPrimary, true);
  DrawUniverseTabs(state, pointer);
  DrawLabel("Replay a cleared level", 480, 237, 17, TextSecondary, true);
  const int32_t cleared = CampaignCleared(state);
  // Pages count from 0 and levels from 1. With listPage 2 and 27 cleared, first is 21 and last is
  // min(30, 27) = 27, so slots 0 to 6 are filled.
  const int32_t first = state.listPage * 10 + 1;
  const int32_t last = std::min(first + 9, cleared);
  for (int32_t level = first; level <= last; ++level) {
    DrawButton(CampaignLevelButton(level - first), TextFormat("%d", level), pointer);
  }
  // With nothing cleared, first is 1 and last is 0: no level buttons are drawn, and this test
  // drops the range line too.
  if (last >= first) {
    DrawLabel(TextFormat("Levels %d - %d of %d cleared", first, last, cleared), 480, 396, 19, Accent, true);
  }
  DrawButton(CampaignPrevious, "Previous", pointer, state.listPage > 0);
  DrawButton(CampaignNext, "Next", pointer, state.listPage + 1 < CampaignListPages(cleared));
}

// Closes the campaign screen and only reports the level; starting the match is up to the caller.
// The universe and difficulty come from the state, so they must be the ones on show.
CampaignAction Start(CampaignScreenState& state, int32_t level) {
  CampaignAction action;
  action.kind = CampaignActionKind::StartLevel;
  action.level = CampaignLevel{state.universe, level, state.difficulty};
  state.page = CampaignPage::Closed;
  return action;
}

// A tab on the universe or level page.
bool PressTabs(CampaignScreenState& state, Vector2 point) {
  for (int32_t u = 1; u <= UniverseCount; ++u) {
    if (!Pressed(CampaignUniverseTab(u), point)) continue;
    // The order matters: the refresh reads the universe just set, and CampaignCleared below reads
    // the refreshed cache. Pressing the tab already selected runs through the same steps and
    // counts as handled.
    state.universe = u;
    RefreshCampaignProgress(state);
    if (state.page == CampaignPage::Levels) {
      const int32_t cleared = CampaignCleared(state);
      // A universe with nothing cleared has no list to show.
      if (cleared == 0) {
        state.page = CampaignPage::Universe;
      } else {
        // Opens on the last page, where the newest cleared levels are. With 27 cleared there are 3
        // pages, so the index is 2.
        state.listPage = CampaignListPages(cleared) - 1;
      }
    }
    return true;
  }
  return false;
}

}  // namespace

// Reads the cache without refreshing it. A universe or difficulty out of range gives 0, which also
// guards the array access. Universes start at 1 and the array at 0, so universe 2 with difficulty
// value 2 reads cleared[1][2].
int32_t CampaignCleared(const CampaignScreenState& state) {
  const int32_t d = static_cast<int32_t>(state.difficulty);
  if (state.universe < 1 || state.universe > UniverseCount || d < 0 || d > 3) return 0;
  return state.progress.cleared[static_cast<size_t>(state.universe - 1)][static_cast<size_t>(d)];
}

void RefreshCampaignProgress(CampaignScreenState& state) {
  ClearedLevels(state.progress, state.universe, state.difficulty);
}

// Keeps the difficulty chosen before and brings the universe into range. No refresh is needed
// here, since choosing a difficulty on this page does it.
void OpenCampaign(CampaignScreenState& state) {
  state.page = CampaignPage::Difficulty;
  state.universe = std::clamp(state.universe, 1, UniverseCount);
  state.listPage = 0;
}

// Universe and difficulty must be set before the refresh, which reads both. The universe is taken
// as given, without the clamp of OpenCampaign.
void OpenCampaignUniverse(CampaignScreenState& state, int32_t universe, Difficulty difficulty) {
  state.page = CampaignPage::Universe;
  state.universe = universe;
  state.difficulty = difficulty;
  state.listPage = 0;
  RefreshCampaignProgress(state);
}

// Rounds up to whole pages: 1 and 10 give 1, 11 gives 2. Zero or less gives no pages, so callers
// that subtract 1 for the last page must first check that something is cleared.
int32_t CampaignListPages(int32_t cleared) { return cleared <= 0 ? 0 : (cleared + 9) / 10; }

Rectangle CampaignDifficultyButton(int32_t index) { return {315, 164.0f + 68.0f * static_cast<float>(index), 330, 50}; }

Rectangle CampaignUniverseTab(int32_t universe) {
  return {235.0f + 124.0f * static_cast<float>(universe - 1), 146, 118, 46};
}

Rectangle CampaignLeaderboardButton(bool anyCleared) {
  return anyCleared ? Rectangle{514, 362, 198, 44} : Rectangle{380, 362, 198, 44};
}

// Two rows of five, filled left to right. The integer division gives the row before the conversion
// to float: slot 7 is column 2 of row 1, at x 439 and y 326.
Rectangle CampaignLevelButton(int32_t slot) {
  return {255.0f + 92.0f * static_cast<float>(slot % 5), 264.0f + 62.0f * static_cast<float>(slot / 5), 82, 52};
}

void DrawCampaignScreen(const CampaignScreenState& state, Vector2 pointer, bool leaderboard) {
  // These two pages leave the canvas untouched, without even dimming it, and CampaignPress ignores
  // presses on them.
  if (state.page == CampaignPage::Closed || state.page == CampaignPage::Leaderboard) return;
  DimCanvas(0.87f);
  DrawPanel(CampaignPanel);
  switch (state.page) {
    case CampaignPage::Difficulty: DrawDifficultyPage(state, pointer); break;
    case CampaignPage::Universe: DrawUniversePage(state, pointer, leaderboard); break;
    case CampaignPage::Levels: DrawLevelsPage(state, pointer); break;
    default: break;
  }
  DrawButton(CampaignBack, "Back", pointer);
}

CampaignAction CampaignPress(CampaignScreenState& state, Vector2 point, bool leaderboard) {
  // Stays at kind None for presses that only change the page; leaving from the difficulty page is
  // the one case that sets it to Closed.
  CampaignAction none;
  switch (state.page) {
    case CampaignPage::Difficulty:
      for (int32_t i = 0; i < 4; ++i) {
        if (!Pressed(CampaignDifficultyButton(i), point)) continue;
        // The button index is the enum value, so the buttons follow the order of Difficulty.
        state.difficulty = static_cast<Difficulty>(i);
        state.page = CampaignPage::Universe;
        RefreshCampaignProgress(state);
        return none;
      }
      if (Pressed(CampaignBack, point)) {
        state.page = CampaignPage::Closed;
        none.kind = CampaignActionKind::Closed;
      }
      return none;
    case CampaignPage::Universe: {
      // Tabs come first because they can change the universe and the page; the count below is read
      // only when no tab was hit.
      if (PressTabs(state, point)) return none;
      const int32_t cleared = CampaignCleared(state);
      if (Pressed(CampaignPlayButton, point)) return Start(state, NextLevelAfter(state.universe, cleared));
      if (cleared > 0 && Pressed(CampaignReplayCleared, point)) {
        state.page = CampaignPage::Levels;
        state.listPage = CampaignListPages(cleared) - 1;
        return none;
      }
      if (leaderboard && Pressed(CampaignLeaderboardButton(cleared > 0), point)) {
        state.page = CampaignPage::Leaderboard;
        CampaignAction action;
        action.kind = CampaignActionKind::OpenLeaderboard;
        // Level 0 is a filler, as the leaderboard request carries only universe and difficulty.
        action.level = CampaignLevel{state.universe, 0, state.difficulty};
        return action;
      }
      if (Pressed(CampaignBack, point)) state.page = CampaignPage::Difficulty;
      return none;
    }
    case CampaignPage::Levels: {
      if (PressTabs(state, point)) return none;
      const int32_t cleared = CampaignCleared(state);
      const int32_t first = state.listPage * 10 + 1;
      for (int32_t level = first; level <= std::min(first + 9, cleared); ++level) {
        if (Pressed(CampaignLevelButton(level - first), point)) return Start(state, level);
      }
      // A press on a greyed "Previous" or "Next" fails its page test and falls through to the
      // later ones. Their rectangles do not overlap, so nothing happens.
      if (Pressed(CampaignPrevious, point) && state.listPage > 0) {
        --state.listPage;
      } else if (Pressed(CampaignNext, point) && state.listPage + 1 < CampaignListPages(cleared)) {
        ++state.listPage;
      } else if (Pressed(CampaignBack, point)) {
        state.page = CampaignPage::Universe;
      }
      return none;
    }
    default: return none;
  }
}

// A lost level offers a retry whatever universeComplete says. CampaignResultPress branches in the
// same order, and the two must stay in step for the button to do what it says.
const char* CampaignResultPrimaryLabel(const CampaignRun& run) {
  if (!run.outcome.victory) return "Retry level";
  return run.outcome.universeComplete ? "Choose a level" : "Next level";
}

const char* CampaignResultSecondaryLabel(const CampaignRun& run) {
  return run.outcome.universeComplete ? "Main menu" : "Levels";
}

void DrawCampaignResult(const CampaignRun& run, Vector2 pointer) {
  DimCanvas(0.87f);
  DrawPanel(CampaignPanel);
  const LevelOutcome& outcome = run.outcome;
  DrawLabel(LevelResultLine(run.level).c_str(), 480, 159, 22, TextSecondary, true);
  DrawLabel(LevelResultTitle(run.level, outcome.victory).c_str(), 480, 208, 38,
            outcome.victory ? Accent : TextPrimary, true);
  // The outcome's message is shown only after a victory, in the error colour; after a defeat it is
  // not drawn.
  if (outcome.victory && !outcome.message.empty()) {
    DrawLabel(outcome.message.c_str(), 480, 288, 18, ErrorText, true);
  }
  DrawPrimaryButton(CampaignResultPrimary, CampaignResultPrimaryLabel(run));
  DrawButton(CampaignResultSecondary, CampaignResultSecondaryLabel(run), pointer);
}

CampaignAction CampaignResultPress(CampaignScreenState& state, const CampaignRun& run, Vector2 point) {
  CampaignAction action;
  const CampaignLevel& level = run.level;
  if (Pressed(CampaignResultPrimary, point)) {
    if (!run.outcome.victory) {
      action.kind = CampaignActionKind::StartLevel;
      action.level = level;
    } else if (!run.outcome.universeComplete) {
      action.kind = CampaignActionKind::StartLevel;
      // Reached only while the universe is not complete, which is what keeps level + 1 from
      // running past its last level.
      action.level = CampaignLevel{level.universe, level.level + 1, level.difficulty};
    } else {
      // The action stays None here: the change shows only in the state, which now has the universe
      // page open.
      OpenCampaignUniverse(state, level.universe, level.difficulty);
    }
    return action;
  }
  if (Pressed(CampaignResultSecondary, point)) {
    if (run.outcome.universeComplete) {
      // Closes the campaign page as well as reporting MainMenu, so no campaign page stays open
      // behind the menu.
      state.page = CampaignPage::Closed;
      action.kind = CampaignActionKind::MainMenu;
    } else {
      OpenCampaignUniverse(state, level.universe, level.difficulty);
    }
  }
  return action;
}

void DigestFields(StateDigest& d, const CampaignProgress& progress) {
  const auto& [cleared] = progress;
  d.Add(cleared);
}

void DigestFields(StateDigest& d, const CampaignScreenState& state) {
  const auto& [page, difficulty, universe, listPage, progress] = state;
  d.Add(page, difficulty, universe, listPage, progress);
}

void DigestFields(StateDigest& d, const CampaignLevel& campaignLevel) {
  const auto& [universe, level, difficulty] = campaignLevel;
  d.Add(universe, level, difficulty);
}

void DigestFields(StateDigest& d, const PendingScore& score) {
  const auto& [universe, level, difficulty, turns, ships, universeId] = score;
  d.Add(universe, level, difficulty, turns, ships, universeId);
}

void DigestFields(StateDigest& d, const LevelOutcome& outcome) {
  // The title and result line go into the digest although DrawCampaignResult builds its own texts
  // from the level.
  const auto& [victory, universeComplete, title, resultLine, message, score] = outcome;
  d.Add(victory, universeComplete, title, resultLine, message, score);
}

void DigestFields(StateDigest& d, const CampaignRun& run) {
  const auto& [level, finished, outcome] = run;
  d.Add(level, finished, outcome);
}

}  // namespace varnstar
