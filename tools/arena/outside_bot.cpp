/*
 * Plays a seat through a separate program: it sends match states as text lines, reads order lists
 * back and counts what goes wrong as faults. Start launches the process and queues the greeting,
 * Decide then runs once per decision, and Finish tells the result and ends the process. Outgoing
 * bytes wait in outbox_; incoming ones gather in inbox_, where Pump and SplitLines cut them into
 * lines_. The count owed_ ties answers to states, so a late answer is not taken for a current one.
 * The program sees its own seat as 1.
 */
#include "tools/arena/outside_bot.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "sim/snapshot.h"

namespace varnstar {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Runs of separators count as one, so " 1  20 " gives "1" and "20". The views point into `text`,
// which must outlive them.
std::vector<std::string_view> Tokens(std::string_view text, bool (*separator)(char)) {
  std::vector<std::string_view> tokens;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && separator(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !separator(text[at])) ++at;
    // Trailing separators leave at == start, so no empty token gets in; callers rely on that when
    // they use front().
    if (at > start) tokens.push_back(text.substr(start, at - start));
  }
  return tokens;
}

template <typename T>
std::optional<T> Number(std::string_view token) {
  T value{};
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  // The whole token has to be used up: "12x" parses as 12 but stops early and is refused.
  // from_chars takes no leading '+', and a '-' only for signed types.
  if (error != std::errc{} || end != token.data() + token.size()) return std::nullopt;
  return value;
}

// Exchanges seat 1 and `seat` and leaves other owners alone: for seat 3, 3 becomes 1, 1 becomes 3,
// and 0 and 2 stay. Applying it twice gives the first value back.
int32_t SwapSeat(int32_t owner, int32_t seat) {
  if (owner == seat) return 1;
  if (owner == 1) return seat;
  return owner;
}

// A bot's line shown in a message: short, and only printable bytes.
std::string Shown(std::string_view line) {
  constexpr std::size_t Most = 60;
  std::string shown;
  for (std::size_t k = 0; k < line.size() && k < Most; ++k) {
    // Without the cast a byte of 0x80 or more could be negative where char is signed.
    const unsigned char c = static_cast<unsigned char>(line[k]);
    shown.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
  }
  if (line.size() > Most) shown += "...";
  return shown;
}

