#pragma once
// A bot that speaks the arena's line protocol played in-process, through a
// function in place of a pipe: it hears exactly the lines an outside program
// would (greeting, MAP, MODE, every STATE, END) and its answers are read by
// the same rules, so it plays the very games it would play as a program.
// The trainer plays such bots by the thousand, where a process per game
// would cost more than the games.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/arena/outside_bot.h"

namespace varnstar {

class LineBotPlayer : public SeatPlayer {
 public:
  // Hears one line (without its newline) and returns the answer: an order
  // list for a STATE line, anything (ignored) for the others.
  using Speaker = std::function<std::string(std::string_view line)>;

  explicit LineBotPlayer(Speaker speaker) : speaker_(std::move(speaker)) {}

  // The greeting, MAP and MODE lines; `turnLimit` goes out with every state.
  void Start(std::string_view mapCode, std::string_view opponent, MatchMode mode, int32_t turnLimit);
  // An answer that is not an order list is a fault, as from a program, and
  // costs that decision only.
  std::vector<Order> Decide(const Match& match, int32_t seat, int32_t firstSeat) override;
  void Refused(const Match&, const Order&, int32_t, int32_t, const std::string&) override { ++tally_.refused; }
  void Finish(const ArenaOutcome& outcome, int32_t seat);

  const BotTally& Tally() const { return tally_; }

 private:
  Speaker speaker_;
  int32_t turnLimit_ = DefaultArenaTurns;
  BotTally tally_;
};

}  // namespace varnstar
