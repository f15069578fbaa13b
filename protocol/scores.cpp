/*
 * Builds and reads the requests that submit a campaign score or ask for a leaderboard, and writes
 * and parses the leaderboard answer. Request readers get words that are already split, check
 * count, verb and id first, then the numbers, and return nothing on a fault. For the answer,
 * WriteBoardAnswer and ReadBoard mirror each other, with AppendEntry and WordReader::Entry
 * covering the part that the player's own entry and the rows share. Universe ids stay in their
 * server form in requests and are translated by UniverseFromServerId only for checking.
 */
#include "protocol/scores.h"

#include <limits>

#include "core/text_numbers.h"
#include "protocol/handshake.h"
#include "sim/campaign.h"

namespace varnstar {

namespace {

constexpr int32_t ThirdUniverseServerId = 1003;

// Blanks are refused because a name travels as a single word; one inside it would shift the
// numbers that follow.
bool IsBoardName(std::string_view name) {
  if (name.empty() || name.size() > MaxBoardNameBytes) return false;
  for (char c : name) {
    if (c < '!' || c > '~') return false;
  }
  return true;
}

bool KnownBoard(int32_t universeId, int32_t difficulty) {
  return UniverseFromServerId(universeId) != 0 && difficulty >= 0 && difficulty <= 3;
}

// Writes what Entry reads, in the same order. The rank in front and the mark behind are left to
// the caller.
void AppendEntry(std::string& out, const BoardRow& row) {
  out.push_back(' ');
  out.append(row.name);
  AppendNumberWord(out, row.level);
  AppendNumberWord(out, row.turns);
  AppendNumberWord(out, row.ships);
}

// Whitespace-separated words of an answer, one at a time.
class WordReader {
 public:
  explicit WordReader(std::string_view text) : text_(text) {}