void Say(const std::string& text) {
  // One call per line, so lines from bots on other threads never interleave.
  const std::string line = "varnstar-arena: " + text + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

std::optional<BotCommand> ParseBotCommand(std::string_view text) {
  constexpr std::string_view Prefix = "exec:";
  if (text.substr(0, Prefix.size()) != Prefix) return std::nullopt;
  // The prefix test above guarantees that text is long enough; substr throws when its start lies
  // past the end.
  const std::string_view command = text.substr(Prefix.size());
  BotCommand bot;
  // Quotes have no meaning here, so an argument cannot contain a blank. Tokens are copied because
  // they are views into the caller's text.
  for (const std::string_view token : Tokens(command, IsBlank)) bot.argv.emplace_back(token);
  if (bot.argv.empty()) return std::nullopt;
  bot.label = std::string(command);
  return bot;
}

std::optional<std::vector<Order>> DecodeOrderList(std::string_view line) {
  const std::vector<std::string_view> tokens = Tokens(line, IsSpace);
  if (tokens.empty()) return std::nullopt;
  const std::optional<uint64_t> count = Number<uint64_t>(tokens[0]);
  // Dividing the tokens instead of multiplying the count keeps a huge count from overflowing. "2 0
  // 1 5 1 2 7" has 6 numbers after the count, 6 / 3 = 2, and passes; a lone "0" passes as an empty
  // list.
  if (!count || *count != (tokens.size() - 1) / 3 || (tokens.size() - 1) % 3 != 0) return std::nullopt;
  std::vector<Order> orders;
  // The count matches the tokens really present by now, so a bot cannot cause a large reservation
  // with a large number alone.
  orders.reserve(static_cast<std::size_t>(*count));
  for (std::size_t k = 1; k < tokens.size(); k += 3) {
    const auto source = Number<int32_t>(tokens[k]);
    const auto destination = Number<int32_t>(tokens[k + 1]);
    const auto ships = Number<int32_t>(tokens[k + 2]);
    if (!source || !destination || !ships) return std::nullopt;
    orders.push_back(Order{*source, *destination, *ships});
  }
  return orders;
}

std::string OrderListProblem(std::string_view line) {
  if (DecodeOrderList(line)) return {};
  const std::vector<std::string_view> tokens = Tokens(line, IsSpace);
  if (tokens.empty()) return "the line is empty; an empty line is a fault, answer 0 for no orders";
  const auto whole = [](std::string_view token) {
    if (token.front() == '+' || token.front() == '-') {
      return std::string(" has a sign; write ") + (token.front() == '-' ? "counts without one" : "numbers without +");
    }
    return std::string(" is not a whole number");
  };
  const std::optional<uint64_t> count = Number<uint64_t>(tokens[0]);
  if (!count) {
    const std::string_view t = tokens[0];
    // The count is read as unsigned, which refuses any '-'; reading it again as signed tells "-2"
    // from text that is no number.
    if (t.front() == '-' && Number<int64_t>(t)) return "the count " + Shown(t) + " is negative";
    return "the count " + Shown(t) + (t.front() == '+' ? whole(t) : " is not a whole number of 0 or more");
  }
  const std::size_t numbers = tokens.size() - 1;
  if (*count != numbers / 3 || numbers % 3 != 0) {
    // The cap also keeps *count * 3 from wrapping round.
    const std::string expected = *count > MaxBotLineBytes ? "far more" : std::to_string(*count * 3);
    return "the count says " + Shown(tokens[0]) + (*count == 1 ? " order" : " orders") + ", so " + expected +
           " numbers should follow it, but " + std::to_string(numbers) + (numbers == 1 ? " does" : " do");
  }
  static constexpr const char* Fields[] = {"source", "destination", "ships"};
  for (std::size_t k = 1; k < tokens.size(); ++k) {
    if (Number<int32_t>(tokens[k])) continue;
    const std::string_view t = tokens[k];
    // A number that fits 64 bits but not 32, such as 3000000000, is reported as out of range
    // rather than as no number.
    std::string why = Number<int64_t>(t) ? " is out of range" : t.front() == '+' ? whole(t) : " is not a whole number";
    // Token 0 is the count, hence k - 1. In "2 0 1 5 1 x 7" the bad token is k = 5: 4 % 3 = 1 is
    // the destination and 4 / 3 + 1 = 2 the order.
    return std::string(Fields[(k - 1) % 3]) + " of order " + std::to_string((k - 1) / 3 + 1) + ", \"" + Shown(t) +
           "\"," + why;
  }
  return "not an order list";
}

std::string SnapshotForSeat(const Match& match, int32_t seat) {
  if (seat == 1) return EncodeSnapshot(match);
  // The seats are renamed in a copy, since the match itself must keep its real owners. Planets,
  // fleets and winner have to change together or the snapshot would contradict itself.
  Match seen = match;
  for (Planet& p : seen.planets) p.owner = SwapSeat(p.owner, seat);
  for (Fleet& f : seen.fleets) f.owner = SwapSeat(f.owner, seat);
  seen.result.winner = SwapSeat(seen.result.winner, seat);
  return EncodeSnapshot(seen);
}

std::string GreetingLines(std::string_view mapCode, std::string_view opponent, MatchMode mode) {
  return std::string(BotGreeting) + "\nMAP " + std::string(mapCode) + " " + std::string(opponent) + "\nMODE " +
         (mode == MatchMode::TurnBased ? "turn" : "real") + "\n";
}

std::string StateLine(const Match& match, int32_t seat, int32_t firstSeat, int32_t turnLimit) {
  // firstSeat is renamed like the owners, so 1 here means that the bot itself goes first.
  return "STATE " + SnapshotForSeat(match, seat) + " " + std::to_string(turnLimit) + " " +
         std::to_string(SwapSeat(firstSeat, seat));
}

std::string EndLine(const ArenaOutcome& outcome, int32_t seat) {
  const int32_t winner = outcome.over ? SwapSeat(outcome.winner, seat) : 0;
  // The outcome's own defeated flag serves seat 1; for another seat it is worked out from the
  // renamed winner. For seat 2, a real winner 2 becomes 1 and is no defeat, while a real winner 1
  // becomes 2 and is one.
  const bool defeated = seat == 1 ? outcome.defeated : outcome.over && winner != 1;
  return "END " + std::to_string(winner) + " " + (outcome.over ? "1" : "0") + " " + (defeated ? "1" : "0") + " " +
         std::to_string(outcome.tick);
}

std::string BotTallyLine(const std::string& label, const BotTally& tally) {
  return label + ": " + std::to_string(tally.faults) + (tally.faults == 1 ? " fault, " : " faults, ") +
         std::to_string(tally.refused) + (tally.refused == 1 ? " refused order" : " refused orders");
}

OutsideBot::OutsideBot(BotCommand command, std::string name, int32_t botMs)
    : command_(std::move(command)), name_(std::move(name)), botMs_(botMs) {}

std::string OpponentWord(std::optional<Difficulty> builtIn, bool planner) {
  if (planner) return "planner";
  if (!builtIn) return "bot";
  switch (*builtIn) {
    case Difficulty::Easy: return "easy";
    case Difficulty::Medium: return "medium";
    case Difficulty::Hard: return "hard";
    case Difficulty::VeryHard: return "veryhard";
  }
  return "bot";
}

std::string OutsideBot::Start(std::string_view mapCode, std::string_view opponent, MatchMode mode,
                              int32_t turnLimit) {
  turnLimit_ = turnLimit;
  const std::string error = process_.Start(command_.argv);
  if (!error.empty()) return "cannot start bot " + command_.label + ": " + error;
  // Set only after a successful start; until then Decide gives no orders and Finish does nothing.
  playing_ = true;
  // Only queued here; the bytes go out with the first Pump.
  outbox_ = GreetingLines(mapCode, opponent, mode);
  return {};
}

// Moves complete lines from inbox_ to lines_. Afterwards inbox_ holds no newline and at most
// MaxBotLineBytes bytes, the start of a line still coming.
void OutsideBot::SplitLines() {
  std::size_t start = 0;
  for (std::size_t nl = inbox_.find('\n'); nl != std::string::npos; nl = inbox_.find('\n', start)) {
    if (skipping_) {
      skipping_ = false;  // the end of a line already answered as too long
    } else if (nl - start > MaxBotLineBytes) {
      lines_.push_back(Line{{}, true});
    } else {
      // A bot whose runtime ends lines the Windows way still answers in lines.
      const std::size_t end = nl > start && inbox_[nl - 1] == '\r' ? nl - 1 : nl;
      lines_.push_back(Line{inbox_.substr(start, end - start), false});
    }
    start = nl + 1;
  }
  // Handled lines are removed in one go after the loop, so the offsets used inside it stay valid.
  inbox_.erase(0, start);
  if (skipping_) {
    inbox_.clear();
  } else if (inbox_.size() > MaxBotLineBytes) {
    // Refused as soon as it is too long: waiting for its end could take for ever.
    lines_.push_back(Line{{}, true});
    inbox_.clear();
    // The rest of this line is thrown away up to its newline, so one long line counts as one
    // answer, not several.
    skipping_ = true;
  }
}

ChildIo OutsideBot::Pump(Clock::time_point deadline, std::size_t maxBytes, std::size_t* got) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  const std::size_t had = inbox_.size();
  const ChildIo io = process_.Exchange(outbox_, inbox_, left > 0 ? static_cast<int>(left) : 0, maxBytes);
  // Measured before SplitLines, which takes bytes out of inbox_ again.
  if (got) *got = inbox_.size() - had;
  SplitLines();
  return io;
}

