// SCORE and BOARD against the real program over HTTP: what a score must be,
// how a board ranks and windows its pilots, and that boards outlive the
// process.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "protocol/handshake.h"
#include "protocol/messages.h"
#include "protocol/scores.h"
#include "server/store.h"
#include "server_harness.h"

namespace varnstar::testing {
namespace {

// Pilot keys that sort in the order they are made, for readable failures.
std::string KeyNumber(int n) {
  std::string digits = std::to_string(n);
  return std::string(HexIdDigits - digits.size(), 'a') + digits;
}

class ScoreServerTest : public ::testing::Test {
 protected:
  std::string Db() const { return (folder_.path / "server.db").string(); }

  static std::string Score(HttpClient& client, const std::string& key, const std::string& numbers) {
    return client.Post("SCORE " + key + " " + numbers);
  }
  static Board Read(HttpClient& client, const std::string& key, int universeId, int difficulty, bool near) {
    return ParseBoardAnswer(client.Post(BuildBoardRequest(key, universeId, difficulty, near)));
  }
  // Ranks and levels of the rows, as "rank:level/turns/ships".
  static std::vector<std::string> Places(const Board& board) {
    std::vector<std::string> out;
    for (const BoardRow& row : board.rows) {
      out.push_back(std::to_string(row.rank) + ":" + std::to_string(row.level) + "/" + std::to_string(row.turns) +
                    "/" + std::to_string(row.ships) + (row.me ? "*" : ""));
    }
    return out;
  }