  std::optional<std::string_view> Next() {
    while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
    if (at_ == text_.size()) return std::nullopt;
    const std::size_t start = at_;
    while (at_ < text_.size() && !IsSpace(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }

  // Both bounds are inclusive. The word is used up even when it is refused, so a caller cannot try
  // it again as something else, and out changes only on success.
  template <typename T>
  bool Number(T lo, T hi, T& out) {
    const std::optional<std::string_view> word = Next();
    if (!word) return false;
    const std::optional<T> value = ReadShortestNumber<T>(*word);
    if (!value || *value < lo || *value > hi) return false;
    out = *value;
    return true;
  }

  // Name, level, turns and ships: the part a row and the own entry share.
  bool Entry(BoardRow& row) {
    const std::optional<std::string_view> name = Next();
    if (!name || !IsBoardName(*name)) return false;
    row.name = std::string(*name);
    // The chain stops at the first bad number and leaves the row partly filled, so callers must
    // discard it on false.
    return Number<int32_t>(1, std::numeric_limits<int32_t>::max(), row.level) &&
           Number<int64_t>(1, std::numeric_limits<int64_t>::max(), row.turns) &&
           Number<int64_t>(0, std::numeric_limits<int64_t>::max(), row.ships);
  }

 private:
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

  std::string_view text_;
  std::size_t at_ = 0;
};

bool ReadBoard(std::string_view text, Board& board) {
  constexpr int32_t MaxInt = std::numeric_limits<int32_t>::max();
  WordReader in(text);
  if (in.Next() != BoardVerb) return false;
  // The total has to be read first because it is the upper bound for the offset, and further down
  // for each row's rank.
  if (!in.Number<int32_t>(0, MaxInt, board.total) || !in.Number<int32_t>(0, board.total, board.offset)) return false;
  if (in.Next() != OwnRankWord || !in.Number<int32_t>(0, MaxInt, board.ownRank)) return false;
  // Rank 0 means that no own entry follows. Above 0 the entry must be there and end in "1", the
  // mark of the player's own row.
  if (board.ownRank > 0) {
    if (!in.Entry(board.own) || in.Next() != "1") return false;
    board.own.rank = board.ownRank;
    board.own.me = true;
  }
  while (std::optional<std::string_view> word = in.Next()) {
    // The size is tested before a row is added, so exactly MaxBoardRows rows are accepted and one
    // more makes the answer invalid.
    if (*word != RowWord || board.rows.size() == MaxBoardRows) return false;
    BoardRow row;
    if (!in.Number<int32_t>(1, board.total, row.rank) || !in.Entry(row)) return false;
    const std::optional<std::string_view> me = in.Next();
    if (me != "0" && me != "1") return false;
    row.me = *me == "1";
    board.rows.push_back(std::move(row));
  }
  // The rows must fit between the offset and the total: with a total of 25 and an offset of 20, at
  // most 5 are accepted. The offset check above keeps the difference from going negative.
  return static_cast<int64_t>(board.rows.size()) <= static_cast<int64_t>(board.total) - board.offset;
}

}  // namespace

std::string ScoreText(const ScoreRecord& score) {
  // This is the order in which ReadScoreRequest expects words 2 to 6.
  return NumberLine({score.universeId, score.difficulty, score.level, score.turns, score.ships});
}

std::string BuildScoreRequest(std::string_view pilotKey, std::string_view scoreText) {
  std::string line(ScoreVerb);
  // scoreText goes in unchanged, so it must have the form ScoreText produces or the reader will
  // refuse the line.
  line.append(" ").append(pilotKey).append(" ").append(scoreText);
  return line;
}

std::string BuildBoardRequest(std::string_view pilotKey, int32_t universeId, int32_t difficulty, bool near) {
  std::string line(BoardVerb);
  line.append(" ").append(pilotKey);
  AppendNumberWord(line, universeId);
  AppendNumberWord(line, difficulty);
  line.append(" ").append(near ? NearWord : TopWord);
  return line;
}

// Translates a server id to the campaign's own number, with 0 for unknown. Id 1003 becomes 3,
// while a plain 3 gives 0, so that universe has just one valid id; other ids stay as they are if
// the campaign has levels for them.
int32_t UniverseFromServerId(int32_t universeId) {
  if (universeId == ThirdUniverseServerId) return 3;
  if (universeId == 3) return 0;
  return UniverseLevelCount(universeId) > 0 ? universeId : 0;
}

bool IsCampaignScore(const ScoreRecord& score) {
  const int32_t universe = UniverseFromServerId(score.universeId);
  // The level limit is looked up with the translated number, not the id from the score; for id
  // 1003 that is the level count of universe 3.
  return universe != 0 && score.difficulty >= 0 && score.difficulty <= 3 && score.level >= 1 &&
         score.level <= UniverseLevelCount(universe) && score.turns > 0 && score.turns <= MaxScoreTurns &&
         score.ships >= 0;
}

std::optional<ScoreRequest> ReadScoreRequest(const std::vector<std::string_view>& words) {
  if (words.size() != 7 || words[0] != ScoreVerb || !IsHexId(words[1])) return std::nullopt;
  const auto universeId = ReadShortestNumber<int32_t>(words[2]);
  const auto difficulty = ReadShortestNumber<int32_t>(words[3]);
  const auto level = ReadShortestNumber<int32_t>(words[4]);
  const auto turns = ReadShortestNumber<int64_t>(words[5]);
  const auto ships = ReadShortestNumber<int64_t>(words[6]);
  if (!universeId || !difficulty || !level || !turns || !ships) return std::nullopt;
  // The record keeps the universe id as it was sent, which is also what IsCampaignScore expects,
  // since it translates the id itself.
  ScoreRequest request{std::string(words[1]), ScoreRecord{*universeId, *difficulty, *level, *turns, *ships}};
  if (!IsCampaignScore(request.score)) return std::nullopt;
  return request;
}

std::optional<BoardRequest> ReadBoardRequest(const std::vector<std::string_view>& words) {
  if (words.size() != 5 || words[0] != BoardVerb || !IsHexId(words[1])) return std::nullopt;
  const auto universeId = ReadShortestNumber<int32_t>(words[2]);
  const auto difficulty = ReadShortestNumber<int32_t>(words[3]);
  if (!universeId || !difficulty || !KnownBoard(*universeId, *difficulty)) return std::nullopt;
  if (words[4] != NearWord && words[4] != TopWord) return std::nullopt;
  // The id is again stored untranslated. The last word is known to be one of two here, so anything
  // but NearWord means the top of the board.
  return BoardRequest{std::string(words[1]), *universeId, *difficulty, words[4] == NearWord};
}

std::string WriteBoardAnswer(const Board& board) {
  std::string text(BoardVerb);
  AppendNumberWord(text, board.total);
  AppendNumberWord(text, board.offset);
  text.append("\n").append(OwnRankWord);
  AppendNumberWord(text, board.ownRank);
  // Must match the condition in ReadBoard: an entry written for rank 0 would be taken for the
  // start of the rows and refused.
  if (board.ownRank > 0) {
    AppendEntry(text, board.own);
    text.append(" 1");
  }
  text.push_back('\n');
  for (const BoardRow& row : board.rows) {
    text.append(RowWord);
    AppendNumberWord(text, row.rank);
    AppendEntry(text, row);
    text.append(row.me ? " 1\n" : " 0\n");
  }
  return text;
}

Board ParseBoardAnswer(std::string_view text) {
  Board board;
  // ReadBoard may fail halfway with rows already stored, so a fresh Board is returned instead of
  // the partly filled one. valid is set only after the whole text has been accepted.
  if (!ReadBoard(text, board)) return Board{};
  board.valid = true;
  return board;
}

}  // namespace varnstar
