// The leaderboard end to end through the real main loop, as four starts of
// the game against the real server on the workshop endpoint. The stages run
// from leaderboard.screen.sh, which gives each its own storage folder,
// starts or stops the server between them and keeps the workshop port in a
// network namespace of its own; run alone, every stage skips.
//
//   Offline  pilot A wins a campaign level with no server: the score waits
//            on disk and the board says it is unavailable.
//   Upload   pilot A starts again with the server up: the score goes out,
//            its file goes, and the board shows A first.
//   Better   pilot B wins the same level in fewer turns and is first.
//   MovedDown pilot A, once more: second, behind B.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/menu_flow.h"
#include "app/screen_flow.h"
#include "sim/match.h"
#include "storage/storage.h"
#include "tests/screens/flow_script.h"
#include "ui/screens/campaign_screens.h"
#include "ui/screens/main_menu.h"
#include "ui/match_hud.h"
#include "ui/screens/victory_screen.h"

namespace varnstar {
namespace {

namespace fs = std::filesystem;

class LeaderboardFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* e2e = std::getenv("VARNSTAR_LEADERBOARD_E2E");
    if (e2e == nullptr || std::string(e2e) != "1") GTEST_SKIP() << "run by leaderboard.screen.sh";
  }
};

LeaderboardClient& Client(MainLoopProbe& p) { return *p.app.leaderboard.client; }

