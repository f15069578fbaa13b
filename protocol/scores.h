#pragma once
// Campaign scores and the leaderboard: the SCORE and BOARD request lines,
// the server's reading of them, the board answer it writes and the strict
// reader the game's leaderboard client uses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnstar {

inline constexpr std::string_view ScoreVerb = "SCORE";
inline constexpr std::string_view BoardVerb = "BOARD";
inline constexpr std::string_view NearWord = "NEAR";
inline constexpr std::string_view TopWord = "TOP";
inline constexpr std::string_view OwnRankWord = "ME";
inline constexpr std::string_view RowWord = "ROW";
// The whole answer to a stored score; anything else means "not stored".
inline constexpr std::string_view SavedAnswer = "SAVED\n";

// A board answer carries at most this many rows: the top 100, or the
// pilot's own place with 50 on either side.
inline constexpr std::size_t MaxBoardRows = 101;
inline constexpr int32_t TopBoardRows = 100;
inline constexpr int32_t NearBoardSpan = 50;
inline constexpr std::size_t MaxBoardNameBytes = 16;
// No campaign level takes anywhere near this many turns; a score claiming
// more is not one the game produced.
inline constexpr int64_t MaxScoreTurns = 1'000'000;

// The five numbers of a campaign score as the server knows them.
struct ScoreRecord {
  int32_t universeId = 0;  // 1, 2, 1003 or 4
  int32_t difficulty = 0;  // 0 Easy .. 3 Very Hard
  int32_t level = 0;
  int64_t turns = 0;
  int64_t ships = 0;
  bool operator==(const ScoreRecord&) const = default;
};

// "universeId difficulty level turns ships" in plain decimal.
std::string ScoreText(const ScoreRecord& score);

// "SCORE key " + score text.
std::string BuildScoreRequest(std::string_view pilotKey, std::string_view scoreText);
// "BOARD key universeId difficulty NEAR" (or "TOP").
std::string BuildBoardRequest(std::string_view pilotKey, int32_t universeId, int32_t difficulty, bool near);

// The campaign universe behind a server id (3 for 1003), or 0 when the id is
// none of the four.
int32_t UniverseFromServerId(int32_t universeId);

// Every number within what the campaign can produce: a known universe id,
// difficulty 0..3, a level of that universe, 0 < turns <= MaxScoreTurns and
// ships >= 0.
bool IsCampaignScore(const ScoreRecord& score);

struct ScoreRequest {
  std::string pilotKey;
  ScoreRecord score;
  bool operator==(const ScoreRequest&) const = default;
};

struct BoardRequest {
  std::string pilotKey;
  int32_t universeId = 0;
  int32_t difficulty = 0;
  bool near = false;
  bool operator==(const BoardRequest&) const = default;
};

// The request's words as SplitRequestLine gives them. Nothing unless the
// verb is right, the key is 32 lowercase hex digits and every number is
// plain decimal within its type, with nothing missing or extra. The ranges
// of the campaign are IsCampaignScore's (SCORE) or a known universe and
// difficulty 0..3 (BOARD).
std::optional<ScoreRequest> ReadScoreRequest(const std::vector<std::string_view>& words);
std::optional<BoardRequest> ReadBoardRequest(const std::vector<std::string_view>& words);

struct BoardRow {
  int32_t rank = 0;
  std::string name;  // 1 to 16 visible characters; "." for a pilot without a name
  int32_t level = 0;
  int64_t turns = 0;
  int64_t ships = 0;
  bool me = false;
  bool operator==(const BoardRow&) const = default;
};

struct Board {
  bool valid = false;
  int32_t total = 0;    // ranked pilots on this board
  int32_t offset = 0;   // places before the first row
  int32_t ownRank = 0;  // 0: the pilot is not ranked
  BoardRow own;         // when ownRank > 0 (its rank is ownRank, me is set)
  std::vector<BoardRow> rows;
  bool operator==(const Board&) const = default;
};

// "BOARD total offset", "ME rank" (with name, level, turns, ships and "1"
// when ranked) and one "ROW rank name level turns ships me" line per row.
std::string WriteBoardAnswer(const Board& board);

// The board answer read strictly: a board with valid set, or an invalid one
// (every other field at its default) when anything is missing, out of
// range, extra or more than MaxBoardRows rows, or when the rows outnumber
// total - offset.
Board ParseBoardAnswer(std::string_view text);

}  // namespace varnstar
