// The score and leaderboard texts: the two request lines both ways, and the
// board answer's strict reader against hand-written answers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/requests.h"
#include "protocol/scores.h"

namespace varnstar {
namespace {

// Thirty-two lower-case hex digits, the form of key both readers accept; the malformed lines below
// show an upper-case or a shorter key being refused.
const std::string Key = "0123456789abcdef0123456789abcdef";

// Takes a line through both stages, the split into words and then the typed read. An empty result
// can come from either stage, so a refused line alone does not tell which one refused it.
std::optional<ScoreRequest> ReadScore(const std::string& line) {
  auto words = SplitRequestLine(line);
  return words ? ReadScoreRequest(*words) : std::nullopt;
}

std::optional<BoardRequest> ReadBoardLine(const std::string& line) {
  auto words = SplitRequestLine(line);
  return words ? ReadBoardRequest(*words) : std::nullopt;
}

// Checks writer and reader against literal text as well as against each other, so a change made to
// both sides alike still fails here.
TEST(ScoreRequests, BuiltAndReadBack) {
  const ScoreRecord score{1003, 2, 41, 37, 180};
  EXPECT_EQ(ScoreText(score), "1003 2 41 37 180");
  const std::string line = BuildScoreRequest(Key, ScoreText(score));
  EXPECT_EQ(line, "SCORE " + Key + " 1003 2 41 37 180");
  EXPECT_EQ(ReadScore(line), (ScoreRequest{Key, score}));

  EXPECT_EQ(BuildBoardRequest(Key, 1003, 2, true), "BOARD " + Key + " 1003 2 NEAR");
  EXPECT_EQ(BuildBoardRequest(Key, 4, 0, false), "BOARD " + Key + " 4 0 TOP");
  EXPECT_EQ(ReadBoardLine("BOARD " + Key + " 1003 2 NEAR"), (BoardRequest{Key, 1003, 2, true}));
  EXPECT_EQ(ReadBoardLine("BOARD " + Key + " 4 0 TOP"), (BoardRequest{Key, 4, 0, false}));
}

TEST(ScoreRequests, CampaignRangesAtTheirEdges) {
  struct Case {
    std::string numbers;
    bool valid;
  };
  // The limit of the third number depends on the first: 1 takes up to 10, 4 up to 20 and 1003 up
  // to 100, each with a refused case one higher. The second number runs from 0 to 3, the fourth
  // from 1 to 1000000. The fifth may reach 9223372036854775807, the largest int64_t, and one more
  // is refused rather than wrapped. Numbers have a single spelling, so 01, +5 and -0 fail although
  // their values would be in range.
  const Case cases[] = {
      {"1 0 1 1 0", true},          {"1 3 10 1000000 0", true},      {"2 1 10 5 9223372036854775807", true},
      {"1003 2 100 5 5", true},     {"4 0 20 5 5", true},            {"3 0 1 5 5", false},  // universe 3 is 1003
      {"5 0 1 5 5", false},         {"0 0 1 5 5", false},            {"1003 2 101 5 5", false},
      {"1 0 11 5 5", false},        {"4 0 21 5 5", false},           {"1 0 0 5 5", false},
      {"1 4 1 5 5", false},         {"1 -1 1 5 5", false},           {"1 0 1 0 5", false},
      {"1 0 1 1000001 5", false},   {"1 0 1 5 -1", false},           {"1 0 1 -5 5", false},
      {"1 0 01 5 5", false},        {"1 0 1 5 +5", false},           {"1 0 1 5 -0", false},
      {"1 0 1 5 9223372036854775808", false}, {"1 0 1 5", false},  {"1 0 1 5 5 5", false},
      {"1 0 1 5 x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.numbers);
    // The word and the key are good in each case, so a refusal can only come from the numbers.
    EXPECT_EQ(ReadScore("SCORE " + Key + " " + c.numbers).has_value(), c.valid);
  }
}

TEST(ScoreRequests, MalformedLinesAreRefused) {
  // The five numbers are valid in all of these, which leaves the key or the leading word as the
  // reason for refusal.
  for (const std::string& line : std::vector<std::string>{
           "SCORE 0123456789ABCDEF0123456789ABCDEF 1 0 1 5 5",  // upper-case key
           "SCORE 0123456789abcdef 1 0 1 5 5",                   // short key
           "SCORES " + Key + " 1 0 1 5 5",
           "BOARD " + Key + " 1 0 1 5 5",
       }) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(ReadScore(line));
  }
  // The last word must be exactly one of TOP or NEAR in capitals, and the two numbers keep the
  // rules of a score line: 3 is no universe, 4 is past the second number's limit and 01 has a
  // leading zero.
  for (const std::string& line : std::vector<std::string>{
           "BOARD " + Key + " 3 0 TOP",
           "BOARD " + Key + " 1 4 TOP",
           "BOARD " + Key + " 1 0 top",
           "BOARD " + Key + " 1 0",
           "BOARD " + Key + " 1 0 TOP NEAR",
           "BOARD " + Key + " 01 0 TOP",
           "BOARD x 1 0 TOP",
       }) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(ReadBoardLine(line));
  }
}

// Ranks run upwards without gaps from firstRank, so Rows(2, 4) gives ranks 4 and 5. The own flag,
// the last word, is 0 in each row.
std::string Rows(int count, int firstRank = 1) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "ROW " + std::to_string(firstRank + i) + " p 1 1 0 0\n";
  return text;
}