std::vector<std::string> PendingFiles() {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(StoragePath("pending-scores"), ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

// From the main menu to the universe page of universe 1 on Easy.
std::vector<Step> ToUniversePage(Script*& s) {
  return {
      {"main menu", [](MainLoopProbe& p) { return p.frame > 2 && p.session.screen == ScreenState::MainMenu; },
       [&s](MainLoopProbe&) { s->Click(Centre(MenuCampaign)); }},
      {"campaign difficulty", [](MainLoopProbe& p) { return p.app.menus.campaign.page == CampaignPage::Difficulty; },
       [&s](MainLoopProbe&) { s->Click(Centre(CampaignDifficultyButton(0))); }},
  };
}

// Plays universe 1, level 1 and wins it on the given tick.
std::vector<Step> WinLevelOne(Script*& s, int64_t finalTick) {
  return {
      {"universe page", [](MainLoopProbe& p) { return p.app.menus.campaign.page == CampaignPage::Universe; },
       [&s](MainLoopProbe&) { s->Click(Centre(CampaignPlayButton)); }},
      {"level 1 plays",
       [](MainLoopProbe& p) {
         return OnMatch(p) && p.session.campaign && p.session.universe == 1 && p.session.level == 1 &&
                MayPlaceOrders(p.session);
       },
       [finalTick](MainLoopProbe& p) {
         // Every rival world changes hands at once: a win on that tick.
         Match& m = p.session.match;
         for (Planet& planet : m.planets)
           if (planet.owner > 1) planet.owner = 1;
         m.fleets.clear();
         m.tick = finalTick;
         CheckGameOver(m);
       }},
      {"victory", [](MainLoopProbe& p) { return VictoryOnScreen(p.session, p.app); },
       [&s](MainLoopProbe&) { s->Click(Centre(VictoryYay)); }},
  };
}

// The universe page's Leaderboard button (beside "Replay cleared levels").
Step OpenBoard(Script*& s) {
  return {"universe page with a cleared level",
          [](MainLoopProbe& p) {
            return p.app.menus.campaign.page == CampaignPage::Universe && CampaignCleared(p.app.menus.campaign) > 0;
          },
          [&s](MainLoopProbe&) { s->Click(Centre(CampaignLeaderboardButton(true))); }};
}

Step BoardShown(const std::string& shot, int total, int ownRank, int64_t ownTurns) {
  return {"the board: " + std::to_string(total) + " pilots, own place " + std::to_string(ownRank),
          [total](MainLoopProbe& p) {
            const auto& board = Client(p).board();
            return LeaderboardShown(p.app) && board && board->total == total;
          },
          [ownRank, ownTurns](MainLoopProbe& p) {
            const Board& board = *Client(p).board();
            EXPECT_EQ(board.ownRank, ownRank);
            EXPECT_EQ(board.own.turns, ownTurns);
            ASSERT_EQ(board.rows.size(), static_cast<std::size_t>(board.total));
            for (std::size_t i = 0; i < board.rows.size(); ++i) {
              EXPECT_EQ(board.rows[i].rank, static_cast<int32_t>(i + 1));
              EXPECT_EQ(board.rows[i].me, static_cast<int32_t>(i + 1) == ownRank) << i;
            }
            EXPECT_EQ(board.rows[static_cast<std::size_t>(ownRank - 1)].turns, ownTurns);
          },
          shot};
}

void RunSteps(std::vector<Step> steps, Script*& s) {
  Script script(std::move(steps));
  s = &script;
  Play(script, script.Options());
}

TEST_F(LeaderboardFlow, Offline) {
  Script* s = nullptr;
  std::vector<Step> steps = ToUniversePage(s);
  for (Step& step : WinLevelOne(s, 200)) steps.push_back(std::move(step));
  steps.push_back({"the result, the score kept and its upload failed",
                   [](MainLoopProbe& p) {
                     return p.app.menus.campaignRun && p.app.menus.campaignRun->finished &&
                            !VictoryOnScreen(p.session, p.app) && Client(p).backoffSeconds() == 10;
                   },
                   [&s](MainLoopProbe& p) {
                     EXPECT_EQ(p.app.menus.campaignRun->outcome.message, "");
                     EXPECT_EQ(Client(p).pending().size(), 1u);
                     EXPECT_EQ(PendingFiles(), (std::vector<std::string>{"1 0 1 10 " +
                                                                         std::to_string(Client(p).pending()[0].ships) +
                                                                         ".score"}));
                     s->Click(Centre(CampaignResultSecondary));  // "Levels"
                   }});
  steps.push_back(OpenBoard(s));
  steps.push_back({"no server: the board is unavailable",
                   [](MainLoopProbe& p) { return LeaderboardShown(p.app) && !Client(p).message().empty(); },
                   [](MainLoopProbe& p) {
                     EXPECT_EQ(Client(p).message(), "Leaderboard unavailable. Try again when online.");
                   },
                   "leaderboard-offline"});
  RunSteps(std::move(steps), s);
  EXPECT_EQ(PendingFiles().size(), 1u) << "the score outlives the run";
}

TEST_F(LeaderboardFlow, Upload) {
  ASSERT_EQ(PendingFiles().size(), 1u) << "the offline stage's score";
  Script* s = nullptr;
  std::vector<Step> steps = {
      {"the score went out at start", [](MainLoopProbe& p) { return p.frame > 2 && Client(p).pending().empty(); },
       [](MainLoopProbe&) { EXPECT_TRUE(PendingFiles().empty()); }}};
  for (Step& step : ToUniversePage(s)) steps.push_back(std::move(step));
  steps.push_back(OpenBoard(s));
  steps.push_back(BoardShown("leaderboard-uploaded", 1, 1, 10));
  RunSteps(std::move(steps), s);
  EXPECT_TRUE(PendingFiles().empty());
}

TEST_F(LeaderboardFlow, Better) {
  Script* s = nullptr;
  std::vector<Step> steps = ToUniversePage(s);
  for (Step& step : WinLevelOne(s, 140)) steps.push_back(std::move(step));
  steps.push_back({"the result, the score confirmed",
                   [](MainLoopProbe& p) {
                     return p.app.menus.campaignRun && p.app.menus.campaignRun->finished &&
                            !VictoryOnScreen(p.session, p.app) && Client(p).pending().empty();
                   },
                   [&s](MainLoopProbe&) {
                     EXPECT_TRUE(PendingFiles().empty());
                     s->Click(Centre(CampaignResultSecondary));
                   }});
  steps.push_back(OpenBoard(s));
  steps.push_back(BoardShown("leaderboard-better", 2, 1, 7));
  RunSteps(std::move(steps), s);
}

TEST_F(LeaderboardFlow, MovedDown) {
  Script* s = nullptr;
  std::vector<Step> steps = ToUniversePage(s);
  steps.push_back(OpenBoard(s));
  steps.push_back(BoardShown("leaderboard-moved-down", 2, 2, 10));
  RunSteps(std::move(steps), s);
}

}  // namespace
}  // namespace varnstar
