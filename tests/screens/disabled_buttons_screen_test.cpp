// Every screen that has a button which cannot act yet, drawn in a real
// window: the button must look out of reach (the plain face, not the accent
// one) and its label must stand out from its face. Each case is drawn twice,
// disabled and enabled, so the points read are known to be the button's.
// Frames are kept under the build's screen-output folder as disabled-NAME.png.
// (The replay name dialog's "Save replay" is checked with that dialog, in
// menus_screen_test.)

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "net/online_client.h"
#include "net/social_client.h"
#include "protocol/messages.h"
#include "sim/match.h"
#include "tests/screens/canvas_frame_test.h"
#include "ui/screens/friends_screen.h"
#include "ui/screens/online_lobby.h"
#include "ui/screens/screen_widgets.h"
#include "ui/theme.h"

namespace varnstar {
namespace {

using testing::Describe;

constexpr int64_t Second = 1'000'000'000;
const std::string Key = "0123456789abcdef0123456789abcdef";

// Perceived brightness, 0 to 255.
double Luma(Color c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

class DisabledButtons : public testing::CanvasFrameTest {
 protected:
  DisabledButtons() : CanvasFrameTest("disabled", 12) {}

  // The face just inside the outline, the outline itself, and the label's
  // band across the middle of the button.
  void ExpectDisabledLook(Rectangle button, const char* what) {
    SCOPED_TRACE(what);
    ExpectColour(button.x + 4, button.y + 4, DisabledFace, "face");
    ExpectColour(button.x + button.width / 2, button.y + 0.5f, DisabledOutline, "outline");
    const Rectangle label{button.x + 6, button.y + button.height / 2 - 8, button.width - 12, 16};
    EXPECT_EQ(Count(button, Accent, 30), 0) << "no accent left anywhere on it";
    EXPECT_GT(Count(label, DisabledLabel, 30), 25) << "the label is drawn in the disabled label colour";
    EXPECT_GT(Luma(DisabledLabel) - Luma(DisabledFace), 100) << "and reads against the face";
  }
  void ExpectEnabledLook(Rectangle button, const char* what) {
    SCOPED_TRACE(what);
    ExpectColour(button.x + 4, button.y + 4, Accent, "the primary face of the same button when it can act");
  }

  const Vector2 away_{5, 5};
};

TEST_F(DisabledButtons, FriendsScreenSendRequestContinueAndSaveName) {
  std::shared_ptr<RequestResult> result;
  SocialClient client([](bool) { return Key; }, [&result](const std::string&) {
    result = std::make_shared<RequestResult>();
    return BackgroundRequest(result);
  });
  const int64_t now = 100 * Second;
  client.OpenFriends(std::nullopt, now);
  result->SetAnswer("PILOT 48213377 Vega\n");
  client.Pump(now, false);
  const FriendsServices services;
  auto draw = [&](const std::string& name) {
    Draw(name, [&] { DrawFriendsScreen(FriendsFrame{&client, false, now, &services}, away_); });
  };

  // The invite's lookup has not answered yet: "Send request" waits.
  const Rectangle sendRequest{495, 309, 195, 48};
  client.OpenInvite("31337001", FriendsPage::AddFriend);
  draw("friends-send-request");
  ExpectDisabledLook(sendRequest, "Send request");
  client.inviterName = "Lyra";
  client.lookupWanted = false;
  draw("friends-send-request-enabled");
  ExpectEnabledLook(sendRequest, "Send request");

  const Rectangle confirm{605, 413, 170, 48};
  client.page = FriendsPage::FriendCodeEntry;
  client.entryText = "1234";
  draw("friends-continue");
  ExpectDisabledLook(confirm, "Continue");
  client.entryText = "12345678";
  draw("friends-continue-enabled");
  ExpectEnabledLook(confirm, "Continue");

  client.page = FriendsPage::NameEntry;
  client.entryText.clear();
  draw("friends-save-name");
  ExpectDisabledLook(confirm, "Save name");
}

TEST_F(DisabledButtons, OnlineLobbyJoinAndRematch) {
  OnlineClient client([](const std::string&) { return BackgroundRequest(std::make_shared<RequestResult>()); },
                      "test-server");
  const Match match = NewMatch(MatchMode::TurnBased, {Planet{"Sol", 0, 0, 1, 5, 3}, Planet{"Vega", 200, 0, 2, 5, 3}},
                               Difficulty::Medium);
  client.OpenMenu();
  client.OpenCodeEntry();
  for (char digit : std::string("123")) client.TypeDigit(digit);
  Draw("lobby-join", [&] { DrawOnlineLobby(client, match, away_); });
  ExpectDisabledLook(LobbyRight, "Join");
  for (char digit : std::string("456")) client.TypeDigit(digit);
  Draw("lobby-join-enabled", [&] { DrawOnlineLobby(client, match, away_); });
  ExpectEnabledLook(LobbyRight, "Join");

  // A finished room in which this player has voted already.
  client.phase = OnlinePhase::Room;
  client.status = std::string(FinishedStatus);
  client.players = 2;
  client.ready = 1;
  client.mine = true;
  Draw("lobby-rematch", [&] { DrawOnlineLobby(client, match, away_); });
  ExpectDisabledLook(LobbyRight, "Rematch after voting");
  client.mine = false;
  Draw("lobby-rematch-enabled", [&] { DrawOnlineLobby(client, match, away_); });
  ExpectEnabledLook(LobbyRight, "Rematch");
}

}  // namespace
}  // namespace varnstar
