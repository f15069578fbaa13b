// The forecasting example bot: its in-process decision against the program,
// the rules its forecast must follow on small boards, what it does with lines
// that are not the arena's, and how it plays against Hard.

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/arena/run_arena.h"
#include "tests/cli/support/run_program.h"
#include "tools/bots/forecast_bot.h"

namespace varnstar {
namespace {

using bots::ForecastBot;

const char* const Greeting = "VARNSTAR-BOT 2\nMAP AV1-42-7-0-50-1-0-1 hard\nMODE turn\n";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A recorded transcript: the greeting, then the states the arena sent.
struct Transcript {
  std::string text, greeting;
  std::vector<std::string> states;
};

Transcript Recorded(const std::string& name) {
  Transcript t;
  t.text = ReadFile(std::string(VARNSTAR_SOURCE_DIR) + "/tests/cli/arena/forecast/" + name);
  for (const std::string& line : Lines(t.text)) {
    if (line.rfind("STATE ", 0) == 0) {
      t.states.push_back(line);
    } else if (t.states.empty()) {
      t.greeting += line + '\n';
    }
  }
  return t;
}

// The board as far as the validity of orders goes: each planet's owner and
// garrison, read straight from the state's words.
struct Garrisons {
  std::vector<long long> owner, ships;
};

Garrisons ReadGarrisons(const std::string& state) {
  std::istringstream in(state);
  std::string word, name;
  long long tick = 0, winner = 0, count = 0, x = 0, y = 0, production = 0;
  in >> word >> tick >> winner >> count;
  Garrisons g;
  g.owner.resize(count);
  g.ships.resize(count);
  for (long long p = 0; p < count; ++p) in >> name >> x >> y >> g.owner[p] >> g.ships[p] >> production;
  return g;
}

// Every order of `answer` as the arena would place it on `state`, one after
// another; an empty result means all were valid, else it says which was not.
std::string Refusal(const std::string& state, const std::string& answer) {
  Garrisons g = ReadGarrisons(state);
  std::istringstream in(answer);
  long long count = -1;
  if (!(in >> count) || count < 0) return "no count in '" + answer + "'";
  for (long long k = 0; k < count; ++k) {
    long long source = -1, destination = -1, ships = 0;
    if (!(in >> source >> destination >> ships)) return "order " + std::to_string(k) + " is cut short";
    const long long n = static_cast<long long>(g.owner.size());
    if (source < 0 || source >= n || destination < 0 || destination >= n || source == destination) {
      return "order " + std::to_string(k) + " names no pair of planets";
    }
    if (g.owner[source] != 1) return "order " + std::to_string(k) + " leaves a planet not ours";
    if (ships < 1 || ships > g.ships[source]) return "order " + std::to_string(k) + " asks for more than is there";
    g.ships[source] -= ships;
  }
  std::string rest;
  if (in >> rest) return "words after the orders in '" + answer + "'";
  return "";
}

TEST(ForecastBot, InProcessAnswersAreTheProgramsAndValid) {
  for (const char* name : {"turn_hard.txt", "real_hard.txt"}) {
    const Transcript t = Recorded(name);
    ASSERT_GE(t.states.size(), 5u) << name;
    testing_support::ProgramOptions options;
    options.input = t.text;
    const testing_support::ProgramRun run = testing_support::RunProgram(FORECAST_BOT_PATH, options);
    ASSERT_EQ(run.status, 0) << name << run.err;
    const std::vector<std::string> answers = Lines(run.out);
    ASSERT_EQ(answers.size(), t.states.size()) << name;
    const ForecastBot bot(t.greeting);
    EXPECT_EQ(bot.RealTime(), std::string(name) == "real_hard.txt");
    EXPECT_EQ(bot.Opponent(), "hard");
    int orders = 0;
    for (std::size_t k = 0; k < t.states.size(); ++k) {
      EXPECT_EQ(bot.Answer(t.states[k]), answers[k]) << name << " state " << k;
      EXPECT_EQ(Refusal(t.states[k], answers[k]), "") << name << " state " << k;
      orders += std::stoi(answers[k]);
    }
    EXPECT_GT(orders, 0) << name << ": a bot that never moves passes the rest";
  }
}

TEST(ForecastBot, ProgramOptions) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: varnstar-forecast-bot\n", ""},
      {{"--version"}, 0, "varnstar-forecast-bot " VARNSTAR_VERSION "\n", ""},
      {{"--fast"}, 2, "", "varnstar-forecast-bot: unknown argument --fast (see --help)\n"},
      {{"--help", "--version"}, 2, "", "unknown argument --help"},
  };
  for (const Case& c : cases) {
    const arena_test::ProgramRun run = arena_test::RunWithArguments(FORECAST_BOT_PATH, c.args);
    EXPECT_EQ(run.status, c.status) << c.args[0];
    EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << c.args[0] << ": " << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.args[0] << ": " << run.err;
    if (c.status != 0) {
      EXPECT_EQ(run.out, "") << "no answers from a bot that did not start";
    }
  }
}