TEST(BoardAnswer, ReadsAllItsParts) {
  // ME stands on the BOARD line here, while the writer puts it on its own: the reader goes by
  // words and takes any white space between them. With an offset of 20 the first row has rank 21.
  const Board board = ParseBoardAnswer(
      "BOARD 57 20 ME 22 Ayla 7 31 140 1\n"
      "ROW 21 . 7 30 120 0\nROW 22 Ayla 7 31 140 1\n");
  ASSERT_TRUE(board.valid);
  EXPECT_EQ(board.total, 57);
  EXPECT_EQ(board.offset, 20);
  EXPECT_EQ(board.ownRank, 22);
  EXPECT_EQ(board.own, (BoardRow{22, "Ayla", 7, 31, 140, true}));
  ASSERT_EQ(board.rows.size(), 2u);
  EXPECT_EQ(board.rows[0], (BoardRow{21, ".", 7, 30, 120, false}));
  EXPECT_EQ(board.rows[1], (BoardRow{22, "Ayla", 7, 31, 140, true}));
}

TEST(BoardAnswer, WriterAndReaderAgree) {
  Board board;
  board.valid = true;
  board.total = 3;
  board.offset = 0;
  board.ownRank = 2;
  // 9000000000 does not fit in 32 bits, so the round trip fails if either side narrows that field.
  board.own = BoardRow{2, "Zed_2", 10, 9000000000, 0, true};
  board.rows = {BoardRow{1, ".", 10, 8, 5, false}, BoardRow{2, "Zed_2", 10, 9000000000, 0, true},
                BoardRow{3, "a-b", 1, 1, 0, false}};
  EXPECT_EQ(ParseBoardAnswer(WriteBoardAnswer(board)), board);
  // A rank of 0 means the player has no place on the board, and then no values follow it.
  Board unranked;
  unranked.valid = true;
  EXPECT_EQ(WriteBoardAnswer(unranked), "BOARD 0 0\nME 0\n");
  EXPECT_EQ(ParseBoardAnswer(WriteBoardAnswer(unranked)), unranked);
}

TEST(BoardAnswer, StrictAboutEveryWord) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The longest name accepted has 16 characters; the one ending in q has 17. For the row limits, a
  // total of 5 and an offset of 3 leave room for two rows, an offset of 4 for only one. At most
  // 101 rows are taken, even where a total of 200 would allow more. 2147483648 is one above the
  // largest int32_t.
  const Case cases[] = {
      {"BOARD 0 0 ME 0", true},
      {"  BOARD\t0 0\r\nME 0\n\n", true},
      {"BOARD 0 0 ME 3", false},  // ranked without the five values
      {"BOARD 5 0 ME 3 a 1 1 0 1", true},
      {"BOARD 5 0 ME 3 a 1 1 0 0", false},  // the own flag is written "1"
      {"BOARD 5 0 ME 3 a 0 1 0 1", false},
      {"BOARD 5 0 ME 3 a 1 0 0 1", false},
      {"BOARD 5 0 ME 3 a 1 1 -1 1", false},
      {"BOARD 5 0 ME 3 abcdefghijklmnop 1 1 0 1", true},
      {"BOARD 5 0 ME 3 abcdefghijklmnopq 1 1 0 1", false},
      {"BOARD 5 6 ME 0", false},  // offset above total
      {"BOARD 5 -1 ME 0", false},
      {"BOARD -1 0 ME 0", false},
      {"BOARD 5 0", false},
      {"BOARD 5 0 ME", false},
      {"BOARD 5 0 ME 0 x", false},
      {"BOARD 5 0 ME 0 ROW 1 a 1 1 0 2", false},
      {"BOARD 5 0 ME 0 ROW 6 a 1 1 0 0", false},  // rank above total
      {"BOARD 5 0 ME 0 ROW 0 a 1 1 0 0", false},
      {"BOARD 5 0 ME 0 ROW 1 a 1 1 0", false},
      {"BOARD 5 0 ME 0 ROW 1 a 1 1 0 0 ROW", false},
      {"BOARD 5 0 ME 0 ROW 1 a 2147483648 1 0 0", false},
      {"BOARD 5 0 ME 0 ROW 1 a 1 9223372036854775807 0 0", true},
      {"BOARD 5 0 ME 0 ROW 1 a 01 1 0 0", false},
      {"BOARD 5 3 ME 0 " + Rows(2, 4), true},
      {"BOARD 5 4 ME 0 " + Rows(2, 4), false},  // more rows than total - offset
      {"BOARD 200 0 ME 0 " + Rows(101), true},
      {"BOARD 200 0 ME 0 " + Rows(102), false},
      {"board 0 0 ME 0", false},
      {"", false},
      {"SAVED\n", false},
  };
  for (const Case& c : cases) {
    // The cases with a hundred rows would flood the failure message, so only the start of the text
    // is shown.
    SCOPED_TRACE(c.text.substr(0, 60));
    const Board board = ParseBoardAnswer(c.text);
    EXPECT_EQ(board.valid, c.valid);
    // A text may go wrong after its total and offset have been read; the result must still equal a
    // fresh Board, with nothing half-read left in it.
    if (!c.valid) {
      EXPECT_EQ(board, Board{});
    }
  }
}

}  // namespace
}  // namespace varnstar
