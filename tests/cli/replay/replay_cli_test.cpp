// varnstar-arena --replay: the file it writes is a replay the game opens, and
// playing it back gives the very states the arena's match went through.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <iterator>
#include <set>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sim/campaign.h"
#include "sim/replay.h"
#include "sim/snapshot.h"
#include "storage/replay_files.h"
#include "tests/cli/arena/run_arena.h"

namespace varnstar {
namespace {

namespace fs = std::filesystem;
using arena_test::ProgramRun;

ProgramRun Arena(const std::vector<std::string>& args) { return arena_test::RunWithArguments(ARENA_PATH, args); }

// A line feed at the very end adds no empty line, so back() is the last line printed, which the
// tests rely on to find RESULT.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

#ifndef _WIN32
// A set, because directory_iterator gives names in no particular order.
std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}
#endif

// Gives each test a folder of its own. A failed ASSERT returns from the test, and the destructor
// still removes the folder then.
class TempFolder {
 public:
  TempFolder() {
    std::random_device device;
    path_ = fs::temp_directory_path() / ("varnstar-replay-cli-" + std::to_string(device()));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    // The overload with an error code does not throw on a failed removal; an exception leaving a
    // destructor would end the whole test program.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct Result {
  int32_t winner = 0;
  bool over = false;
  bool defeated = false;
  int64_t tick = 0;
};

// Reads the word RESULT, then winner, over, defeated and tick: "RESULT 0 0 0 20" is a match not
// over, with no winner, at tick 20. A wrong first word is recorded as a failure, but the numbers
// are returned all the same.
Result ParseResult(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  Result r;
  int over = 0, defeated = 0;
  in >> word >> r.winner >> over >> defeated >> r.tick;
  EXPECT_EQ(word, "RESULT") << line;
  r.over = over == 1;
  r.defeated = defeated == 1;
  return r;
}

// Undoes the launches of one tick by putting each fleet's ships back on its source planet and
// dropping the fleet. A planet showing 7 ships that launched 5 at this tick returns to 12. Fleets
// launched at other ticks stay, in their old order.
void TakeBackLaunchesAt(Match& match, int64_t tick) {
  std::vector<Fleet> kept;
  for (const Fleet& fleet : match.fleets) {
    if (fleet.launchTick == tick) {
      match.planets[fleet.source].ships += fleet.ships;
    } else {
      kept.push_back(fleet);
    }
  }
  match.fleets = kept;
}

struct ArenaCase {
  std::vector<std::string> args;
  std::string name;  // the replay's name: the map's
  // Agrees with the last but one number of a map code, 0 for turn-based and 1 for real time; a
  // level has no such number and is played turn-based.
  bool turnBased;
};

TEST(ArenaReplay, PlaysBackToTheArenaMatchsFinalState) {
  // The sector names are the map seeds as eight hex digits: 42 gives 0000002A and 9 gives
  // 00000009. The cases with --max-turns can stop before anyone has won, so the header is also
  // checked for matches cut short.
  const ArenaCase cases[] = {
      {{"--map", "AV1-42-7-0-50-1-0-1", "--player", "hard"}, "Sector 0000002A", true},
      {{"--map", "AV1-42-7-0-50-1-1-2", "--player", "medium"}, "Sector 0000002A", false},
      {{"--map", "AV1-9-12-1-70-3-1-1", "--player", "hard", "--max-turns", "7"}, "Sector 00000009", false},
      {{"--map", "AV1-9-12-1-70-3-0-0", "--player", "easy", "--max-turns", "9"}, "Sector 00000009", true},
      {{"--map", "level:3:2", "--player", "hard"}, "Universe 3  /  Level 2", true},
  };
  for (const ArenaCase& c : cases) {
    SCOPED_TRACE(c.args[1]);
    TempFolder folder;
    const fs::path file = folder.path() / "match.avr";
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--trace", "--replay", file.string()});
    const ProgramRun run = Arena(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 2u);
    const Result result = ParseResult(lines.back());
    // The last line is the RESULT and the ones before it are states. The size check above
    // guarantees at least one state and keeps lines.end() - 1 valid.
    const std::vector<std::string> trace(lines.begin(), lines.end() - 1);

    // The file is listed like any saved replay and says what it holds.
    const auto entries = ListReplays(folder.path());
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    const ReplayEntry& entry = entries->front();
    EXPECT_EQ(entry.path, file);
    EXPECT_EQ(entry.header.name, c.name);
    EXPECT_EQ(entry.header.turnBased, c.turnBased);
    // Victory is told from player 1's side: a match lost, or stopped before it was over, must not
    // be marked as one.
    EXPECT_EQ(entry.header.victory, result.over && result.winner == 1);
    EXPECT_EQ(entry.header.firstTick, 0);
    EXPECT_EQ(entry.header.lastTick, result.tick);

    // Keyframes as the game takes them: every commit in turn-based play,
    // at least every 100 ticks in real time.
    const auto loaded = LoadReplay(file);
    ASSERT_TRUE(loaded);
    for (const Keyframe& keyframe : loaded->recorder.keyframes) {
      // A turn is 20 ticks, so commits fall on multiples of 20. The final tick is exempt because a
      // match may be decided in the middle of a turn.
      if (c.turnBased && keyframe.tick != result.tick) {
        EXPECT_EQ(keyframe.tick % 20, 0) << keyframe.tick;
      }
    }
    if (!c.turnBased) {
      std::size_t k = 0;
      // Each multiple of 100 up to the end needs a keyframe exactly on it; an end at tick 250 asks
      // for 0, 100 and 200. Extra keyframes in between are skipped, and k never moves back, so the
      // keyframes must be in tick order.
      for (int64_t t = 0; t <= result.tick; t += 100) {
        while (k < loaded->recorder.keyframes.size() && loaded->recorder.keyframes[k].tick < t) ++k;
        ASSERT_LT(k, loaded->recorder.keyframes.size());
        EXPECT_EQ(loaded->recorder.keyframes[k].tick, t);
      }
    }

    // Played at speed 4 to its end, it stops on the arena's final state.
    auto player = OpenReplay(entry);
    ASSERT_TRUE(player);
    CycleSpeed(*player);
    CycleSpeed(*player);
    int frames = 0;
    // The cap on frames ends the loop even if the player never stops by itself.
    while (player->playing && frames < 100000) {
      ReplayFrame(*player, 250);
      ++frames;
    }
    // Exact equality is meant: frames advance in steps of 250, and the last one must stop on the
    // final tick rather than run past it.
    EXPECT_EQ(player->position, static_cast<double>(result.tick));
    EXPECT_EQ(player->match.tick, result.tick);
    EXPECT_EQ(player->match.result.winner, result.winner);
    EXPECT_EQ(player->match.result.over, result.over);
    if (c.turnBased) {
      ASSERT_FALSE(trace.empty());
      EXPECT_EQ(EncodeSnapshot(player->match), trace.back()) << "the final turn";
    }

    // And every state the trace showed along the way is the replay's too.
    // A turn-based trace line is the board as a turn ended; the replay shows
    // the latest state of each tick, which at a turn boundary already holds
    // the next commit's fleets, so those are taken back to compare.
    ASSERT_FALSE(trace.empty());
    // A snapshot line begins with its tick, which tells where to seek. The player stands at the
    // end after the playback above, so this also tries seeking backwards.
    for (const std::string& line : trace) {
      const int64_t tick = std::stoll(line.substr(0, line.find(' ')));
      SeekReplay(*player, static_cast<double>(tick));
      // A copy, so that taking launches back does not change the player's own match before the
      // next seek.
      Match shown = player->match;
      if (c.turnBased) TakeBackLaunchesAt(shown, tick);
      ASSERT_EQ(EncodeSnapshot(shown), line) << "tick " << tick;
    }
  }
}

TEST(ArenaReplay, FailedSaveIsReported) {
  TempFolder folder;
  // The temporary stream closes at the end of this statement, so the file exists before the arena
  // starts. Being a regular file, it cannot serve as a folder, and the save below it fails even
  // for root.
  std::ofstream(folder.path() / "file") << "x";
  const fs::path file = folder.path() / "file" / "match.avr";
  const ProgramRun run = Arena({"--map", "AV1-42-7-0-50-1-0-1", "--player", "hard", "--replay", file.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.rfind("RESULT ", 0), 0u) << "the match itself was played";
  EXPECT_EQ(run.err, "Could not save the replay to " + file.string() + "\n");
  EXPECT_FALSE(fs::exists(file));
}

#ifndef _WIN32
// Run as root, a rename would put a regular file in the place of a device;
// a FIFO or a link is no replay file either. Each is refused before the
// match is played and left as it was.
TEST(ArenaReplay, APathThatIsNotARegularFileIsRefusedAndLeftAlone) {
  TempFolder folder;
  const fs::path fifo = folder.path() / "fifo.avr";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(folder.path() / "target") << "keep me";
  const fs::path link = folder.path() / "link.avr";
  fs::create_symlink(folder.path() / "target", link);
  const fs::path dir = folder.path() / "dir.avr";
  fs::create_directories(dir);
  // Opening the FIFO for writing would wait for a reader that never comes, so an arena that did
  // not check the path first would hang here.
  for (const fs::path& path : {fifo, link, dir}) {
    const ProgramRun run = Arena({"--map", "AV1-42-7-0-50-1-0-1", "--player", "hard", "--replay", path.string()});
    EXPECT_EQ(run.status, 1) << path;
    EXPECT_EQ(run.out, "") << path;
    EXPECT_EQ(run.err, "Could not save the replay to " + path.string() + ": not a regular file\n");
  }
  // symlink_status looks at the path itself, where status would follow a link to its target.
  EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_directory(dir));
  std::ifstream in(folder.path() / "target");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
  // The whole set of names is compared, so a leftover under any name fails, not just one with an
  // expected suffix.
  EXPECT_EQ(NamesIn(folder.path()), (std::set<std::string>{"fifo.avr", "link.avr", "dir.avr", "target"}))
      << "no temporary file left";
}

TEST(ArenaReplay, AReplacedFileKeepsItsPermissions) {
  TempFolder folder;
  const fs::path file = folder.path() / "match.avr";
  std::ofstream(file) << "an older replay";
  // This is 0640, which neither a new file under the common umask 022 (0644) nor a private
  // temporary file (0600) would have, so a match shows that the old file's mode was carried over.
  const fs::perms chosen = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(file, chosen, fs::perm_options::replace);
  const ProgramRun run = Arena({"--map", "AV1-42-7-0-50-1-0-1", "--player", "hard", "--replay", file.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(fs::status(file).permissions(), chosen);
  // The old text is no replay, so loading one shows that the content was really replaced.
  EXPECT_TRUE(LoadReplay(file));
}
#endif  // FIFOs, links and permission bits are POSIX's

TEST(ArenaLevel, PrintsTheSettingsAndTheStartingSnapshot) {
  const struct {
    int32_t universe, level;
    const char* settings;
  } cases[] = {
      {1, 1, "C1CF43A3 7 0 50 1"},
      {1, 4, "09E15B38 7 0 50 1"},
      {2, 2, "002B7FCF 9 1 50 1"},
      {3, 2, "4EB4EAB8 25 0 81 3"},
      {3, 100, "F9D2234B 19 1 88 5"},
      {4, 2, "A8A92DCF 13 1 36 1"},
  };
  // The settings are fixed text, so a change in how levels are derived fails here. The snapshot is
  // computed by StartLevel in this process, so it only checks that the arena prints the same
  // start.
  for (const auto& c : cases) {
    const ProgramRun run = Arena({"level", std::to_string(c.universe), std::to_string(c.level)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(c.settings) + "\n" +
                           EncodeSnapshot(StartLevel(c.universe, c.level, Difficulty::Medium)) + "\n");
    EXPECT_EQ(run.err, "");
  }
}

// The number of levels depends on the universe: 11 is unknown in universe 1, while the test above
// accepts 100 in universe 3.
TEST(ArenaLevel, RefusesUnknownLevelsAndBadArguments) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"level", "1", "11"}, "Unknown campaign level\n"},
      {{"level", "1", "0"}, "Unknown campaign level\n"},
      {{"level", "5", "1"}, "Unknown campaign universe\n"},
      {{"level", "1"}, ""},
      {{"level", "1", "2", "3"}, ""},
      {{"level", "x", "1"}, ""},
      {{"level", "-1", "1"}, ""},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Arena(c.args);
    EXPECT_EQ(run.status, 2) << c.args.size();
    EXPECT_EQ(run.out, "");
    // An empty err marks arguments that do not parse; those must bring up the usage text, which is
    // searched for rather than compared whole.
    if (!c.err.empty()) {
      EXPECT_EQ(run.err, c.err);
    } else {
      EXPECT_NE(run.err.find("usage: varnstar-arena level U L"), std::string::npos) << run.err;
    }
  }
  // As a --map value, an unknown level and a malformed one get the same message, unlike with the
  // level command.
  for (const std::string code : {"level:5:1", "level:1:11", "level:1", "level:1:1:1", "level:a:1", "level:"}) {
    const ProgramRun run = Arena({"--map", code});
    EXPECT_EQ(run.status, 2) << code;
    EXPECT_EQ(run.err, "Invalid map code\n") << code;
  }
}

TEST(ArenaLevel, PlaysTheLevelsMapTurnBased) {
  const ProgramRun run = Arena({"--map", "level:4:2", "--max-turns", "1", "--trace"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  // One turn gives one state line, and the RESULT line follows it.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "RESULT 0 0 0 20") << "one turn of 20 ticks";
  const Match after = DecodeSnapshot(lines[0], 1, MatchMode::TurnBased, -1);
  // Only names and positions are compared with the fresh map, since ships and owners may have
  // changed during the turn.
  const std::vector<Planet> level = BuildLevelMap(4, 2);
  ASSERT_EQ(after.planets.size(), level.size());
  for (std::size_t i = 0; i < level.size(); ++i) {
    EXPECT_EQ(after.planets[i].name, level[i].name);
    EXPECT_EQ(after.planets[i].x, level[i].x);
    EXPECT_EQ(after.planets[i].y, level[i].y);
  }
  EXPECT_EQ(after.planets.back().owner, 1) << "the away leg starts on the other world";
}

}  // namespace
}  // namespace varnstar