// Lines that came in while no state was waiting for them: answers too late
// for their own decision, or lines nobody asked for. Neither may be taken
// as the answer to the state about to be sent.
void OutsideBot::DropUnasked() {
  constexpr std::size_t MostBytes = 1 << 20;  // a bot flooding its output is not read for ever
  for (std::size_t read = 0; read < MostBytes;) {
    std::size_t got = 0;
    const ChildIo io = Pump(Clock::now(), 65536, &got);
    // closed_ is not set here; Decide does that in its own loop, after looking at any lines that
    // arrived.
    if (got == 0 || io.outputClosed) break;
    read += got;
  }
  int32_t unasked = 0;
  for (; !lines_.empty(); lines_.pop_front()) {
    // Late answers settle the debt first: with owed_ at 2 and three lines waiting, two are dropped
    // quietly and one is reported as unasked.
    if (owed_ > 0) {
      --owed_;
    } else {
      ++unasked;
    }
  }
  if (unasked > 0) {
    Say(name_ + ": ignored " + std::to_string(unasked) + (unasked == 1 ? " line" : " lines") +
        " sent without a state to answer");
  }
}

std::string OutsideBot::Gone() {
  // Waits briefly, as a program's streams can close shortly before its exit can be seen; the
  // message can then name the exit.
  if (process_.Ended(50)) return "the program ended (" + process_.Ending() + ")";
  return "";
}

void OutsideBot::Fault(const Match& match, const std::string& why) {
  ++tally_.faults;
  ++inARow_;
  Say(name_ + ": tick " + std::to_string(match.tick) + ": " + why + "; no orders this time");
  // inARow_ returns to 0 only when Decide gets a valid order list. Clearing playing_ makes later
  // Decide and Finish calls return at once.
  if (inARow_ >= BotFaultLimit) {
    process_.Kill();
    playing_ = false;
    Say(name_ + ": " + std::to_string(BotFaultLimit) +
        " faults in a row: the program was ended and its seat gives no more orders");
  }
}

