// Outside bots in the arena: the protocol's texts, matches played by a
// scripted bot against what the built-in bots would do, faults that must
// cost only their own decisions, and the example bots.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "maps/map_code.h"
#include "sim/match.h"
#include "sim/snapshot.h"
#include "tests/cli/arena/built_in_answer.h"
#include "tests/cli/arena/run_arena.h"
#include "tools/arena/arena_match.h"
#include "tools/arena/arena_tournament.h"
#include "tools/arena/line_bot_player.h"
#include "tools/arena/outside_bot.h"
#include "tools/bots/forecast_bot.h"

namespace varnstar {
namespace {

using arena_test::ProgramRun;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* TurnMap = "AV1-42-7-0-50-1-0-1";  // turn based, Medium
constexpr const char* RealMap = "AV1-42-7-0-50-1-1-2";  // real time, Hard

ProgramRun Arena(const std::vector<std::string>& args) { return arena_test::RunWithArguments(ARENA_PATH, args); }

// ParseBotCommand splits on blanks and knows no quoting, so a script such as "garbage 4" reaches
// the test bot as separate arguments, and TEST_BOT_PATH must contain no blank.
std::string TestBot(const std::string& script) { return std::string("exec:") + TEST_BOT_PATH + " " + script; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Moves on by one character after each hit, so overlapping hits count too: "aa" is found twice in
// "aaa". The texts counted here do not overlap themselves.
int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string Shown(const std::vector<std::string>& args) {
  std::string shown;
  for (const std::string& a : args) shown += a + " ";
  return shown;
}

TEST(OutsideBotTexts, ExecCommandsAreSplitOnBlanks) {
  // The text after "exec:" is kept as typed, blanks included, while argv holds the separate words.
  EXPECT_EQ(ParseBotCommand("exec:python3 my_bot.py"), (BotCommand{"python3 my_bot.py", {"python3", "my_bot.py"}}));
  EXPECT_EQ(ParseBotCommand("exec:  ./bot\t--fast  x "), (BotCommand{"  ./bot\t--fast  x ", {"./bot", "--fast", "x"}}));
  EXPECT_EQ(ParseBotCommand("exec:'a b'")->argv, (std::vector<std::string>{"'a", "b'"}));  // no shell quoting
  for (const char* bad : {"exec:", "exec:   ", "python3 bot.py", "EXEC:bot", "medium", ""}) {
    EXPECT_FALSE(ParseBotCommand(bad).has_value()) << bad;
  }
}

TEST(OutsideBotTexts, OrderListsReadStrictly) {
  EXPECT_EQ(DecodeOrderList("0"), std::vector<Order>{});
  // The first number is the count, then come source, destination and ships for each order: here 5
  // ships from planet 1 to 3 and 7 from 0 to 2.
  EXPECT_EQ(DecodeOrderList("2 1 3 5 0 2 7"), (std::vector<Order>{{1, 3, 5}, {0, 2, 7}}));
  EXPECT_EQ(DecodeOrderList(EncodeOrders({{4, 0, 12}})), (std::vector<Order>{{4, 0, 12}}));
  // Any whitespace separates; values the rules refuse are still an order list.
  EXPECT_EQ(DecodeOrderList(" 1\t-1  99 0\r"), (std::vector<Order>{{-1, 99, 0}}));
  // The count must match exactly, so a missing number and a left-over one are both refused.
  // 2147483648 is 2^31, one above the largest int32_t, and 18446744073709551616 is 2^64, which
  // must not wrap round to a count of 0.
  for (const char* bad : {"", " ", "1", "1 2 3", "2 1 3 5", "1 1 3 5 0", "0 1", "x", "1 a 2 3", "-1", "+1 0 1 2",
                          "1 0 1 2147483648", "1 0 1 2.5", "18446744073709551616", "0x0"}) {
    EXPECT_FALSE(DecodeOrderList(bad).has_value()) << bad;
  }
}

TEST(OutsideBotTexts, StatesAreSeenFromTheBotsSeat) {
  Match match = NewMatch(MatchMode::TurnBased, MapPlanets(*DecodeMapCode("AV1-5-9-0-50-3-0-1")), Difficulty::Medium);
  // Every owned planet sends one ship to the next planet in the list, the last wrapping to the
  // first, so that the state holds fleets of each owner to be renumbered.
  for (std::size_t i = 0; i < match.planets.size(); ++i) {
    if (match.planets[i].owner != 0) {
      ASSERT_TRUE(LaunchFleet(match, match.planets[i].owner, i, (i + 1) % match.planets.size(), 1));
    }
  }
  // A result naming seat 3 is set by hand, so that the renumbering of the result is compared as
  // well.
  match.result = {3, true};
  EXPECT_EQ(SnapshotForSeat(match, 1), EncodeSnapshot(match));
  for (const int32_t seat : {2, 3, 4}) {
    // What the bot reads as seat 1 is what a reader in that seat decodes.
    const Match seen = DecodeSnapshot(SnapshotForSeat(match, seat), 1, match.mode, -1);
    const Match reader = DecodeSnapshot(EncodeSnapshot(match), seat, match.mode, -1);
    EXPECT_EQ(seen.planets, reader.planets) << seat;
    EXPECT_EQ(seen.fleets, reader.fleets) << seat;
    EXPECT_EQ(seen.result, reader.result) << seat;
  }
  const Match fromTwo = DecodeSnapshot(SnapshotForSeat(match, 2), 1, match.mode, -1);
  int ones = 0;
  for (const Planet& p : fromTwo.planets) ones += p.owner == 1 ? 1 : 0;
  // The comparisons above would also hold if seat 2 owned nothing in either view; this shows that
  // it does own a planet, read as owner 1.
  EXPECT_GT(ones, 0);
}

// map is a map code or a level such as level:2:3. level serves twice, as the name of the built-in
// player and as the first word of the test bot's script.
struct MimicCase {
  std::string map;
  std::string mode;
  std::string level;
};

// A bot that answers what the built-in bot would do plays the very same
// match, trace for trace, and hears how it ended in the RESULT words.
TEST(OutsideBotMatch, AnsweringLikeTheBuiltInBotGivesTheSameTrace) {
  const MimicCase cases[] = {{TurnMap, "turn", "medium"}, {TurnMap, "turn", "hard"},
                             {RealMap, "real", "medium"}, {RealMap, "real", "hard"},
                             {"level:2:3", "turn", "hard"}};
  for (const MimicCase& c : cases) {
    const std::vector<std::string> common = {"--map", c.map, "--mode", c.mode, "--max-turns", "60", "--trace"};
    // Both argument lists share everything but the player and its time limit. The 20000 ms keep a
    // slow machine from turning a late answer into a fault.
    std::vector<std::string> builtIn = common, outside = common;
    builtIn.insert(builtIn.end(), {"--player", c.level});
    outside.insert(outside.end(), {"--player", TestBot(c.level), "--bot-ms", "20000"});
    const ProgramRun expected = Arena(builtIn);
    const ProgramRun run = Arena(outside);
    ASSERT_EQ(run.status, 0) << Shown(outside) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_GT(lines.size(), 3u) << Shown(outside);
    EXPECT_EQ(run.out, expected.out) << Shown(outside);
    // substr(7) drops "RESULT ": from "RESULT 1 1 0 640" the bot must have heard "1 1 0 640". Seat
    // 1 needs no renumbering, so the words are the same.
    EXPECT_THAT(run.err, HasSubstr("test bot saw END " + lines.back().substr(7) + "\n")) << run.err;
    EXPECT_THAT(run.err, HasSubstr(": 0 faults, 0 refused orders\n")) << run.err;
    EXPECT_THAT(run.err, Not(HasSubstr("no orders this time"))) << run.err;
    // Seat 1 did play: its fleets are in the trace.
    EXPECT_THAT(run.out, ::testing::ContainsRegex(" 1 [0-9]+ [0-9]+ [0-9]+ [0-9]+ [0-9]+")) << Shown(outside);
  }
}

// The forecasting bot played in-process through its library and played as a
// program hear the same lines, so they must play the very same match: in
// both modes, from either seat, against Very Hard.
TEST(LineBotPlayer, PlaysTheSameMatchAsTheSameBotRunAsAProgram) {
  const LineBotPlayer::Maker forecast = [](std::string_view greeting) {
    return [bot = bots::ForecastBot(greeting)](std::string_view state) { return bot.Answer(state); };
  };
  const std::optional<BotCommand> program = ParseBotCommand(std::string("exec:") + FORECAST_BOT_PATH);
  ASSERT_TRUE(program);
  std::vector<std::string> maps = {TurnMap, RealMap};
  for (MapSettings m : QualifyingMaps(9, 2)) {
    m.difficulty = Difficulty::Hard;
    maps.push_back(EncodeRandomMapCode(m));
  }
  for (const std::string& map : maps) {
    for (const bool botFirst : {true, false}) {
      const MatchMode mode = DecodeMapCode(map)->mode;
      std::string traces[2];
      ArenaOutcome outcomes[2];
      for (int32_t way = 0; way < 2; ++way) {
        ArenaSetup setup;
        setup.mode = mode;
        setup.maxTurns = 120;
        std::optional<LineBotPlayer> inProcess;
        std::optional<OutsideBot> outside;
        SeatPlayer* bot = nullptr;
        if (way == 0) {
          bot = &inProcess.emplace(forecast, map, "veryhard", mode, setup.maxTurns);
        } else {
          outside.emplace(*program, "forecast bot", 20000);
          ASSERT_EQ(outside->Start(map, "veryhard", mode, setup.maxTurns), "");
          bot = &*outside;
        }
        if (botFirst) {
          setup.outsidePlayer = bot;
          setup.rivals = Difficulty::VeryHard;
        } else {
          setup.player = ArenaBot::VeryHard;
          setup.outsideRival = bot;
          setup.rivals = Difficulty::Medium;  // an outside rival decides every turn
        }
        outcomes[way] = PlayArenaMatch(MapPlanets(*DecodeMapCode(map)), setup, [&](const Match& m) {
          if (mode == MatchMode::TurnBased || m.tick % TicksPerTurn == 0) traces[way] += EncodeSnapshot(m) + "\n";
        });
        if (outside) {
          outside->Finish(outcomes[way], botFirst ? 1 : 2);
          EXPECT_EQ(outside->Tally(), BotTally{}) << map;
        } else {
          EXPECT_EQ(inProcess->Tally(), BotTally{}) << map;
        }
      }
      EXPECT_EQ(outcomes[0], outcomes[1]) << map << (botFirst ? " bot first" : " bot second");
      EXPECT_GT(std::count(traces[0].begin(), traces[0].end(), '\n'), 3) << map;
      EXPECT_TRUE(traces[0] == traces[1]) << map << (botFirst ? " bot first" : " bot second");
    }
  }
}

// What an in-process bot answers is read as a program's line would be: its
// line end goes, anything else that is not one order list is a fault that
// costs that decision only, and refused orders are counted.
TEST(LineBotPlayer, ReadsAnswersAsAProgramsLines) {
  struct Case {
    std::string answer;
    bool fault;
  };
  const Case cases[] = {{"0", false},      {"0\n", false},       {"0\r\n", false}, {"", true},
                        {"0\n0", true},     {"1 0 1", true},       {"x", true},     {std::string(70000, ' ') + "0", true},
                        {"1 0 1 5000", false}};
  const Match match = NewMatch(MatchMode::TurnBased, MapPlanets(*DecodeMapCode(TurnMap)), Difficulty::Medium);
  for (const Case& c : cases) {
    std::string greeted;
    const LineBotPlayer::Maker make = [&](std::string_view greeting) {
      greeted = std::string(greeting);
      return [&c](std::string_view) { return c.answer; };
    };
    LineBotPlayer bot(make, TurnMap, "hard", MatchMode::TurnBased, 77);
    EXPECT_EQ(greeted, std::string(BotGreeting) + "\nMAP " + TurnMap + " hard\nMODE turn\n");
    const std::vector<Order> orders = bot.Decide(match, 1, 1);
    EXPECT_EQ(bot.Tally().faults, c.fault ? 1 : 0) << c.answer.substr(0, 20);
    if (!c.fault && c.answer.rfind("1 ", 0) == 0) {
      EXPECT_EQ(orders, (std::vector<Order>{{0, 1, 5000}}));
    } else {
      EXPECT_TRUE(orders.empty()) << c.answer.substr(0, 20);
    }
  }
  // The state it hears is the one a program would read.
  std::string heard;
  LineBotPlayer listening(
      [&](std::string_view) {
        return [&heard](std::string_view state) {
          heard = std::string(state);
          return std::string("0");
        };
      },
      TurnMap, "hard", MatchMode::TurnBased, 77);
  listening.Decide(match, 2, 1);
  EXPECT_EQ(heard, "STATE " + SnapshotForSeat(match, 2) + " 77 2");
}

// Predicts a match in which the scripted bot loses some decisions: those in
// `lost`, and all from `lastFrom` on (its process is gone by then).
class Predicted : public SeatPlayer {
 public:
  Predicted(Difficulty level, std::set<int32_t> lost, int32_t lastFrom)
      : level_(level), lost_(std::move(lost)), lastFrom_(lastFrom) {}
  std::vector<Order> Decide(const Match& match, int32_t seat, int32_t) override {
    ++decision_;
    if (lost_.count(decision_) != 0 || decision_ >= lastFrom_) return {};
    return arena_test::BuiltInAnswer(DecodeSnapshot(SnapshotForSeat(match, seat), 1, match.mode, -1), level_);
  }
  void Refused(const Match&, const Order&, int32_t, int32_t, const std::string&) override {}

 private:
  Difficulty level_;
  std::set<int32_t> lost_;
  int32_t lastFrom_;
  int32_t decision_ = 0;
};

// player is taken by value, so each prediction has its own decision counter starting at 0, and its
// address stays valid until PlayArenaMatch has returned. The trace ends every snapshot with a line
// end and has no RESULT line.
std::string PredictedTrace(const std::string& map, MatchMode mode, int32_t turns, Predicted player) {
  ArenaSetup setup;
  setup.mode = mode;
  setup.rivals = DecodeMapCode(map)->difficulty;
  setup.maxTurns = turns;
  setup.outsidePlayer = &player;
  std::string trace;
  PlayArenaMatch(MapPlanets(*DecodeMapCode(map)), setup, [&](const Match& m) {
    if (mode == MatchMode::TurnBased || m.tick % TicksPerTurn == 0) trace += EncodeSnapshot(m) + "\n";
  });
  return trace;
}

// One fault script and what it must cost. lost holds single decisions after which the bot plays
// on; lastFrom is set where the arena gives up on the program. That takes three faults in a row,
// which is why a crash at decision 4 gives 3 faults, for decisions 4, 5 and 6, and none after.
struct FaultCase {
  std::string script;  // the test bot's fault and the decision it strikes
  std::string botMs;
  std::set<int32_t> lost;
  int32_t lastFrom;  // decisions from here on give no orders
  int32_t faults;
  int32_t refused;
  std::string why;  // the reason its stderr line gives
};

TEST(OutsideBotFaults, EachFaultCostsOnlyItsOwnDecisions) {
  constexpr int32_t Never = 1 << 30;
  const FaultCase cases[] = {
      {"slow:1500 4", "1000", {4}, Never, 1, 0, "no answer within 1000 ms"},
      {"garbage 4", "1000", {4}, Never, 1, 0,
       "answered \"attack everything\", which is not an order list: the count attack is not a whole number of 0 or more"},
      {"empty 4", "1000", {4}, Never, 1, 0,
       "answered \"\", which is not an order list: the line is empty; an empty line is a fault, answer 0 for no orders"},
      {"count 4", "1000", {4}, Never, 1, 0, "numbers should follow it, but "},
      {"sign 5", "1000", {5}, Never, 1, 0, "ships of order 1, \"+5\", has a sign; write numbers without +"},
      {"long 4", "1000", {4}, Never, 1, 0, "answered with a line over 64 KiB"},
      {"garbage 4 garbage 5 long 8", "1000", {4, 5, 8}, Never, 3, 0, "which is not an order list"},
      {"refuse 4 refuse 6", "1000", {}, Never, 0, 2, ") refused: source and destination are the same planet\n"},
      {"refusemany 4", "1000", {}, Never, 0, 30, ": further refused orders of this decision are counted, not shown\n"},
      {"extra 4", "1000", {}, Never, 0, 0, "ignored 1 line sent without a state to answer"},
      {"crash 4", "1000", {}, 4, 3, 0, "the program ended (exit status 3)"},
      {"flood 4", "300", {}, 4, 3, 0, "no answer within 300 ms"},
      {"silent 4", "300", {}, 4, 3, 0, "no answer within 300 ms"},
  };
  // Seat 1's built-in Medium gives orders at decisions 4, 5 and 8 in both
  // modes on these maps, so every fault below has something to lose.
  for (const char* mode : {"turn", "real"}) {
    const std::string map = std::string(mode) == "turn" ? TurnMap : RealMap;
    const MatchMode matchMode = std::string(mode) == "turn" ? MatchMode::TurnBased : MatchMode::RealTime;
    const std::string clean = PredictedTrace(map, matchMode, 40, Predicted(Difficulty::Medium, {}, Never));
    for (const FaultCase& c : cases) {
      const std::vector<std::string> args = {"--map",      map,    "--mode",   mode,   "--max-turns", "40",
                                             "--player",   TestBot("medium " + c.script),
                                             "--bot-ms",   c.botMs, "--trace"};
      const auto start = std::chrono::steady_clock::now();
      const ProgramRun run = Arena(args);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const std::string shown = std::string(mode) + " " + c.script;
      ASSERT_EQ(run.status, 0) << shown << run.err;
      const std::string expected =
          PredictedTrace(map, matchMode, 40, Predicted(Difficulty::Medium, c.lost, c.lastFrom));
      const std::vector<std::string> lines = Lines(run.out);
      ASSERT_FALSE(lines.empty()) << shown;
      EXPECT_EQ(run.out.substr(0, run.out.size() - lines.back().size() - 1), expected) << shown;
      EXPECT_EQ(lines.back().rfind("RESULT ", 0), 0u) << shown;
      if (c.faults > 0) {
        EXPECT_NE(expected, clean) << shown << ": the fault changed nothing to see";
      }
      EXPECT_EQ(Count(run.err, "; no orders this time\n"), c.faults) << shown << run.err;
      if (!c.why.empty()) {
        EXPECT_THAT(run.err, HasSubstr(c.why)) << shown << run.err;
      }
      EXPECT_THAT(run.err, HasSubstr(BotTallyLine("", BotTally{c.faults, c.refused}) + "\n")) << shown << run.err;
      EXPECT_EQ(Count(run.err, "faults in a row: the program was ended"), c.lastFrom == Never ? 0 : 1) << shown;
      // One line for each refused order, but no more than ten for one decision.
      EXPECT_EQ(Count(run.err, ") refused: "), std::min(c.refused, RefusalsShown)) << shown << run.err;
      // On time: the faults' waits and the second at the end, with room for a slow machine.
      EXPECT_LT(seconds, 20.0) << shown;
    }
  }
}

TEST(OutsideBotTexts, BadOrderListsSayWhatIsWrong) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "the line is empty; an empty line is a fault, answer 0 for no orders"},
      {"  \t", "the line is empty; an empty line is a fault, answer 0 for no orders"},
      {"-1", "the count -1 is negative"},
      {"+1 0 1 2", "the count +1 has a sign; write numbers without +"},
      {"x", "the count x is not a whole number of 0 or more"},
      {"2 1 3 5", "the count says 2 orders, so 6 numbers should follow it, but 3 do"},
      {"0 1", "the count says 0 orders, so 0 numbers should follow it, but 1 does"},
      {"1 a 2 3", "source of order 1, \"a\", is not a whole number"},
      {"2 0 1 2 3 -4 +5", "ships of order 2, \"+5\", has a sign; write numbers without +"},
      {"1 0 1 2147483648", "ships of order 1, \"2147483648\", is out of range"},
      {"1 0 1 2.5", "ships of order 1, \"2.5\", is not a whole number"},
      {"1 0 1 5", ""},
  };
  for (const auto& [line, why] : cases) EXPECT_EQ(OrderListProblem(line), why) << line;
}

