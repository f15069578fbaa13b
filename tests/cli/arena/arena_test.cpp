// varnstar-arena as a program: its arguments, its trace and result lines, and
// its agreement with the match loop it is built on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "maps/map_code.h"
#include "sim/match.h"
#include "sim/snapshot.h"
#include "tests/cli/arena/run_arena.h"
#include "tools/arena/arena_ladder.h"
#include "tools/arena/arena_match.h"
#include "tools/arena/arena_tournament.h"

namespace varnstar {
namespace {

using arena_test::ProgramRun;
using ::testing::HasSubstr;

// Most tests run the program through this wrapper. The full-disk test calls RunWithArguments
// itself because it needs the extra argument that redirects standard output.
ProgramRun Arena(const std::vector<std::string>& args) { return arena_test::RunWithArguments(ARENA_PATH, args); }

// getline drops each newline, and a final one adds no empty line: "a\nb\n" gives two entries.
// Empty text gives an empty vector, so back() on the result is only valid once the text is known
// to hold something.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The two codes differ only in their last two fields, first the mode (0 turn based, 1 real time),
// then the difficulty (1 Medium, 2 Hard). Changing either field changes what the tests expect when
// no argument overrides the code.
constexpr const char* DefaultMap = "AV1-42-7-0-50-1-0-1";  // turn based, Medium
constexpr const char* RealTimeMap = "AV1-42-7-0-50-1-1-2";  // real time, Hard

#ifndef _WIN32
// Standard output onto a full disk: the program, not the reader, must say
// the trace is incomplete.
TEST(ArenaOutput, AFailedWriteToStandardOutputFailsTheRun) {
  // Each case takes a different route to standard output: many trace lines, a single result line,
  // and the `level` command. A check of the output in only one of these places would fail the
  // others.
  const struct {
    std::vector<std::string> args;
  } cases[] = {
      {{"--map", DefaultMap, "--player", "hard", "--trace"}},
      {{"--map", DefaultMap, "--player", "hard"}},
      {{"level", "1", "1"}},
  };
  for (const auto& c : cases) {
    // Opening /dev/full succeeds, but writing to it fails as on a disk with no space. With
    // buffered output the failure may only appear at the flush, so the program has to look at the
    // stream after its last write has gone out.
    const ProgramRun run = arena_test::RunWithArguments(ARENA_PATH, c.args, "/dev/full");
    EXPECT_EQ(run.status, 1) << c.args.back();
    EXPECT_EQ(run.err, "varnstar-arena: could not write the output\n") << c.args.back();
  }
}
#endif

TEST(ArenaArguments, RefusesBadArgumentsWithUsageAndStatusTwo) {
  // Some of these are close to valid. 4294967296 is 2^32, one past the largest unsigned 32-bit
  // seed; "/" is a directory, so it cannot be opened as a results file; "hard," ends in an empty
  // name; one player alone, or the same one twice, makes no pairing. Names are case-sensitive, so
  // "Hard" is refused.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--trace"},
      {"--map"},
      {"--map", DefaultMap, "--bogus"},
      {"--map", DefaultMap, "--mode", "fast"},
      {"--map", DefaultMap, "--difficulty", "none"},
      {"--map", DefaultMap, "--difficulty", "Hard"},
      {"--map", DefaultMap, "--player", "expert"},
      {"--map", DefaultMap, "--max-turns", "-1"},
      {"--map", DefaultMap, "--max-turns", "12x"},
      {"--map", DefaultMap, "--max-turns"},
      {"tournament"},
      {"tournament", "--a", "hard"},
      {"tournament", "--a", "none", "--b", "hard"},
      {"tournament", "--a", "hard", "--b", "easy", "--games", "0"},
      {"tournament", "--a", "hard", "--b", "easy", "--seed", "4294967296"},
      {"tournament", "--a", "hard", "--b", "easy", "--jobs", "0"},
      {"tournament", "--a", "hard", "--b", "easy", "--map", DefaultMap},
      {"tournament", "--a", "hard", "--b", "easy", "--mode", "fast"},
      {"tournament", "--a", "hard", "--b", "easy", "--results", "/"},
      {"tournament", "--a", "hard", "--b", "easy", "--results"},
      {"ladder"},
      {"ladder", "--players", "hard"},
      {"ladder", "--players", "hard,"},
      {"ladder", "--players", "hard,hard"},
      {"ladder", "--players", "hard,expert"},
      {"ladder", "--players", "hard,easy", "--games", "0"},
  };
  for (const auto& args : cases) {
    std::string shown;
    // The first case has no arguments, so the failure message joins the whole list. Calling back()
    // on the empty vector would be undefined.
    for (const std::string& a : args) shown += a + " ";
    const ProgramRun run = Arena(args);
    EXPECT_EQ(run.status, 2) << shown;
    EXPECT_THAT(run.err, HasSubstr("usage: varnstar-arena")) << shown;
    EXPECT_EQ(run.out, "") << shown;
  }
}

TEST(ArenaArguments, HelpAndVersionGoToStandardOutputAndSucceed) {
  // Help wins over whatever else is on the line, even the unknown player "x". The first element
  // spells out its type because the loop's element type is deduced from it; the bare braces after
  // it could not supply one.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-h"}, {"tournament", "--help"},
                                               {"ladder", "--players", "x", "--help"}, {"--map", DefaultMap, "--help"}}) {
    const ProgramRun run = Arena(args);
    EXPECT_EQ(run.status, 0) << args.back();
    // rfind with position 0 can only match at the very start, which makes it a "starts with" test.
    // The same idiom checks the RESULT lines further down.
    EXPECT_EQ(run.out.rfind("usage: varnstar-arena", 0), 0u) << run.out;
    EXPECT_THAT(run.out, HasSubstr("ladder --players")) << run.out;
    EXPECT_EQ(run.err, "") << args.back();
  }
  const ProgramRun version = Arena({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("varnstar-arena ") + VARNSTAR_VERSION + "\n");
}

