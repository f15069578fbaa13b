/*
 * Drives the friends client through whole exchanges, with a clock moved by hand and a server that
 * the test answers itself. A request starts from a call or from a pump, waits in the server's
 * queue, and its answer or failure reaches the client at the next pump. The tests then read the
 * sent lines, the page and the status text. The client sees the key and the offline state through
 * callbacks into the fixture, so a test can change them halfway. The final test uses the online
 * room client instead, to check the pilot name it sends.
 */
#include "net/social_client.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "net/online_client.h"
#include "net/transport.h"
#include "tests/net/canned_server.h"

namespace varnstar {
namespace {

// Times are in nanoseconds, so a wait "minus 1" is the last moment before it is due.
constexpr int64_t Second = 1'000'000'000;
const std::string Key = "0123456789abcdef0123456789abcdef";
// A complete good answer: the own code and name, then one friend. FailureStatusTexts shows that a
// PILOT line without a name is refused.
const std::string State = "PILOT 11111111 Me\nFRIEND 22222222 Bo online\n";

// The action of the last request sent ("LIST", "ADD 22222222", ...).
struct CannedServer : testing::CannedServer {
  // The key is checked and cut off, so tests compare only the action. A line with another start
  // comes back whole behind a "?", which makes the failed comparison show what was really sent.
  std::string LastAction() const {
    if (sent.empty()) return "";
    const std::string prefix = "SOCIAL " + Key + " ";
    return sent.back().rfind(prefix, 0) == 0 ? sent.back().substr(prefix.size()) : "?" + sent.back();
  }
};

struct Social : ::testing::Test {
  CannedServer server;
  std::string keyOnDisk = Key;
  bool canCreate = true;
  bool offline = false;
  // Declared after the server and the values its callbacks read, so it is destroyed before them.
  std::unique_ptr<SocialClient> client;
  int64_t now = 100 * Second;