// The words after the snapshot: the match's turn limit, and the seat whose
// orders go out first at this decision, seen from the bot's own seat.
TEST(OutsideBotMatch, StatesCarryTheTurnLimitAndWhoPlacesFirst) {
  // Turn based, one rival: the commit's rotation starts with seat 1 on even
  // turns and seat 2 on odd ones. Real time: the rivals' launches go first.
  struct Case {
    const char* map;
    const char* mode;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {TurnMap, "turn",
       {"state 0 limit 4 first 1", "state 20 limit 4 first 2", "state 40 limit 4 first 1", "state 60 limit 4 first 2"}},
      {RealMap, "real", {"state 25 limit 4 first 2", "state 50 limit 4 first 2", "state 75 limit 4 first 2"}},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Arena({"--map", c.map, "--mode", c.mode, "--max-turns", "4", "--player", TestBot("idle")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> seen;
    for (const std::string& line : Lines(run.err)) {
      if (line.rfind("test bot state ", 0) == 0) seen.push_back(line.substr(9));
    }
    EXPECT_EQ(seen, c.expected) << run.err;
  }
  // From the rival's seat the same rotation reads the other way round.
  TournamentSetup setup;
  setup.games = 2;
  setup.maxTurns = 2;
  setup.a = Difficulty::Hard;
  setup.bBot = ParseBotCommand(TestBot("idle"));
  testing::internal::CaptureStderr();
  PlayTournament(setup);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(err, "test bot state 0 limit 2 first 2\n"), 1) << err;
  EXPECT_EQ(Count(err, "test bot state 20 limit 2 first 1\n"), 1) << err;
  EXPECT_EQ(Count(err, "test bot state 0 limit 2 first 1\n"), 1) << err;
  EXPECT_EQ(Count(err, "test bot state 20 limit 2 first 2\n"), 1) << err;
}

// A tournament's MAP line names the rival the bot really faces: in the
// code's difficulty as far as a code can hold it, and in the word after it.
TEST(OutsideBotTournament, TheMapLineNamesTheRealOpponent) {
  const std::pair<std::string, Difficulty> cases[] = {{"easy", Difficulty::Easy},    {"medium", Difficulty::Medium},
                                                      {"hard", Difficulty::Hard},    {"veryhard", Difficulty::Hard},
                                                      {"planner", Difficulty::Hard}, {TestBot("idle"), Difficulty::Hard}};
  for (const auto& [rival, coded] : cases) {
    for (const char* mode : {"turn", "real"}) {
      const ProgramRun run = Arena(
          {"tournament", "--a", TestBot("idle"), "--b", rival, "--games", "2", "--max-turns", "2", "--mode", mode});
      ASSERT_EQ(run.status, 0) << run.err;
      const std::string word = rival.rfind("exec:", 0) == 0 ? "bot" : rival;
      const std::regex line("test bot map (\\S+) (\\S+)\n");
      const std::string err = run.err;
      int seen = 0;
      for (std::sregex_iterator m(err.begin(), err.end(), line), end; m != end; ++m, ++seen) {
        const std::optional<GalaxyMap> map = DecodeMapCode((*m)[1].str());
        ASSERT_TRUE(map.has_value()) << (*m)[1];
        EXPECT_EQ(map->difficulty, coded) << rival;
        EXPECT_EQ(map->mode, std::string(mode) == "turn" ? MatchMode::TurnBased : MatchMode::RealTime);
        EXPECT_EQ((*m)[2], word) << err;
      }
      EXPECT_EQ(seen, rival.rfind("exec:", 0) == 0 ? 4 : 2) << err;
    }
  }
}

// The progress line that rewrites itself is for a person at a terminal: on
// a terminal it counts the games, in a pipe there is none (ArenaTournament
// checks the pipe). `script` gives the arena a terminal of its own.
TEST(ArenaProgress, CountsGamesOnATerminalOnly) {
  testing_support::ProgramOptions options;
  options.args = {"-qec", std::string(ARENA_PATH) + " tournament --a easy --b medium --games 4 --seed 1 --jobs 1",
                  "/dev/null"};
  const ProgramRun run = testing_support::RunProgram("/usr/bin/script", options);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("\r4/4 games")) << run.out;
  EXPECT_THAT(run.out, HasSubstr("easy vs medium: ")) << run.out;
  const ProgramRun piped = Arena({"tournament", "--a", "easy", "--b", "medium", "--games", "4", "--seed", "1"});
  EXPECT_EQ(piped.err, "");
}

