#pragma once
// A bot that speaks the arena's line protocol played in-process, through
// functions in place of a pipe: it is made from the greeting (VARNSTAR-BOT,
// MAP and MODE lines) an outside program would read, hears every STATE line
// it would, and its answers are read by the same rules, so it plays the very
// games it would play as a program. The trainer plays such bots by the
// thousand, where a process per game would cost more than the games.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/arena/outside_bot.h"

namespace varnstar {

class LineBotPlayer : public SeatPlayer {
 public:
  // Answers one STATE line (without its newline) with an order list line.
  using Answerer = std::function<std::string(std::string_view stateLine)>;
  // Makes the bot of one match from the greeting lines, each ending in '\n'.
  using Maker = std::function<Answerer(std::string_view greeting)>;

  LineBotPlayer(const Maker& make, std::string_view mapCode, std::string_view opponent, MatchMode mode,
                int32_t turnLimit);

  // An answer that is not an order list is a fault, as from a program, and
  // costs that decision only.
  std::vector<Order> Decide(const Match& match, int32_t seat, int32_t firstSeat) override;
  void Refused(const Match&, const Order&, int32_t, int32_t, const std::string&) override { ++tally_.refused; }

  const BotTally& Tally() const { return tally_; }

 private:
  Answerer answer_;
  int32_t turnLimit_;
  BotTally tally_;
};

}  // namespace varnstar