  void SetUp() override { Make(); }
  // Replaces the client but leaves the server's queues alone. A request of the old client may
  // still be first in line, so a test that goes on to answer the new one clears waiting first.
  void Make() {
    client = std::make_unique<SocialClient>(
        [this](bool create) {
          // A key is made only when the client asks for one and the disk allows it; otherwise an
          // empty string tells the client there is none.
          if (keyOnDisk.empty() && create && canCreate) keyOnDisk = Key;
          return keyOnDisk;
        },
        server.Starter(), [this] { return offline; });
  }
  // The clock moves before the client is pumped. An advance of 0 lets it take up an answer without
  // time passing.
  void Pump(int64_t advance = 0, bool background = true) {
    now += advance;
    client->Pump(now, background);
  }
  void AnswerAndPump(const std::string& text) {
    server.Answer(text);
    Pump();
  }
};

TEST_F(Social, ListPagesRefreshEightSecondsAfterTheLastAnswer) {
  client->OpenFriends(std::nullopt, now);
  EXPECT_EQ(client->page, FriendsPage::List);
  EXPECT_EQ(server.LastAction(), "LIST");
  EXPECT_EQ(client->StatusText(), "Connecting...");
  // The answer comes three seconds late on purpose: counted from the request, the next refresh
  // would be due only five seconds after the answer, and the check below would fail.
  Pump(3 * Second);
  AnswerAndPump(State);
  EXPECT_EQ(client->ownCode, "11111111");
  EXPECT_EQ(client->lastStatus, 1);
  const int64_t answered = now;
  Pump(8 * Second - 1);
  EXPECT_EQ(server.sent.size(), 1u);
  Pump(1);
  EXPECT_EQ(server.sent.size(), 2u);
  EXPECT_EQ(now - answered, 8 * Second);
  EXPECT_EQ(client->StatusText(), "Refreshing...");
}

TEST_F(Social, InTheBackgroundEveryFortyFiveSecondsAndNeverWithoutAKey) {
  Pump();
  ASSERT_EQ(server.sent.size(), 1u);  // a key on disk: the first refresh is due at once
  AnswerAndPump(State);
  Pump(45 * Second - 1);
  EXPECT_EQ(server.sent.size(), 1u);
  Pump(1, false);  // not allowed: the player is busy
  EXPECT_EQ(server.sent.size(), 1u);
  // The refresh that was held back is still due, so it goes out at once when the background is
  // allowed again.
  Pump(0, true);
  EXPECT_EQ(server.sent.size(), 2u);

  keyOnDisk.clear();
  Make();
  server.sent.clear();
  server.waiting.clear();
  // Five minutes cover several background periods. canCreate is still true, so the key stays
  // missing only because background work does not ask for one.
  for (int i = 0; i < 5; ++i) Pump(60 * Second);
  EXPECT_TRUE(server.sent.empty());
  EXPECT_TRUE(keyOnDisk.empty());  // nothing was made for it either
}

TEST_F(Social, ActionsAreNotSentWhileARequestIsInFlight) {
  client->OpenFriends(std::nullopt, now);
  // This action is dropped, not queued: after the answer the client is ready, and the test has to
  // send the action again.
  client->SendFriendsRequest("ADD 22222222", "Request sent.", now);
  EXPECT_EQ(server.sent.size(), 1u);
  EXPECT_TRUE(client->IsBusy());
  EXPECT_FALSE(client->Ready());
  AnswerAndPump(State);
  EXPECT_TRUE(client->Ready());
  client->SendFriendsRequest("ADD 22222222", "Request sent.", now);
  EXPECT_EQ(server.LastAction(), "ADD 22222222");
  EXPECT_EQ(client->StatusText(), "Updating...");
  AnswerAndPump(State);
  EXPECT_EQ(client->StatusText(), "Request sent.");
  // A later LIST keeps that message.
  Pump(8 * Second);
  EXPECT_EQ(client->StatusText(), "Request sent.");
  AnswerAndPump(State);
  EXPECT_EQ(client->StatusText(), "Request sent.");
}

TEST_F(Social, AnErrorKeepsTheStateAndShowsItsMessage) {
  client->OpenFriends(std::nullopt, now);
  AnswerAndPump(State);
  // The success text is handed over with the request but shown only after a good answer. Here the
  // error's own text replaces it, and the friends list stays as it was.
  client->SendFriendsRequest("SEND 22222222 AV1-42-7-2-50-1-0-1", "Map sent to Bo.", now);
  AnswerAndPump("ERR friends_only");
  EXPECT_EQ(client->StatusText(), "Both pilots must accept before sending a map.");
  ASSERT_EQ(client->friends.size(), 1u);
  EXPECT_EQ(client->lastStatus, 1);
}

TEST_F(Social, FailureStatusTexts) {
  struct Case {
    bool fail;
    bool offline;
    const char* answer;
    int32_t status;
    const char* text;
  };
  const Case cases[] = {
      {true, true, "", 2, "Offline, friends unavailable."},
      {true, false, "", 3, "Can't reach the Friends server. Retrying shortly."},
      {false, false, "VERSION 0.28.8", 4, "Unexpected reply from the Friends server. Retrying shortly."},
      {false, false, "PILOT 11111111", 4, "Unexpected reply from the Friends server. Retrying shortly."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Make();
    // The last pump of the case before left a request unanswered. Without this the answer below
    // would go to that old client's request.
    server.waiting.clear();
    offline = c.offline;
    client->OpenFriends(std::nullopt, now);
    if (c.fail) {
      server.Fail();
    } else {
      server.Answer(c.answer);
    }
    Pump();
    EXPECT_EQ(client->lastStatus, c.status);
    EXPECT_EQ(client->StatusText(), c.text);
    EXPECT_TRUE(client->ownCode.empty());
    // The next try follows the normal cadence, and shows "Connecting...".
    Pump(8 * Second);
    // It says "Connecting..." and not "Refreshing..." because this client has not yet had a good
    // answer.
    EXPECT_EQ(client->StatusText(), "Connecting...");
  }
}

TEST_F(Social, WhatThePlayerWasJustToldOutlastsTheBackgroundForItsHoldTime) {
  // The default build: no server answers, ever.
  client->OpenFriends(std::nullopt, now);
  server.Fail();
  Pump();
  ASSERT_EQ(client->StatusText(), "Can't reach the Friends server. Retrying shortly.");
  Pump(7 * Second);
  // Said at second 7, one second before the refresh is due, so both the start of that refresh and
  // its failure fall within the hold time.
  client->Say("Saved to My Maps.", now);
  EXPECT_EQ(client->StatusText(), "Saved to My Maps.");
  Pump(1 * Second);  // the refresh starts: the old rule said "Connecting..."
  ASSERT_TRUE(client->IsBusy());
  EXPECT_EQ(client->StatusText(), "Saved to My Maps.");
  server.Fail();
  Pump();  // and then wiped it with the failure
  EXPECT_EQ(client->StatusText(), "Saved to My Maps.");
  // One second of the hold has already passed, so this stops one nanosecond before its end.
  Pump(FriendsMessageHoldNs - 1 * Second - 1);
  EXPECT_EQ(client->StatusText(), "Saved to My Maps.");
  // Its time is up: the next background failure may speak again.
  Pump(1);
  // The end of the hold does not wipe the text; it only lets a later background text replace it.
  EXPECT_EQ(client->StatusText(), "Saved to My Maps.");
  Pump(8 * Second);
  EXPECT_EQ(client->StatusText(), "Connecting...");
  server.Fail();
  Pump();
  EXPECT_EQ(client->StatusText(), "Can't reach the Friends server. Retrying shortly.");

  // An action starts afresh: the earlier news does not stand over
  // "Updating...", and its own answer is the one message.
  Make();
  server.waiting.clear();
  client->OpenFriends(std::nullopt, now);
  AnswerAndPump(State);
  client->Say("Link copied. Paste it in a message.", now);
  client->SendFriendsRequest("ADD 22222222", "Request sent.", now);
  EXPECT_EQ(client->StatusText(), "Updating...");
  AnswerAndPump(State);
  EXPECT_EQ(client->StatusText(), "Request sent.");
}

TEST_F(Social, AKeyThatCannotBeMadeSendsNothingAndTheNextAnswerClearsTheWarning) {
  keyOnDisk.clear();
  canCreate = false;
  Make();
  // Opening the screen does ask for a key, unlike the background refresh, so the failure to make
  // one is reported here.
  client->OpenFriends(std::nullopt, now);
  EXPECT_TRUE(server.sent.empty());
  EXPECT_EQ(client->StatusText(), "Could not save this device's pilot profile.");
  EXPECT_TRUE(client->StatusIsWarning());
  canCreate = true;
  // The client tries again by itself after the usual eight seconds, and now the key can be made.
  Pump(8 * Second);
  ASSERT_EQ(server.sent.size(), 1u);
  AnswerAndPump(State);
  EXPECT_EQ(client->StatusText(), "");
}

TEST_F(Social, AnInviteBeforeTheOwnCodeIsKnownListsFirstThenLooksUpOnce) {
  client->TakeLaunchRequest(std::string("22222222"));
  EXPECT_EQ(client->page, FriendsPage::Invite);
  EXPECT_EQ(client->returnPage, FriendsPage::Closed);
  Pump();
  EXPECT_EQ(server.LastAction(), "LIST");
  AnswerAndPump("PILOT 11111111 Me\nINVITER 22222222 Early\n");
  EXPECT_EQ(client->inviterName, "Early");  // an INVITER for the looked-up code is taken from any answer
  // The lookup leaves in the same pump that took the LIST answer, since the own code is known from
  // then on.
  EXPECT_EQ(server.LastAction(), "INVITE 22222222");
  // The line for 33333333 comes first and must be passed over: only the code being looked up may
  // set the name.
  AnswerAndPump("PILOT 11111111 Me\nINVITER 33333333 Other\nINVITER 22222222 Zed\n");
  EXPECT_EQ(client->inviterName, "Zed");
  for (int i = 0; i < 3; ++i) Pump(10 * Second);
  EXPECT_EQ(server.sent.size(), 2u);  // the Invite page does not refresh on its own
}

TEST_F(Social, AFailedLookupIsRepeatedEveryEightSecondsWhileOffline) {
  client->OpenFriends(std::nullopt, now);
  AnswerAndPump(State);
  client->OpenInvite("22222222", FriendsPage::AddFriend);
  offline = true;
  Pump();
  EXPECT_EQ(server.LastAction(), "INVITE 22222222");
  server.Fail();
  Pump();
  EXPECT_EQ(client->StatusText(), "Offline, friends unavailable.");
  // The wish for a lookup outlives the failure, which is what makes this page ask again; after a
  // good answer it stays quiet.
  EXPECT_TRUE(client->lookupWanted);
  Pump(8 * Second - 1);
  EXPECT_EQ(server.sent.size(), 2u);
  Pump(1);
  EXPECT_EQ(server.sent.size(), 3u);
  EXPECT_EQ(server.LastAction(), "INVITE 22222222");
}

TEST_F(Social, ASentMapClosesTheScreenWithANoticeForThreeSeconds) {
  const GalaxyMap map = *DecodeMapCode("AV1-42-7-2-50-1-0-1");
  client->OpenFriends(map, now);
  EXPECT_EQ(client->page, FriendsPage::SendMap);
  AnswerAndPump(State);
  client->SendFriendsRequest("SEND 22222222 " + EncodeMapCode(map), "Map sent to Bo.", now);
  // Set while the request is still out, because the answer decides: a good one closes the screen
  // and turns the success text into the notice.
  client->sendNoticeWanted = true;
  AnswerAndPump(State);
  EXPECT_EQ(client->page, FriendsPage::Closed);
  EXPECT_EQ(client->NoticeText(now), "Map sent to Bo.");
  // NoticeText takes the time as an argument, so these checks look ahead without moving the
  // fixture's clock.
  EXPECT_EQ(client->NoticeText(now + 3 * Second - 1), "Map sent to Bo.");
  EXPECT_EQ(client->NoticeText(now + 3 * Second), std::nullopt);
  // Closed now: the next refresh is the background one.
  Pump(45 * Second - 1);
  EXPECT_TRUE(server.waiting.empty());
}

TEST_F(Social, TypingKeepsToTheFormOfEachEntry) {
  client->page = FriendsPage::FriendCodeEntry;
  // Characters arrive as numbers. The letter and the space are skipped, and the 9 is dropped
  // because eight digits are already there.
  client->TypeText({'1', '2', 'a', '3', '4', '5', '6', '7', '8', '9', ' '}, false);
  EXPECT_EQ(client->entryText, "12345678");
  client->TypeText({}, true);
  EXPECT_EQ(client->entryText, "1234567");
  client->page = FriendsPage::NameEntry;
  client->entryText.clear();
  client->TypeText({'A', 'd', ' ', '.', '-', '_', '9', 0xE9}, false);
  EXPECT_EQ(client->entryText, "Ad-_9");
  // Five characters are kept from before, so only 11 of the 20 fit under the limit of 16.
  client->TypeText(std::vector<int32_t>(20, 'x'), false);
  EXPECT_EQ(client->entryText.size(), 16u);
  client->page = FriendsPage::List;
  // The list page has no entry field, so neither the letter nor the delete may touch the text.
  client->TypeText({'x'}, true);
  EXPECT_EQ(client->entryText.size(), 16u);
}

TEST_F(Social, BadgeCountsRequestsAndMails) {
  client->OpenFriends(std::nullopt, now);
  AnswerAndPump(
      "PILOT 11111111 Me\nREQUEST 2 A\nREQUEST 3 B\nFRIEND 4 C\nPENDING 5 D\n"
      "MAP 0123456789abcdef C AV1-42-7-2-50-1-0-1\n");
  // Two requests and one map make 3; the friend and the pending entry do not count.
  EXPECT_EQ(client->BadgeCount(), 3);
}

TEST(OnlinePilotName, RoomsCarryTheFriendsNameUnlessTheCallerNamesOne) {
  std::vector<std::string> sent;
  OnlineClient room([&sent](const std::string& body) {
    sent.push_back(body);
    return BackgroundRequest(std::make_shared<RequestResult>());
  });
  // The name given to StartRoom is empty, so the pilot name takes its place in the request.
  room.pilotName = "Ann";
  room.StartRoom("JOIN", "123456", "");
  room.Pump(0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].substr(0, 5), "JOIN ");
  // The token in the middle is skipped by comparing only the end: " 123456 lobby Ann" is 17
  // characters long.
  EXPECT_EQ(sent[0].substr(sent[0].size() - 17), " 123456 lobby Ann");
}

}  // namespace
}  // namespace varnstar
