// The layer stack walked whole: for one state of the game per layer, the
// layers drawn (bottom first) are the screens that state shows, the picture
// is those layers drawn in that order with the top one visible, and a press
// on the top layer's own button and Escape both go to that layer and do what
// its button does. A layer left out of the precedence list, or put in the
// wrong place, fails here.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/key_input.h"
#include "app/layers.h"
#include "app/menu_flow.h"
#include "app/screen_flow.h"
#include "net/leaderboard_client.h"
#include "net/online_client.h"
#include "net/social_client.h"
#include "sim/campaign.h"
#include "tests/screens/screen_harness.h"
#include "tests/storage/storage_fixture.h"
#include "tests/ui/four_planet_map.h"
#include "ui/canvas.h"
#include "ui/match_hud.h"
#include "ui/screens/campaign_screens.h"
#include "ui/screens/friends_screen.h"
#include "ui/screens/leaderboard.h"
#include "ui/screens/main_menu.h"
#include "ui/screens/my_maps.h"
#include "ui/screens/online_lobby.h"
#include "ui/screens/replay_screens.h"
#include "ui/screens/setup_screen.h"
#include "ui/screens/update_notice.h"
#include "ui/screens/victory_screen.h"
#include "ui/theme.h"

namespace varnstar {
namespace {

using testing::CaptureFrame;
using testing::Near;
using testing::PixelAt;

// Checks the layer stack against a table written by hand. Fresh builds a new session, app state
// and clients, and a case's state callback changes them until its layer shows. One LayerWalk test
// compares what is drawn for each case; the other sends a press and an Escape and asks the case's
// predicates what they left behind. Both work through frame_, which points at the fixture's
// session_ and app_, so Fresh has to run before each case or it would start from the last one's
// changes. The other tests check the list itself, the notice strip's place and where typing goes.
Vector2 Centre(Rectangle r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

// Every layer the game has; the precedence list must hold each once.
const std::vector<const Layer*>& EveryLayer() {
  // Written out by hand and not taken from ScreenLayers(), so that the two can be compared. A new
  // layer needs an entry here, in ScreenLayers() and in LayerWalk's cases_.
  static const std::vector<const Layer*> all = {
      &UpdateNoticeLayer, &FriendsScreenLayer,  &NoticeStripLayer,  &FriendsButtonsLayer, &VictoryLayer,
      &ReplaysLayer,      &MyMapsLayer,         &RoomSetupLayer,    &OnlineMenuLayer,     &CustomSetupLayer,
      &OptionsLayer,      &MainMenuLayer,       &ReplayButtonLayer, &LeaderboardLayer,    &CampaignLayer,
      &CampaignResultLayer, &PlayAgainLayer,    &LobbyOverMatchLayer, &MatchLayer};
  return all;
}

// Comparing names instead of pointers makes a failed comparison print readable layer names rather
// than addresses.
std::vector<std::string> Names(const std::vector<const Layer*>& layers) {
  std::vector<std::string> names;
  for (const Layer* layer : layers) names.push_back(layer->name);
  return names;
}

// The members are public because the state callbacks reach them through a Layers&. LayerWalk's
// lambdas could not touch protected members that way, although LayerWalk derives from this class.
class Layers : public testing::StorageTest {
 public:
  void SetUp() override {
    StorageTest::SetUp();
    ASSERT_TRUE(testing::OpenTestWindow(960, 540));
    camera_ = UpdateScreenCamera(960, 540);
  }

  // A fresh run: the menus over the background match, with the run's three
  // clients, none of which ever gets an answer.
  void Fresh() {
    // The old session and app state go first, because they hold raw pointers to the clients that
    // the make_unique lines below destroy. The new clients are hooked up before
    // StartBackgroundMatch gets the session and app.
    session_ = MatchSession{};
    app_ = AppState{};
    // Each request gets a RequestResult that nobody keeps a handle to answer, so a client's state
    // changes only through what a test or the code under test does to it.
    auto silent = [](const std::string&) { return BackgroundRequest(std::make_shared<RequestResult>()); };
    online_ = std::make_unique<OnlineClient>(silent, "test-server");
    social_ = std::make_unique<SocialClient>([](bool) { return std::string("0123456789abcdef0123456789abcdef"); },
                                             silent);
    leaderboard_ = std::make_unique<LeaderboardClient>(silent);
    session_.online.client = online_.get();
    app_.social = social_.get();
    app_.leaderboard.client = leaderboard_.get();
    app_.display.bottomBar = true;
    StartBackgroundMatch(session_, app_);
    frame_.session = &session_;
    frame_.app = &app_;
    frame_.camera = camera_;
    frame_.pointer = {1, 539};  // over nothing, so no hover changes a picture
  }

  // A local match of four planets on screen.
  void OnMatch() {
    // The map's planetCount has to agree with the four planets given to it. ResetView comes last
    // because it reads session_.match.planets, which StartLocalMatch has to fill first.
    GalaxyMap map;
    map.mode = MatchMode::TurnBased;
    map.planetCount = 4;
    map.planets = test::FourPlanetMap();
    StartLocalMatch(session_, app_, map);
    app_.menus.matchMap = map;
    session_.present = true;
    app_.matchView.ResetView(session_.match.planets);
  }

  // Draws under the screen camera, so callers work in canvas units. The caller owns the returned
  // image and has to unload it.
  Image Picture(const std::function<void()>& draw) {
    return CaptureFrame(
        [&] {
          BeginMode2D(camera_);
          draw();
          EndMode2D();
        },
        Background);
  }

  // How many points of a 4-unit grid over the canvas differ between two
  // pictures.
  int Differences(const Image& a, const Image& b) const {
    // Samples x = 2, 6, ... 958 and y = 2, 6, ... 538, which is 240 * 135 = 32400 points. Colours
    // within a tolerance of 2 count as equal. Sampling keeps the comparison cheap, but a detail
    // narrower than 4 units can fall between the points.
    int n = 0;
    for (float y = 2; y < 540; y += 4)
      for (float x = 2; x < 960; x += 4)
        if (!Near(PixelAt(a, camera_, x, y), PixelAt(b, camera_, x, y), 2)) ++n;
    return n;
  }

  MatchSession session_;
  AppState app_;
  ScreenFrame frame_;
  ScreenCamera camera_{};
  std::unique_ptr<OnlineClient> online_;
  std::unique_ptr<SocialClient> social_;
  std::unique_ptr<LeaderboardClient> leaderboard_;
};

TEST_F(Layers, TheListHoldsEveryLayerOnce) {
  const std::span<const Layer* const> list = ScreenLayers();
  const std::set<const Layer*> listed(list.begin(), list.end());
  // A set drops duplicates, so its size falls below the list's when a layer is repeated. The later
  // size comparison catches the opposite slip, a layer that is in the list but not in
  // EveryLayer().
  EXPECT_EQ(listed.size(), list.size()) << "a layer is listed twice";
  for (const Layer* layer : EveryLayer()) EXPECT_EQ(listed.count(layer), 1u) << layer->name << " is not listed";
  EXPECT_EQ(list.size(), EveryLayer().size());
  EXPECT_EQ(list.back(), &MatchLayer) << "the match is the bottom of every picture";
}

// One state per layer: what it shows, where its own button is and what
// that button (and Escape, which does what the button does) leaves behind.
struct LayerCase {
  // Identifies the case: the drawing test leaves this layer out of one picture to prove that it
  // shows, and both tests name it in their failure messages.
  const Layer* layer;
  std::function<void(Layers&)> state;
  std::vector<const Layer*> drawn;  // bottom first
  Vector2 press;                    // the layer's own button
  std::function<bool(const MatchSession&, const AppState&)> afterPress;
  std::function<bool(const MatchSession&, const AppState&)> afterEscape;  // null: as afterPress
};

class LayerWalk : public Layers {
 protected:
  void SetUp() override {
    Layers::SetUp();
    if (HasFatalFailure()) return;
    // A local match that is lost but belongs to no campaign. The replay button and the play-again
    // dialog both show in this state, so two cases share it.
    auto lostMatch = [](Layers& t) {
      t.OnMatch();
      t.session_.match.defeated = true;
    };
    // Builds a predicate for "this screen is now current". The inner lambda copies s, since it is
    // stored in cases_ and runs long after this call has returned.
    auto screen = [](ScreenState s) {
      return [s](const MatchSession& session, const AppState&) { return session.screen == s; };
    };
    cases_ = {
        {&UpdateNoticeLayer, [](Layers& t) { t.app_.updateVersion = "0.29.0"; },
         {&MainMenuLayer, &FriendsButtonsLayer, &UpdateNoticeLayer}, Centre(UpdateLater),
         [](const MatchSession&, const AppState& a) { return a.updateVersion.empty(); }, nullptr},
        {&FriendsScreenLayer, [](Layers& t) { t.social_->page = FriendsPage::List; },
         {&MainMenuLayer, &FriendsButtonsLayer, &FriendsScreenLayer}, Centre({611, 440, 183, 48}),
         [](const MatchSession&, const AppState& a) { return a.social->page == FriendsPage::Closed; }, nullptr},
        // The strip takes nothing: the press reaches the main menu under it.
        {&NoticeStripLayer,
         [](Layers& t) {
           // The latest possible end time keeps the notice from expiring, whatever the clock reads
           // when the layers are drawn.
           t.social_->noticeText = "Orion sent you a map";
           t.social_->noticeUntilNs = std::numeric_limits<int64_t>::max();
         },
         {&MainMenuLayer, &FriendsButtonsLayer, &NoticeStripLayer}, Centre(MenuCampaign),
         [](const MatchSession&, const AppState& a) { return a.menus.campaign.page == CampaignPage::Difficulty; },
         [](const MatchSession& s, const AppState& a) {
           // Escape has nothing to close here, so the state must stay as it was: still the main
           // menu, with the campaign not opened.
           return s.screen == ScreenState::MainMenu && a.menus.campaign.page == CampaignPage::Closed;
         }},
        {&FriendsButtonsLayer, [](Layers&) {}, {&MainMenuLayer, &FriendsButtonsLayer}, Centre(PilotButton),
         [](const MatchSession&, const AppState& a) { return a.social->page == FriendsPage::Pilot; },
         [](const MatchSession& s, const AppState& a) {
           return a.social->page == FriendsPage::Closed && s.screen == ScreenState::MainMenu;
         }},
        {&VictoryLayer,
         [](Layers& t) {
           t.OnMatch();
           t.session_.match.result = {1, true};
         },
         {&VictoryLayer}, Centre(VictoryYay), [](const MatchSession& s, const AppState&) { return s.victoryDismissed; },
         nullptr},
        {&ReplaysLayer, [](Layers& t) { OpenReplayList(t.app_.menus.replays, DefaultReplayStorage()); },
         {&ReplaysLayer}, Centre(ReplayListBack),
         [](const MatchSession&, const AppState& a) { return a.menus.replays.page == ReplayPage::Closed; }, nullptr},
        {&MyMapsLayer,
         [](Layers& t) {
           // Setup is made the current screen before My Maps opens over it, so that the predicate
           // can tell closing the list from leaving the setup as well.
           t.session_.screen = ScreenState::Setup;
           OpenMyMaps(t.app_.menus.myMaps, SetupKind::CustomGame);
         },
         {&MyMapsLayer, &FriendsButtonsLayer}, Centre(MyMapsBack),
         [](const MatchSession& s, const AppState& a) { return !a.menus.myMaps.open && s.screen == ScreenState::Setup; },
         nullptr},
        {&RoomSetupLayer, [](Layers& t) { t.online_->OpenPrivateSetup(); }, {&RoomSetupLayer},
         Centre(SetupBackButton(SetupKind::OnlineRoom, false)),
         [](const MatchSession& s, const AppState&) { return s.online.client->phase == OnlinePhase::Menu; }, nullptr},
        {&OnlineMenuLayer, [](Layers& t) { t.online_->OpenMenu(); }, {&OnlineMenuLayer}, Centre(LobbyBack),
         [](const MatchSession& s, const AppState&) { return s.online.client->phase == OnlinePhase::None; }, nullptr},
        {&CustomSetupLayer, [](Layers& t) { t.session_.screen = ScreenState::Setup; },
         {&CustomSetupLayer, &FriendsButtonsLayer}, Centre(SetupBackButton(SetupKind::CustomGame, false)),
         screen(ScreenState::MainMenu), nullptr},
        {&OptionsLayer,
         [](Layers& t) {
           t.OnMatch();
           t.app_.optionsOpen = true;
         },
         {&MatchLayer, &OptionsLayer}, Centre(OptionsDoneButton(true)),
         [](const MatchSession& s, const AppState& a) { return !a.optionsOpen && s.screen == ScreenState::Match; },
         nullptr},
        {&MainMenuLayer,
         [](Layers& t) {
           // OnMatch runs first so that a match is present behind the menu; the button under test
           // is the one that returns to it.
           t.OnMatch();
           t.session_.screen = ScreenState::MainMenu;
         },
         {&MainMenuLayer, &FriendsButtonsLayer}, Centre(MenuBackToGame), screen(ScreenState::Match), nullptr},
        // The button takes only its own presses; Escape goes to the dialog
        // under it.
        {&ReplayButtonLayer, lostMatch,
         {&MatchLayer, &PlayAgainLayer, &ReplayButtonLayer, &FriendsButtonsLayer},
         Centre(FinishedMatchReplayButton(false, false)),
         [](const MatchSession&, const AppState& a) { return a.menus.replays.page == ReplayPage::NameDialog; },
         screen(ScreenState::MainMenu)},
        {&LeaderboardLayer,
         [](Layers& t) {
           // Opens the universe first and then switches the page by hand, so that Back has the
           // universe page to return to.
           OpenCampaignUniverse(t.app_.menus.campaign, 1, Difficulty::Easy);
           t.app_.menus.campaign.page = CampaignPage::Leaderboard;
         },
         {&MatchLayer, &LeaderboardLayer, &FriendsButtonsLayer}, Centre(LeaderboardBack),
         [](const MatchSession&, const AppState& a) { return a.menus.campaign.page == CampaignPage::Universe; },
         nullptr},
        {&CampaignLayer, [](Layers& t) { OpenCampaign(t.app_.menus.campaign); },
         {&MatchLayer, &CampaignLayer, &FriendsButtonsLayer}, Centre(CampaignBack),
         [](const MatchSession& s, const AppState& a) {
           return a.menus.campaign.page == CampaignPage::Closed && s.screen == ScreenState::MainMenu;
         },
         nullptr},
        {&CampaignResultLayer,
         [](Layers& t) {
           // Builds by hand what a lost campaign level leaves: the level's match, the session
           // fields naming universe 1 and level 1, and a finished run. Those campaign parts make
           // the difference from lostMatch: the same defeated flag brings up CampaignResultLayer
           // here and PlayAgainLayer there.
           const CampaignLevel level{1, 1, Difficulty::Easy};
           BeginNewMatch(t.session_, StartLevel(level.universe, level.level, level.difficulty));
           t.session_.present = true;
           t.session_.campaign = true;
           t.session_.universe = 1;
           t.session_.level = 1;
           t.app_.menus.campaignRun = NewCampaignRun(level);
           t.app_.menus.campaignRun->finished = true;
           t.session_.match.defeated = true;
         },
         {&MatchLayer, &CampaignResultLayer, &ReplayButtonLayer, &FriendsButtonsLayer},
         Centre(CampaignResultSecondary),
         [](const MatchSession& s, const AppState& a) {
           return s.screen == ScreenState::MainMenu || a.menus.campaign.page != CampaignPage::Closed;
         },
         nullptr},
        // "No" quits; Escape goes back one page instead.
        {&PlayAgainLayer, lostMatch, {&MatchLayer, &PlayAgainLayer, &ReplayButtonLayer, &FriendsButtonsLayer},
         Centre(SetupBackButton(SetupKind::PlayAgain, false)),
         [](const MatchSession& s, const AppState&) { return s.quit; }, screen(ScreenState::MainMenu)},
        // The lobby over a room's match takes Escape and leaves the arrivals
        // panel under it as it is.
        {&LobbyOverMatchLayer,
         [](Layers& t) {
           // The client never gets an answer, so the room phase and token are set by hand. The
           // selection and the open arrivals panel give an Escape that slipped through to the
           // match something to change; the predicate below looks at the panel and at the room
           // phase.
           t.OnMatch();
           t.online_->StartRoom("JOIN", "123456", "");
           t.online_->phase = OnlinePhase::Room;
           t.online_->roomToken = "0123456789abcdef0123456789abcdef";
           t.session_.orders.selection.sources = {0};
           t.session_.arrivalsPanel.expanded = true;
         },
         {&MatchLayer, &LobbyOverMatchLayer}, Centre(LobbyLeft),
         [](const MatchSession& s, const AppState&) { return s.online.client->phase == OnlinePhase::None; },
         [](const MatchSession& s, const AppState&) {
           return s.arrivalsPanel.expanded && s.online.client->phase == OnlinePhase::Room;
         }},
        {&MatchLayer, [](Layers& t) { t.OnMatch(); }, {&MatchLayer}, Centre(TurnButton),
         [](const MatchSession& s, const AppState&) { return s.match.turnTicksLeft == TicksPerTurn; },
         screen(ScreenState::MainMenu)},
    };
  }

  std::vector<LayerCase> cases_;
};

// Takes three pictures per case: what DrawLayers makes, the expected layers drawn one by one, and
// the same without the case's own layer. The first two must agree, and the third must differ from
// the first.
TEST_F(LayerWalk, EachStateDrawsItsScreensInOrder) {
  std::set<const Layer*> covered;
  for (const LayerCase& c : cases_) {
    Fresh();
    c.state(*this);
    // Settles the view once, before the layers are listed and drawn, so that the pictures of a
    // case can be compared with each other.
    ApplyPendingViewReset(frame_);
    covered.insert(c.layer);
    EXPECT_EQ(Names(LayersDrawn(frame_)), Names(c.drawn)) << c.layer->name;

    // The picture is the expected layers drawn bottom first, and the layer
    // of the case shows in it.
    Image stack = Picture([&] { DrawLayers(frame_); });
    Image expected = Picture([&] {
      for (const Layer* layer : c.drawn) layer->draw(frame_);
    });
    Image without = Picture([&] {
      for (const Layer* layer : c.drawn)
        if (layer != c.layer) layer->draw(frame_);
    });
    // No sampled point may differ, which also catches a wrong drawing order wherever layers
    // overlap. The next check wants more than 20 changed points; at 16 square units each, that is
    // roughly 320 square units of visible layer.
    EXPECT_EQ(Differences(stack, expected), 0) << c.layer->name;
    EXPECT_GT(Differences(stack, without), 20) << c.layer->name << " does not show";
    // HasFailure covers the whole test and not just this case, so after one failure the later
    // cases save their pictures too. Spaces in a layer's name become hyphens for the file name.
    if (HasFailure()) {
      std::string name = std::string("layers-") + c.layer->name;
      std::replace(name.begin(), name.end(), ' ', '-');
      testing::SaveFrame(stack, name);
    }
    UnloadImage(stack);
    UnloadImage(expected);
    UnloadImage(without);
  }
  // Ties the table to EveryLayer(): a layer without a case fails here even if all the existing
  // cases pass.
  for (const Layer* layer : EveryLayer()) EXPECT_EQ(covered.count(layer), 1u) << layer->name << " has no state";
}

TEST_F(LayerWalk, PointerAndEscapeGoToTheTopOfTheState) {
  for (const LayerCase& c : cases_) {
    Fresh();
    c.state(*this);
    // A click is a press and a release at the same point. The state is built again before Escape,
    // because the click has already changed it.
    DispatchPointer(frame_, PointerKind::Press, c.press, 0.0f);
    DispatchPointer(frame_, PointerKind::Release, c.press, 0.0f);
    EXPECT_TRUE(c.afterPress(session_, app_)) << c.layer->name << ": its button";

    Fresh();
    c.state(*this);
    ApplyKeyCommand(frame_, KeyCommand::Back);
    // A null afterEscape means that Escape must do what the button does, so the press predicate is
    // used again.
    EXPECT_TRUE((c.afterEscape ? c.afterEscape : c.afterPress)(session_, app_)) << c.layer->name << ": Escape";
    EXPECT_FALSE(session_.quit && c.layer != &PlayAgainLayer) << c.layer->name << ": Escape never quits";
  }
}

// The notice strip goes where it hides nothing: under the menus' panels,
// and under the top bar over a match, whose bottom bar fills that band.
TEST_F(Layers, TheNoticeStripHidesNothingOfTheScreenUnderIt) {
  // The two points swap between the cases: over the menus the strip is at y 506 and y 72 stays
  // clear, over a match it is the other way round.
  struct Case {
    const char* what;
    std::function<void(Layers&)> state;
    Vector2 strip, clear;  // a corner inside the strip; a point it must not cover
  };
  const std::vector<Case> cases = {
      {"the main menu", [](Layers&) {}, {308, 506}, {308, 72}},
      {"the custom game setup", [](Layers& t) { t.session_.screen = ScreenState::Setup; }, {308, 506}, {308, 72}},
      {"a match", [](Layers& t) { t.OnMatch(); }, {308, 72}, {308, 506}},
  };
  for (const Case& c : cases) {
    Fresh();
    c.state(*this);
    ApplyPendingViewReset(frame_);
    // Taken before the notice is set, as the reference for the clear point. That point is compared
    // with this picture and not with a fixed colour, because each screen has its own colour there.
    Image under = Picture([&] { DrawLayers(frame_); });
    social_->noticeText = "Map sent to Orion.";
    social_->noticeUntilNs = std::numeric_limits<int64_t>::max();
    Image over = Picture([&] { DrawLayers(frame_); });
    EXPECT_TRUE(Near(PixelAt(over, camera_, c.strip.x, c.strip.y), ButtonFill)) << c.what;
    EXPECT_TRUE(Near(PixelAt(over, camera_, c.clear.x, c.clear.y), PixelAt(under, camera_, c.clear.x, c.clear.y), 2))
        << c.what;
    UnloadImage(under);
    UnloadImage(over);
  }
}

// The keyboard goes to the layer that takes text; what it leaves are key
// commands for the layers under it.
TEST_F(Layers, TypingGoesToTheTopTextFieldAndNothingElse) {
  // Feeds one frame of typing in two steps: the text layers are offered it first, and it becomes
  // key commands only if LayerText returns false. Keys and characters are passed side by side, so
  // typing 1 is KEY_ONE together with '1'.
  auto type = [&](std::vector<int32_t> keys, std::vector<int32_t> characters) {
    FrameKeys frameKeys;
    frameKeys.keys = std::move(keys);
    frameKeys.characters = std::move(characters);
    if (!LayerText(frame_, frameKeys)) {
      for (KeyCommand command : KeyCommandsOf(frameKeys.keys, frameKeys.characters)) ApplyKeyCommand(frame_, command);
    }
  };

  Fresh();
  online_->OpenMenu();
  online_->OpenCodeEntry();
  type({KEY_ONE, KEY_TWO, KEY_A}, {'1', '2', 'a'});
  // The letter is dropped and the two digits stay, so the code is "12" and not "12a".
  EXPECT_EQ(online_->typedCode, "12") << "the room code takes the digits, not the presets";

  Fresh();
  online_->OpenMenu();
  online_->OpenCodeEntry();
  // Opens a Friends page over the code entry without closing it. The same key must now leave
  // typedCode empty, and a single Escape must close the Friends page while the online phase stays
  // CodeEntry.
  social_->page = FriendsPage::AddFriend;
  type({KEY_ONE}, {'1'});
  EXPECT_EQ(online_->typedCode, "") << "the Friends screen over it has the keyboard";
  type({KEY_ESCAPE}, {});
  EXPECT_EQ(social_->page, FriendsPage::Closed);
  EXPECT_EQ(online_->phase, OnlinePhase::CodeEntry) << "one Escape closes one layer";

  Fresh();
  OnMatch();
  type({KEY_ONE}, {'1'});
  // The key that was a room code digit above now falls through LayerText and acts as a command,
  // setting the share of ships to send to 25 percent.
  EXPECT_EQ(session_.orders.selection.sendPercent, 25) << "no text field: 1 is the first preset";
}

}  // namespace
}  // namespace varnstar