void OutsideBot::Refused(const Match& match, const Order& order, int32_t index, int32_t count,
                         const std::string& why) {
  ++tally_.refused;
  // A bot can refuse itself thousands of orders in one line; the first few
  // say what is wrong, the rest are only counted.
  if (match.tick != refusalTick_) {
    refusalTick_ = match.tick;
    refusalsHere_ = 0;
  }
  // The tally above has already counted this one, so the limit shortens the messages and not the
  // total.
  if (++refusalsHere_ > RefusalsShown) return;
  Say(name_ + ": tick " + std::to_string(match.tick) + ": order " + std::to_string(index + 1) + " of " +
      std::to_string(count) + " (" + std::to_string(order.source) + " " + std::to_string(order.destination) + " " +
      std::to_string(order.ships) + ") refused: " + why);
  if (refusalsHere_ == RefusalsShown) {
    Say(name_ + ": tick " + std::to_string(match.tick) +
        ": further refused orders of this decision are counted, not shown");
  }
}

std::vector<Order> OutsideBot::Decide(const Match& match, int32_t seat, int32_t firstSeat) {
  if (!playing_) return {};
  // Taken before DropUnasked, so time spent clearing old output comes out of this decision's
  // allowance.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(botMs_);
  if (!closed_) DropUnasked();
  if (closed_) {
    Fault(match, closedWhy_);
    return {};
  }
  // States pile up only for a bot that does not read them; it cannot be
  // answering them either, and they must not grow without end.
  if (outbox_.size() > MaxUnreadBytes) {
    Fault(match, "has not read the states sent to it");
    return {};
  }
  outbox_ += StateLine(match, seat, firstSeat, turnLimit_) + "\n";
  // Must rise with each state queued. The early returns above queue none and so leave it alone.
  ++owed_;
  for (;;) {
    while (!lines_.empty()) {
      const Line line = std::move(lines_.front());
      lines_.pop_front();
      // If one earlier state went unanswered, owed_ is 2 here: the first line lowers it to 1 and
      // is skipped, the second lowers it to 0 and is the answer.
      if (--owed_ > 0) continue;  // the late answer to an earlier state
      if (line.tooLong) {
        Fault(match, "answered with a line over 64 KiB");
        return {};
      }
      std::optional<std::vector<Order>> orders = DecodeOrderList(line.text);
      if (!orders) {
        Fault(match, "answered \"" + Shown(line.text) + "\", which is not an order list: " +
                         OrderListProblem(line.text));
        return {};
      }
      inARow_ = 0;
      return std::move(*orders);
    }
    if (Clock::now() >= deadline) break;
    const ChildIo io = Pump(deadline, MaxBotLineBytes + 1);
    // Lines are looked at before the closed flags, so a program that answers and exits at once
    // still has its answer used.
    if (!lines_.empty()) continue;
    if (io.outputClosed || io.inputClosed) {
      closed_ = true;
      closedWhy_ = Gone();
      if (closedWhy_.empty()) {
        closedWhy_ = io.outputClosed ? "the program closed its output" : "the program stopped reading its input";
      }
      Fault(match, closedWhy_);
      return {};
    }
  }
  // owed_ stays raised after a timeout, which is how the answer is known as late when it does
  // come.
  Fault(match, "no answer within " + std::to_string(botMs_) + " ms");
  return {};
}

void OutsideBot::Finish(const ArenaOutcome& outcome, int32_t seat) {
  if (!playing_) return;
  playing_ = false;
  outbox_ += EndLine(outcome, seat) + "\n";
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(BotEndGraceMs);
  // Sends what is still queued, the END line last; answers arriving meanwhile no longer matter and
  // are dropped.
  while (!outbox_.empty() && Clock::now() < deadline) {
    const ChildIo io = Pump(deadline, 65536);
    lines_.clear();
    if (io.inputClosed || io.outputClosed) break;
  }
  // Comes after the END line has had its chance to go out. A program that reads until end of input
  // now sees that end.
  process_.CloseInput();
  // Whatever it still writes is read and dropped, so that it is never stuck
  // writing to us while we wait for it to leave.
  bool reading = true;
  while (reading && !process_.Ended(0) && Clock::now() < deadline) {
    // Slices of 10 ms let the loop notice soon that the program has ended, without passing the
    // deadline.
    reading = !Pump(std::min(deadline, Clock::now() + std::chrono::milliseconds(10)), 65536).outputClosed;
    lines_.clear();
  }
  // With its output closed there is nothing left to read, so the remaining grace time is spent
  // just waiting for the exit.
  if (!reading) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    process_.Ended(left > 0 ? static_cast<int>(left) : 0);
  }
  process_.Kill();
}

}  // namespace varnstar
