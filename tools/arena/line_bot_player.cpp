#include "tools/arena/line_bot_player.h"

#include <optional>

namespace varnstar {

LineBotPlayer::LineBotPlayer(const Maker& make, std::string_view mapCode, std::string_view opponent, MatchMode mode,
                             int32_t turnLimit)
    : answer_(make(GreetingLines(mapCode, opponent, mode))), turnLimit_(turnLimit) {}

std::vector<Order> LineBotPlayer::Decide(const Match& match, int32_t seat, int32_t firstSeat) {
  std::string answer = answer_(StateLine(match, seat, firstSeat, turnLimit_));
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

}  // namespace varnstar
