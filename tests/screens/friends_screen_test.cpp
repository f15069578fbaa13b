// The Friends screen drawn in a real window: every page from a client that
// got its state from a canned server, its key parts checked at their
// canvas places. Each frame is kept under the build's screen-output folder
// as friends-PAGE.png.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "maps/map_code.h"
#include "app/friends_flow.h"
#include "tests/screens/canvas_frame_test.h"
#include "ui/canvas.h"
#include "ui/screens/friends_screen.h"
#include "ui/screens/main_menu.h"
#include "ui/screens/screen_widgets.h"
#include "ui/theme.h"

namespace varnstar {
namespace {

using testing::CaptureFrame;
using testing::Describe;
using testing::Near;
using testing::PixelAt;

// Checks the layout and colours of the Friends pages by reading pixels, not by clicking. SetUp
// fills one SocialClient from the State text, a test adjusts the client's fields, and DrawPage
// picks a page and draws one frame. ExpectColour, At and Count then look at that frame, so a check
// has to stand between its own draw and the next one. Time is the plain number now_, and the
// points are fixed canvas coordinates, so moving a widget means changing its numbers here.
constexpr int64_t Second = 1'000'000'000;
const std::string Key = "0123456789abcdef0123456789abcdef";
// One record per line, its kind as the first word. The tests depend on the exact contents: one
// request, three friends, one pending entry and two maps. Lyra's request comes after Orion here
// yet is expected in row 0. Adding a person or a map can shift the rows and counts checked below.
const std::string State =
    "PILOT 48213377 Vega\n"
    "FRIEND 10455120 Orion online\n"
    "REQUEST 31337001 Lyra offline\n"
    "FRIEND 77120934 Cassio offline\n"
    "PENDING 50600712 Tarn online\n"
    "FRIEND 22001844 Nox\n"
    "MAP 0123456789abcdef Orion AV1-42-7-2-50-1-0-1\n"
    "MAP fedcba9876543210 Cassio AV1-1234-12-3-80-2-1-2\n";

class FriendsScreen : public testing::CanvasFrameTest {
 protected:
  FriendsScreen() : CanvasFrameTest("friends", 12) {}
  void SetUp() override {
    CanvasFrameTest::SetUp();
    if (HasFatalFailure()) return;
    client_ = std::make_unique<SocialClient>([](bool) { return Key; }, [this](const std::string&) {
      result_ = std::make_shared<RequestResult>();
      return BackgroundRequest(result_);
    });
    // The order matters: OpenFriends starts the request that fills result_, without which
    // SetAnswer would go through a null pointer, and Pump then lets the client take the answer in.
    // The ASSERT on the number from the PILOT line stops the test if that did not work.
    client_->OpenFriends(std::nullopt, now_);
    result_->SetAnswer(State);
    client_->Pump(now_, false);
    ASSERT_EQ(client_->ownCode, "48213377");
  }
  // Sets the page directly instead of going through the client's own navigation, so a test first
  // fills in the fields its page reads. The frame holds the address of the local services and must
  // not outlive this call.
  void DrawPage(const std::string& name, FriendsPage page) {
    client_->page = page;
    const FriendsServices services = DefaultFriendsServices();
    Draw(name, [&] { DrawFriendsScreen(FriendsFrame{client_.get(), matchInProgress_, now_, &services}, away_); });
  }

