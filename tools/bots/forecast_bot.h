#pragma once
// A forecasting arena bot (standard library only): it plays each planet's
// future forward from the fleets in flight, keeps what a threatened planet
// needs, sends help to planets that would fall, takes planets it can take and
// hold, and moves spare ships toward the front. See README.md here.
//
// The decision is a pure function of the protocol's own lines: the greeting
// (VARNSTAR-BOT, MAP and MODE lines) and one STATE line give one answer line,
// so a program can call it in-process with exactly what the arena would send.
// It keeps nothing between states and uses no clock and no random numbers.

#include <string>
#include <string_view>

namespace varnstar::bots {

class ForecastBot {
 public:
  // `greeting` is the text the arena writes before the first state, one or
  // more lines separated by '\n'; lines it does not know are ignored, and an
  // empty greeting means a turn-based match against an unknown rival.
  explicit ForecastBot(std::string_view greeting = {});

  // `stateLine` is one STATE line (with or without its trailing newline); the
  // result is the order list to answer, without a newline. A line that cannot
  // be read as a state is answered "0".
  std::string Answer(std::string_view stateLine) const;

  bool RealTime() const { return realTime_; }
  const std::string& Opponent() const { return opponent_; }

 private:
  bool realTime_ = false;
  std::string opponent_;
};

}  // namespace varnstar::bots
