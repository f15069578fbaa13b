// The Friends service over real HTTP: codes, names, requests both ways,
// presence, inboxes, every error code, and all of it across a SIGKILL.

#include <gtest/gtest.h>

#include <set>

#include "protocol/social.h"
#include "server/store.h"
#include "server_harness.h"

namespace varnstar::testing {
namespace {

// The inbox test sends MapB first and MapA nineteen times after it, so the maps alone show in what
// order mails are kept.
constexpr const char* MapA = "AV1-42-7-2-50-1-0-1";
constexpr const char* MapB = "AA1.0.1.Duel.Sol,0,0,1,100,3.Lyra,100,0,0,1,1.Antares,200,0,2,1,1";

// One device: its key and its connection.
class Pilot {
 public:
  // Connects at once, so a server must already be listening on the port. Each Pilot draws a fresh
  // key, and that key is what makes it a separate account, since all of them come from the same
  // machine.
  explicit Pilot(int port) : client_(port), key_(RandomHexId()) {}
  const std::string& key() const { return key_; }
  std::string Raw(const std::string& action) { return client_.Post("SOCIAL " + key_ + " " + action); }
  // The invite code goes to the parser, not to the server; a test passes it when it wants to read
  // inviterName.
  SocialAnswer Ask(const std::string& action, std::optional<std::string_view> invite = std::nullopt) {
    return ParseSocialAnswer(Raw(action), invite);
  }
  // A wrong kind of answer fails the test without stopping it, because ASSERT macros cannot be
  // used in a function that returns a value. The test then goes on with whatever state the parser
  // left in the answer.
  PilotState State(const std::string& action = "LIST") {
    SocialAnswer answer = Ask(action);
    EXPECT_EQ(answer.kind, SocialAnswer::Kind::State) << action << ": " << answer.errorCode;
    return answer.state;
  }
  // The first call costs one LIST and later ones nothing, which matters because a key gets only
  // thirty requests a minute.
  std::string Code() {
    if (code_.empty()) code_ = State().ownCode;
    return code_;
  }
  // The first id is new on each call; key_ is what ties the greeting to this pilot and lets its
  // friends see it online.
  std::string Hello() { return client_.Post("HELLO " + RandomHexId() + " 0.28.8 " + key_); }

