// The screens around a match, played through the real main loop under Xvfb:
// a script waits for each screen, takes its picture and presses what a
// player would press, with pointer events fed as the window hook queues
// them and the replay name typed on the keyboard (xdotool). The pictures go
// to the build's screen-output folder as flow-NAME.png.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/menu_flow.h"
#include "app/screen_flow.h"
#include "maps/map_code.h"
#include "raylib.h"
#include "rlgl.h"
#include "sim/match.h"
#include "storage/progress.h"
#include "storage/storage.h"
#include "tests/screens/flow_script.h"
#include "tests/screens/screen_harness.h"
#include "tests/storage/storage_fixture.h"
#include "ui/match_hud.h"
#include "ui/screens/main_menu.h"
#include "ui/screens/victory_screen.h"

namespace varnstar {
namespace {

namespace fs = std::filesystem;

// Seven planets in no danger: the player's 400 ships next to the rival's
// only world, which has none.
GalaxyMap SureWin() {
  // The optional from DecodeMapCode is dereferenced unchecked, so the code must stay decodable.
  // "Sol,120,200,1,400,3" puts Sol at (120, 200) with owner 1 and 400 ships; Vega follows 140
  // units to the right with owner 2 and 0 ships, and the other five have owner 0. Keep Sol first
  // and Vega second: the scripts below click planets 0 and 1 and look for "Vega" at index 1.
  return *DecodeMapCode(
      "AA1.0.1.Easy~Win.Sol,120,200,1,400,3.Vega,260,200,2,0,1.Mira,560,120,0,20,2.Lyra,620,330,0,15,2."
      "Pavo,380,360,0,12,2.Rigel,760,200,0,25,3.Deneb,500,240,0,10,1");
}

class MenuFlow : public testing::StorageTest {
 protected:
  // The base fixture is set up before the pictures are copied. A failed assertion here is fatal,
  // so googletest skips the test body and the scripts don't start without their pictures.
  void SetUp() override {
    StorageTest::SetUp();
    // The game finds its pictures beside its program; this program stands in
    // for it, so they are put beside this one.
    for (const char* name : {"galaxy-icon.png", "victory-homecoming.png"}) {
      std::error_code ec;
      // Overwriting matters from the second run on: without that option, copy_file reports an
      // error when the picture is already beside the program. The error_code overload brings a
      // failure to the assertion below instead of throwing.
      fs::copy_file(fs::path(VARNSTAR_BINARY_DIR) / "app" / name, fs::path(GetApplicationDirectory()) / name,
                    fs::copy_options::overwrite_existing, ec);
      ASSERT_FALSE(ec) << name << ": " << ec.message();
    }
  }
};

// One long walk through the menus: a custom match left and resumed, campaign level 1 won, level 2
// opened and left, level 1 replayed and lost, then back out page by page. The steps build on each
// other's state, so a step can't be moved or dropped without checking those after it.
TEST_F(MenuFlow, CustomGameCampaignAndBack) {
  // The steps need the script to click with, but the script is built from the steps. The lambdas
  // therefore capture this pointer by reference, and it is filled in once the script exists,
  // before Play runs any of them.
  Script* s = nullptr;
  // A step gives its name, the condition to wait for, what to do then, and optionally the name of
  // its picture. A null action means that reaching the state is the whole point of the step.
  std::vector<Step> steps = {
      {"main menu with the background match",
       [](MainLoopProbe& p) { return p.frame > 2 && p.session.screen == ScreenState::MainMenu && !p.session.present; },
       [&](MainLoopProbe&) { s->Click(Centre(MenuCustomGame)); }, "main-menu"},
      {"custom game setup", [](MainLoopProbe& p) { return p.session.screen == ScreenState::Setup; },
       [&](MainLoopProbe&) { s->Click({369, 459}); }, "setup"},
      {"a match on the default settings",
       [](MainLoopProbe& p) {
         const Match& m = p.session.match;
         // The wait doubles as the check of the setup's defaults: turn based, seven planets, one
         // rival, Medium. MayPlaceOrders belongs to it because the step goes on to click a planet,
         // which should select it as the source of an order.
         return OnMatch(p) && MayPlaceOrders(p.session) && m.mode == MatchMode::TurnBased && m.planets.size() == 7 &&
                m.rivalCount == 1 && m.difficulty == Difficulty::Medium;
       },
       [&](MainLoopProbe& p) { s->Click(PlanetAt(p, 0)); }, "match"},
      {"Sol selected", [](MainLoopProbe& p) { return !p.session.orders.selection.sources.empty(); },
       [&](MainLoopProbe& p) { s->Click(PlanetAt(p, p.session.match.planets.size() - 1)); }},
      {"an order placed", [](MainLoopProbe& p) { return !p.session.match.fleets.empty(); },
       [&](MainLoopProbe&) { s->Click(Centre(TurnButton)); }},
      {"the turn has run",
       [](MainLoopProbe& p) { return p.session.match.tick >= 20 && !TurnRunning(p.session); },
       [&](MainLoopProbe&) { s->Click(Centre(RightButton)); }},
      {"New game: the main menu offers the match back",
       [](MainLoopProbe& p) { return p.session.screen == ScreenState::MainMenu && p.session.present; },
       [&](MainLoopProbe&) { s->Click(Centre(MenuBackToGame)); }, "main-menu-with-match"},
      {"back in the same match", [](MainLoopProbe& p) { return OnMatch(p) && p.session.match.tick >= 20; },
       [&](MainLoopProbe&) { s->Click(Centre(RightButton)); }},
      {"main menu again", [](MainLoopProbe& p) { return p.session.screen == ScreenState::MainMenu; },
       [&](MainLoopProbe&) { s->Click(Centre(MenuCampaign)); }},
      {"campaign difficulty",
       [](MainLoopProbe& p) { return p.app.menus.campaign.page == CampaignPage::Difficulty; },
       [&](MainLoopProbe&) { s->Click(Centre(CampaignDifficultyButton(0))); }, "campaign-difficulty"},
      {"campaign universe page",
       [](MainLoopProbe& p) {
         // Difficulty button 0 must have chosen Easy. The name of the progress marker checked at
         // the end of this test depends on that choice.
         return p.app.menus.campaign.page == CampaignPage::Universe && p.app.menus.campaign.difficulty == Difficulty::Easy;
       },
       [&](MainLoopProbe&) { s->Click(Centre(CampaignUniverseTab(1))); }},
      {"universe 1 chosen", [](MainLoopProbe& p) { return p.app.menus.campaign.universe == 1; },
       [&](MainLoopProbe&) { s->Click(Centre(CampaignPlayButton)); }, "campaign-universe"},
      {"level 1 plays",
       [](MainLoopProbe& p) {
         // The campaign page has to be closed as well as the match begun, so that the level is
         // what stands on the screen when its picture is taken.
         return OnMatch(p) && p.session.campaign && p.session.universe == 1 && p.session.level == 1 &&
                p.app.menus.campaign.page == CampaignPage::Closed && p.session.match.planets.size() == 7;
       },
       [](MainLoopProbe& p) {
         // The script wins the level outright (every rival world changes
         // hands) to reach the result without playing it out.
         Match& m = p.session.match;
         // Owner 0 is left alone, so neutral worlds stay neutral: owners 1, 0, 2 become 1, 0, 1.
         for (Planet& planet : m.planets)
           if (planet.owner > 1) planet.owner = 1;
         // Fleets under way keep their owner when planets change hands, so they are removed too.
         // The match is then judged on its planets alone.
         m.fleets.clear();
         // The result is worked out from the changed planets and the emptied fleet list, so this
         // call has to come last.
         CheckGameOver(m);
       },
       "campaign-level"},
      {"victory over level 1", [](MainLoopProbe& p) { return VictoryOnScreen(p.session, p.app); },
       [&](MainLoopProbe&) { s->Click(Centre(VictoryYay)); }},
      {"the campaign result",
       [](MainLoopProbe& p) {
         // campaignRun can be empty, so it is tested before it is read. The victory screen must be
         // gone first, because the click that follows is meant for the result's own button.
         return !VictoryOnScreen(p.session, p.app) && p.app.menus.campaignRun && p.app.menus.campaignRun->finished;
       },
       [&](MainLoopProbe&) { s->Click(Centre(CampaignResultPrimary)); }, "campaign-result"},
      {"Next level: level 2",
       [](MainLoopProbe& p) { return OnMatch(p) && p.session.campaign && p.session.level == 2; },
       [&](MainLoopProbe&) { s->Click(Centre(RightButton)); }},
      {"main menu", [](MainLoopProbe& p) { return p.session.screen == ScreenState::MainMenu; },
       [&](MainLoopProbe&) { s->Click(Centre(MenuCampaign)); }},
      {"difficulty", [](MainLoopProbe& p) { return p.app.menus.campaign.page == CampaignPage::Difficulty; },
       [&](MainLoopProbe&) { s->Click(Centre(CampaignDifficultyButton(0))); }},
      {"universe 1 shows one cleared level",
       [](MainLoopProbe& p) { return CampaignCleared(p.app.menus.campaign) == 1; },
       [&](MainLoopProbe&) { s->Click(Centre(CampaignReplayCleared)); }},
      {"the cleared levels", [](MainLoopProbe& p) { return p.app.menus.campaign.page == CampaignPage::Levels; },
       [&](MainLoopProbe&) { s->Click(Centre(CampaignLevelButton(0))); }, "campaign-levels"},
      {"level 1 again", [](MainLoopProbe& p) { return OnMatch(p) && p.session.level == 1 && MayPlaceOrders(p.session); },
       [](MainLoopProbe& p) {
         // This time the script loses it: the player's worlds change hands.
         Match& m = p.session.match;
         // The mirror image of the earlier win: owner 1 becomes 2, while neutral and rival worlds
         // keep their owners.
         for (Planet& planet : m.planets)
           if (planet.owner == 1) planet.owner = 2;
         m.fleets.clear();
         CheckGameOver(m);
       }},
      {"the defeat",
       [](MainLoopProbe& p) {
         // Waiting for the session's effects to run out keeps them off the defeat picture. The run
         // is tested for presence before its fields are read.
         return p.app.menus.campaignRun && p.app.menus.campaignRun->finished && !p.app.menus.campaignRun->outcome.victory &&
                p.session.effects.empty();
       },
       [&](MainLoopProbe&) { s->Click(Centre(CampaignResultSecondary)); }, "campaign-defeat"},
      {"Levels: the universe page", [](MainLoopProbe& p) { return p.app.menus.campaign.page == CampaignPage::Universe; },
       [&](MainLoopProbe&) { s->Click(Centre(CampaignBack)); }},
      {"Back to the difficulty page",
       [](MainLoopProbe& p) { return p.app.menus.campaign.page == CampaignPage::Difficulty; },
       [&](MainLoopProbe&) { s->Click(Centre(CampaignBack)); }},
      {"out of the campaign to the main menu",
       [](MainLoopProbe& p) {
         // Both parts are needed: the campaign keeps its own page beside the session's screen, and
         // leaving it must close that page and show the main menu.
         return p.session.screen == ScreenState::MainMenu && p.app.menus.campaign.page == CampaignPage::Closed;
       },
       nullptr},
  };
  // The steps are moved into the script, so the vector is spent from here on. The pointer must be
  // set after this line and before Play.
  Script script(std::move(steps));
  s = &script;
  Play(script, script.Options());
  // Checked after the replayed level was lost, so this also shows that a later defeat leaves the
  // earned marker in place. The name matches the win: universe 1, level 1, Easy.
  EXPECT_TRUE(MarkerExists(Folder() / "campaign-v1-u1-l1-easy"));
}

// How many pixels of the light metal that ship icons are built of lie
// within 12 units of `at` in a picture the loop took.
int MetalAround(const Image& picture, const ScreenCamera& camera, Vector2 at) {
  constexpr Color Metal{188, 210, 220, 255};
  int n = 0;
  // The area is a square, not a circle: 24 steps down by 24 across, from 12 units before the
  // centre to 11 past it, which makes 576 samples. They are one canvas unit apart, so at a camera
  // zoom of 1 the result is a count of window pixels.
  for (float y = at.y - 12; y < at.y + 12; y += 1)
    for (float x = at.x - 12; x < at.x + 12; x += 1)
      if (testing::Near(testing::PixelAt(picture, camera, x, y), Metal, 24)) ++n;
  return n;
}

// Follows one quick win from the first order to the saved replay and its playback. Sol's 400 ships
// against Vega's none settle the match, so the script needs just one order before the turn button.
TEST_F(MenuFlow, VictoryPlayAgainAndTheReplay) {
  Script* s = nullptr;
  std::vector<Step> steps = {
      {"the sure win", [](MainLoopProbe& p) { return OnMatch(p) && MayPlaceOrders(p.session); },
       [&](MainLoopProbe& p) { s->Click(PlanetAt(p, 0)); }},
      {"Sol selected", [](MainLoopProbe& p) { return !p.session.orders.selection.sources.empty(); },
       [&](MainLoopProbe& p) { s->Click(PlanetAt(p, 1)); }},
      {"sent to Vega", [](MainLoopProbe& p) { return !p.session.match.fleets.empty(); },
       [&](MainLoopProbe&) { s->Click(Centre(TurnButton)); }},
      {"the fireworks",
       [](MainLoopProbe& p) { return VictoryOnScreen(p.session, p.app) && p.session.victoryTime >= 1.6; }, nullptr,
       "victory-fireworks",
       [](const Image& picture, MainLoopProbe& p) {
         // The formation crosses the fireworks as ship icons, not bare trails:
         // each icon brings some 60 pixels of its metal, while the picture's
         // own ships put at most about 20 into any of these places.
         const std::vector<FormationShip> ships = VictoryFormation(p.session.victoryTime);
         // The formation is worked out for the same victoryTime as the picture, so the positions
         // fit what was drawn. If the count is wrong, the assertion leaves this lambda before the
         // ships are looked at.
         ASSERT_EQ(ships.size(), 3u) << "the picture at " << p.session.victoryTime << " s is taken in the crossing";
         for (const FormationShip& ship : ships) {
           // The limit of 40 lies between the two figures above, about 20 for the picture's own
           // ships and some 60 for an icon, with room on both sides.
           EXPECT_GT(MetalAround(picture, p.camera, ship.position), 40)
               << "a ship at " << ship.position.x << ", " << ship.position.y;
         }
       }},
      {"the victory screen at rest", [](MainLoopProbe& p) { return p.session.victoryTime >= 5.0; },
       [&](MainLoopProbe&) { s->Click(Centre(VictoryYay)); }, "victory"},
      {"Play again?",
       [](MainLoopProbe& p) { return OnMatch(p) && !VictoryOnScreen(p.session, p.app) && p.session.victoryDismissed; },
       [&](MainLoopProbe&) { s->Click(Centre(FinishedMatchReplayButton(false, false))); }, "play-again"},
      {"the naming dialog", [](MainLoopProbe& p) { return p.app.menus.replays.page == ReplayPage::NameDialog; },
       [](MainLoopProbe&) {
         // Typing replaces the default name; Enter saves.
         ASSERT_EQ(testing::DriveInput("type --delay 40 'Comet run'"), 0);
         // Enter goes out after the typing command has returned, so the whole name is in the box
         // before it is saved. A nonzero result from either command is a failure.
         ASSERT_EQ(testing::DriveInput("key Return"), 0);
       },
       "replay-name-default"},
      {"saved", [](MainLoopProbe& p) { return p.session.replaySaved; },
       [&](MainLoopProbe&) { s->Click(Centre(FinishedMatchReplayButton(false, false))); }},
      {"the list", [](MainLoopProbe& p) { return p.app.menus.replays.page == ReplayPage::List; },
       [&](MainLoopProbe& p) {
         // This has to be fatal: the lines below read entry 0, which an empty list would not have.
         ASSERT_EQ(p.app.menus.replays.entries.size(), 1u);
         EXPECT_EQ(p.app.menus.replays.entries[0].header.name, "Comet run");
         EXPECT_TRUE(p.app.menus.replays.entries[0].header.victory);
         s->Click(Centre(ReplayRow(0)));
       },
       "replay-list"},
      {"playing", [](MainLoopProbe& p) { return p.app.menus.replays.page == ReplayPage::Playback; },
       [&](MainLoopProbe&) { s->Click(Centre(ReplaySpeed)); }},
      {"the fleet on its way",
       [](MainLoopProbe& p) {
         const auto& player = p.app.menus.replays.player;
         // The position is counted in ticks, and the upper limit keeps the picture to the stretch
         // where the fleet is still flying. Playback must advance by less than these 7 ticks a
         // frame, or it could jump over the window and the step would go on waiting.
         return player && player->position >= 9 && player->position < 16;
       },
       nullptr, "replay-playback"},
      {"at the end",
       [](MainLoopProbe& p) {
         const auto& player = p.app.menus.replays.player;
         // The position is fractional, hence the cast of lastTick. Playback must also have stopped
         // by itself, since no step presses pause.
         return player && player->position >= static_cast<double>(player->header.lastTick) && !player->playing;
       },
       [&](MainLoopProbe&) { s->Click(Centre(ReplayPlaybackBack)); }, "replay-end"},
      {"back to the list", [](MainLoopProbe& p) { return p.app.menus.replays.page == ReplayPage::List; },
       [&](MainLoopProbe&) { s->Click(Centre(ReplayListBack)); }},
      {"Play again? with the replay saved",
       [](MainLoopProbe& p) { return p.app.menus.replays.page == ReplayPage::Closed; },
       [&](MainLoopProbe&) { s->Click(Centre(SetupBackButton(SetupKind::PlayAgain, false))); },
       "play-again-saved"},
  };
  Script script(std::move(steps));
  s = &script;
  MainLoopOptions options = script.Options();
  // With a first map the loop opens straight on a match, which is what the first step waits for.
  // The campaign test leaves it unset and begins at the main menu.
  options.firstMap = SureWin();
  Play(script, options);  // "No" ends the program
  // Collects the extensions of whatever the replay folder holds after the run.
  const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(StoragePath("replays"))) out.push_back(e.path().extension().string());
    return out;
  }();
  // Comparing the whole list checks two things at once: exactly one file was written, and nothing
  // else, such as a half-written copy, was left beside it.
  EXPECT_EQ(names, std::vector<std::string>{".avr"});
}

