// The keys' rules without a window: which command each key is, and what
// each command does on each screen. The screen tests press the same keys
// through the real loop.

#include "app/key_input.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/menu_flow.h"
#include "app/online_flow.h"
#include "net/online_client.h"
#include "raylib.h"
#include "sim/match.h"
#include "sim/replay.h"
#include "tests/storage/storage_fixture.h"
#include "tests/ui/four_planet_map.h"
#include "ui/match_hud.h"

namespace varnstar {
namespace {

// Each case is what one frame reports: the keys pressed and the characters typed. One press often
// appears in both lists, as Space does, and must still give a single command.
TEST(KeyCommands, KeysAndCharactersGiveEachCommandOnce) {
  using K = KeyCommand;
  struct Case {
    std::vector<int32_t> keys, characters;
    std::vector<KeyCommand> commands;
  };
  const std::vector<Case> cases = {
      {{KEY_SPACE}, {' '}, {K::TurnButton}},
      {{KEY_ESCAPE}, {}, {K::Back}},
      {{KEY_ONE, KEY_TWO, KEY_THREE}, {'1', '2', '3'}, {K::Preset25, K::Preset50, K::Preset100}},
      {{KEY_KP_3, KEY_KP_1}, {'3', '1'}, {K::Preset100, K::Preset25}},
      // The plus key with and without Shift, the keypad's plus and minus.
      {{KEY_EQUAL}, {'+'}, {K::ZoomIn}},
      {{KEY_EQUAL}, {'='}, {K::ZoomIn}},
      {{KEY_KP_ADD, KEY_KP_SUBTRACT}, {'+', '-'}, {K::ZoomIn, K::ZoomOut}},
      {{KEY_MINUS}, {'-'}, {K::ZoomOut}},
      {{KEY_FOUR, KEY_A, KEY_ENTER, KEY_BACKSPACE}, {'4', 'a'}, {}},
  };
  for (const Case& c : cases) {
    // Whole lists are compared, so order and repeats count: keypad 3 then 1 must give Preset100
    // before Preset25, and a plus reported as key and character must not zoom twice.
    EXPECT_EQ(KeyCommandsOf(c.keys, c.characters), c.commands) << ::testing::PrintToString(c.keys);
  }
}

// Holds a session, an app state and the frame that points at both. The members are public because
// the case tables reach them through a Keys&, which a test class derived from Keys may not do with
// protected members.
class Keys : public testing::StorageTest {
 public:
  void SetUp() override {
    StorageTest::SetUp();
    // The frame keeps addresses, so tests reset the state by assigning to session_ and app_, which
    // leaves these pointers valid. Assigning a new AppState also drops the bottomBar setting made
    // here.
    frame_.session = &session_;
    frame_.app = &app_;
    app_.display.bottomBar = true;
  }
  // Starts a match and fits the view to its planets, so ResetView has to come after the start.
  // Tests also count on this to bring up the match screen: the Space test calls it from the main
  // menu and then expects the pause to work.
  void OnMatch(MatchMode mode) {
    StartLocalMatch(session_, app_, MapWith(mode));
    session_.present = true;
    app_.matchView.ResetView(session_.match.planets);
  }
  static GalaxyMap MapWith(MatchMode mode) {
    GalaxyMap map;
    map.mode = mode;
    // Must agree with the number of planets that FourPlanetMap returns.
    map.planetCount = 4;
    map.planets = test::FourPlanetMap();
    return map;
  }
  // Applies the command directly, so these tests do not depend on which key gives which command.
  void Press(KeyCommand command) { ApplyKeyCommand(frame_, command); }