TEST(OutsideBotMatch, ABotThatStaysAfterTheEndIsEndedAfterASecond) {
  const auto start = std::chrono::steady_clock::now();
  // The run collects the arena's output until every holder of its standard
  // error (the bot too) is gone: a bot left running would keep it for a minute.
  const ProgramRun run = Arena({"--map", TurnMap, "--max-turns", "5", "--player", TestBot("medium linger 1")});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(run.status, 0) << run.err;
  // No winner, not over, not defeated, at tick 100: five turns of 20 ticks.
  EXPECT_THAT(run.err, HasSubstr("test bot saw END 0 0 0 100\n"));
  EXPECT_THAT(run.err, HasSubstr(": 0 faults, 0 refused orders\n"));
  EXPECT_GT(seconds, 0.9);
  EXPECT_LT(seconds, 20.0);
}

TEST(OutsideBotMatch, WhatABotStartedEndsWithIt) {
  const auto start = std::chrono::steady_clock::now();
  const ProgramRun run = Arena({"--map", TurnMap, "--max-turns", "3", "--player",
                                std::string("exec:sh ") + VARNSTAR_SOURCE_DIR + "/tests/cli/arena/leaves_a_child_bot.sh"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr(": 0 faults, 0 refused orders\n"));
  // A process that outlived the bot with standard error open would hold up the end of the run, as
  // in the test before.
  EXPECT_LT(seconds, 20.0);
}

TEST(OutsideBotMatch, AnArenaEndedBySignalEndsItsBotFirst) {
  // The bot sleeps a minute over its first state, holding the arena's
  // standard error; the arena is terminated half a second in.
  const auto start = std::chrono::steady_clock::now();
  // Both other ways out are longer than the 20 seconds allowed below: the answer takes 60 and the
  // limit is 30. Only ending the bot along with the arena closes its standard error in time.
  const ProgramRun run = arena_test::RunWithArguments(
      ARENA_PATH, {"--map", TurnMap, "--player", TestBot("medium slow:60000 1"), "--bot-ms", "30000"}, "", 500);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(run.status, -1);  // ended by the signal
  EXPECT_EQ(run.out, "");
  EXPECT_LT(seconds, 20.0);
}

TEST(OutsideBotArguments, RefusesBadBotsWithStatusTwo) {
  const std::vector<std::vector<std::string>> usage = {
      {"--map", TurnMap, "--player", "exec:"},
      {"--map", TurnMap, "--player", "exec:   "},
      {"--map", TurnMap, "--player", TestBot("idle"), "--bot-ms", "0"},
      {"--map", TurnMap, "--player", TestBot("idle"), "--bot-ms", "1s"},
      {"--map", TurnMap, "--player", TestBot("idle"), "--bot-ms"},
      {"tournament", "--a", "exec:", "--b", "easy"},
      {"tournament", "--a", "easy", "--b", TestBot("idle"), "--bot-ms", "-5"},
  };
  for (const auto& args : usage) {
    const ProgramRun run = Arena(args);
    EXPECT_EQ(run.status, 2) << Shown(args);
    EXPECT_THAT(run.err, HasSubstr("usage: varnstar-arena")) << Shown(args);
    EXPECT_EQ(run.out, "") << Shown(args);
  }
  // The type is written out because nested braces alone would not tell the loop what it runs over.
  // These commands are well formed, so the refusal comes from trying to start the program, and no
  // result may have been printed.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--map", TurnMap, "--player", "exec:/nonexistent/bot --fast"},
        std::vector<std::string>{"tournament", "--a", "exec:/nonexistent/bot", "--b", "easy", "--games", "4"}}) {
    const ProgramRun run = Arena(args);
    EXPECT_EQ(run.status, 2) << Shown(args);
    EXPECT_THAT(run.err, HasSubstr("cannot start bot /nonexistent/bot")) << run.err;
    EXPECT_THAT(run.out, Not(HasSubstr("RESULT"))) << Shown(args);
  }
}