TEST(ForecastBot, KeepsNothingBetweenStates) {
  const Transcript t = Recorded("turn_hard.txt");
  const ForecastBot bot(t.greeting);
  std::vector<std::string> first;
  for (const std::string& state : t.states) first.push_back(bot.Answer(state));
  for (std::size_t k = t.states.size(); k-- > 0;) EXPECT_EQ(bot.Answer(t.states[k]), first[k]) << k;
}

// Small boards whose answer follows from the rules alone. Planet 0 is ours
// and nearest the rival, whose one planet is far off and too strong to
// attack, so the answer is exactly the capture or rescue the case is about.
struct RuleCase {
  const char* what;
  const char* state;
  const char* answer;
};

TEST(ForecastBot, SendsWhatTheRulesSayIsEnough) {
  const RuleCase cases[] = {
      {"a neutral takes one ship more than its garrison",
       "STATE 0 0 3 A 300 100 1 50 2 B 230 100 0 10 3 Far 5000 100 2 900 1 0 400 1", "1 0 1 11"},
      {"a tie leaves the garrison at 0, so a fleet of 10 on its way needs one more",
       "STATE 0 0 3 A 300 100 1 50 2 B 230 100 0 10 3 Far 5000 100 2 900 1 1 1 0 1 10 0 10 400 1", "1 0 1 1"},
      {"a rival planet landed on at tick 30 has produced at tick 20",
       "STATE 0 0 3 A 310 100 1 60 2 B 100 100 2 10 5 Far 5000 100 2 900 1 0 400 1", "1 0 1 16"},
      {"landing at tick 20 comes before that tick's production",
       "STATE 0 0 3 A 240 100 1 60 2 B 100 100 2 10 5 Far 5000 100 2 900 1 0 400 1", "1 0 1 11"},
      {"a planet that would fall gets what it lacks, a tie being enough",
       "STATE 0 0 3 A 135 100 1 40 0 B 100 100 1 5 0 Far 5000 100 2 900 1 1 2 2 1 20 0 10 400 1", "1 0 1 15"},
      {"help landing in the same tick as the attack lands after it, so it must retake",
       "STATE 0 0 3 A 135 100 1 40 0 B 100 100 1 5 0 Far 5000 100 2 900 1 1 2 2 1 20 0 5 400 1", "1 0 1 16"},
  };
  for (const RuleCase& c : cases) {
    EXPECT_EQ(ForecastBot(Greeting).Answer(c.state), c.answer) << c.what;
  }
}

TEST(ForecastBot, AnswersZeroToWhatIsNotAState) {
  const char* const lines[] = {
      "",
      "STATE",
      "STATE 0 0 99999999",
      "STATE 0 0 1 A 1 1 1 5",                                       // cut short
      "STATE 0 0 2 A 1 1 1 5 1 B 9 9 0 3 1 1 1 0 7 3 0 5 400 1",      // fleet to planet 7 of 2
      "STATE 0 0 2 A 1 1 1 -5 1 B 9 9 0 3 1 0 400 1",                 // negative garrison
      "STATE 0 0 2 A 1 1 1 5 1 B 9 9 0 3 1 0 400 1 extra",            // words after the state
      "STATE 0 0 2 A 1 1 1 5x 1 B 9 9 0 3 1 0 400 1",                 // not a number
      "STATE 0 0 2 A 1 1 1 99999999999999999999 1 B 9 9 0 3 1 0 400 1",  // out of range
      "STATE -20 0 2 A 1 1 1 5 1 B 9 9 0 3 1 0 400 1",                // a clock before the start
      "STATE 0 0 2 A 1 1 1 5 1 B 2147483648 9 0 3 1 0 400 1",         // beyond 32 bits
      "STATE 0 0 2 A 1 1 1 5 1 B 9 9 64 3 1 0 400 1",                 // no such seat
      "STATE 0 0 2 A 1 1 1 5 1 B 9 9 0 3 1 1 0 0 1 3 0 5 400 1",      // a fleet of nobody
      "STATE 0 0 2 A 1 1 1 5 1 B 9 9 0 3 1 0 9223372036854775807 1",  // a turn limit past any clock
      "END 1 1 0 40",
  };
  for (const char* line : lines) EXPECT_EQ(ForecastBot(Greeting).Answer(line), "0") << line;
}

