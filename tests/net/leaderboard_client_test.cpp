// The leaderboard client against a server the test answers by hand, on a
// storage folder of its own: the upload queue and its waits, the exact
// confirmation, and which board answers are kept.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "net/leaderboard_client.h"
#include "net/transport.h"
#include "storage/storage.h"
#include "tests/net/canned_server.h"
#include "tests/storage/storage_fixture.h"

namespace varnstar {
namespace {

constexpr int64_t Second = 1'000'000'000;

using HandServer = testing::CannedServer;

// The numbers after "SCORE key ", or the whole line for other verbs.
std::string Payload(const std::string& line) {
  if (line.rfind("SCORE ", 0) != 0) return line;
  return line.substr(6 + 33);
}

// A board of `rows` rows from rank offset + 1, the own one at index `own`
// (none when negative).
std::string BoardText(int rows, int offset = 0, int own = -1) {
  const int total = offset + rows + 3;
  std::string text = "BOARD " + std::to_string(total) + " " + std::to_string(offset) + "\n";
  text += own >= 0 ? "ME " + std::to_string(offset + own + 1) + " Me 3 9 4 1\n" : "ME 0\n";
  for (int i = 0; i < rows; ++i) {
    text += "ROW " + std::to_string(offset + i + 1) + (i == own ? " Me" : " p") + " 3 " + std::to_string(9 + i) +
            " 4 " + (i == own ? "1" : "0") + "\n";
  }
  return text;
}

class LeaderboardClientTest : public testing::StorageTest {
 protected:
  PendingScore Score(int universe, int level, int turns, Difficulty difficulty = Difficulty::Easy) {
    return MakePendingScore(universe, level, difficulty, turns, 10);
  }
  bool FileExists(const PendingScore& score) {
    return std::filesystem::exists(StoragePath("pending-scores") / (PendingScoreText(score) + ".score"));
  }
  HandServer server;
  int64_t now = 100 * Second;
};

TEST_F(LeaderboardClientTest, UploadsOneAtATimeOldestFirstAndForgetsEachOnlyWhenSaved) {
  const PendingScore stored[] = {Score(1, 1, 7), Score(2, 3, 8), Score(3, 41, 37, Difficulty::Hard)};
  for (const PendingScore& s : stored) ASSERT_TRUE(StorePendingScore(s));
  LeaderboardClient client(server.Starter());
  const std::vector<PendingScore> found = client.pending();
  ASSERT_EQ(found.size(), 3u);
  const PendingScore later = Score(4, 2, 5);
  EXPECT_TRUE(client.AddScore(later));
  EXPECT_TRUE(FileExists(later));

  std::vector<PendingScore> order = found;
  order.push_back(later);
  for (std::size_t i = 0; i < order.size(); ++i) {
    client.Pump(now, false);
    ASSERT_EQ(server.sent.size(), i + 1) << "one upload at a time";
    EXPECT_EQ(Payload(server.sent.back()), PendingScoreText(order[i]));
    client.Pump(now, false);
    EXPECT_EQ(server.sent.size(), i + 1) << "nothing new while one is in flight";
    server.Answer("SAVED\n");
    client.Pump(now, false);
    EXPECT_FALSE(FileExists(order[i]));
    for (std::size_t j = i + 1; j < order.size(); ++j) EXPECT_TRUE(FileExists(order[j]));
    EXPECT_EQ(client.pending().size(), order.size() - i - 1);
    // The next one went out in the same pump that took the confirmation.
    EXPECT_EQ(server.sent.size(), std::min(i + 2, order.size()));
  }
  EXPECT_TRUE(server.waiting.empty());
  EXPECT_TRUE(testing::NamesIn(StoragePath("pending-scores")).empty());
}

TEST_F(LeaderboardClientTest, OnlyTheExactSixCharactersConfirm) {
  const PendingScore score = Score(1, 4, 12);
  LeaderboardClient client(server.Starter());
  client.AddScore(score);
  for (const char* answer : {"SAVED", "SAVED\n\n", "SAVED\nx", " SAVED\n", "saved\n", "SAVED\r\n", "",
                             "ERR rate_limit"}) {
    SCOPED_TRACE(answer);
    client.Pump(now, false);
    ASSERT_EQ(server.waiting.size(), 1u);
    server.Answer(answer);
    client.Pump(now, false);
    EXPECT_EQ(client.pending().size(), 1u);
    EXPECT_TRUE(FileExists(score));
    now = client.nextUploadNs();
  }
  client.Pump(now, false);
  server.Answer("SAVED\n");
  client.Pump(now, false);
  EXPECT_TRUE(client.pending().empty());
  EXPECT_FALSE(FileExists(score));
}

TEST_F(LeaderboardClientTest, FailedUploadsWaitFiveTenTwentyUpToTwoMinutesAndASuccessResets) {
  LeaderboardClient client(server.Starter());
  client.AddScore(Score(1, 1, 3));
  client.AddScore(Score(1, 2, 4));
  std::vector<int64_t> attempts;
  // A second at a time for a quarter of an hour, the server down.
  for (int64_t t = now; t < now + 900 * Second; t += Second) {
    const std::size_t before = server.sent.size();
    client.Pump(t, false);
    if (server.sent.size() > before) {
      attempts.push_back(t);
      server.Fail(ConnectionFailedMessage);
      client.Pump(t, false);  // the failure comes back at once
    }
  }
  std::vector<int64_t> waits;
  for (std::size_t i = 1; i < attempts.size(); ++i) waits.push_back((attempts[i] - attempts[i - 1]) / Second);
  ASSERT_GE(waits.size(), 8u);
  EXPECT_EQ(std::vector<int64_t>(waits.begin(), waits.begin() + 8),
            (std::vector<int64_t>{5, 10, 20, 40, 80, 120, 120, 120}));

  // Back up: the first score goes, the second at once, and its failure
  // waits five seconds again.
  int64_t t = client.nextUploadNs();
  client.Pump(t, false);
  server.Answer("SAVED\n");
  client.Pump(t, false);
  ASSERT_EQ(server.waiting.size(), 1u);
  EXPECT_EQ(Payload(server.sent.back()), PendingScoreText(Score(1, 2, 4)));
  server.Fail(ConnectionFailedMessage);
  client.Pump(t, false);
  EXPECT_EQ(client.nextUploadNs(), t + 5 * Second);
}

TEST_F(LeaderboardClientTest, BoardRequestsOnlyWhileOpenAndStaleAnswersAreDropped) {
  const std::string key = LoadPilotKey(true);
  LeaderboardClient client(server.Starter());
  client.SelectBoard(3, 2, false);
  client.Pump(now, false);
  EXPECT_TRUE(server.sent.empty()) << "no board while the screen is closed";
  client.Pump(now, true);
  ASSERT_EQ(server.sent.size(), 1u);
  EXPECT_EQ(server.sent[0], "BOARD " + key + " 1003 2 TOP");

  // The view changes while that request is out: its answer is dropped and
  // the new one goes out once it has come back.
  client.SelectBoard(3, 2, true);
  client.Pump(now, true);
  EXPECT_EQ(server.sent.size(), 1u);
  server.Answer(BoardText(10));
  client.Pump(now, true);
  EXPECT_FALSE(client.board());
  EXPECT_EQ(client.message(), "");
  ASSERT_EQ(server.sent.size(), 2u);
  EXPECT_EQ(server.sent[1], "BOARD " + key + " 1003 2 NEAR");

  // An answer arriving after the screen was left is dropped too.
  client.Pump(now, false);
  server.Answer(BoardText(10, 0, 1));
  client.Pump(now, false);
  EXPECT_FALSE(client.board());
  client.Pump(now, true);
  EXPECT_EQ(server.sent.size(), 2u) << "the dropped answer was the one wanted";
}

TEST_F(LeaderboardClientTest, NearYouOpensOnThePageOfTheOwnRowAndPagesClamp) {
  LeaderboardClient client(server.Starter());
  client.SelectBoard(1, 0, true);
  client.Pump(now, true);
  server.Answer(BoardText(20, 30, 14));
  client.Pump(now, true);
  ASSERT_TRUE(client.board());
  EXPECT_EQ(client.board()->ownRank, 45);
  EXPECT_EQ(client.page(), 2);
  client.StepPage(5);
  EXPECT_EQ(client.page(), 3);  // 20 rows: pages 0..3
  client.StepPage(-9);
  EXPECT_EQ(client.page(), 0);

  // Top 100 stays on the first page whatever the own row.
  client.SelectBoard(1, 0, false);
  client.Pump(now, true);
  server.Answer(BoardText(20, 0, 14));
  client.Pump(now, true);
  EXPECT_EQ(client.page(), 0);
  // Without a board (or rows) the page does not move.
  client.SelectBoard(1, 0, false);
  client.StepPage(1);
  EXPECT_EQ(client.page(), 0);
}

TEST_F(LeaderboardClientTest, FailedOrMalformedBoardsShowWhyUntilTheNextSelection) {
  // "Try again when online" is for a machine that is offline; a machine
  // that is online hears that the server is the trouble.
  struct Case {
    bool machineOffline;
    bool transportFails;
    const char* message;
  };
  const Case cases[] = {
      {true, true, "Leaderboard unavailable. Try again when online."},
      {false, true, "Can't reach the leaderboard server. Try again shortly."},
      {false, false, "Unexpected reply from the leaderboard server. Try again shortly."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    LeaderboardClient client(server.Starter(), [&c] { return c.machineOffline; });
    client.SelectBoard(2, 1, false);
    client.Pump(now, true);
    if (c.transportFails) {
      server.Fail(ConnectionFailedMessage);
    } else {
      server.Answer(BoardText(3) + "END\n");  // a stray word after the rows
    }
    client.Pump(now, true);
    EXPECT_FALSE(client.board()) << "no board was ever fetched for this view";
    EXPECT_FALSE(client.stale());
    EXPECT_EQ(client.message(), c.message);
    // "Try again": the message goes, the next answer is shown.
    client.SelectBoard(2, 1, false);
    EXPECT_EQ(client.message(), "");
    client.Pump(now, true);
    server.Answer(BoardText(3));
    client.Pump(now, true);
    ASSERT_TRUE(client.board());
    EXPECT_EQ(client.board()->rows.size(), 3u);
  }
}

TEST_F(LeaderboardClientTest, TheLastBoardStaysMarkedNotCurrentWhileTheServerIsDownAndIsRetried) {
  LeaderboardClient client(server.Starter(), [] { return false; });
  client.SelectBoard(2, 1, false);
  client.Pump(now, true);
  server.Answer(BoardText(9));
  client.Pump(now, true);
  client.StepPage(1);
  ASSERT_EQ(client.page(), 1);

  // The player leaves and comes back a minute later; the server is down.
  client.Pump(now, false);
  client.SelectBoard(2, 1, false);
  client.Pump(now, true);
  server.Fail(ConnectionFailedMessage);
  client.Pump(now, true);
  ASSERT_TRUE(client.board()) << "the board fetched earlier is thrown away";
  EXPECT_EQ(client.board()->rows.size(), 9u);
  EXPECT_TRUE(client.stale());
  EXPECT_EQ(client.message(), "Can't reach the leaderboard server. Try again shortly.");

  // Another view has no board of its own to fall back on.
  client.SelectBoard(2, 1, true);
  client.Pump(now, true);
  server.Fail(ConnectionFailedMessage);
  client.Pump(now, true);
  EXPECT_FALSE(client.board());
  client.SelectBoard(2, 1, false);
  client.Pump(now, true);
  server.Fail(ConnectionFailedMessage);
  client.Pump(now, true);
  ASSERT_TRUE(client.board());

  // Nothing is asked again before the retry time; then once, by itself.
  const std::size_t asked = server.sent.size();
  client.Pump(now + LeaderboardRetryNs - 1, true);
  EXPECT_EQ(server.sent.size(), asked);
  client.StepPage(1);
  client.Pump(now + LeaderboardRetryNs, true);
  ASSERT_EQ(server.sent.size(), asked + 1);
  EXPECT_TRUE(client.stale()) << "the kept board shows until the answer";
  client.Pump(now + LeaderboardRetryNs, true);
  EXPECT_EQ(server.sent.size(), asked + 1) << "one request at a time";
  server.Answer(BoardText(8));
  client.Pump(now + LeaderboardRetryNs, true);
  EXPECT_FALSE(client.stale());
  EXPECT_EQ(client.message(), "");
  ASSERT_TRUE(client.board());
  EXPECT_EQ(client.board()->rows.size(), 8u);
  EXPECT_EQ(client.page(), 1) << "the page being read stays";
}

TEST_F(LeaderboardClientTest, AConfirmedScoreRefetchesOnlyTheBoardOnScreen) {
  LeaderboardClient client(server.Starter());
  client.SelectBoard(2, 0, false);
  client.Pump(now, true);
  server.Answer(BoardText(2));  // the board request
  client.Pump(now, true);
  ASSERT_TRUE(client.board());
  const std::size_t requests = server.sent.size();

  client.AddScore(Score(1, 5, 9));  // another universe
  client.Pump(now, true);
  server.Answer("SAVED\n");
  client.Pump(now, true);
  EXPECT_EQ(server.sent.size(), requests + 1) << "only the upload";

  client.AddScore(Score(2, 5, 9));  // the board on screen
  client.Pump(now, true);
  server.Answer("SAVED\n");
  client.Pump(now, true);
  ASSERT_EQ(server.sent.size(), requests + 3);
  EXPECT_EQ(server.sent.back().substr(0, 6), "BOARD ");
  EXPECT_TRUE(client.board()) << "the old board stays until the new one comes";
}

TEST_F(LeaderboardClientTest, WithoutAPilotKeyUploadsWaitAndTheScreenSaysSo) {
  // The storage folder cannot exist: its parent is a file.
  testing::WriteBytes(root_ / "blocker", "x");
  testing::SetEnv("LOCALAPPDATA", (root_ / "blocker").string());
  LeaderboardClient client(server.Starter());
  EXPECT_FALSE(client.AddScore(Score(1, 1, 3)));
  EXPECT_EQ(client.pending().size(), 1u) << "queued even though it could not be stored";
  client.SelectBoard(1, 0, false);
  client.Pump(now, true);
  EXPECT_TRUE(server.sent.empty());
  EXPECT_EQ(client.message(), "Could not open this device's pilot profile.");
  EXPECT_EQ(client.nextUploadNs(), now + 30 * Second);
  client.Pump(now + 29 * Second, true);
  EXPECT_TRUE(server.sent.empty());
}

}  // namespace
}  // namespace varnstar