TEST(ArenaArguments, RefusesAnInvalidMapCode) {
  // In turn: a difficulty field past the last valid value, a code one field short, text that is no
  // code at all, and a valid code behind a space, which must not be trimmed away.
  for (const std::string code : {"AV1-42-7-0-50-1-0-3", "AV1-42-7-0-50-1-0", "hello", " AV1-42-7-0-50-1-0-1"}) {
    const ProgramRun run = Arena({"--map", code, "--player", "hard"});
    EXPECT_EQ(run.status, 2) << code;
    // A bad code also ends with status 2, but the error text is this one line exactly, without the
    // usage text that bad arguments print.
    EXPECT_EQ(run.err, "Invalid map code\n") << code;
    EXPECT_EQ(run.out, "") << code;
  }
}

TEST(ArenaArguments, RefusesMapsVeryHardCannotPlay) {
  // Codes stop at 60 planets, so a 61-planet authored code is refused as a
  // code; the loop itself refuses such a map before any move.
  std::string code = "AA1.0.1.Big";
  // The planets stand on a grid ten to a row, 100 apart, so no two share a place: number 37 is at
  // 700,300. The first belongs to seat 1, the last to seat 2 and the rest to nobody.
  for (int i = 0; i < 61; ++i) {
    code += ".W" + std::to_string(i) + "," + std::to_string(100 * (i % 10)) + "," + std::to_string(100 * (i / 10)) +
            "," + (i == 0 ? "1" : i == 60 ? "2" : "0") + ",10,2";
  }
  const ProgramRun run = Arena({"--map", code, "--difficulty", "veryhard"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "Invalid map code\n");

  std::vector<Planet> planets = MapPlanets(*DecodeMapCode("AV1-7-60-0-0-1-0-1"));
  // The 61st planet is a copy of the first. It is made neutral so that its owner gains no second
  // planet, and moved 5000 aside so that it does not lie on the original. Passing push_back an
  // element of the same vector is allowed even when the vector has to grow.
  planets.push_back(planets.front());
  planets.back().owner = 0;
  planets.back().x += 5000;
  ArenaSetup setup;
  setup.player = ArenaBot::VeryHard;
  EXPECT_TRUE(VeryHardRefusesMap(planets, setup));
  // A plain try block is used because the message is checked as well as the type. ADD_FAILURE is
  // reached only if the match was played without throwing.
  try {
    PlayArenaMatch(planets, setup);
    ADD_FAILURE() << "played a 61-planet map";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "A match holds at most 60 planets");
  }
  setup.player = ArenaBot::Hard;
  // The refusal needs both a map above 60 planets and Very Hard on at least one side. The steps
  // change one thing at a time: Hard against the default rivals is accepted, Very Hard rivals are
  // refused, and dropping back to 60 planets is accepted again.
  EXPECT_FALSE(VeryHardRefusesMap(planets, setup));
  setup.rivals = Difficulty::VeryHard;
  EXPECT_TRUE(VeryHardRefusesMap(planets, setup));
  planets.pop_back();
  EXPECT_FALSE(VeryHardRefusesMap(planets, setup));
}

