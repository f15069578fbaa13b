// The Friends screen's presses, without a window: each page's buttons do
// what the page says, and are dead where they must be.

#include "ui/screens/friends_screen.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "maps/map_link.h"

namespace varnstar {
namespace {

constexpr int64_t Second = 1'000'000'000;
// The client gets this from its key callback; the fixture uses its length to cut the key out of
// each request.
const std::string Key = "0123456789abcdef0123456789abcdef";
constexpr const char* MapCode = "AV1-42-7-2-50-1-0-1";

Vector2 Centre(Rectangle r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

// Each code is 2000000 followed by the index, which makes eight digits for up to ten friends.
std::string Entries(int friends) {
  std::string text = "PILOT 11111111 Me\n";
  for (int i = 0; i < friends; ++i) text += "FRIEND 2000000" + std::to_string(i) + " F" + std::to_string(i) + " online\n";
  return text;
}

// Runs the screen's press handler on a real SocialClient with fake services and a fake server.
// Each request is recorded in sent and its result kept in waiting, unanswered until the test calls
// Answer, so a test can press buttons while the client is busy. The callbacks read the members
// when they are called, so clipboard may change between presses.
struct FriendsPresses : ::testing::Test {
  std::vector<std::string> sent;
  std::deque<std::shared_ptr<RequestResult>> waiting;
  std::string clipboard;
  std::vector<std::string> copied;
  std::vector<GalaxyMap> saved;
  FriendsServices services{[this] { return clipboard; },
                           [this](const std::string& link) {
                             copied.push_back(link);
                             return true;
                           },
                           [this](const GalaxyMap& map) {
                             saved.push_back(map);
                             return true;
                           },
                           // The program's invitation reader stands here as a
                           // small one: "invite:" + code, or a bare code when allowed.
                           [this](std::string_view text, bool allowBare) -> std::optional<std::string> {
                             bareAllowed = allowBare;
                             if (text.substr(0, 7) == "invite:") text.remove_prefix(7);
                             else if (!allowBare) return std::nullopt;
                             if (!IsFriendCode(text)) return std::nullopt;
                             return std::string(text);
                           },
                           [](std::string_view code) { return "invite:" + std::string(code); }};
  bool bareAllowed = false;
  SocialClient client{[](bool) { return Key; }, [this](const std::string& body) {
                        auto result = std::make_shared<RequestResult>();
                        // Cuts off "SOCIAL ", the key and a space, which leaves the command alone,
                        // such as "ADD 40000000".
                        sent.push_back(body.substr(std::string("SOCIAL ").size() + Key.size() + 1));
                        waiting.push_back(result);
                        return BackgroundRequest(result);
                      }};
  int64_t now = 50 * Second;
  bool matchInProgress = false;

  // Built anew for each press, so a change to matchInProgress takes effect at the next one.
  FriendsFrame Frame() { return FriendsFrame{&client, matchInProgress, now, &services}; }
  void Press(Rectangle r) { HandleFriendsPress(Frame(), Centre(r)); }
  // Answers the oldest outstanding request, then pumps the client so that it takes the answer in.
  // A request must be waiting; if none is, the assertion ends this helper but not the test.
  void Answer(const std::string& text) {
    ASSERT_FALSE(waiting.empty());
    waiting.front()->SetAnswer(text);
    waiting.pop_front();
    client.Pump(now, false);
  }
  // Nothing pumps the client between the two calls, so OpenFriends itself has to start the request
  // that Answer completes. Passing a map opens the list for sending it.
  void Open(const std::string& state, std::optional<GalaxyMap> map = std::nullopt) {
    client.OpenFriends(std::move(map), now);
    Answer(state);
  }
};

// Button places written out by hand. They must follow the screen's layout, or the presses miss.
// Row0 is the first row shown, whatever the scroll.
const Rectangle Previous{270, 329, 118, 42};
const Rectangle Next{571, 329, 118, 42};
const Rectangle Row0Right{616, 161, 178, 44};
const Rectangle Row0Left{458, 161, 148, 44};

TEST_F(FriendsPresses, SevenEntriesMakeThreeGroupsAndAShorterAnswerJumpsToTheLastGroup) {
  Open(Entries(7));
  EXPECT_EQ(FriendsItemCount(client), 7);
  Press(Previous);
  EXPECT_EQ(client.scroll, 0);  // disabled on the first group
  // scroll counts entries, not groups: with three to a group, two presses take it from 0 through 3
  // to 6.
  Press(Next);
  Press(Next);
  EXPECT_EQ(client.scroll, 6);
  Press(Next);
  EXPECT_EQ(client.scroll, 6);  // the third group holds one entry and is the last
  Press(Row0Right);             // "Details" of that one entry
  EXPECT_EQ(client.page, FriendsPage::FriendDetails);
  EXPECT_EQ(client.selectedFriendCode, "20000006");
  client.page = FriendsPage::List;

  // Eight seconds on, a pump asks the server again. Four entries make groups starting at 0 and 3,
  // so a scroll of 6 has to fall back to 3.
  client.Pump(now + 8 * Second, false);
  Answer(Entries(4));
  ClampFriendsScroll(client);
  EXPECT_EQ(client.scroll, 3);
}

TEST_F(FriendsPresses, PresenceIsUnknownOnceTheLastAnswerIsAMinuteOld) {
  Open(Entries(1));
  const FriendEntry& entry = client.friends[0];
  // The limit itself already counts as too old: 59 seconds still shows the presence, 60 does not.
  EXPECT_EQ(ShownPresence(client, entry, now + 59 * Second), Presence::Online);
  EXPECT_EQ(ShownPresence(client, entry, now + 60 * Second), Presence::Unknown);
  EXPECT_EQ(ShownPresence(client, entry, now + 61 * Second), Presence::Unknown);
  // This status hides the presence even when the answer is fresh.
  client.lastStatus = 3;
  EXPECT_EQ(ShownPresence(client, entry, now), Presence::Unknown);
}

TEST_F(FriendsPresses, RequestsArePendingAndAcceptedFromTheirRows) {
  Open("PILOT 11111111 Me\nPENDING 30000000 P\nREQUEST 40000000 R\n");
  Press(Row0Left);  // the request comes first: "Decline"
  EXPECT_EQ(sent.back(), "REMOVE 40000000");
  Press(Row0Right);  // busy: nothing more goes out
  // The two are the opening request and the REMOVE.
  EXPECT_EQ(sent.size(), 2u);
  // The answer still lists the request, which keeps its row in place for the accept that follows.
  Answer("PILOT 11111111 Me\nPENDING 30000000 P\nREQUEST 40000000 R\n");
  EXPECT_EQ(client.message, "Request declined.");
  Press(Row0Right);
  EXPECT_EQ(sent.back(), "ADD 40000000");
  Answer("PILOT 11111111 Me\nPENDING 30000000 P\n");
  // With the request gone, the pending entry moves up to the first row, where the right button
  // withdraws it.
  Press(Row0Right);
  EXPECT_EQ(sent.back(), "REMOVE 30000000");
}

TEST_F(FriendsPresses, SendMapListsOnlyFriendsAndClosesWithANotice) {
  const GalaxyMap map = *DecodeMapCode(MapCode);
  // With a map to send, only FRIEND lines count as items, so a request and a pending entry come to
  // 0.
  Open("PILOT 11111111 Me\nREQUEST 40000000 R\nPENDING 30000000 P\n", map);
  EXPECT_EQ(FriendsItemCount(client), 0);
  client.Pump(now + 8 * Second, false);
  Answer("PILOT 11111111 Me\nREQUEST 40000000 R\nFRIEND 20000000 Bo online\n");
  ASSERT_EQ(FriendsItemCount(client), 1);
  Press({580, 161, 214, 44});
  EXPECT_EQ(sent.back(), std::string("SEND 20000000 ") + EncodeMapCode(map));
  EXPECT_TRUE(client.sendNoticeWanted);
  Answer("PILOT 11111111 Me\nFRIEND 20000000 Bo online\n");
  EXPECT_EQ(client.page, FriendsPage::Closed);
  EXPECT_EQ(client.NoticeText(now), "Map sent to Bo.");

  // The send closed the page, so it is opened again. Copying and saving go to the services, not to
  // the server.
  client.OpenFriends(map, now);
  Press({167, 440, 196, 48});
  EXPECT_EQ(copied.back(), BuildMapLink(map));
  EXPECT_EQ(client.message, "Link copied. Paste it in a message.");
  Press({377, 440, 196, 48});
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(client.message, "Saved to My Maps.");
}

TEST_F(FriendsPresses, PastingACodeOrAnInvite) {
  Open(Entries(0));
  Press({167, 96, 193, 44});
  ASSERT_EQ(client.page, FriendsPage::AddFriend);
  const Rectangle paste{187, 270, 279, 48};
  struct Case {
    std::string clipboard;
    bool opens;
  };
  // Seven and nine digits sit on either side of the required eight, and a map link is refused
  // although it is a valid link of another kind.
  const Case cases[] = {
      {"12345678", true},
      {"invite:12345678", true},
      {"1234567", false},
      {"invite:123456789", false},
      {BuildMapLink(*DecodeMapCode(MapCode)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clipboard);
    // An accepted case leaves the page on Invite, and an old message could satisfy the next check,
    // so both are reset.
    client.page = FriendsPage::AddFriend;
    client.message.clear();
    clipboard = c.clipboard;
    Press(paste);
    EXPECT_TRUE(bareAllowed);  // the paste takes a bare code
    if (c.opens) {
      EXPECT_EQ(client.page, FriendsPage::Invite);
      EXPECT_EQ(client.inviteCode, "12345678");
      EXPECT_EQ(client.returnPage, FriendsPage::AddFriend);
    } else {
      EXPECT_EQ(client.page, FriendsPage::AddFriend);
      EXPECT_EQ(client.message, "Copy an eight-digit friend code or a friend invite first.");
    }
  }
  client.page = FriendsPage::AddFriend;
  // Copies the pilot's own code, taken from the PILOT line, in the form that the invite service
  // builds.
  Press({315, 162, 330, 50});
  EXPECT_EQ(copied.back(), "invite:11111111");
}

TEST_F(FriendsPresses, TheOwnInviteCannotBeSentAndAFriendOneAsksOnce) {
  Open(Entries(0));
  const Rectangle right{495, 309, 195, 48};
  client.OpenInvite("11111111", FriendsPage::List);
  client.Pump(now, false);
  Answer("PILOT 11111111 Me\nINVITER 11111111 Me\n");
  EXPECT_EQ(client.inviterName, "Me");
  // The press changes nothing else checked here, so the count of requests has to show that the
  // button is dead.
  const std::size_t before = sent.size();
  Press(right);
  EXPECT_EQ(sent.size(), before);  // own invite: disabled

  client.OpenInvite("22222222", FriendsPage::List);
  client.Pump(now, false);
  Answer("PILOT 11111111 Me\nINVITER 22222222 Zed\n");
  Press(right);
  EXPECT_EQ(sent.back(), "ADD 22222222");
  Answer("PILOT 11111111 Me\nPENDING 22222222 Zed\n");
  EXPECT_EQ(client.message, "Request sent.");
  // Goes back to the page that was given to OpenInvite.
  Press({282, 309, 195, 48});
  EXPECT_EQ(client.page, FriendsPage::List);
}

TEST_F(FriendsPresses, APagesMessageGoesWithThePage) {
  Open("PILOT 11111111 Me\nREQUEST 22222222 Zed\n");
  Press(Row0Right);  // "Accept"
  Answer("PILOT 11111111 Me\nFRIEND 22222222 Zed online\n");
  ASSERT_EQ(client.StatusText(), "Friend added.");
  // The press lands at (576, 445), on no button. A miss must leave the message alone; changing the
  // page clears it.
  Press({571, 440, 10, 10});  // between the bottom buttons: nothing changes
  EXPECT_EQ(client.StatusText(), "Friend added.");
  Press({646, 36, 148, 44});  // the Inbox tab
  EXPECT_EQ(client.page, FriendsPage::Inbox);
  EXPECT_EQ(client.StatusText(), "");
  // A press that tells and stays on its page shows what it told.
  clipboard = "not a link";
  Press({167, 440, 218, 48});  // "Paste map link"
  EXPECT_EQ(client.StatusText(), "Copy a Varnstar map link or map code first.");
}

TEST_F(FriendsPresses, PlayingASharedMapOverARunningMatchAsksFirst) {
  const GalaxyMap map = *DecodeMapCode(MapCode);
  const Rectangle play{184, 324, 180, 50}, back{596, 324, 180, 50};
  client.TakeLaunchRequest(map);
  matchInProgress = true;
  Press(play);
  EXPECT_EQ(client.page, FriendsPage::ConfirmReplace);
  Press(back);
  EXPECT_EQ(client.page, FriendsPage::SharedMap);
  // Both presses fall on the same spot. The first only opens the question; the second, now on
  // ConfirmReplace, agrees to it and closes the page.
  Press(play);
  Press(play);
  EXPECT_EQ(client.page, FriendsPage::Closed);
  EXPECT_EQ(client.TakeMapToPlay(), map);
  // Taking the map also clears it, so it is handed over once.
  EXPECT_EQ(client.TakeMapToPlay(), std::nullopt);
}

TEST_F(FriendsPresses, TheKeyboardsStopAtTheirLengths) {
  Open(Entries(0));
  client.page = FriendsPage::NameEntry;
  // One press more than fits: the seventeenth adds nothing.
  for (int i = 0; i < 17; ++i) Press({195, 180, 52, 48});  // "A"
  EXPECT_EQ(client.entryText, std::string(16, 'A'));
  Press({605, 413, 170, 48});
  EXPECT_EQ(sent.back(), "NAME AAAAAAAAAAAAAAAA");
  // The page moves on as soon as the name is sent, without waiting for the answer.
  EXPECT_EQ(client.page, FriendsPage::Pilot);

  client.page = FriendsPage::FriendCodeEntry;
  client.entryText.clear();
  const Rectangle cont{605, 413, 170, 48};
  // Keys stand 76 apart starting at x 290, so this is the second one. The ninth press is ignored.
  for (int i = 0; i < 9; ++i) Press({290 + 76, 180, 71, 48});  // "2"
  EXPECT_EQ(client.entryText, "22222222");
  Press({340, 413, 125, 48});  // "Delete"
  Press(cont);
  EXPECT_EQ(client.page, FriendsPage::FriendCodeEntry);  // seven digits cannot go on
  // The first key, "1", fills the eighth place again, which makes 22222221.
  Press({290, 180, 71, 48});
  Press(cont);
  EXPECT_EQ(client.page, FriendsPage::Invite);
  EXPECT_EQ(client.inviteCode, "22222221");
}

TEST(FriendsButtonsTest, ThePilotButtonOpensThePilotPageAndFriendsTheList) {
  SocialClient client{[](bool) { return std::string(); }, [](const std::string&) { return BackgroundRequest(); }};
  EXPECT_TRUE(FriendsButtonsPress(client, Centre(PilotButton), 0));
  EXPECT_EQ(client.page, FriendsPage::Pilot);
  EXPECT_TRUE(FriendsButtonsPress(client, Centre(FriendsButton), 0));
  EXPECT_EQ(client.page, FriendsPage::List);
  // This point is on neither button, and the false result tells the caller that the press was not
  // used.
  EXPECT_FALSE(FriendsButtonsPress(client, {480, 270}, 0));
}

}  // namespace
}  // namespace varnstar