  TempFolder folder_;
};

TEST_F(ScoreServerTest, OnlyCampaignScoresAreSavedAndSavedIsExact) {
  ServerProcess server(Db());
  HttpClient client(server.port());
  const std::string key = KeyNumber(1);
  for (const char* numbers :
       {"1 0 1 15 3", "2 3 10 11 0", "1003 2 100 7 9", "4 1 20 1000000 12", "1 0 1 19 0" /* not a new best */}) {
    SCOPED_TRACE(numbers);
    EXPECT_EQ(Score(client, key, numbers), "SAVED\n");
  }
  for (const char* numbers : {"3 0 1 5 3", "5 0 1 5 3", "1 4 1 5 3", "1 -1 1 5 3", "1 0 0 5 3", "1 0 11 5 3",
                                     "1003 0 101 5 3", "4 0 21 5 3", "1 0 1 0 3", "1 0 1 1000001 3", "1 0 1 5 -1",
                                     // turns no win takes, ships the level cannot hold
                                     "1 0 1 5 3", "1 0 1 6 230", "1003 0 72 13 0",
                                     "1 0 1 5", "1 0 1 5 3 3", "1 0 01 5 3"}) {
    SCOPED_TRACE(numbers);
    EXPECT_EQ(Score(client, key, numbers), "ERR bad_request");
  }
  EXPECT_EQ(client.Post("SCORE nothex 1 0 1 5 3"), "ERR bad_request");
  // Only the valid ones reached the boards, each as that pilot's one entry.
  const Board first = Read(client, key, 1, 0, false);
  ASSERT_TRUE(first.valid);
  EXPECT_EQ(Places(first), (std::vector<std::string>{"1:1/15/3*"}));
  EXPECT_EQ(first.own, (BoardRow{1, ".", 1, 15, 3, true}));
  EXPECT_EQ(Places(Read(client, key, 1003, 2, false)), (std::vector<std::string>{"1:100/7/9*"}));
  EXPECT_EQ(Read(client, key, 1003, 1, false).total, 0);
}

TEST_F(ScoreServerTest, RanksByLevelThenTurnsThenShipsAndTiesKeepTheEarlier) {
  ServerProcess server(Db());
  HttpClient client(server.port());
  struct Entry {
    int pilot;
    std::string numbers;
  };
  const Entry entries[] = {
      {1, "2 1 5 30 10"},  {2, "2 1 6 90 0"},   {3, "2 1 5 20 1"},  {4, "2 1 5 30 50"},
      {5, "2 1 5 30 10"},  // equal to pilot 1's, later: behind it
      {1, "2 1 5 40 99"},  // worse than pilot 1's own best: kept as it was
      {6, "2 1 4 11 400"}, {6, "2 1 5 30 10"},  // improves, but still only ties 1 and 5, and later
      {7, "2 2 9 11 1"},    // another board
  };
  for (const Entry& e : entries) ASSERT_EQ(Score(client, KeyNumber(e.pilot), e.numbers), "SAVED\n") << e.numbers;

  const Board top = Read(client, KeyNumber(5), 2, 1, false);
  ASSERT_TRUE(top.valid);
  EXPECT_EQ(top.total, 6);
  EXPECT_EQ(top.offset, 0);
  EXPECT_EQ(Places(top), (std::vector<std::string>{"1:6/90/0", "2:5/20/1", "3:5/30/50", "4:5/30/10", "5:5/30/10*",
                                                   "6:5/30/10"}));
  EXPECT_EQ(top.ownRank, 5);
  for (const BoardRow& row : top.rows) EXPECT_EQ(row.name, ".");

  // Pilot 1 beats everyone: it moves up and the others down by one.
  ASSERT_EQ(Score(client, KeyNumber(1), "2 1 6 80 0"), "SAVED\n");
  const Board after = Read(client, KeyNumber(2), 2, 1, false);
  EXPECT_EQ(Places(after), (std::vector<std::string>{"1:6/80/0", "2:6/90/0*", "3:5/20/1", "4:5/30/50", "5:5/30/10",
                                                     "6:5/30/10"}));
  EXPECT_EQ(after.ownRank, 2);
}

TEST_F(ScoreServerTest, TopAndNearWindowsAndAnUnrankedPilot) {
  // Many fresh pilot keys from one address: more than a real address makes.
  ServerProcess server(Db(), {}, {{"VARNSTAR_SERVER_NEW_PILOTS_PER_MINUTE", "100000"}});
  HttpClient client(server.port());
  // 160 pilots: pilot n has 10 + n turns, so pilot n holds place n.
  for (int n = 1; n <= 160; ++n) ASSERT_EQ(Score(client, KeyNumber(n), "4 3 20 " + std::to_string(10 + n) + " 0"), "SAVED\n");

  const Board top = Read(client, KeyNumber(120), 4, 3, false);
  ASSERT_TRUE(top.valid);
  EXPECT_EQ(top.total, 160);
  EXPECT_EQ(top.offset, 0);
  ASSERT_EQ(top.rows.size(), 100u);
  EXPECT_EQ(top.rows.front().rank, 1);
  EXPECT_EQ(top.rows.back().rank, 100);
  EXPECT_EQ(top.ownRank, 120);  // outside the window, still given
  EXPECT_EQ(top.own, (BoardRow{120, ".", 20, 130, 0, true}));

  struct Near {
    int pilot;
    int offset;
    int first;
    int last;
  };
  for (const Near& n : {Near{120, 69, 70, 160}, Near{60, 9, 10, 110}, Near{1, 0, 1, 51}, Near{160, 109, 110, 160}}) {
    SCOPED_TRACE(n.pilot);
    const Board near = Read(client, KeyNumber(n.pilot), 4, 3, true);
    ASSERT_TRUE(near.valid);
    EXPECT_EQ(near.offset, n.offset);
    ASSERT_EQ(near.rows.size(), static_cast<std::size_t>(n.last - n.first + 1));
    EXPECT_EQ(near.rows.front().rank, n.first);
    EXPECT_EQ(near.rows.back().rank, n.last);
    EXPECT_EQ(near.ownRank, n.pilot);
    int mine = 0;
    for (const BoardRow& row : near.rows) mine += row.me ? row.rank : 0;
    EXPECT_EQ(mine, n.pilot);  // exactly its own row is marked
  }

  // A pilot without a score here: "ME 0", and Near you is the top.
  const std::string stranger = KeyNumber(999);
  const std::string answer = client.Post(BuildBoardRequest(stranger, 4, 3, true));
  EXPECT_EQ(answer.substr(0, answer.find("ROW")), "BOARD 160 0\nME 0\n");
  const Board unranked = ParseBoardAnswer(answer);
  ASSERT_TRUE(unranked.valid);
  EXPECT_EQ(unranked.ownRank, 0);
  ASSERT_EQ(unranked.rows.size(), 100u);
  EXPECT_EQ(unranked.rows.front().rank, 1);
  // And an empty board.
  EXPECT_EQ(client.Post(BuildBoardRequest(stranger, 1, 0, false)), "BOARD 0 0\nME 0\n");
}

TEST_F(ScoreServerTest, BoardsSurviveARestartAndNamesComeFromThePilotRecord) {
  const std::string named = KeyNumber(1);
  const std::string oddName = KeyNumber(2);
  {
    ServerProcess server(Db());
    HttpClient client(server.port());
    ASSERT_EQ(client.Post("HELLO 00112233445566778899aabbccddeeff 0.28.8 " + named), "VERSION 0.28.8");
    ASSERT_EQ(client.Post("HELLO 00112233445566778899aabbccddeef0 0.28.8 " + oddName), "VERSION 0.28.8");
    ASSERT_EQ(Score(client, named, "1 2 3 19 4"), "SAVED\n");
    ASSERT_EQ(Score(client, oddName, "1 2 3 19 1"), "SAVED\n");
    ASSERT_EQ(Score(client, KeyNumber(3), "1 2 2 11 1"), "SAVED\n");
    server.Kill();  // SIGKILL right after the answers
  }
  // The names shown are those of the pilot record that are valid pilot
  // names (a name the NAME check would refuse is written straight into the
  // store here).
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Db().c_str(), &db), SQLITE_OK);
  const std::string sql = "UPDATE pilots SET name = 'Ayla' WHERE key_hash = '" + PilotKeyHash(named) + "';"
                          "UPDATE pilots SET name = 'two words' WHERE key_hash = '" + PilotKeyHash(oddName) + "';";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);

  ServerProcess again(Db());
  HttpClient client(again.port());
  const Board board = Read(client, named, 1, 2, true);
  ASSERT_TRUE(board.valid);
  ASSERT_EQ(board.rows.size(), 3u);
  EXPECT_EQ(board.rows[0], (BoardRow{1, "Ayla", 3, 19, 4, true}));
  EXPECT_EQ(board.rows[1], (BoardRow{2, ".", 3, 19, 1, false}));
  EXPECT_EQ(board.rows[2], (BoardRow{3, ".", 2, 11, 1, false}));
  EXPECT_EQ(board.own, (BoardRow{1, "Ayla", 3, 19, 4, true}));
}

