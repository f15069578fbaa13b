#pragma once
// Outside bots: any program that speaks the arena's line protocol on its
// standard input and output can take a seat (`--player exec:CMD`,
// `tournament --a exec:CMD`). docs/bots.md is the protocol's description
// for bot authors; this is the arena's end of it.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"
#include "core/types.h"
#include "tools/arena/arena_match.h"

namespace varnstar {

inline constexpr std::string_view BotGreeting = "VARNSTAR-BOT 2";
inline constexpr int32_t DefaultBotMs = 1000;
inline constexpr std::size_t MaxBotLineBytes = 64 * 1024;
inline constexpr std::size_t MaxUnreadBytes = 1024 * 1024;  // states a bot has not read yet
inline constexpr int32_t BotFaultLimit = 3;  // faults in a row that end a bot
inline constexpr int32_t BotEndGraceMs = 1000;
inline constexpr int32_t RefusalsShown = 10;  // refused orders of one decision told one by one

// "exec:CMD" with CMD split on blanks; nothing for any other text or an
// empty command. The label is CMD as given, for messages.
struct BotCommand {
  std::string label;
  std::vector<std::string> argv;
  bool operator==(const BotCommand&) const = default;
};
std::optional<BotCommand> ParseBotCommand(std::string_view text);

// An order list text: the count, then source, destination and ships of each
// order, any whitespace between tokens. Nothing unless the whole line is
// exactly that.
std::optional<std::vector<Order>> DecodeOrderList(std::string_view line);

// What is wrong with a line DecodeOrderList refuses, in words a bot author
// can act on; empty for a good order list.
std::string OrderListProblem(std::string_view line);

// The snapshot of the match as `seat` sees it: that seat is 1 and 1 is it.
std::string SnapshotForSeat(const Match& match, int32_t seat);

// The lines of the protocol as the arena writes them, for outside programs
// and for bots played in-process alike: the greeting with the MAP and MODE
// lines (each ending in a newline), and one STATE or END line (without).
std::string GreetingLines(std::string_view mapCode, std::string_view opponent, MatchMode mode);
std::string StateLine(const Match& match, int32_t seat, int32_t firstSeat, int32_t turnLimit);
std::string EndLine(const ArenaOutcome& outcome, int32_t seat);

// What a bot cost over one match or several.
struct BotTally {
  int32_t faults = 0;
  int32_t refused = 0;  // orders the rules refused
  BotTally& operator+=(const BotTally& other) {
    faults += other.faults;
    refused += other.refused;
    return *this;
  }
  bool operator==(const BotTally&) const = default;
};

// The word the MAP line names the bot's opponent with: "easy", "medium",
// "hard", "veryhard", "planner", or "bot" for another outside program. A
// map code holds Easy to Hard only, so the word is the one place Very Hard
// and the others can be told apart.
std::string OpponentWord(std::optional<Difficulty> builtIn, bool planner);

// "LABEL: F faults, R refused orders", the line the arena ends with.
std::string BotTallyLine(const std::string& label, const BotTally& tally);

// One outside program for one match. Every wait is bounded by `botMs` per
// decision, so no bot can hang the arena; its faults go to standard error.
class OutsideBot : public SeatPlayer {
 public:
  // `name` starts every line the arena writes about this bot.
  OutsideBot(BotCommand command, std::string name, int32_t botMs);

  // Starts the program and greets it. An empty text on success, else why
  // it could not be started. `opponent` follows the code on the MAP line
  // (see OpponentWord); `turnLimit` goes out with every state.
  std::string Start(std::string_view mapCode, std::string_view opponent, MatchMode mode, int32_t turnLimit);

  std::vector<Order> Decide(const Match& match, int32_t seat, int32_t firstSeat) override;
  // Counted, and told on standard error with the order and the reason.
  void Refused(const Match& match, const Order& order, int32_t index, int32_t count,
               const std::string& why) override;

  // Tells the bot how the match ended (the RESULT words, seen from its seat),
  // closes its input, gives it a second to leave and then ends it.
  void Finish(const ArenaOutcome& outcome, int32_t seat);

  const BotTally& Tally() const { return tally_; }
  bool Playing() const { return playing_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Line {
    std::string text;
    bool tooLong = false;
  };
  // Moves bytes both ways until `deadline`, or only what is ready when the
  // deadline has passed; splits what arrives into lines.
  ChildIo Pump(Clock::time_point deadline, std::size_t maxBytes, std::size_t* got = nullptr);
  void SplitLines();
  void DropUnasked();
  void Fault(const Match& match, const std::string& why);
  std::string Gone();  // why the program no longer talks, in words

  BotCommand command_;
  std::string name_;
  int32_t botMs_;
  int32_t turnLimit_ = DefaultArenaTurns;
  int64_t refusalTick_ = -1;  // the decision the count below belongs to
  int32_t refusalsHere_ = 0;
  ChildProcess process_;
  bool playing_ = false;
  std::string outbox_;   // bytes the program has not read yet
  std::string inbox_;    // the start of a line still coming
  bool skipping_ = false;  // inside a line already refused as too long
  std::deque<Line> lines_;
  int32_t owed_ = 0;     // states sent and not answered yet
  int32_t inARow_ = 0;
  bool closed_ = false;  // its output or input is gone
  std::string closedWhy_;
  BotTally tally_;
};

}  // namespace varnstar