// The arguments go to the program and the other fields to PlayArenaMatch, so those fields must
// state what the arguments and the map code together amount to. The map code has to stay at
// args[1], where the test reads it.
struct TraceCase {
  std::vector<std::string> args;
  MatchMode mode;
  Difficulty rivals;
  ArenaBot player;
  // Where the arguments give no --max-turns, this holds 400, which pins the program's default
  // limit.
  int32_t maxTurns;
};

// The program's trace is the loop's, snapshot for snapshot, with the mode and
// difficulty taken from the code unless the arguments say otherwise.
TEST(ArenaTrace, PrintsOneSnapshotPerTurnThenTheResult) {
  const TraceCase cases[] = {
      {{"--map", DefaultMap, "--player", "hard", "--max-turns", "30"}, MatchMode::TurnBased, Difficulty::Medium,
       ArenaBot::Hard, 30},
      {{"--map", DefaultMap, "--player", "easy", "--difficulty", "veryhard"}, MatchMode::TurnBased,
       Difficulty::VeryHard, ArenaBot::Easy, 400},
      {{"--map", RealTimeMap, "--player", "medium", "--max-turns", "40"}, MatchMode::RealTime, Difficulty::Hard,
       ArenaBot::Medium, 40},
      {{"--map", DefaultMap, "--mode", "real", "--player", "veryhard", "--difficulty", "easy", "--max-turns", "25"},
       MatchMode::RealTime, Difficulty::Easy, ArenaBot::VeryHard, 25},
      {{"--map", RealTimeMap, "--mode", "turn", "--max-turns", "12"}, MatchMode::TurnBased, Difficulty::Hard,
       ArenaBot::None, 12},
  };
  // The fields are the winning seat, whether the match is over, whether seat 1 was defeated, and
  // the tick at which play stopped.
  const std::regex result(R"(RESULT (\d+) ([01]) ([01]) (\d+))");
  for (const TraceCase& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--trace");
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    const ProgramRun run = Arena(args);
    ASSERT_EQ(run.status, 0) << shown << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 2u) << shown;

    ArenaSetup setup;
    setup.mode = c.mode;
    setup.rivals = c.rivals;
    setup.player = c.player;
    setup.maxTurns = c.maxTurns;
    std::vector<std::string> expected;
    // The same match is played in-process to get the expected lines. In turn-based play each state
    // handed to the callback is a line; in real time only states on a whole turn count, so with 20
    // ticks to a turn, tick 40 is kept and tick 45 is not.
    const ArenaOutcome outcome = PlayArenaMatch(MapPlanets(*DecodeMapCode(args[1])), setup, [&](const Match& m) {
      if (c.mode == MatchMode::TurnBased || m.tick % TicksPerTurn == 0) expected.push_back(EncodeSnapshot(m));
    });
    // The last line is the result, not a snapshot, so it is left out. The size check above
    // guarantees that there is one to leave out.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1), expected) << shown;

    std::smatch parts;
    ASSERT_TRUE(std::regex_match(lines.back(), parts, result)) << shown << lines.back();
    EXPECT_EQ(std::stoi(parts[1]), outcome.winner) << shown;
    EXPECT_EQ(parts[2] == "1", outcome.over) << shown;
    EXPECT_EQ(parts[3] == "1", outcome.defeated) << shown;
    EXPECT_EQ(std::stoll(parts[4]), outcome.tick) << shown;

    // Every trace line is a snapshot the game reads back, at a turn boundary
    // unless the match ended inside the turn.
    int64_t previous = 0;
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
      const Match m = DecodeSnapshot(lines[k], 1, c.mode, -1);
      // Starting from 0 and comparing strictly means the opening position is not printed: the
      // first line already shows a later tick.
      EXPECT_GT(m.tick, previous) << shown;
      // The last trace line is exempt, since a match may end inside a turn. With five lines in
      // all, 0 to 3 are snapshots and only 0 to 2 are checked here.
      if (k + 2 < lines.size()) {
        EXPECT_EQ(m.tick % TicksPerTurn, 0) << shown << " line " << k;
      }
      previous = m.tick;
    }
    // A match that is neither won nor lost can only have stopped at the limit. At 20 ticks a turn,
    // a limit of 30 turns ends at tick 600.
    if (!outcome.over && !outcome.defeated) {
      EXPECT_EQ(outcome.tick, int64_t{20} * c.maxTurns) << shown;
    }
  }
}

