/*
 * Writes a room answer as text and parses it back into a RoomAnswer. The writer emits a line of
 * counters, two raw lines and the roster; the parser takes the lines off the front of one
 * shrinking view and hands what is left to ReadRoster. The first line's reader stays open
 * meanwhile, because a live acknowledgement at its end is read last. ReadRoster depends on the
 * status and counters already stored in the answer, so the steps cannot be reordered freely.
 * Malformed text leaves the parser as a RoomAnswerError, while an error answer is returned
 * normally.
 */
#include "protocol/room_answer.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "core/text_numbers.h"
#include "protocol/messages.h"

namespace varnstar {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n'; }

// Whitespace-separated words of a text, read one at a time.
class WordReader {
 public:
  explicit WordReader(std::string_view text) : text_(text) {}

  // Gives a view into the text, or nothing at the end, where further calls keep giving nothing.
  // Line breaks count as blanks, so a roster may run over several lines.
  std::optional<std::string_view> Next() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    if (pos_ >= text_.size()) return std::nullopt;
    std::size_t start = pos_;
    while (pos_ < text_.size() && !IsBlank(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // The next word as an int32 (an optional sign, then digits, the whole
  // word); nothing when there is no next word or it is not such a number.
  std::optional<int32_t> Int() {
    std::optional<std::string_view> word = Next();
    if (!word) return std::nullopt;
    std::string_view digits = *word;
    // std::from_chars takes a minus sign but no plus, so the plus is removed by hand. The check
    // for a second sign stops "+-5" from being read as -5.
    if (!digits.empty() && digits[0] == '+') {
      digits.remove_prefix(1);
      if (digits.empty() || digits[0] == '-' || digits[0] == '+') return std::nullopt;
    }
    int32_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Comparing end with the end of the word refuses a number with a tail such as "12x", which
    // from_chars alone would read as 12. A value too large for int32 arrives here as an error
    // code.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Takes the text up to the next "\n" (or the end) and moves past it.
std::string_view TakeLine(std::string_view& rest) {
  // Without a line break end is npos, so the line is all that remains and rest becomes empty.
  // Later calls then return empty lines, so missing lines are not an error at this point.
  std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  return line;
}

// These are the two statuses in which a live answer must carry an acknowledgement.
bool LiveBoardStatus(std::string_view status) { return status == PlayingStatus || status == FinishedStatus; }

void ReadRoster(std::string_view rest, bool quick, RoomAnswer& answer) {
  WordReader reader(rest);
  std::optional<std::string_view> first = reader.Next();
  // Only a Quick Match may leave the roster out. Its figures are then derived for two seats: one
  // player while waiting, otherwise two, all counted as alive, with ready as the sum of both
  // counters from the first line.
  if (!first) {
    if (!quick) throw RoomAnswerError(MissingRoomRosterMessage);
    answer.rosterWritten = false;
    RoomRoster& roster = answer.roster;
    roster.players = answer.status == WaitingStatus ? 1 : 2;
    roster.seats = 2;
    roster.alive = roster.players;
    roster.ready = answer.mine + answer.others;
    roster.active = 1;
    return;
  }
  if (*first != RosterWord) throw RoomAnswerError(InvalidRoomRosterMessage);
  std::optional<int32_t> values[5];
  for (auto& value : values) {
    value = reader.Int();
    if (!value) throw RoomAnswerError(InvalidRoomRosterMessage);
  }
  RoomRoster roster{*values[0], *values[1], *values[2], *values[3], *values[4]};
  // Alive is bounded by the seats but ready by the players present. With 3 players in 4 seats,
  // alive 4 passes while ready 4 is refused.
  bool valid = roster.seats >= MinRoomSeats && roster.seats <= MaxRoomSeats && roster.players >= 1 &&
               roster.players <= roster.seats && roster.alive >= 0 && roster.alive <= roster.seats &&
               roster.ready >= 0 && roster.ready <= roster.players && (roster.active == 0 || roster.active == 1);
  if (!valid) throw RoomAnswerError(InvalidRoomRosterMessage);
  answer.roster = roster;

  if (answer.status == WaitingStatus && !quick) {
    // Names are counted, not delimited: the next roster.players words are all taken as names, so
    // the player count has to be validated before this loop.
    for (int32_t i = 0; i < roster.players; ++i) {
      std::optional<std::string_view> name = reader.Next();
      if (!name || name->size() > MaxPilotNameBytes) throw RoomAnswerError(MissingPlayerNameMessage);
      answer.names.emplace_back(*name == NoNameWord ? std::string_view{} : *name);
    }
  }

  std::optional<std::string_view> bots = reader.Next();
  if (!bots) return;
  if (*bots != AiSeatsWord) throw RoomAnswerError(InvalidAiSeatsMessage);
  std::optional<int32_t> count = reader.Int();
  // AI players share the room's limit with the human seats. Both numbers are already bounded when
  // they are added, so the sum cannot overflow.
  if (!count || *count < 0 || *count > MaxRoomAiSeats || roster.seats + *count > MaxRoomSeats) {
    throw RoomAnswerError(InvalidAiSeatsMessage);
  }
  // Keeps a written count of 0 apart from no count at all, so that writing the answer again gives
  // the same form.
  answer.aiSeatsWritten = true;
  answer.aiSeats = *count;
}

}  // namespace

std::string WriteErrorAnswer(std::string_view code) {
  std::string text(ErrWord);
  text.append(" ").append(code);
  return text;
}

std::string WriteRoomAnswer(const RoomAnswer& answer) {
  if (answer.error) return WriteErrorAnswer(answer.errorCode);
  std::string text(OkWord);
  // Only a size estimate to save reallocations; a longer answer still grows the string.
  text.reserve(answer.board.size() + answer.lastLine.size() + 160);
  text.append(" ").append(answer.roomCode);
  AppendNumberWord(text, answer.seat);
  AppendNumberWord(text, answer.matchNumber);
  AppendNumberWord(text, answer.turnNumber);
  text.append(" ").append(answer.status);
  AppendNumberWord(text, answer.mine);
  AppendNumberWord(text, answer.others);
  if (answer.modeWritten) {
    if (answer.live) {
      text.append(" ").append(LiveWord);
      if (answer.hasAck) {
        AppendNumberWord(text, answer.ackId);
        AppendNumberWord(text, answer.ackAccepted ? 1 : 0);
      }
    } else {
      text.append(" ").append(TurnModeWord);
      AppendNumberWord(text, answer.orderLimit);
    }
  }
  text.push_back('\n');
  // The parser finds these parts by their line breaks, so neither board nor lastLine may contain
  // one. An empty part still needs its own break to keep the roster in fourth place.
  text.append(answer.board).push_back('\n');
  text.append(answer.lastLine).push_back('\n');
  if (!answer.rosterWritten) return text;
  const RoomRoster& roster = answer.roster;
  text.append(RosterWord);
  AppendNumberWord(text, roster.players);
  AppendNumberWord(text, roster.seats);
  AppendNumberWord(text, roster.alive);
  AppendNumberWord(text, roster.ready);
  AppendNumberWord(text, roster.active);
  // The writer does not look at the status, yet ReadRoster expects names only in a waiting private
  // room. Elsewhere names must be empty, or the first one is read as the AI seats word and
  // refused.
  for (const std::string& name : answer.names) {
    text.push_back(' ');
    // An empty name needs a placeholder word, otherwise the reader would come up one name short.
    text.append(name.empty() ? std::string(NoNameWord) : name);
  }
  if (answer.aiSeatsWritten) {
    text.append(" ").append(AiSeatsWord);
    AppendNumberWord(text, answer.aiSeats);
  }
  return text;
}

RoomAnswer ParseRoomAnswer(std::string_view text, bool quick, std::string_view previousStatus) {
  // The previous status only matters for how the client words an error
  // (RoomErrorMessage); the form itself does not depend on it.
  (void)previousStatus;
  std::string_view rest = text;
  WordReader line1(TakeLine(rest));
  RoomAnswer answer;
  std::optional<std::string_view> first = line1.Next();
  // Comparing an empty optional with a word gives false, so empty text passes this test and is
  // rejected by the next one.
  if (first == ErrWord) {
    answer.error = true;
    answer.errorCode = std::string(line1.Next().value_or(std::string_view{}));
    return answer;
  }
  if (first != OkWord) throw RoomAnswerError(InvalidMatchResponseMessage);

  std::optional<std::string_view> code = line1.Next();
  // Each call consumes one word, so these reads must keep the order in which WriteRoomAnswer
  // writes them. All are made first and judged together below.
  std::optional<int32_t> seat = line1.Int();
  std::optional<int32_t> matchNumber = line1.Int();
  std::optional<int32_t> turnNumber = line1.Int();
  std::optional<std::string_view> status = line1.Next();
  std::optional<int32_t> mine = line1.Int();
  std::optional<int32_t> others = line1.Int();
  if (!code || !seat || !matchNumber || !turnNumber || !status || !mine || !others || *seat < 1 || *seat > MaxRoomSeats) {
    throw RoomAnswerError(InvalidMatchResponseMessage);
  }
  answer.roomCode = std::string(*code);
  answer.seat = *seat;
  answer.matchNumber = *matchNumber;
  answer.turnNumber = *turnNumber;
  answer.status = std::string(*status);
  answer.mine = *mine;
  answer.others = *others;

  // With no mode word, or one that is neither known mode, the answer counts as not live and
  // orderLimit keeps the default from RoomAnswer.
  std::optional<std::string_view> mode = line1.Next();
  answer.modeWritten = mode.has_value();
  answer.live = mode == LiveWord;
  if (mode == TurnModeWord) {
    std::optional<int32_t> limit = line1.Int();
    // A limit outside the range is pulled to the nearest bound, and a missing or unreadable one
    // becomes the default; neither makes the answer invalid.
    answer.orderLimit = limit ? std::clamp(*limit, MinOrderLimit, MaxOrderLimit) : DefaultOrderLimit;
  }

  answer.board = std::string(TakeLine(rest));
  answer.lastLine = std::string(TakeLine(rest));
  ReadRoster(rest, quick, answer);

  if (answer.live && LiveBoardStatus(answer.status)) {
    // line1 still stands right behind the mode word, as it has its own view of the first line. In
    // other statuses the acknowledgement is neither required nor read.
    std::optional<int32_t> ackId = line1.Int();
    std::optional<int32_t> accepted = line1.Int();
    if (!ackId || !accepted) throw RoomAnswerError(MissingLaunchAckMessage);
    answer.hasAck = true;
    answer.ackId = *ackId;
    answer.ackAccepted = *accepted != 0;
  }
  return answer;
}

}  // namespace varnstar
