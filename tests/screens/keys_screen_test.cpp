// The keyboard through the real main loop under Xvfb: real X key events
// (xdotool) on each screen where a key applies, and on the screens where it
// must do nothing. Escape never ends the program: every script here ends
// only when it has run out of steps.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/menu_flow.h"
#include "maps/map_code.h"
#include "sim/match.h"
#include "tests/screens/flow_script.h"
#include "tests/screens/screen_harness.h"
#include "tests/storage/storage_fixture.h"
#include "tests/ui/four_planet_map.h"
#include "ui/match_hud.h"
#include "ui/screens/campaign_screens.h"
#include "ui/screens/main_menu.h"
#include "ui/screens/setup_screen.h"

namespace varnstar {
namespace {

// Plays keyboard scripts against the real main loop, one run per test. A script is a list of
// steps: each waits for a condition on the probe, and its action then sends a key or a click whose
// effect the next condition looks for. Where keys must change nothing there is no effect to wait
// for, so the action stores the current frame and a Settle step checks the state some frames
// later. Actions that click go through a pointer to the script, which has to be set after the
// steps are moved into the script and before Play runs it.
void Keys(const std::string& names) { ASSERT_EQ(testing::DriveInput("key --delay 30 " + names), 0) << names; }

// A step that lets a few frames pass after `mark` (the keys arrive and are
// read meanwhile) before its check runs.
Step Settle(const std::string& what, int64_t& mark, std::function<void(MainLoopProbe&)> check) {
  // `mark` is captured by reference because the step is built before the frame is known: the
  // preceding action stores it during the run. With 120 stored there, the check runs from frame
  // 128 on. A copy would keep the initial 0 and let the check run before the keys had any time to
  // arrive. The caller's variable must therefore outlive the run.
  return Step(what, [&mark](MainLoopProbe& p) {
    // Ignored keys may give the loop no reason to draw, and the wait counts frames, so each test
    // of the condition asks the loop to keep going.
    p.keepAwake = true;
    return p.frame >= mark + 8;
  }, std::move(check));
}

class KeysFlow : public testing::StorageTest {};

TEST_F(KeysFlow, OnATurnBasedMatch) {
  // Null while the list is built. The lambdas capture this variable, not its value, so they see
  // the address stored once the script exists.
  Script* s = nullptr;
  int64_t mark = 0;
  // The zoom before the latest key, carried from the action that sends it to the condition or
  // check that follows.
  float zoom = 0.0f;
  auto percent = [](MainLoopProbe& p) { return p.session.orders.selection.sendPercent; };
  std::vector<Step> steps = {
      {"the match, orders open", [](MainLoopProbe& p) { return OnMatch(p) && MayPlaceOrders(p.session); },
       [](MainLoopProbe&) { Keys("1"); }},
      {"1: 25 %", [&](MainLoopProbe& p) { return percent(p) == 25; }, [](MainLoopProbe&) { Keys("3"); }},
      {"3: 100 %", [&](MainLoopProbe& p) { return percent(p) == 100; }, [](MainLoopProbe&) { Keys("KP_2"); }},
      {"keypad 2: 50 %", [&](MainLoopProbe& p) { return percent(p) == 50; },
       [&](MainLoopProbe& p) {
         // Taken before the key goes out, so the next condition compares against the old zoom:
         // from 1.0 it has to pass 1.2. The minus step takes a fresh value in the same way, so
         // from 1.5 the zoom must fall below 1.25.
         zoom = p.app.matchView.zoom;
         Keys("plus");
       }},
      {"plus zooms in", [&](MainLoopProbe& p) { return p.app.matchView.zoom > zoom * 1.2f; },
       [&](MainLoopProbe& p) {
         zoom = p.app.matchView.zoom;
         Keys("minus");
       }},
      {"minus zooms out", [&](MainLoopProbe& p) { return p.app.matchView.zoom < zoom / 1.2f; },
       [&](MainLoopProbe& p) { s->Click(PlanetAt(p, 0)); }},
      {"Sol selected", [](MainLoopProbe& p) { return !p.session.orders.selection.sources.empty(); },
       [&](MainLoopProbe&) { s->Click(Centre(ArrivalsStrip)); }},
      {"the arrivals panel open", [](MainLoopProbe& p) { return p.session.arrivalsPanel.expanded; },
       [](MainLoopProbe&) { Keys("Escape"); }},
      {"Escape closed the panel and nothing else",
       [](MainLoopProbe& p) { return !p.session.arrivalsPanel.expanded && OnMatch(p); },
       [&](MainLoopProbe& p) {
         // The selection must survive the Escape, because the click that follows orders a fleet
         // from the selected planet to planet 1.
         EXPECT_FALSE(p.session.orders.selection.sources.empty());
         s->Click(PlanetAt(p, 1));
       }},
      {"an order placed", [](MainLoopProbe& p) { return !p.session.match.fleets.empty(); },
       [](MainLoopProbe&) { Keys("space"); }},
      {"Space committed the turn", [](MainLoopProbe& p) { return TurnRunning(p.session); },
       [](MainLoopProbe&) { Keys("space"); }},
      {"the turn has run", [](MainLoopProbe& p) { return !TurnRunning(p.session) && p.session.match.tick >= 20; },
       [&](MainLoopProbe& p) {
         // The condition accepts any tick from 20 on, so a second committed turn would still
         // arrive here, with a higher tick, and fail this exact comparison.
         EXPECT_EQ(p.session.match.tick, 20) << "Space during the running turn committed another";
         s->Click(Centre(OptionsButton));
       }},
      {"Options over the match", [](MainLoopProbe& p) { return p.app.optionsOpen; },
       [&](MainLoopProbe& p) {
         // All three keys worked earlier on the bare match: Space committed a turn, 1 set the
         // percentage and plus zoomed. With Options open each must leave its value alone.
         mark = p.frame;
         Keys("space 1 plus");
         zoom = p.app.matchView.zoom;
       }},
      Settle("keys under Options", mark,
             [&](MainLoopProbe& p) {
               EXPECT_TRUE(p.app.optionsOpen);
               EXPECT_EQ(p.session.match.tick, 20);
               // Read together with the tick: a turn committed by Space would show either as ticks
               // still to run or as a tick beyond 20.
               EXPECT_EQ(p.session.match.turnTicksLeft, 0);
               // 50 is left over from keypad 2; had the 1 got through, it would be 25.
               EXPECT_EQ(p.session.orders.selection.sendPercent, 50);
               EXPECT_EQ(p.app.matchView.zoom, zoom);
               Keys("Escape");
             }),
      {"Escape closed Options", [](MainLoopProbe& p) { return !p.app.optionsOpen && OnMatch(p); },
       [](MainLoopProbe&) { Keys("Escape"); }},
      {"Escape went back to the main menu",
       [](MainLoopProbe& p) { return p.session.screen == ScreenState::MainMenu && p.session.present; },
       [&](MainLoopProbe& p) {
         // The match is still present behind the menu, so these keys have something they could
         // wrongly reach: 3 would turn the 50 into 100.
         mark = p.frame;
         Keys("space 3");
       }},
      Settle("Space and 3 on the main menu", mark,
             [&](MainLoopProbe& p) {
               EXPECT_EQ(p.session.screen, ScreenState::MainMenu);
               EXPECT_EQ(p.session.match.turnTicksLeft, 0);
               EXPECT_EQ(p.session.orders.selection.sendPercent, 50);
               // Sent only after the checks above have read the state. The last step then asks for
               // tick 20 as well, which tells a return to the same match from the start of a new
               // one.
               Keys("Escape");
             }),
      {"Escape on the menu: back in the match",
       [](MainLoopProbe& p) { return OnMatch(p) && p.session.match.tick == 20; }},
  };
  Script script(std::move(steps));
  // Has to come before Play, since the clicking steps dereference `s` during the run.
  s = &script;
  MainLoopOptions options = script.Options();
  // Turn-based, so that Space commits a turn here; in a real-time match it pauses instead.
  options.firstMap = MapOf(test::FourPlanetMap(), MatchMode::TurnBased);
  DisplaySettings display;
  display.bottomBar = true;
  display.sound = false;
  options.display = display;
  Play(script, options);
}

TEST_F(KeysFlow, SpacePausesAndResumesARealTimeMatch) {
  int64_t tick = 0;
  std::vector<Step> steps = {
      {"the match running",
       [](MainLoopProbe& p) { return OnMatch(p) && !p.session.paused && p.session.match.tick > 3; },
       [](MainLoopProbe&) { Keys("space"); }},
      {"paused", [](MainLoopProbe& p) { return p.session.paused; },
       [&](MainLoopProbe& p) {
         // The clock at the moment the pause is seen, before the second Space. The last step wants
         // it more than 3 ticks further: paused at 10, the match must reach 14, so clearing the
         // paused flag alone does not pass.
         tick = p.session.match.tick;
         Keys("space");
       }},
      {"running again", [](MainLoopProbe& p) { return !p.session.paused; }},
      {"and the clock moves", [&](MainLoopProbe& p) {
         p.keepAwake = true;
         return p.session.match.tick > tick + 3;
       }},
  };
  Script script(std::move(steps));
  MainLoopOptions options = script.Options();
  options.firstMap = MapOf(test::FourPlanetMap(), MatchMode::RealTime);
  Play(script, options);
}

// Escape takes back one layer per press: an open list before its screen, a campaign page before
// the campaign. Each press is followed by a condition on the layer that should now be showing. The
// run starts without a first map, so on the main menu Escape has no match to return to.
TEST_F(KeysFlow, EscapeThroughTheMenusNeverQuits) {
  Script* s = nullptr;
  int64_t mark = 0;
  std::vector<Step> steps = {
      {"the main menu, no match yet",
       [](MainLoopProbe& p) { return p.frame > 2 && p.session.screen == ScreenState::MainMenu && !p.session.present; },
       [&](MainLoopProbe& p) {
         mark = p.frame;
         Keys("Escape Escape");
       }},
      Settle("Escape on the main menu", mark,
             [&](MainLoopProbe& p) {
               EXPECT_EQ(p.session.screen, ScreenState::MainMenu);
               // Checked apart from the screen, which could still read MainMenu after a request to
               // quit.
               EXPECT_FALSE(p.session.quit);
               s->Click(Centre(MenuCustomGame));
             }),
      {"the setup", [](MainLoopProbe& p) { return p.session.screen == ScreenState::Setup; },
       [&](MainLoopProbe&) { s->Click(Centre(SetupDifficultyField)); }},
      {"its difficulty list", [](MainLoopProbe& p) { return p.app.menus.setup.difficultyListOpen; },
       [](MainLoopProbe&) { Keys("Escape"); }},
      {"Escape closed the list only",
       [](MainLoopProbe& p) { return !p.app.menus.setup.difficultyListOpen && p.session.screen == ScreenState::Setup; },
       [](MainLoopProbe&) { Keys("Escape"); }},
      {"Escape left the setup", [](MainLoopProbe& p) { return p.session.screen == ScreenState::MainMenu; },
       [&](MainLoopProbe&) { s->Click(Centre(MenuOptions)); }},
      {"Options over the menu", [](MainLoopProbe& p) { return p.app.optionsOpen; },
       [](MainLoopProbe&) { Keys("Escape"); }},
      {"Escape closed Options", [](MainLoopProbe& p) { return !p.app.optionsOpen; },
       [&](MainLoopProbe&) { s->Click(Centre(MenuReplays)); }},
      {"the replay list", [](MainLoopProbe& p) { return p.app.menus.replays.page == ReplayPage::List; },
       [](MainLoopProbe&) { Keys("Escape"); }},
      {"Escape closed the list", [](MainLoopProbe& p) { return p.app.menus.replays.page == ReplayPage::Closed; },
       [&](MainLoopProbe&) { s->Click(Centre(MenuCampaign)); }},
      {"campaign difficulty", [](MainLoopProbe& p) { return p.app.menus.campaign.page == CampaignPage::Difficulty; },
       [&](MainLoopProbe&) { s->Click(Centre(CampaignDifficultyButton(0))); }},
      {"the universe page", [](MainLoopProbe& p) { return p.app.menus.campaign.page == CampaignPage::Universe; },
       [](MainLoopProbe&) { Keys("Escape"); }},
      {"Escape: back one page", [](MainLoopProbe& p) { return p.app.menus.campaign.page == CampaignPage::Difficulty; },
       [](MainLoopProbe&) { Keys("Escape"); }},
      {"Escape: the campaign closed",
       [](MainLoopProbe& p) {
         // Both parts count: the campaign pages are gone and the screen underneath is still the
         // main menu.
         return p.app.menus.campaign.page == CampaignPage::Closed && p.session.screen == ScreenState::MainMenu;
       },
       [&](MainLoopProbe& p) {
         mark = p.frame;
         Keys("Escape Escape Escape");
       }},
      Settle("Escape again and again on the main menu", mark,
             [](MainLoopProbe& p) {
               EXPECT_EQ(p.session.screen, ScreenState::MainMenu);
               EXPECT_FALSE(p.session.quit);
             }),
  };
  Script script(std::move(steps));
  s = &script;
  Play(script, script.Options());
}

TEST_F(KeysFlow, EscapeOnTheVictoryScreenAndThePlayAgainDialog) {
  Script* s = nullptr;
  int64_t mark = 0;
  std::vector<Step> steps = {
      {"the match", [](MainLoopProbe& p) { return OnMatch(p) && MayPlaceOrders(p.session); },
       [&](MainLoopProbe& p) { s->Click(PlanetAt(p, 0)); }},
      {"Sol selected", [](MainLoopProbe& p) { return !p.session.orders.selection.sources.empty(); },
       [&](MainLoopProbe&) { Keys("3"); }},
      {"everything goes", [](MainLoopProbe& p) { return p.session.orders.selection.sendPercent == 100; },
       [&](MainLoopProbe& p) { s->Click(PlanetAt(p, 1)); }},
      {"the attack placed", [](MainLoopProbe& p) { return !p.session.match.fleets.empty(); },
       [](MainLoopProbe&) { Keys("space"); }},
      {"the victory screen", [](MainLoopProbe& p) { return VictoryOnScreen(p.session, p.app); },
       [](MainLoopProbe&) { Keys("Escape"); }},
      {"Escape dismissed it: the Play again? dialog",
       [](MainLoopProbe& p) { return !VictoryOnScreen(p.session, p.app) && p.session.victoryDismissed && OnMatch(p); },
       [&](MainLoopProbe& p) {
         // The match is over but still on screen. The percentage was set to 100 before the attack,
         // so a 1 that got through would show as 25.
         mark = p.frame;
         Keys("space 1");
       }},
      Settle("Space and 1 over the finished match", mark,
             [](MainLoopProbe& p) {
               EXPECT_TRUE(OnMatch(p));
               EXPECT_EQ(p.session.orders.selection.sendPercent, 100);
               Keys("Escape");
             }),
      {"Escape: the main menu, not No", [](MainLoopProbe& p) {
         // Three outcomes are told apart here: the menu is showing, the finished match is still
         // held behind it, and the program has not been asked to end.
         return p.session.screen == ScreenState::MainMenu && p.session.present && !p.session.quit;
       }},
  };
  Script script(std::move(steps));
  s = &script;
  MainLoopOptions options = script.Options();
  // The script sends one attack from planet 0 to planet 1 and presses Space once before it waits
  // for the victory screen, so the map must be winnable with that single order.
  options.firstMap = EasyWin();
  Play(script, options);
}

}  // namespace
}  // namespace varnstar