TEST(ArenaTrace, SeatOneIdlesWithoutAPlayerBot) {
  // Seat 1 never launches: every fleet in every trace line is a rival's.
  const ProgramRun run = Arena({"--map", DefaultMap, "--difficulty", "hard", "--trace"});
  ASSERT_EQ(run.status, 0);
  const std::vector<std::string> lines = Lines(run.out);
  for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
    for (const Fleet& f : DecodeSnapshot(lines[k], 1, MatchMode::TurnBased, -1).fleets) EXPECT_NE(f.owner, 1);
  }
  // Read as fields: seat 2 won, the match is over and seat 1 is defeated. The final tick is left
  // open.
  EXPECT_EQ(lines.back().rfind("RESULT 2 1 1 ", 0), 0u) << lines.back();
}

struct CadenceCase {
  std::string mode;
  std::string player;
  int64_t period;     // seat 1 launches only on multiples of this tick
  bool oddTurnsOnly;  // and only in odd turns (an Easy player in turn-based play)
};

TEST(ArenaTrace, ThePlayerBotMovesOnItsCadence) {
  const CadenceCase cases[] = {{"real", "easy", 60, false},
                               {"real", "medium", 25, false},
                               {"real", "veryhard", 25, false},
                               {"turn", "hard", 20, false},
                               {"turn", "easy", 20, true}};
  for (const CadenceCase& c : cases) {
    const ProgramRun run = Arena({"--map", "AV1-31-12-1-40-1-0-0", "--mode", c.mode, "--player", c.player,
                                  "--max-turns", "60", "--trace"});
    ASSERT_EQ(run.status, 0) << c.mode << " " << c.player;
    const std::vector<std::string> lines = Lines(run.out);
    const MatchMode mode = c.mode == "real" ? MatchMode::RealTime : MatchMode::TurnBased;
    int seatOneFleets = 0;
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
      for (const Fleet& f : DecodeSnapshot(lines[k], 1, mode, -1).fleets) {
        if (f.owner != 1) continue;
        // A fleet in flight across several snapshots is counted in each, so this is a number of
        // sightings, not launches. It only serves to show that the bot moved at all; without that,
        // an idle bot would pass.
        ++seatOneFleets;
        // The launch tick is checked, not the snapshot's tick. In real time a fleet launched at
        // tick 25 is first seen in the line for tick 40, and 25 is what has to fit the period.
        EXPECT_EQ(f.launchTick % c.period, 0) << c.mode << " " << c.player << " launch " << f.launchTick;
        if (c.oddTurnsOnly) {
          // Integer division gives the turn, counted from 0: a launch at tick 20 is in turn 1 and
          // allowed, one at tick 40 is in turn 2 and not.
          EXPECT_EQ(f.launchTick / TicksPerTurn % 2, 1) << c.player << " launch " << f.launchTick;
        }
      }
    }
    EXPECT_GT(seatOneFleets, 0) << c.mode << " " << c.player;
  }
}