  MatchSession session_;
  AppState app_;
  ScreenFrame frame_;
};

// Every case sets up one screen, presses Back once and checks what is left. The rule throughout is
// one layer per press: what lies on top closes and the screen beneath it stays.
TEST_F(Keys, EscapeOnEachScreenClosesOrGoesBackAndNeverQuits) {
  struct Case {
    std::string what;
    std::function<void(Keys&)> screen;
    std::function<bool(const MatchSession&, const AppState&)> after;
  };
  const std::vector<Case> cases = {
      {"main menu without a match", [](Keys& k) { k.session_.screen = ScreenState::MainMenu; },
       [](const MatchSession& s, const AppState&) { return s.screen == ScreenState::MainMenu; }},
      {"main menu with a match: back to it",
       [](Keys& k) {
         // The match comes first and the menu second, because OnMatch brings up the match screen.
         k.OnMatch(MatchMode::TurnBased);
         k.session_.screen = ScreenState::MainMenu;
       },
       [](const MatchSession& s, const AppState&) { return s.screen == ScreenState::Match; }},
      {"Options over the main menu",
       [](Keys& k) {
         k.session_.screen = ScreenState::MainMenu;
         // Only the Options flag may change; a press that also acted on the menu below would be
         // going back two steps at once.
         k.app_.optionsOpen = true;
       },
       [](const MatchSession& s, const AppState& a) { return !a.optionsOpen && s.screen == ScreenState::MainMenu; }},
      {"the setup", [](Keys& k) { k.session_.screen = ScreenState::Setup; },
       [](const MatchSession& s, const AppState&) { return s.screen == ScreenState::MainMenu; }},
      {"the setup's difficulty list",
       [](Keys& k) {
         k.session_.screen = ScreenState::Setup;
         k.app_.menus.setup.difficultyListOpen = true;
       },
       [](const MatchSession& s, const AppState& a) {
         return !a.menus.setup.difficultyListOpen && s.screen == ScreenState::Setup;
       }},
      {"My Maps over the setup",
       [](Keys& k) {
         k.session_.screen = ScreenState::Setup;
         // Opened over the setup, so a single press must close the map list and leave the setup
         // screen as it was.
         OpenMyMaps(k.app_.menus.myMaps, SetupKind::CustomGame);
       },
       [](const MatchSession& s, const AppState& a) { return !a.menus.myMaps.open && s.screen == ScreenState::Setup; }},
      {"the replay list",
       [](Keys& k) {
         k.session_.screen = ScreenState::MainMenu;
         OpenReplayList(k.app_.menus.replays, DefaultReplayStorage());
       },
       [](const MatchSession&, const AppState& a) { return a.menus.replays.page == ReplayPage::Closed; }},
      {"campaign difficulty",
       [](Keys& k) {
         k.session_.screen = ScreenState::MainMenu;
         OpenCampaign(k.app_.menus.campaign);
       },
       [](const MatchSession& s, const AppState& a) {
         return a.menus.campaign.page == CampaignPage::Closed && s.screen == ScreenState::MainMenu;
       }},
      {"campaign universe: back to the difficulty",
       [](Keys& k) {
         k.session_.screen = ScreenState::MainMenu;
         // The campaign has two pages, and Back from the second leads to the first instead of
         // closing the campaign. A second press would then be the campaign difficulty case above.
         OpenCampaignUniverse(k.app_.menus.campaign, 1, Difficulty::Easy);
       },
       [](const MatchSession&, const AppState& a) { return a.menus.campaign.page == CampaignPage::Difficulty; }},
      {"the match: to the main menu, which offers it back", [](Keys& k) { k.OnMatch(MatchMode::RealTime); },
       [](const MatchSession& s, const AppState&) { return s.screen == ScreenState::MainMenu && s.present; }},
      {"the arrivals panel over the match",
       [](Keys& k) {
         k.OnMatch(MatchMode::TurnBased);
         // A planet is selected so that the check can tell closing the panel from clearing the
         // selection; only the panel may go.
         k.session_.orders.selection.sources = {0};
         k.session_.arrivalsPanel.expanded = true;
       },
       [](const MatchSession& s, const AppState&) {
         return !s.arrivalsPanel.expanded && s.screen == ScreenState::Match && !s.orders.selection.sources.empty();
       }},
      {"Options over the match",
       [](Keys& k) {
         k.OnMatch(MatchMode::TurnBased);
         k.app_.optionsOpen = true;
       },
       [](const MatchSession& s, const AppState& a) { return !a.optionsOpen && s.screen == ScreenState::Match; }},
      {"the victory screen: dismissed",
       [](Keys& k) {
         k.OnMatch(MatchMode::TurnBased);
         // A decided match passes through two stages on Back. With victoryDismissed still false
         // the press only sets it and the match stays on screen; the next case starts from there.
         k.session_.match.result = {1, true};
       },
       [](const MatchSession& s, const AppState&) { return s.victoryDismissed && s.screen == ScreenState::Match; }},
      {"the Play again? dialog: the main menu, not No",
       [](Keys& k) {
         k.OnMatch(MatchMode::TurnBased);
         k.session_.match.result = {1, true};
         // With the victory already dismissed, the same result shows the dialog instead. Back then
         // leads to the main menu, and `present` stays true, so the match is still there to return
         // to.
         k.session_.victoryDismissed = true;
       },
       [](const MatchSession& s, const AppState&) { return s.screen == ScreenState::MainMenu && s.present; }},
      {"the update notice over a match: Later, the match stays",
       [](Keys& k) {
         k.OnMatch(MatchMode::TurnBased);
         // Any non-empty text here puts the notice up, and Later is seen by the text being empty
         // again.
         k.app_.updateVersion = "0.29.0";
       },
       [](const MatchSession& s, const AppState& a) { return a.updateVersion.empty() && s.screen == ScreenState::Match; }},
      {"a lost match's dialog",
       [](Keys& k) {
         k.OnMatch(MatchMode::TurnBased);
         // Set without a result, so this reaches the dialog by the defeat alone and not by way of
         // the victory screen.
         k.session_.match.defeated = true;
       },
       [](const MatchSession& s, const AppState&) { return s.screen == ScreenState::MainMenu; }},
  };
  for (const Case& c : cases) {
    // Fresh state for each case, or a flag such as optionsOpen left by one case would take the
    // press meant for the next.
    session_ = MatchSession{};
    app_ = AppState{};
    c.screen(*this);
    Press(KeyCommand::Back);
    EXPECT_TRUE(c.after(session_, app_)) << c.what;
    EXPECT_FALSE(session_.quit) << c.what;
  }
}

TEST_F(Keys, EscapeOnTheOnlinePagesGoesBackButNeverLeavesARoom) {
  // The request function ignores its argument and wraps an empty RequestResult, so the pages can
  // be opened without any server's answer.
  OnlineClient client([](const std::string&) { return BackgroundRequest(std::make_shared<RequestResult>()); },
                      "test-server");
  struct Case {
    std::string what;
    std::function<void()> page;
    OnlinePhase after;
  };
  const std::vector<Case> cases = {
      {"the quick-match choice", [&] { client.OpenQuickChoice(); }, OnlinePhase::Menu},
      {"the room-code page", [&] { client.OpenCodeEntry(); }, OnlinePhase::Menu},
      {"the private room setup", [&] { client.OpenPrivateSetup(); }, OnlinePhase::Menu},
      {"the online menu: out of online play", [&] { client.OpenMenu(); }, OnlinePhase::None},
      {"a room's match",
       [&] {
         // No server confirms the room here, so the phase, the status and the adopted flag are set
         // by hand to the state of a running room match.
         client.StartRoom("JOIN", "123456", "");
         client.phase = OnlinePhase::Room;
         client.status = "playing";
         session_.online.adopted = true;
         session_.screen = ScreenState::Match;
       },
       OnlinePhase::Room},
  };
  // One client serves all cases, so its phase is put back to None each time. The session is new in
  // each round and has to be given the client again.
  for (const Case& c : cases) {
    session_ = MatchSession{};
    app_ = AppState{};
    OnMatch(MatchMode::TurnBased);
    session_.screen = ScreenState::MainMenu;
    session_.online.client = &client;
    client.phase = OnlinePhase::None;
    c.page();
    Press(KeyCommand::Back);
    EXPECT_EQ(client.phase, c.after) << c.what;
    EXPECT_FALSE(session_.quit) << c.what;
  }
  // The room's match stays on screen.
  EXPECT_EQ(session_.screen, ScreenState::Match);
}

TEST_F(Keys, SpaceIsTheTurnButtonWheneverItTakesAPress) {
  OnMatch(MatchMode::TurnBased);
  Press(KeyCommand::TurnButton);
  // A committed turn starts with 20 ticks to run. The second press finds them still at 20, since
  // no time has passed and no new turn was added.
  EXPECT_EQ(session_.match.turnTicksLeft, 20) << "Space committed the turn";
  Press(KeyCommand::TurnButton);
  EXPECT_EQ(session_.match.turnTicksLeft, 20) << "the running turn takes no second commit";
  // Forty steps are enough to run out the 20 ticks. AdvanceFrame is given only the match, so the
  // session's effects are cleared by hand before TurnRunning looks at the session.
  for (int i = 0; i < 40; ++i) AdvanceFrame(session_.match, 100);
  session_.effects.clear();
  // The checks for 0 below mean a refused press only if the turn is really over; a commit that
  // slipped through would show as 20.
  ASSERT_FALSE(TurnRunning(session_));

  app_.optionsOpen = true;
  Press(KeyCommand::TurnButton);
  EXPECT_EQ(session_.match.turnTicksLeft, 0) << "Options covers the button";
  app_.optionsOpen = false;
  session_.screen = ScreenState::MainMenu;
  Press(KeyCommand::TurnButton);
  EXPECT_EQ(session_.match.turnTicksLeft, 0) << "no turn button on the menu";

  // In a real-time match the same command switches the pause on and off, so the check is on
  // `paused` and not on ticks.
  OnMatch(MatchMode::RealTime);
  Press(KeyCommand::TurnButton);
  EXPECT_TRUE(session_.paused);
  Press(KeyCommand::TurnButton);
  EXPECT_FALSE(session_.paused);
  session_.match.defeated = true;
  Press(KeyCommand::TurnButton);
  EXPECT_FALSE(session_.paused) << "a lost match has no pause";
}

TEST_F(Keys, SpacePlaysAndPausesTheReplayOnScreenAndLeavesTheMatchBehindAlone) {
  // The match behind the replay is turn-based with no turn running, so a press that leaked through
  // to it would show at once as 20 ticks.
  OnMatch(MatchMode::TurnBased);
  ReplayScreens& replays = app_.menus.replays;
  ReplayRecorder recorder;
  ResetRecorder(recorder, session_.match);
  ReplayHeader header;
  header.turnBased = true;
  // Gives the playback a length, so that it has something to play when Space starts it again.
  header.lastTick = 400;
  replays.player = StartPlayback(header, recorder);
  replays.page = ReplayPage::Playback;
  ASSERT_TRUE(replays.player->playing);
  Press(KeyCommand::TurnButton);
  EXPECT_FALSE(replays.player->playing) << "Space paused the replay";
  EXPECT_EQ(session_.match.turnTicksLeft, 0) << "and did not commit the turn of the match behind it";
  Press(KeyCommand::TurnButton);
  EXPECT_TRUE(replays.player->playing) << "Space plays it again";

  // With the player gone there is nothing to pause either, so the press must have no effect at all
  // and must not fall through to the match.
  replays.page = ReplayPage::List;
  replays.player.reset();
  Press(KeyCommand::TurnButton);
  EXPECT_EQ(session_.match.turnTicksLeft, 0) << "the replay list covers the match: no commit";
}

TEST_F(Keys, PresetsAndZoomOnTheMatchOnly) {
  OnMatch(MatchMode::TurnBased);
  // OnMatch has just reset the view, so this is the zoom at which the whole map fits, and the
  // floor for zooming out.
  const float fit = app_.matchView.zoom;
  Press(KeyCommand::Preset25);
  EXPECT_EQ(session_.orders.selection.sendPercent, 25);
  Press(KeyCommand::Preset100);
  EXPECT_EQ(session_.orders.selection.sendPercent, 100);
  // Ends on 50 on purpose for the checks below: a 25 or a 100 that got through while the match is
  // covered would change it.
  Press(KeyCommand::Preset50);
  EXPECT_EQ(session_.orders.selection.sendPercent, 50);

  // Takes the view point under the centre of the map area before and after zooming. Scaling about
  // a corner instead would move it by far more than the 0.01 allowed for rounding.
  const Rectangle area = app_.matchView.MapArea();
  const Vector2 middle{area.x + area.width / 2, area.y + area.height / 2};
  const Vector2 centreBefore = app_.matchView.CanvasToView(middle);
  Press(KeyCommand::ZoomIn);
  EXPECT_FLOAT_EQ(app_.matchView.zoom, fit * KeyZoomFactor);
  // About the middle of the map: the point there stays there.
  const Vector2 centreAfter = app_.matchView.CanvasToView(middle);
  EXPECT_NEAR(centreAfter.x, centreBefore.x, 0.01f);
  EXPECT_NEAR(centreAfter.y, centreBefore.y, 0.01f);
  Press(KeyCommand::ZoomOut);
  EXPECT_FLOAT_EQ(app_.matchView.zoom, fit);
  Press(KeyCommand::ZoomOut);
  EXPECT_FLOAT_EQ(app_.matchView.zoom, fit) << "never below the fit zoom";

  app_.optionsOpen = true;
  // Zooming in is the press that can prove something here; at the fit zoom a ZoomOut would change
  // nothing even if it were let through.
  Press(KeyCommand::ZoomIn);
  Press(KeyCommand::Preset25);
  EXPECT_FLOAT_EQ(app_.matchView.zoom, fit);
  EXPECT_EQ(session_.orders.selection.sendPercent, 50);
  app_.optionsOpen = false;
  session_.screen = ScreenState::Setup;
  Press(KeyCommand::ZoomIn);
  Press(KeyCommand::Preset100);
  EXPECT_FLOAT_EQ(app_.matchView.zoom, fit);
  EXPECT_EQ(session_.orders.selection.sendPercent, 50);
}

}  // namespace
}  // namespace varnstar