  std::unique_ptr<SocialClient> client_;
  std::shared_ptr<RequestResult> result_;
  int64_t now_ = 100 * Second;
  bool matchInProgress_ = false;
  const Vector2 away_{5, 5};
};

TEST_F(FriendsScreen, ListShowsRequestsFirstThenFriendsWithTheirPresence) {
  DrawPage("list", FriendsPage::List);
  ExpectColour(140, 300, ButtonFill, "the panel");
  ExpectColour(492, 40, Accent, "the selected Friends tab");
  ExpectColour(650, 40, ButtonFill, "the Inbox tab");
  ExpectColour(171, 100, Accent, "Add friend");
  // Row 0 is the request: its Accept button is selected, Decline is not.
  ExpectColour(620, 165, Accent, "Accept");
  ExpectColour(462, 165, ButtonFill, "Decline");
  // Row 1 is Orion, online: a green dot; row 2 Cassio, offline: a grey ring.
  ExpectColour(180, 216 + 34, PresenceGreen, "the online mark");
  EXPECT_GT(Count({194, 216 + 26, 60, 16}, PresenceGreen, 40), 10) << "the word Online";
  // Two checks tell a ring from a filled dot: the centre must not be grey, while the 13 by 13 box
  // around it must hold some grey. Rows are 55 units apart, so row 2 starts at 216 + 55 = 271.
  EXPECT_FALSE(Near(At(180, 271 + 34), TextSecondary, 30)) << "the ring's hole";
  EXPECT_GT(Count({174, 271 + 28, 13, 13}, TextSecondary, 30), 8) << "the offline ring";
  // Seven entries... here five: two groups, with Previous and Next.
  ExpectColour(274, 333, ButtonFill, "Previous");
  EXPECT_GT(Count({440, 342, 80, 18}, TextSecondary, 30), 10) << "the group count";
  ExpectColour(171, 444, ButtonFill, "Paste map link");
  ExpectColour(615, 444, ButtonFill, "Done");
}

TEST_F(FriendsScreen, StalePresenceIsUnknown) {
  // The answer came in at 100 s and the page is drawn at 161 s, so it is 61 s old. No Pump runs in
  // between that could bring a newer one.
  now_ += 61 * Second;
  DrawPage("list-stale", FriendsPage::List);
  EXPECT_FALSE(Near(At(180, 216 + 34), PresenceGreen, 30)) << "no green once the answer is a minute old";
  ExpectColour(178, 216 + 33.5f, TextSecondary, "the unknown bar");
}

TEST_F(FriendsScreen, InboxAndSendMap) {
  DrawPage("inbox", FriendsPage::Inbox);
  ExpectColour(650, 40, Accent, "the selected Inbox tab");
  ExpectColour(600, 165, Accent, "Open map");
  ExpectColour(600, 220, Accent, "Open map of the second mail");
  EXPECT_FALSE(Near(At(600, 275), Accent, 30)) << "only two mails";

  client_->mapToSend = client_->inbox[0].map;
  DrawPage("send-map", FriendsPage::SendMap);
  EXPECT_FALSE(Near(At(492, 40), Accent, 30)) << "no tabs on Share map";
  EXPECT_GT(Count({167, 106, 150, 22}, Accent, 30), 20) << "the map's name";
  ExpectColour(584, 165, Accent, "Send map of the first friend");
  // The third row is at 165 + 2 * 55 = 275. State has three FRIEND lines, so a button is expected
  // here, unlike in the same row of the inbox with its two mails.
  ExpectColour(584, 275, Accent, "three friends, no requests");
  ExpectColour(171, 444, ButtonFill, "Copy link");
  ExpectColour(381, 444, ButtonFill, "Save map");
}

TEST_F(FriendsScreen, PilotAddFriendAndInvite) {
  DrawPage("pilot", FriendsPage::Pilot);
  EXPECT_GT(Count({193, 245, 150, 31}, Accent, 30), 40) << "the own code";
  ExpectColour(596, 123, ButtonFill, "Edit name");
  ExpectColour(596, 239, ButtonFill, "Copy code");

  DrawPage("add-friend", FriendsPage::AddFriend);
  ExpectColour(319, 166, Accent, "Share my invite");
  ExpectColour(191, 274, ButtonFill, "Paste code or invite");
  ExpectColour(498, 274, ButtonFill, "Enter friend code");

  client_->OpenInvite("31337001", FriendsPage::AddFriend);
  // The name is filled in by hand and the lookup called off, since this test never answers a
  // lookup.
  client_->inviterName = "Lyra";
  client_->lookupWanted = false;
  DrawPage("invite", FriendsPage::Invite);
  EXPECT_GT(Count({420, 133, 120, 32}, TextPrimary, 30), 40) << "the inviter's name";
  EXPECT_GT(Count({420, 187, 120, 22}, Accent, 30), 20) << "the code";
  ExpectColour(499, 313, Accent, "Accept request");
}

TEST_F(FriendsScreen, TheInvitePageTellsARequestsOutcomeOnce) {
  client_->OpenInvite("50600712", FriendsPage::AddFriend);  // Tarn, already requested
  client_->inviterName = "Tarn";
  client_->lookupWanted = false;
  const Rectangle statusLine{300, 387, 360, 18};
  client_->Say("Request sent.", now_);
  DrawPage("invite-sent", FriendsPage::Invite);
  EXPECT_GT(Count({330, 252, 300, 21}, TextSecondary, 30), 40) << "Friend request sent.";
  EXPECT_EQ(Count(statusLine, TextSecondary, 30), 0) << "and not again as Request sent. below";
  // Other news still shows there.
  client_->Say("Could not copy the invite.", now_);
  DrawPage("invite-other-news", FriendsPage::Invite);
  // The rectangle that had to be empty above must now hold text, which shows that the zero was not
  // counted in the wrong place.
  EXPECT_GT(Count(statusLine, TextSecondary, 30), 40);
}

TEST_F(FriendsScreen, KeyboardsSharedMapAndFriend) {
  client_->entryText = "4821";
  DrawPage("code-entry", FriendsPage::FriendCodeEntry);
  ExpectColour(292, 182, ButtonFill, "key 1");
  // Keys are 76 units apart across and 53 down. The 0 is the fifth key of the second row, so x =
  // 290 + 4 * 76 + 2 = 596 and y = 182 + 53 = 235.
  ExpectColour(290 + 4 * 76 + 2, 182 + 53, ButtonFill, "key 0");
  ExpectColour(609, 417, DisabledFace, "Continue, which needs eight digits");

  client_->entryText = "Vega";
  DrawPage("name-entry", FriendsPage::NameEntry);
  ExpectColour(197, 182, ButtonFill, "key A");
  ExpectColour(195 + 7 * 57 + 2, 180 + 3 * 53 + 2, ButtonFill, "key _");

  client_->OpenSharedMap(client_->inbox[1].map);
  client_->selectedMail = client_->inbox[1].id;
  DrawPage("shared-map", FriendsPage::SharedMap);
  ExpectColour(188, 328, Accent, "Play map");
  ExpectColour(394, 396, ButtonFill, "Dismiss mail");
  EXPECT_GT(Count({380, 155, 200, 26}, Accent, 30), 40) << "the map's name";

  DrawPage("confirm-replace", FriendsPage::ConfirmReplace);
  EXPECT_GT(Count({300, 68, 360, 32}, TextPrimary, 30), 100) << "Replace your current game?";

  client_->selectedFriendCode = "10455120";
  client_->selectedFriendName = "Orion";
  DrawPage("friend", FriendsPage::FriendDetails);
  ExpectColour(270, 323, ButtonFill, "Back");
  ExpectColour(495, 323, ButtonFill, "Remove friend");
  DrawPage("remove-friend", FriendsPage::RemoveFriend);
  EXPECT_GT(Count({300, 221, 360, 20}, TextSecondary, 30), 40) << "the line under the question";
}

TEST_F(FriendsScreen, ButtonsBadgeAndNotice) {
  // Later calls paint over earlier ones, so the menu comes first. It gets the far pointer while
  // the Friends buttons get one at 843, 36, which keeps the hover colour and tooltip to those
  // buttons.
  Draw("buttons", [&] {
    DrawMainMenu(MainMenuView{nullptr, false, true, "0.28.8"}, away_);
    DrawFriendsButtons(*client_, {843, 36});
    DrawFriendsNotice("Map sent to Orion.");
  });
  ExpectColour(812, 12, ButtonHover, "the hovered Friends button");
  ExpectColour(861, 27, Accent, "the badge");
  EXPECT_EQ(client_->BadgeCount(), 3);
  EXPECT_GT(Count({832, 62, 22, 20}, TextPrimary, 30), 5) << "the tooltip";
  EXPECT_GT(Count({903, 24, 20, 24}, Accent, 30), 20) << "the pilot's first letter";
  ExpectColour(308, 506, ButtonFill, "the notice strip, under the menu");
  EXPECT_GT(Count({400, 511, 160, 18}, Accent, 30), 30) << "the notice";
  EXPECT_EQ(Count({398, 92, 164, 38}, Accent, 30), 0) << "nothing of the notice on the title";
}

}  // namespace
}  // namespace varnstar