// The label holds the bot's whole command, so it is cut off before comparing with a built-in bot:
// "hard vs medium: 6 wins" becomes ": 6 wins". The line must contain ": ", otherwise substr throws
// std::out_of_range.
std::string AfterLabel(const std::string& line) { return line.substr(line.find(": ")); }

// Either side, seat 1 or the rival's seat, either mode and any number of
// jobs: the same tournament line as the built-in bot it answers like (in
// real time both decide on the board before the other's launches).
TEST(OutsideBotTournament, SameLineAsTheBuiltInBotForAnyJobs) {
  const std::string bot = TestBot("hard");
  struct Pair {
    std::vector<std::string> outside, builtIn;
  };
  const Pair pairs[] = {{{"--a", bot, "--b", "medium"}, {"--a", "hard", "--b", "medium"}},
                        {{"--a", "medium", "--b", bot}, {"--a", "medium", "--b", "hard"}}};
  for (const char* mode : {"turn", "real"})
  for (const Pair& p : pairs) {
    std::vector<std::string> builtIn = {"tournament"}, one = {"tournament"}, four = {"tournament"};
    builtIn.insert(builtIn.end(), p.builtIn.begin(), p.builtIn.end());
    builtIn.insert(builtIn.end(), {"--games", "10", "--seed", "7", "--mode", mode});
    for (auto* args : {&one, &four}) {
      args->insert(args->end(), p.outside.begin(), p.outside.end());
      args->insert(args->end(), {"--games", "10", "--seed", "7", "--bot-ms", "20000", "--mode", mode});
    }
    one.insert(one.end(), {"--jobs", "1"});
    four.insert(four.end(), {"--jobs", "4"});
    const ProgramRun expected = Arena(builtIn), first = Arena(one), second = Arena(four);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(first.out, second.out);
    EXPECT_EQ(AfterLabel(first.out), AfterLabel(expected.out)) << first.out << expected.out;
    EXPECT_EQ(first.out.rfind(p.outside[1] + " vs " + p.outside[3] + ": ", 0), 0u) << first.out;
    // One process per game, each told how its game ended from its own seat.
    EXPECT_EQ(Count(first.err, "test bot saw END "), 10) << first.err;
    std::smatch tally;
    ASSERT_TRUE(std::regex_search(first.out, tally, std::regex(R"((\d+) wins, (\d+) losses)"))) << first.out;
    const bool botIsA = p.outside[1] == bot;
    EXPECT_EQ(Count(first.err, "test bot saw END 1 1 "), std::stoi(tally[botIsA ? 1 : 2])) << first.err;
    EXPECT_GT(Count(first.err, "test bot saw END 1 1 "), 0) << first.err;
    EXPECT_THAT(first.err, HasSubstr(": 0 faults, 0 refused orders\n")) << first.err;
  }
}