TEST(ArenaTrace, TwoRunsGiveTheSameBytes) {
  for (const char* mode : {"turn", "real"}) {
    const std::vector<std::string> args = {"--map",   "AV1-9001-15-2-30-1-0-2", "--mode", mode, "--player",
                                           "veryhard", "--difficulty",          "hard", "--trace"};
    const ProgramRun first = Arena(args);
    const ProgramRun second = Arena(args);
    ASSERT_EQ(first.status, 0) << mode;
    // Two empty outputs would also be equal, so the run must first be shown to have played several
    // turns.
    EXPECT_GT(Lines(first.out).size(), 3u) << mode;
    EXPECT_EQ(first.out, second.out) << mode;
  }
}

TEST(ArenaTournament, CountsEveryGameAndIgnoresTheThreadCount) {
  const std::regex line(R"(medium vs easy: (\d+) wins, (\d+) losses, (\d+) draws \(win rate (\d+\.\d)%\))");
  // With an odd number of games the last map is played from one side only, so the counts must add
  // up without complete pairs. The two runs differ in --jobs alone.
  const ProgramRun one = Arena({"tournament", "--a", "medium", "--b", "easy", "--games", "21", "--seed", "5", "--jobs", "1"});
  const ProgramRun four = Arena({"tournament", "--a", "medium", "--b", "easy", "--games", "21", "--seed", "5", "--jobs", "4"});
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(four.status, 0) << four.err;
  EXPECT_EQ(one.out, four.out);
  // The progress line rewrites itself: it is for a terminal, not for a pipe.
  EXPECT_EQ(one.err, "");
  std::smatch parts;
  // The match results point into the string they were made from, so the line is kept in a named
  // variable that outlives them. The same holds for the two lines compared below.
  const std::string last = Lines(one.out).back();
  ASSERT_TRUE(std::regex_match(last, parts, line)) << last;
  const int wins = std::stoi(parts[1]), losses = std::stoi(parts[2]), draws = std::stoi(parts[3]);
  EXPECT_EQ(wins + losses + draws, 21);
  char rate[16];
  // The rate is wins over all games played, with draws earning nothing: 14 wins in 21 games print
  // as 66.7.
  std::snprintf(rate, sizeof rate, "%.1f", 100.0 * wins / 21);
  EXPECT_EQ(parts[4], rate);

  // Swapping the sides swaps wins and losses: each map is played both ways.
  const ProgramRun swapped = Arena({"tournament", "--a", "easy", "--b", "medium", "--games", "20", "--seed", "5"});
  const ProgramRun even = Arena({"tournament", "--a", "medium", "--b", "easy", "--games", "20", "--seed", "5"});
  const std::regex any(R"(\w+ vs \w+: (\d+) wins, (\d+) losses, (\d+) draws .*)");
  std::smatch a, b;
  const std::string lastSwapped = Lines(swapped.out).back(), lastEven = Lines(even.out).back();
  ASSERT_TRUE(std::regex_match(lastSwapped, a, any)) << lastSwapped;
  ASSERT_TRUE(std::regex_match(lastEven, b, any)) << lastEven;
  EXPECT_EQ(a[1], b[2]);
  EXPECT_EQ(a[2], b[1]);
  EXPECT_EQ(a[3], b[3]);
}

