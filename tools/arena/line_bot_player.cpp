#include "tools/arena/line_bot_player.h"

#include <optional>

namespace varnstar {

void LineBotPlayer::Start(std::string_view mapCode, std::string_view opponent, MatchMode mode, int32_t turnLimit) {
  turnLimit_ = turnLimit;
  const std::string greeting = GreetingLines(mapCode, opponent, mode);
  for (std::size_t start = 0, nl; (nl = greeting.find('\n', start)) != std::string::npos; start = nl + 1) {
    speaker_(std::string_view(greeting).substr(start, nl - start));
  }
}

std::vector<Order> LineBotPlayer::Decide(const Match& match, int32_t seat, int32_t firstSeat) {
  std::string answer = speaker_(StateLine(match, seat, firstSeat, turnLimit_));
  // Read as the line a program would have written: its end taken off, and
  // no longer than a line may be.
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  std::optional<std::vector<Order>> orders;
  if (answer.size() <= MaxBotLineBytes && answer.find('\n') == std::string::npos) orders = DecodeOrderList(answer);
  if (!orders) {
    ++tally_.faults;
    return {};
  }
  return std::move(*orders);
}

void LineBotPlayer::Finish(const ArenaOutcome& outcome, int32_t seat) { speaker_(EndLine(outcome, seat)); }

}  // namespace varnstar