// Escape is no way out of a running match: only closing the window, "Exit"
// or "No" ends the game.
TEST_F(MenuFlow, EscapeGoesBackToTheMenuWhereTheMatchWaits) {
  // Filled in by the first step and compared in the last, so it has to outlive the script. No
  // Script pointer is needed here, because the steps use the keyboard and click nothing.
  int64_t ticks = -1;
  std::vector<Step> steps = {
      {"the match", [](MainLoopProbe& p) { return OnMatch(p) && MayPlaceOrders(p.session); },
       [&](MainLoopProbe& p) {
         // Noted before Escape is pressed. The last step waits for this very tick count, so a
         // match that ran on behind the menu, or a new one in its place, would not satisfy it.
         ticks = p.session.match.tick;
         ASSERT_EQ(testing::DriveInput("key Escape"), 0);
       }},
      {"the main menu offers the match back",
       [](MainLoopProbe& p) { return p.session.screen == ScreenState::MainMenu && p.session.present; },
       [&](MainLoopProbe&) { ASSERT_EQ(testing::DriveInput("key Escape"), 0); }},
      {"back in the same match", [&](MainLoopProbe& p) { return OnMatch(p) && p.session.match.tick == ticks; }},
  };
  Script script(std::move(steps));
  MainLoopOptions options = script.Options();
  options.firstMap = SureWin();
  Play(script, options);
}