TEST(OutsideBotProcesses, NoChildIsLeftBehind) {
  // Bots that end well, one that crashes and one that never answers, on
  // several threads at once; every process must be reaped when it is over.
  TournamentSetup setup;
  setup.games = 8;
  setup.jobs = 4;
  setup.maxTurns = 30;
  setup.botMs = 200;
  setup.aBot = ParseBotCommand(TestBot("medium crash 4"));
  setup.bBot = ParseBotCommand(TestBot("idle silent 2"));
  // Called in this process and not through the program, so that the bots are children of the test
  // and waitpid below can see them.
  const TournamentTally tally = PlayTournament(setup);
  EXPECT_EQ(tally.wins + tally.losses + tally.draws, 8);
  // Each bot is given up after three faults in a row, so 8 games make 24 faults a side.
  EXPECT_EQ(tally.aBot.faults, 8 * 3);
  EXPECT_EQ(tally.bBot.faults, 8 * 3);
  errno = 0;
  // With WNOHANG waitpid returns 0 for a child still running and a process id for one ended but
  // not reaped; only -1 with ECHILD means that there are none.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

struct ExampleBot {
  std::string name;
  std::string command;
};

std::vector<ExampleBot> ExampleBots() {
  return {{"python", std::string("exec:") + PYTHON_PATH + " " + VARNSTAR_SOURCE_DIR + "/tools/bots/greedy_bot.py"},
          {"c++", std::string("exec:") + CPP_EXAMPLE_BOT_PATH}};
}

TEST(ExampleBots, PlayWholeMatchesWithoutAFault) {
  for (const ExampleBot& bot : ExampleBots()) {
    for (const char* map : {TurnMap, RealMap, "AV1-77-15-2-60-3-0-1"}) {
      const std::vector<std::string> args = {"--map", map, "--player", bot.command, "--bot-ms", "5000", "--trace"};
      const ProgramRun run = Arena(args);
      // The second run must give the same trace, so an example bot may not let the clock or chance
      // decide its orders.
      const ProgramRun again = Arena(args);
      ASSERT_EQ(run.status, 0) << bot.name << " " << map << run.err;
      EXPECT_EQ(Lines(run.out).back().rfind("RESULT ", 0), 0u) << bot.name;
      EXPECT_THAT(run.err, HasSubstr(": 0 faults, 0 refused orders\n")) << bot.name << " " << map << run.err;
      // A bot that answered "0" every time would have no faults either, so the trace must show a
      // fleet of seat 1.
      EXPECT_THAT(run.out, ::testing::ContainsRegex(" 1 [0-9]+ [0-9]+ [0-9]+ [0-9]+ [0-9]+")) << bot.name;
      EXPECT_EQ(run.out, again.out) << bot.name << " " << map;
    }
    const std::vector<std::string> tournament = {"tournament", "--a", bot.command, "--b", "easy", "--games", "6",
                                                 "--bot-ms", "5000"};
    std::vector<std::string> one = tournament, three = tournament;
    one.insert(one.end(), {"--jobs", "1"});
    three.insert(three.end(), {"--jobs", "3"});
    const ProgramRun first = Arena(one), second = Arena(three);
    ASSERT_EQ(first.status, 0) << bot.name << first.err;
    EXPECT_EQ(first.out, second.out) << bot.name;
    EXPECT_THAT(first.err, HasSubstr(": 0 faults, 0 refused orders\n")) << bot.name << first.err;
  }
}

}  // namespace
}  // namespace varnstar