// Binary mode keeps the bytes as written, so two files can be compared exactly. A file that cannot
// be opened reads as empty text, which the callers' line counts then catch.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every game of a tournament's results file, played again on its own from
// the line's map code and seats, ends as the line says; in both modes.
TEST(ArenaTournament, ResultLinesReproduceEveryGame) {
  const std::string path = ::testing::TempDir() + "arena_results.jsonl";
  // The groups are 1 game number, 2 map code, 3 and 4 the players in seats 1 and 2, 5 the winning
  // side, 6 the winning seat, 7 turns and 8 ticks. The raw strings need the `re` delimiter because
  // the pattern itself contains a parenthesis followed by a quote.
  const std::regex record(
      R"re(\{"game":(\d+),"map":"([^"]+)","seats":\{"1":"(\w+)","2":"(\w+)"\},"a":"hard","b":"medium",)re"
      R"re("winner":(null|"a"|"b"),"winnerSeat":(\d),"turns":(\d+),"ticks":(\d+),)re"
      R"re("faults":\{"a":0,"b":0\},"refused":\{"a":0,"b":0\}\})re");
  for (const char* mode : {"turn", "real"}) {
    // Both modes use the same path, so the file is removed first; otherwise lines from an earlier
    // run could be counted as this one's.
    std::remove(path.c_str());
    const ProgramRun run = Arena({"tournament", "--a", "hard", "--b", "medium", "--games", "6", "--seed", "3",
                                  "--mode", mode, "--max-turns", "120", "--results", path});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(ReadFile(path));
    ASSERT_EQ(lines.size(), 6u) << mode;
    int wins = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(lines[k], m, record)) << lines[k];
      EXPECT_EQ(std::stoul(m[1]), k + 1);
      const std::optional<GalaxyMap> map = DecodeMapCode(m[2].str());
      ASSERT_TRUE(map.has_value()) << m[2];
      EXPECT_EQ(map->mode, std::string(mode) == "turn" ? MatchMode::TurnBased : MatchMode::RealTime);
      // The code names the difficulty seat 1 faces.
      EXPECT_EQ(map->difficulty, m[4] == "hard" ? Difficulty::Hard : Difficulty::Medium) << lines[k];
      // Side a sits in seat 1 in games 1, 3 and 5, and side b in games 2, 4 and 6.
      EXPECT_EQ(m[3], k % 2 == 0 ? "hard" : "medium");
      // Only seat 1's player and the turn limit are passed. The mode and the rival's strength must
      // come from the map code, which is what makes a line enough to replay its game.
      const ProgramRun again = Arena({"--map", m[2], "--player", m[3], "--max-turns", "120"});
      ASSERT_EQ(again.status, 0) << again.err;
      const std::string winner = m[6];
      EXPECT_EQ(again.out.rfind("RESULT " + winner + " ", 0), 0u) << lines[k] << "\n" << again.out;
      // Ticks are the last field of the result line. The space before and the newline after keep
      // 80 from matching the end of 180.
      EXPECT_THAT(again.out, HasSubstr(" " + m[8].str() + "\n")) << lines[k] << "\n" << again.out;
      // This turns a seat into a side. In game 2, k is 1 and side a sits in seat 2, so a win for
      // seat 1 gives true == false and the winner is "b". Seat 0 means nobody won.
      const std::string expectedWinner = winner == "0" ? "null" : (winner == "1") == (k % 2 == 0) ? "\"a\"" : "\"b\"";
      EXPECT_EQ(m[5], expectedWinner) << lines[k];
      wins += m[5] == "\"a\"" ? 1 : 0;
    }
    EXPECT_THAT(run.out, HasSubstr(": " + std::to_string(wins) + " wins,")) << run.out;
  }
  std::remove(path.c_str());
}

// Real-time tournaments are games played on their own threads too: the same
// lines whatever the number of jobs.
TEST(ArenaTournament, RealTimeGivesTheSameResultsForAnyJobs) {
  const std::string one = ::testing::TempDir() + "arena_real_1.jsonl", four = ::testing::TempDir() + "arena_real_4.jsonl";
  const std::vector<std::string> args = {"tournament", "--a", "veryhard", "--b", "planner", "--games", "8",
                                         "--mode", "real", "--max-turns", "100", "--seed", "11"};
  std::vector<std::string> first = args, second = args;
  first.insert(first.end(), {"--jobs", "1", "--results", one});
  second.insert(second.end(), {"--jobs", "4", "--results", four});
  const ProgramRun a = Arena(first), b = Arena(second);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  // Standard output is compared whole, so it may mention neither the number of jobs nor the
  // results path, both of which differ between the runs.
  EXPECT_EQ(a.out, b.out);
  // Without this count, two empty files would pass the comparison that follows.
  EXPECT_EQ(Lines(ReadFile(one)).size(), 8u);
  EXPECT_EQ(ReadFile(one), ReadFile(four));
  std::remove(one.c_str());
  std::remove(four.c_str());
}