TEST_F(MenuFlow, FloatingTakesEffectAtOnceAndStaysAfterARestart) {
  // Starts from the opposite layout, so that the switch to floating is a visible change and not
  // the state the game was already in.
  ASSERT_TRUE(SaveSwitch(SwitchFleetBottomBar, true));
  Script* s = nullptr;
  std::vector<Step> first = {
      {"the match in the bottom-bar layout",
       [](MainLoopProbe& p) { return OnMatch(p) && MayPlaceOrders(p.session); },
       [&](MainLoopProbe& p) {
         // The setting and the view's own layout flag are separate, and both must agree before the
         // change is tried.
         EXPECT_TRUE(p.app.display.bottomBar);
         EXPECT_FALSE(p.app.matchView.floating);
         s->Click(Centre(OptionsButton));
       }},
      {"Options over the match", [](MainLoopProbe& p) { return p.app.optionsOpen; },
       [&](MainLoopProbe&) { s->Click(Centre(OptionsSaveMap)); }},
      {"the map saved", [](MainLoopProbe& p) { return p.app.menus.mapSave == MapSaveState::Saved; },
       [&](MainLoopProbe&) { s->Click(Centre(OptionsFloating)); }},
      {"floating at once",
       [](MainLoopProbe& p) { return !p.app.display.bottomBar && p.app.matchView.floating; },
       [&](MainLoopProbe&) { s->Click(Centre(OptionsDoneButton(true))); }, "options"},
      {"the floating layout", [](MainLoopProbe& p) { return !p.app.optionsOpen; }, nullptr, "match-floating"},
  };
  Script script(std::move(first));
  s = &script;
  MainLoopOptions options = script.Options();
  options.firstMap = SureWin();
  Play(script, options);
  // The switch is kept as a marker file: present means the bottom bar. Choosing Floating must
  // therefore have removed the marker written at the start of this test.
  EXPECT_FALSE(MarkerExists(Folder() / "fleet-bottom-bar"));

  // A new start reads the switch back and finds the saved map in My Maps.
  std::vector<Step> second = {
      {"main menu", [](MainLoopProbe& p) { return p.frame > 2 && p.session.screen == ScreenState::MainMenu; },
       [&](MainLoopProbe& p) {
         EXPECT_FALSE(p.app.display.bottomBar);
         s->Click(Centre(MenuCustomGame));
       }},
      {"setup", [](MainLoopProbe& p) { return p.session.screen == ScreenState::Setup; },
       [&](MainLoopProbe&) { s->Click(Centre(SetupMapCard)); }},
      {"My Maps with the saved map",
       [](MainLoopProbe& p) { return p.app.menus.myMaps.open && p.app.menus.myMaps.maps.size() == 1; },
       [&](MainLoopProbe&) { s->Click(Centre(MyMapsCard(0))); }, "my-maps"},
      {"the setup with the chosen map",
       [](MainLoopProbe& p) { return !p.app.menus.myMaps.open && p.app.menus.customGame.map.has_value(); },
       [&](MainLoopProbe&) { s->Click(Centre(SetupStartButton(SetupKind::CustomGame, true))); }, "setup-chosen-map"},
      {"the match on the saved map",
       [](MainLoopProbe& p) { return OnMatch(p) && p.session.match.planets[1].name == "Vega"; }, nullptr},
  };
  Script again(std::move(second));
  // The second set of steps captured the same pointer, so it must be turned to the new script
  // before Play. Otherwise their clicks would go to the finished one.
  s = &again;
  // No first map is given this time, so the loop starts at the main menu. Finding Vega at index 1
  // then shows that the match map came out of storage.
  Play(again, again.Options());
}

}  // namespace
}  // namespace varnstar
