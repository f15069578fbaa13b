/*
 * Checks what the running game does with a launch request, a map or a friend code, once it has
 * arrived. LaunchRequestMayBeHandled decides from the screen, the focus and the friends screen
 * whether it may act now. HandLaunchRequest then changes the session and the menus or passes the
 * request to its targets. LaunchStep joins the two and keeps a request that must wait in the
 * caller's holder. It works beside a received queue that outlives a single test, so the test for
 * it empties that queue before and after.
 */
#include "app/launch_flow.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "ui/match_session.h"

namespace varnstar {
namespace {

// Also compared with what EncodeMapCode writes, so it has to be spelled exactly as the encoder
// spells it.
const std::string MapCode = "AV1-42-7-0-50-1-0-1";

struct Scene {
  MatchSession session;
  AppState app;
  // The frame only points at this scene, so it must not outlive it. Changes made to the scene
  // later are seen through a frame taken earlier.
  ScreenFrame Frame() {
    ScreenFrame frame;
    frame.session = &session;
    frame.app = &app;
    return frame;
  }
};

// When a received request may be acted on: a map at once while the player
// looks, a friend code (or anything while the window is in the background)
// only when the game is idle, and never over the pages that own the screen.
TEST(LaunchRequestMayBeHandled, WaitsForWhatThePlayerIsDoing) {
  const LaunchRequest map{*DecodeMapCode(MapCode)};
  const LaunchRequest invite{std::string("12345678")};
  struct Case {
    const char* name;
    std::function<void(Scene&)> set;
    bool friendsOpen;
    // The answers expected for a map with the window focused, a map without focus, and a friend
    // code with focus.
    bool mapFocused, mapUnfocused, inviteFocused;
  };
  const auto inMatch = [](Scene& s) { StartLocalMatch(s.session, s.app, *DecodeMapCode(MapCode)); };
  // Two rows show what counts as idle: a running match holds a friend code back, but the same
  // match under the campaign's level page does not. Options hold back only what needs an idle
  // game, while the replay list and the update notice stop a focused map as well.
  const std::vector<Case> cases = {
      {"main menu", [](Scene&) {}, false, true, true, true},
      {"match running", inMatch, false, true, false, false},
      {"campaign over a match", [&](Scene& s) { inMatch(s); s.app.menus.campaign.page = CampaignPage::Levels; },
       false, true, true, true},
      {"options", [](Scene& s) { s.app.optionsOpen = true; }, false, true, false, false},
      {"replay list", [](Scene& s) { s.app.menus.replays.page = ReplayPage::List; }, false, false, false, false},
      {"update notice", [](Scene& s) { s.app.updateVersion = "0.29.0"; }, false, false, false, false},
      {"friends screen", [](Scene&) {}, true, false, false, false},
  };
  for (const Case& c : cases) {
    Scene scene;
    c.set(scene);
    const ScreenFrame frame = scene.Frame();
    EXPECT_EQ(LaunchRequestMayBeHandled(frame, map, true, c.friendsOpen), c.mapFocused) << c.name;
    EXPECT_EQ(LaunchRequestMayBeHandled(frame, map, false, c.friendsOpen), c.mapUnfocused) << c.name;
    EXPECT_EQ(LaunchRequestMayBeHandled(frame, invite, true, c.friendsOpen), c.inviteFocused) << c.name;
  }
}

TEST(HandLaunchRequest, MapOpensInTheSetupAndAnInvitationGoesToItsTarget) {
  Scene scene;
  // A different map from the one requested, so the setup can only show the right one if the
  // request put it there.
  StartLocalMatch(scene.session, scene.app, *DecodeMapCode("AV1-9-7-0-50-1-0-1"));
  scene.app.optionsOpen = true;
  scene.app.gestures.mapDrag = true;
  LaunchTargets targets;
  const GalaxyMap map = *DecodeMapCode(MapCode);
  HandLaunchRequest(scene.Frame(), LaunchRequest{map}, targets);
  EXPECT_EQ(scene.session.screen, ScreenState::Setup);
  EXPECT_EQ(scene.app.menus.customGame.map, map);
  EXPECT_FALSE(scene.app.optionsOpen);
  EXPECT_FALSE(scene.app.gestures.mapDrag) << "a drag does not survive the hand-over";

  HandLaunchRequest(scene.Frame(), LaunchRequest{std::string("12345678")}, targets);
  // No target function is set yet, so the code is parked here for later.
  EXPECT_EQ(targets.pendingInvite, std::optional<std::string>("12345678"));

  std::vector<std::string> seen;
  targets.openInvite = [&](const ScreenFrame&, const std::string& code) { seen.push_back(code); };
  targets.openSharedMap = [&](const ScreenFrame&, const GalaxyMap& m) { seen.push_back(EncodeMapCode(m)); };
  HandLaunchRequest(scene.Frame(), LaunchRequest{std::string("87654321")}, targets);
  HandLaunchRequest(scene.Frame(), LaunchRequest{map}, targets);
  // With both functions set, each request goes to its own one, in the order handled.
  EXPECT_EQ(seen, (std::vector<std::string>{"87654321", MapCode}));
}

// A request that may not be handled yet stays in the holder, and the queue
// behind it is left alone.
TEST(LaunchStep, HoldsARequestUntilTheGameMayActOnIt) {
  while (TakeReceivedRequest()) {
  }
  Scene scene;
  StartLocalMatch(scene.session, scene.app, *DecodeMapCode(MapCode));
  LaunchTargets targets;
  std::optional<LaunchRequest> holder = LaunchRequest{std::string("12345678")};
  ASSERT_TRUE(ReceivedQueue().Push(LaunchRequest{std::string("87654321")}));
  // The running match makes the friend code wait: the step reports false and leaves the holder
  // filled.
  EXPECT_FALSE(LaunchStep(scene.Frame(), holder, targets, true, false));
  ASSERT_TRUE(holder.has_value());
  EXPECT_EQ(holder->FriendCode(), "12345678");
  EXPECT_EQ(ReceivedQueue().Size(), 1u);

  // Only the screen changes. The match still exists, but on the main menu it no longer holds the
  // code back.
  scene.session.screen = ScreenState::MainMenu;
  EXPECT_TRUE(LaunchStep(scene.Frame(), holder, targets, true, false));
  EXPECT_EQ(targets.pendingInvite, std::optional<std::string>("12345678"));
  // The step empties the holder without refilling it from the queue, so the second request needs a
  // later step.
  EXPECT_FALSE(holder.has_value());
  while (TakeReceivedRequest()) {
  }
}

}  // namespace
}  // namespace varnstar