TEST(ArenaLadder, RanksTheBuiltInRivalsInOrderOfStrength) {
  const ProgramRun run = Arena({"ladder", "--players", "easy,medium,hard", "--games", "20", "--seed", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), 6u) << run.out;
  EXPECT_EQ(lines[0], "ladder of 3 players, 20 games per pairing, seed 2, turn based");
  // The closing 40 is the games each player had: two opponents at 20 games each. The signs are
  // part of the numbers, and stoi reads them.
  const std::regex row(R"(\s+(\d)\s+(\w+)\s+([+-]\d+)\s+\[([+-]\d+), ([+-]\d+)\]\s+(\d+\.\d)%\s+40)");
  std::vector<std::string> order;
  int sum = 0;
  for (std::size_t k = 3; k < 6; ++k) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[k], m, row)) << lines[k];
    order.push_back(m[2]);
    const int rating = std::stoi(m[3]), low = std::stoi(m[4]), high = std::stoi(m[5]);
    EXPECT_LE(low, rating) << lines[k];
    EXPECT_GE(high, rating) << lines[k];
    sum += rating;
  }
  EXPECT_EQ(order, (std::vector<std::string>{"hard", "medium", "easy"})) << run.out;
  EXPECT_LE(std::abs(sum), 2) << run.out;  // rounded ratings around a mean of 0
  EXPECT_EQ(run.err, "");
}

TEST(ArenaLadder, RatingsFollowTheScoresBetweenPlayers) {
  // 3 to 1 is 400 × log10(3) ≈ 191 points apart (a little less with the one
  // virtual draw); an even pairing is 0 apart; a sweep stays finite.
  const std::vector<PairingResult> results = {{0, 1, 750, 250, 0}, {1, 2, 100, 100, 50}, {0, 3, 200, 0, 0}};
  const std::vector<LadderRating> r = RateLadder(4, results, 1, 200);
  ASSERT_EQ(r.size(), 4u);
  // The virtual draw adds half a point to each side, which gives 400 × log10(750.5 / 250.5) ≈
  // 190.6. The margin of 25 leaves room for the effect of the other pairings.
  EXPECT_NEAR(r[0].rating - r[1].rating, 400.0 * std::log10(750.5 / 250.5), 25.0);
  EXPECT_NEAR(r[1].rating - r[2].rating, 0.0, 25.0);
  // With its virtual draw, 200 to 0 counts as 200.5 to 0.5, about 1041 points apart. The wide
  // bounds ask only for a large, finite gap.
  EXPECT_GT(r[0].rating - r[3].rating, 500.0);
  EXPECT_LT(r[0].rating - r[3].rating, 2000.0);
  for (const LadderRating& x : r) {
    EXPECT_LE(x.low, x.rating);
    EXPECT_GE(x.high, x.rating);
  }
  EXPECT_GT(r[3].high - r[3].low, 10.0);  // a sweep is not a certainty
  // The same scores from a tenth of the games: a wider interval.
  const std::vector<LadderRating> few = RateLadder(2, {{0, 1, 75, 25, 0}}, 1, 200);
  const std::vector<LadderRating> many = RateLadder(2, {{0, 1, 750, 250, 0}}, 1, 200);
  // Uncertainty shrinks with the square root of the number of games, so a tenth of them should
  // give an interval about 3.2 times as wide. Asking for twice leaves room for variation.
  EXPECT_GT(few[0].high - few[0].low, 2.0 * (many[0].high - many[0].low));
  EXPECT_EQ(r[0].games, 1200);
  // Player 0 won 750 + 200 = 950 of its 1200 games and drew none.
  EXPECT_NEAR(r[0].score, 950.0 / 1200.0, 1e-12);
  double sum = 0;
  for (const LadderRating& x : r) sum += x.rating;
  EXPECT_NEAR(sum, 0.0, 1e-6);
}