// The largest numbers the arena can send, a late clock and a long turn
// limit: answered with orders it can place, and with what the rules say.
TEST(ForecastBot, ExtremeBoardsGetValidAnswers) {
  struct Case {
    const char* what;
    const char* state;
    bool moves;
  };
  const Case cases[] = {
      {"32-bit corners, a neutral to take",
       "STATE 5 0 3 A -2147483648 -2147483648 1 2147483647 2147483647 B 2147483647 2147483647 2 5 2147483647 "
       "C 0 0 0 3 1 0 50000000 1",
       true},
      {"a late clock, and an attack that only ties: every ship is needed",
       "STATE 999999980 0 3 A 0 0 1 2147483647 2147483647 B 7 0 2 2147483647 2147483647 C 14 0 0 0 1 "
       "1 2 1 0 2147483647 999999960 1000000000 50000000 2",
       false},
      {"a late clock, a small attack and a neutral that repays before the end",
       "STATE 999999980 0 3 A 0 0 1 2147483647 2147483647 B 7000 0 2 5 1 C 14 0 0 0 100 "
       "1 2 1 0 1000 999999960 1000000000 50000000 2",
       true},
  };
  for (const Case& c : cases) {
    const std::string answer = ForecastBot(Greeting).Answer(c.state);
    EXPECT_EQ(answer != "0", c.moves) << c.what << ": " << answer;
    EXPECT_EQ(Refusal(c.state, answer), "") << c.what << ": " << answer;
  }
}

// Recorded states with words cut, doubled, swapped or changed: whatever comes
// back is an order list the arena would take in full.
TEST(ForecastBot, DamagedStatesGetValidAnswers) {
  const Transcript t = Recorded("turn_hard.txt");
  const ForecastBot bot(t.greeting);
  std::mt19937 random(27);
  int moved = 0;
  for (int round = 0; round < 3000; ++round) {
    std::istringstream in(t.states[random() % t.states.size()]);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    const std::size_t at = 1 + random() % (words.size() - 1);
    switch (random() % 4) {
      case 0: words.erase(words.begin() + static_cast<long>(at)); break;
      case 1: words.insert(words.begin() + static_cast<long>(at), words[at]); break;
      case 2: std::swap(words[at], words[1 + random() % (words.size() - 1)]); break;
      default: words[at] = std::to_string(static_cast<int>(random() % 200) - 20); break;
    }
    std::string line;
    for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
    const std::string answer = bot.Answer(line);
    ASSERT_TRUE(std::regex_match(answer, std::regex("[0-9]+( [0-9]+ [0-9]+ [0-9]+)*"))) << line << " -> " << answer;
    EXPECT_EQ(Refusal(line, answer), "") << line << " -> " << answer;
    if (answer != "0") ++moved;
  }
  EXPECT_GT(moved, 100) << "most damaged states still read as boards";
}

// A fixed tournament against Hard; a bot whose forecast ignores the fleets in
// flight, or lands them in the wrong order, wins well under this.
TEST(ForecastBot, BeatsHardWithoutFaults) {
  const std::string bot = std::string("exec:") + FORECAST_BOT_PATH;
  for (const char* mode : {"turn", "real"}) {
    const arena_test::ProgramRun run = arena_test::RunWithArguments(
        ARENA_PATH, {"tournament", "--a", bot, "--b", "hard", "--games", "40", "--seed", "4242", "--jobs", "2",
                     "--mode", mode, "--bot-ms", "5000"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("bot a " + bot.substr(5) + ": 0 faults, 0 refused orders\n"), std::string::npos)
        << run.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, std::regex(" vs hard: ([0-9]+) wins, ([0-9]+) losses"))) << run.out;
    EXPECT_GE(std::stoi(m[1]), 33) << mode << ": " << run.out;
  }
}

}  // namespace
}  // namespace varnstar