 private:
  HttpClient client_;
  std::string key_;
  std::string code_;
};

std::string ErrorOf(const SocialAnswer& answer) {
  return answer.kind == SocialAnswer::Kind::Error ? answer.errorCode : "(no error)";
}

// gtest builds a new fixture for each test, so each has a folder and database of its own. The
// server is a local of the test body and is gone before folder_ is removed. Db() gives the same
// path throughout a test, which lets a second server take over the first one's data.
class SocialServer : public ::testing::Test {
 protected:
  std::string Db() const { return (folder_.path / "server.db").string(); }
  TempFolder folder_;
};

TEST_F(SocialServer, FirstUseGivesOneEightDigitCodeAndNamesAreChecked) {
  ServerProcess server(Db());
  Pilot a(server.port()), b(server.port());
  PilotState first = a.State();
  EXPECT_TRUE(IsFriendCode(first.ownCode)) << first.ownCode;
  EXPECT_EQ(first.ownName, ".");
  EXPECT_EQ(a.State().ownCode, first.ownCode);
  EXPECT_NE(b.Code(), first.ownCode);

  EXPECT_EQ(a.State("NAME Ada-7_x").ownName, "Ada-7_x");
  EXPECT_EQ(a.State().ownName, "Ada-7_x");
  // In order: no name, 17 characters, a dot, a space, and a letter that takes two bytes in UTF-8.
  for (const char* bad : {"NAME", "NAME Seventeen-Letters", "NAME a.b", "NAME a b", "NAME \xc3\xa9"}) {
    EXPECT_EQ(ErrorOf(a.Ask(bad)), "bad_request") << bad;
  }
  EXPECT_EQ(a.State().ownName, "Ada-7_x");
  // Seven digits, no digits, a missing code, a SEND without a map, a short mail id, an unknown
  // verb and a verb in lower case. With these, pilot a has sent 17 requests, still under the limit
  // of thirty a minute.
  for (const char* bad : {"ADD 1234567", "REMOVE abc", "INVITE", "SEND 12345678", "DISMISS 0123", "WAVE", "list"}) {
    EXPECT_EQ(ErrorOf(a.Ask(bad)), "bad_request") << bad;
  }
  // Post returns the body only for status 200, so this also shows that a protocol error travels
  // inside a 200 reply.
  EXPECT_EQ(HttpClient(server.port()).Post("SOCIAL 0123 LIST"), "ERR bad_request");
}

TEST_F(SocialServer, RequestsAcceptDeclineCancelRemoveAndPresence) {
  ServerProcess server(Db());
  Pilot a(server.port()), b(server.port()), c(server.port());
  a.State("NAME Ann");
  b.State("NAME Bob");
  const std::string codeA = a.Code(), codeB = b.Code(), codeC = c.Code();

  EXPECT_EQ(ErrorOf(a.Ask("ADD " + codeA)), "unknown_code");
  // The server picks the codes, so a code without an owner has to be chosen at run time; the check
  // is skipped if b or c happens to hold it.
  const std::string nobody = codeA == "00000000" ? "00000001" : "00000000";
  if (nobody != codeB && nobody != codeC) {
    EXPECT_EQ(ErrorOf(a.Ask("ADD " + nobody)), "unknown_code");
  }

  PilotState sent = a.State("ADD " + codeB);
  ASSERT_EQ(sent.friends.size(), 1u);
  // One request has two views: Pending for the pilot who asked, Request for the one who must
  // answer. Nobody has sent a HELLO yet, so both are Offline.
  EXPECT_EQ(sent.friends[0], (FriendEntry{FriendKind::Pending, codeB, "Bob", Presence::Offline}));
  EXPECT_EQ(a.State("ADD " + codeB).friends.size(), 1u);  // a second ADD changes nothing
  PilotState received = b.State();
  ASSERT_EQ(received.friends.size(), 1u);
  EXPECT_EQ(received.friends[0], (FriendEntry{FriendKind::Request, codeA, "Ann", Presence::Offline}));

  // Accepting by adding back; then presence follows the last HELLO with the key.
  PilotState accepted = b.State("ADD " + codeA);
  ASSERT_EQ(accepted.friends.size(), 1u);
  EXPECT_EQ(accepted.friends[0].kind, FriendKind::Friend);
  EXPECT_EQ(a.Hello(), "VERSION 0.28.8");
  EXPECT_EQ(b.State().friends[0].presence, Presence::Online);
  EXPECT_EQ(a.State().friends[0], (FriendEntry{FriendKind::Friend, codeB, "Bob", Presence::Offline}));

  // Decline, cancel, remove, and a stranger.
  c.State("ADD " + codeA);
  // Bob and the open request from c: requests sit in the same list as friends.
  EXPECT_EQ(a.State().friends.size(), 2u);
  EXPECT_EQ(a.State("REMOVE " + codeC).friends.size(), 1u);  // declined
  EXPECT_TRUE(c.State().friends.empty());
  c.State("ADD " + codeB);
  EXPECT_TRUE(c.State("REMOVE " + codeB).friends.empty());  // canceled
  EXPECT_EQ(b.State().friends.size(), 1u);
  EXPECT_TRUE(a.State("REMOVE " + codeB).friends.empty());  // removed on both sides
  EXPECT_TRUE(b.State().friends.empty());
  EXPECT_TRUE(a.State("REMOVE " + codeC).friends.empty());  // a stranger is no error
}

TEST_F(SocialServer, InviteNamesTheOwnerOfTheCode) {
  ServerProcess server(Db());
  Pilot a(server.port()), b(server.port());
  b.State("NAME Bob");
  // The same code is sent to the server and given to the parser, which fills inviterName from the
  // answer.
  SocialAnswer answer = a.Ask("INVITE " + b.Code(), b.Code());
  ASSERT_EQ(answer.kind, SocialAnswer::Kind::State);
  EXPECT_EQ(answer.state.inviterName, "Bob");
  EXPECT_TRUE(answer.state.friends.empty());  // looking up changes nothing
  Pilot unnamed(server.port());
  EXPECT_EQ(a.Ask("INVITE " + unnamed.Code(), unnamed.Code()).state.inviterName, ".");
  const std::string nobody = a.Code() == "00000000" ? "00000001" : "00000000";
  if (nobody != b.Code() && nobody != unnamed.Code()) {
    EXPECT_EQ(ErrorOf(a.Ask("INVITE " + nobody)), "unknown_code");
  }
}

TEST_F(SocialServer, MapsGoOnlyBetweenFriendsIntoABoundedInbox) {
  ServerProcess server(Db());
  Pilot a(server.port()), b(server.port());
  a.State("NAME Ann");
  const std::string codeA = a.Code(), codeB = b.Code();
  EXPECT_EQ(ErrorOf(a.Ask("SEND " + codeB + " " + MapA)), "friends_only");
  a.State("ADD " + codeB);
  EXPECT_EQ(ErrorOf(a.Ask("SEND " + codeB + " " + MapA)), "friends_only");  // requested, not accepted
  b.State("ADD " + codeA);
  // They are friends by now, so only the malformed map code can be the reason for the refusal.
  EXPECT_EQ(ErrorOf(a.Ask("SEND " + codeB + " AV1-42-7-2-50-1-0-X")), "bad_request");
  EXPECT_EQ(ErrorOf(a.Ask("SEND " + codeA + " " + MapA)), "unknown_code");

  EXPECT_EQ(a.State(std::string("SEND ") + codeB + " " + MapB).inbox.size(), 0u);  // the sender's own inbox
  // Starting at 1 makes nineteen sends, which with MapB fill the inbox to its limit of 20. Pilot a
  // makes 29 requests in this test, so only one more would fit under the thirty a minute.
  for (int i = 1; i < 20; ++i) a.State("SEND " + codeB + " " + MapA);
  EXPECT_EQ(ErrorOf(a.Ask("SEND " + codeB + " " + MapA)), "inbox_full");

  PilotState inbox = b.State();
  ASSERT_EQ(inbox.inbox.size(), 20u);
  EXPECT_EQ(inbox.inbox[0].sender, "Ann");
  EXPECT_EQ(inbox.inbox[0].map, *DecodeMapCode(MapB));
  EXPECT_EQ(inbox.inbox[1].map, *DecodeMapCode(MapA));
  std::set<std::string> ids;
  for (const InboxMail& mail : inbox.inbox) {
    EXPECT_TRUE(IsMailId(mail.id)) << mail.id;
    ids.insert(mail.id);
  }
  // Nineteen of the mails carry the same map, yet each has an id of its own.
  EXPECT_EQ(ids.size(), 20u);

  // Only the owner can dismiss a mail; an unknown id is no error.
  EXPECT_EQ(a.State("DISMISS " + inbox.inbox[0].id).inbox.size(), 0u);
  EXPECT_EQ(b.State().inbox.size(), 20u);
  PilotState after = b.State("DISMISS " + inbox.inbox[0].id);
  ASSERT_EQ(after.inbox.size(), 19u);
  EXPECT_EQ(after.inbox[0].id, inbox.inbox[1].id);
  EXPECT_EQ(b.State("DISMISS 0000000000000000").inbox.size(), 19u);
}

TEST_F(SocialServer, AFriendListHoldsAHundredEntries) {
  // Many fresh pilot keys from one address: more than a real address makes.
  ServerProcess server(Db(), {}, {{"VARNSTAR_SERVER_NEW_PILOTS_PER_MINUTE", "100000"}});
  Pilot a(server.port());
  const std::string codeA = a.Code();
  for (int i = 0; i < 100; ++i) {
    // A new pilot in each round keeps every key at one request, far from the limit per key. None
    // of these requests is accepted: open ones fill the list too.
    Pilot other(server.port());
    ASSERT_EQ(other.Ask("ADD " + codeA).kind, SocialAnswer::Kind::State) << i;
  }
  EXPECT_EQ(a.State().friends.size(), 100u);
  Pilot late(server.port());
  EXPECT_EQ(ErrorOf(late.Ask("ADD " + codeA)), "list_full");
  // The full list blocks both directions, adding and being added, and the refused ADD leaves no
  // entry on the other side either.
  EXPECT_EQ(ErrorOf(a.Ask("ADD " + late.Code())), "list_full");
  EXPECT_TRUE(late.State().friends.empty());
}

TEST_F(SocialServer, ThirtyRequestsAMinutePerKey) {
  ServerProcess server(Db());
  Pilot a(server.port()), b(server.port());
  int answered = 0;
  std::string refusal;
  // One request more than the limit; the loop must finish within a minute for the last one to be
  // refused.
  for (int i = 0; i < 31; ++i) {
    SocialAnswer answer = a.Ask("LIST");
    if (answer.kind == SocialAnswer::Kind::State) ++answered;
    else refusal = answer.errorCode;
  }
  EXPECT_EQ(answered, 30);
  EXPECT_EQ(refusal, "rate_limit");
  EXPECT_EQ(b.Ask("LIST").kind, SocialAnswer::Kind::State);  // another key is not held back
}

TEST_F(SocialServer, CodesNamesFriendsAndInboxesSurviveSigkill) {
  std::string keyA, keyB, codeA, codeB, mailId;
  {
    ServerProcess server(Db());
    Pilot a(server.port()), b(server.port());
    keyA = a.key();
    keyB = b.key();
    a.State("NAME Ann");
    codeA = a.Code();
    codeB = b.Code();
    a.State("ADD " + codeB);
    b.State("ADD " + codeA);
    a.State(std::string("SEND ") + codeB + " " + MapA);
    mailId = b.State().inbox.at(0).id;
    // The kill comes right after the last reply, so whatever the server has confirmed must already
    // be in the database; no shutdown code runs to save it.
    server.Kill();
  }
  // Reads the database directly while no server is running. The store looks pilots up by the hash
  // of the key, not by the key itself.
  std::optional<PilotRecord> record = OpenSqliteStore(Db())->FindPilot(PilotKeyHash(keyA));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->friendCode, codeA);
  EXPECT_EQ(record->name, "Ann");

  ServerProcess server(Db());
  // A plain client, because a Pilot would draw a new key and could not speak for the old ones.
  HttpClient client(server.port());
  SocialAnswer b = ParseSocialAnswer(client.Post("SOCIAL " + keyB + " LIST"), std::nullopt);
  ASSERT_EQ(b.kind, SocialAnswer::Kind::State);
  EXPECT_EQ(b.state.ownCode, codeB);
  ASSERT_EQ(b.state.friends.size(), 1u);
  EXPECT_EQ(b.state.friends[0].code, codeA);
  EXPECT_EQ(b.state.friends[0].name, "Ann");
  EXPECT_EQ(b.state.friends[0].kind, FriendKind::Friend);
  ASSERT_EQ(b.state.inbox.size(), 1u);
  EXPECT_EQ(b.state.inbox[0].id, mailId);
  EXPECT_EQ(ParseSocialAnswer(client.Post("SOCIAL " + keyA + " LIST"), std::nullopt).state.ownName, "Ann");
}

}  // namespace
}  // namespace varnstar::testing