TEST(ArenaRules, RefusedOrdersAreToldWhy) {
  Match match = NewMatch(MatchMode::TurnBased, MapPlanets(*DecodeMapCode(DefaultMap)), Difficulty::Medium);
  int32_t mine = -1, theirs = -1;
  for (std::size_t i = 0; i < match.planets.size(); ++i) {
    if (match.planets[i].owner == 1) mine = static_cast<int32_t>(i);
    if (match.planets[i].owner == 2) theirs = static_cast<int32_t>(i);
  }
  ASSERT_GE(mine, 0);
  ASSERT_GE(theirs, 0);
  const int32_t held = match.planets[static_cast<std::size_t>(mine)].ships;
  const std::string m = std::to_string(mine), last = std::to_string(match.planets.size() - 1);
  // Orders are source, destination, ships. The first case sends the whole garrison and must be
  // accepted, while the last asks for one ship more, so the two lie on either side of the limit.
  const std::pair<Order, std::string> cases[] = {
      {{mine, theirs, held}, ""},
      {{-1, theirs, 1}, "source -1 is not a planet of the map (0 to " + last + ")"},
      {{mine, 99, 1}, "destination 99 is not a planet of the map (0 to " + last + ")"},
      {{mine, mine, 1}, "source and destination are the same planet"},
      {{theirs, mine, 1}, "planet " + std::to_string(theirs) + " is not yours"},
      {{mine, theirs, 0}, "ships must be at least 1, not 0"},
      {{mine, theirs, held + 1},
       "planet " + m + " holds " + std::to_string(held) + " ships at that moment, not " + std::to_string(held + 1)},
  };
  for (const auto& [order, why] : cases) {
    EXPECT_EQ(RefusalReason(match, 1, order), why);
    // The reason is given exactly when the rules refuse.
    Match copy = match;
    // LaunchFleet works on a copy because an accepted order changes the match, and the later cases
    // expect the full garrison. Its indices are unsigned, so -1 is passed as the largest value,
    // which is beyond any planet.
    EXPECT_EQ(LaunchFleet(copy, 1, order.source < 0 ? UINT64_MAX : static_cast<uint64_t>(order.source),
                          static_cast<uint64_t>(order.destination), order.ships),
              why.empty());
  }
}

// The planner is the stronger sparring partner the Very Hard network trains
// against: it must beat Hard clearly, from both seats (it wins about 90 %
// of a 400-game tournament, 35 of these 40).
TEST(ArenaTournament, ThePlannerBeatsHard) {
  TournamentSetup setup;
  setup.aPlanner = true;
  setup.b = Difficulty::Hard;
  setup.games = 40;
  setup.seed = 4;
  setup.jobs = 4;
  const TournamentTally tally = PlayTournament(setup);
  EXPECT_GE(tally.wins, 32) << tally.wins << " wins, " << tally.losses << " losses";
  int32_t fromSeatTwo = 0;
  // The winner is recorded as a seat, not a side, so both it and seatOfA must be 2. Half of the 40
  // games have the planner there, and 16 of those 20 is the same 80 % asked of the whole
  // tournament.
  for (const GameRecord& r : tally.games) fromSeatTwo += r.seatOfA == 2 && r.over && r.winner == 2 ? 1 : 0;
  EXPECT_GE(fromSeatTwo, 16);
}

TEST(QualifyingMaps, DrawsOnlyMapsVeryHardIsOfferedOn) {
  const std::vector<MapSettings> maps = QualifyingMaps(123, 300);
  ASSERT_EQ(maps.size(), 300u);
  // The bounds in the loop would also hold if all maps had ten planets. These flags require both
  // ends of the range, 5 and 15, to be drawn.
  bool smallest = false, largest = false;
  for (const MapSettings& s : maps) {
    const std::vector<Planet> planets = MapPlanets(NewRandomMap(s));
    EXPECT_GE(planets.size(), 5u);
    EXPECT_LE(planets.size(), 15u);
    int crowns = 0, rivals = 0;
    for (const Planet& p : planets) {
      // A crown here is a neutral planet with production 7; one that a player owns does not count.
      crowns += p.owner == 0 && p.production == 7 ? 1 : 0;
      rivals += p.owner >= 2 ? 1 : 0;
    }
    EXPECT_LE(crowns, 2);
    EXPECT_EQ(rivals, 1);
    EXPECT_EQ(s.mode, MatchMode::TurnBased);
    EXPECT_LE(s.density, 100);
    smallest = smallest || planets.size() == 5;
    largest = largest || planets.size() == 15;
  }
  EXPECT_TRUE(smallest && largest);
  // The draw depends only on its arguments: the same seed gives the same list in the same order,
  // and the next seed a different one.
  EXPECT_EQ(QualifyingMaps(123, 300), maps);
  EXPECT_NE(QualifyingMaps(124, 300), maps);
}

}  // namespace
}  // namespace varnstar
