/*
 * Drives the handshake client through HELLO, its answer and BYE with a clock the tests move by
 * hand, so nothing here waits in real time. A launched request stays pending until a test writes
 * an answer or a failure into the newest pending entry, and the client notices it on a later Tick.
 * Most tests use the fixture's client and its clock.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/handshake_client.h"
#include "net/transport.h"

namespace varnstar {
namespace {

// The test clock counts nanoseconds.
constexpr int64_t Second = 1'000'000'000;
constexpr int64_t Ms = 1'000'000;

// Each HELLO waits until the test answers it.
struct CannedHandshake {
  // Shared by the test, which fills it in, and the poll, which reads it.
  struct Pending {
    std::optional<std::string> answer;
    bool failed = false;
  };
  // The returned function keeps a pointer to this object, so the object must outlive the client
  // that launches through it.
  LaunchFunction Launcher() {
    return [this](const std::string& body) -> AnswerPoll {
      sent.push_back(body);
      auto pending = std::make_shared<Pending>();
      // Only the newest request can be answered through this pointer; an older poll keeps its own
      // entry.
      last = pending;
      return [pending]() -> std::optional<std::string> {
        if (pending->failed) throw TransportError(MatchRequestFailedMessage);
        return pending->answer;
      };
    };
  }
  std::vector<std::string> sent;
  std::shared_ptr<Pending> last;
};

const std::string Key = "0123456789abcdef0123456789abcdef";

struct Handshake : ::testing::Test {
  // Declared before the client, which takes its launcher from it on construction and is destroyed
  // first.
  CannedHandshake server;
  HandshakeClient client{"0.28.8", server.Launcher()};
  // Less than one 20-second interval, so a HELLO on the first Tick shows that the first one does
  // not wait.
  int64_t now = 5 * Second;

  void Tick(int64_t advance, const std::string& key = Key) {
    now += advance;
    client.Tick(now, key);
  }
  // Sends a HELLO if one is due and answers it.
  void Exchange(const std::string& answer, int64_t wait = 0) {
    // The wait must reach the time the next HELLO is due, or the assertion below stops the
    // exchange.
    Tick(wait);
    ASSERT_TRUE(client.HelloInFlight());
    server.last->answer = answer;
    Tick(100 * Ms);
  }
};

TEST_F(Handshake, VersionComparisonAnnouncesOnlyNewerVersionsOncePerRun) {
  // Parts compare as numbers: 0.28.10 is newer than 0.28.8 although it sorts before it as text. An
  // older or equal version still completes the handshake, while a malformed answer does not.
  const struct {
    const char* server;
    const char* available;
    bool done;
  } cases[] = {
      {"VERSION 0.28.10", "0.28.10", true}, {"VERSION 0.27.99", "", true}, {"VERSION 0.28.8", "", true},
      {"VERSION 1.0.0", "1.0.0", true},     {"VERSION 0.28.9 extra", "", false}, {"VERSION 0.28", "", false},
      {"OK", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    CannedHandshake fresh;
    HandshakeClient one("0.28.8", fresh.Launcher());
    one.Tick(Second, Key);
    ASSERT_TRUE(one.HelloInFlight());
    fresh.last->answer = c.server;
    one.Tick(Second + 100 * Ms, Key);
    EXPECT_FALSE(one.HelloInFlight());
    EXPECT_EQ(one.AvailableVersion(), c.available);
    EXPECT_EQ(one.HandshakeDone(), c.done);
  }
  Exchange("VERSION 0.29.0");
  // Asking with false returns nothing but keeps the notice, so the next call with true still gets
  // it.
  EXPECT_EQ(client.TakeUpdateNotice(false), "");
  EXPECT_EQ(client.TakeUpdateNotice(true), "0.29.0");
  EXPECT_EQ(client.TakeUpdateNotice(true), "");
  Exchange("VERSION 0.29.0", 20 * Second);
  EXPECT_EQ(client.TakeUpdateNotice(true), "");  // the same version again: not announced twice
}

TEST_F(Handshake, HelloCadenceIsTwentySecondsAndPollsEveryTenthOfASecond) {
  Tick(0);
  ASSERT_EQ(server.sent.size(), 1u);
  EXPECT_EQ(server.sent[0], "HELLO " + client.SessionId() + " 0.28.8 " + Key);
  EXPECT_EQ(client.SessionId().size(), 32u);
  Tick(50 * Ms);  // before the next look
  Tick(50 * Ms);  // looks: nothing yet
  EXPECT_TRUE(client.HelloInFlight());
  server.last->failed = true;
  Tick(100 * Ms);  // the failure drops the poll; the next HELLO in 20 s
  EXPECT_FALSE(client.HelloInFlight());
  // The 20 seconds run from when the failure was seen, at 5.1 s, not from the sending at 5.0 s.
  // One nanosecond before 25.1 s nothing goes out.
  Tick(20 * Second - 1);
  EXPECT_EQ(server.sent.size(), 1u);
  Tick(1);
  ASSERT_EQ(server.sent.size(), 2u);
  // 6 characters of "HELLO ", 32 of session id and one space make 39.
  EXPECT_EQ(server.sent[1].substr(0, 39), "HELLO " + client.SessionId() + " ");
}

TEST_F(Handshake, RefusedKeyIsNeverSentAgainInThisRun) {
  Exchange("ERR expired");
  EXPECT_TRUE(client.KeyRejected());
  // The fixture still passes the key here; the client itself leaves it out after the refusal.
  Tick(0);  // at once, without the key
  ASSERT_EQ(server.sent.size(), 2u);
  EXPECT_EQ(server.sent[1], "HELLO " + client.SessionId() + " 0.28.8");
  server.last->answer = "VERSION 0.28.8";
  Tick(100 * Ms);
  // A good answer in between does not bring the key back.
  Tick(20 * Second);
  ASSERT_EQ(server.sent.size(), 3u);
  EXPECT_EQ(server.sent[2].find(Key), std::string::npos);
}

TEST_F(Handshake, ErrorToAHelloWithoutKeyOnlyWaits) {
  Tick(0, "");
  ASSERT_EQ(server.sent.size(), 1u);
  EXPECT_EQ(server.sent[0], "HELLO " + client.SessionId() + " 0.28.8");
  server.last->answer = "ERR expired";
  Tick(100 * Ms, "");
  EXPECT_FALSE(client.KeyRejected());
  // With no key to drop, an immediate retry would send the same HELLO again and again, so the
  // usual interval applies.
  Tick(100 * Ms, "");
  EXPECT_EQ(server.sent.size(), 1u);
  Tick(20 * Second, "");
  EXPECT_EQ(server.sent.size(), 2u);
}

TEST_F(Handshake, GoodbyeOnlyAfterAHandshakeAndWithNoHelloInFlight) {
  // No handshake yet, so nothing is sent.
  client.SayGoodbye();
  EXPECT_TRUE(server.sent.empty());
  Tick(0);
  server.last->answer = "VERSION 0.28.8";
  Tick(100 * Ms);
  ASSERT_TRUE(client.HandshakeDone());
  Tick(20 * Second);  // a HELLO in flight again
  // The handshake is done, but the open HELLO holds the goodbye back: the count stays at two.
  client.SayGoodbye();
  EXPECT_EQ(server.sent.size(), 2u);
  server.last->answer = "VERSION 0.28.8";
  Tick(100 * Ms);
  client.SayGoodbye();
  ASSERT_EQ(server.sent.size(), 3u);
  EXPECT_EQ(server.sent[2], "BYE " + client.SessionId());
}

}  // namespace
}  // namespace varnstar