TEST_F(ScoreServerTest, ARefusedPilotsScoresLeaveTheBoards) {
  const std::string refused = KeyNumber(1);
  {
    ServerProcess server(Db());
    HttpClient client(server.port());
    ASSERT_EQ(client.Post("HELLO 00112233445566778899aabbccddeeff 0.28.8 " + refused), "VERSION 0.28.8");
    ASSERT_EQ(Score(client, refused, "1 0 4 10 5"), "SAVED\n");
    ASSERT_EQ(Score(client, KeyNumber(2), "1 0 3 10 5"), "SAVED\n");
    ASSERT_EQ(Score(client, KeyNumber(3), "1 0 2 10 5"), "SAVED\n");
    EXPECT_EQ(server.Terminate(), 0);
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Db().c_str(), &db), SQLITE_OK);
  const std::string sql = "UPDATE pilots SET refused = 1 WHERE key_hash = '" + PilotKeyHash(refused) + "'";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  ServerProcess server(Db());
  HttpClient client(server.port());
  // The others move up; the count, the ranks and the rows agree.
  const Board board = Read(client, KeyNumber(3), 1, 0, false);
  ASSERT_TRUE(board.valid);
  EXPECT_EQ(board.total, 2);
  EXPECT_EQ(Places(board), (std::vector<std::string>{"1:3/10/5", "2:2/10/5*"}));
  EXPECT_EQ(board.ownRank, 2);
  // Its own view of the board has it unranked, and it scores nothing more.
  EXPECT_EQ(Read(client, refused, 1, 0, false).ownRank, 0);
  EXPECT_EQ(Score(client, refused, "1 0 5 10 5"), "ERR expired");
}

TEST_F(ScoreServerTest, SixtyScoreRequestsAMinutePerKey) {
  // Many fresh pilot keys from one address: more than a real address makes.
  ServerProcess server(Db(), {}, {{"VARNSTAR_SERVER_NEW_PILOTS_PER_MINUTE", "100000"}});
  HttpClient client(server.port());
  const std::string busy = KeyNumber(1);
  for (int i = 0; i < 30; ++i) ASSERT_EQ(Score(client, busy, "1 0 1 15 3"), "SAVED\n") << i;
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(Read(client, busy, 1, 0, false).valid) << i;
  EXPECT_EQ(Score(client, busy, "1 0 1 15 3"), "ERR rate_limit");
  EXPECT_EQ(client.Post(BuildBoardRequest(busy, 1, 0, false)), "ERR rate_limit");
  // Another key is not held back.
  EXPECT_EQ(Score(client, KeyNumber(2), "1 0 1 15 3"), "SAVED\n");
}

}  // namespace
}  // namespace varnstar::testing
