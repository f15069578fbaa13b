// varnstar-arena: headless matches between computer players, with traces
// other tools compare against, and tournaments between two of them.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "maps/map_code.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "sim/policy.h"
#include "sim/snapshot.h"
#include "storage/storage.h"
#include "tools/arena/arena_ladder.h"
#include "tools/arena/arena_level.h"
#include "tools/arena/arena_match.h"
#include "tools/arena/arena_replay.h"
#include "tools/arena/arena_tournament.h"
#include "tools/arena/outside_bot.h"
#include "tools/arena/planner_player.h"

namespace varnstar {
namespace {

// Also returned for an invalid map, a bot that does not start and a match that throws; a file or
// output that could not be written gives 1.
constexpr int ExitUsage = 2;

const char* const Usage =
    "usage: varnstar-arena --map CODE [--mode turn|real] [--difficulty easy|medium|hard|veryhard]\n"
    "                      [--player none|BOT] [--max-turns N] [--trace] [--replay FILE] [--bot-ms MS]\n"
    "         (CODE is a map code, or level:U:L for a campaign level)\n"
    "       varnstar-arena level U L\n"
    "       varnstar-arena tournament --a BOT --b BOT [--games N] [--seed S] [--jobs J] [--mode turn|real]\n"
    "                      [--max-turns N] [--bot-ms MS] [--results FILE]\n"
    "       varnstar-arena ladder --players BOT,BOT,... [--games N] [--seed S] [--jobs J] [--mode turn|real]\n"
    "                      [--max-turns N] [--bot-ms MS] [--results FILE]\n"
    "       varnstar-arena --help | --version\n"
    "  BOT is easy, medium, hard, veryhard, planner (the forecasting planner), exploiter (the planner\n"
    "  judging its plans against Very Hard's own moves) or exec:CMD, an outside program (see\n"
    "  docs/bots.md). A tournament plays each map twice with the seats swapped; a ladder\n"
    "  plays a tournament of --games games between every two players and rates them.\n";

int UsageError(const std::string& why) {
  std::fprintf(stderr, "varnstar-arena: %s\n%s", why.c_str(), Usage);
  return ExitUsage;
}

// --help and --version answer on standard output and succeed, whatever else
// the command line holds.
std::optional<int> HelpOrVersion(const std::vector<std::string_view>& args) {
  // Every word is looked at, even one standing where an option's value would be, and the first
  // match decides.
  for (const std::string_view arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("varnstar-arena %s\n", VARNSTAR_VERSION);
      return 0;
    }
  }
  return std::nullopt;
}

// Plain decimal digits within [lo, hi]; nothing else.
std::optional<int64_t> ParseCount(std::string_view text, int64_t lo, int64_t hi) {
  int64_t value = 0;
  // from_chars would accept a leading minus sign, so the first character is checked here.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Each test catches a different input: the error code a number too large for 64 bits, the end
  // pointer trailing text as in "12x", and the bounds a well-formed number out of range.
  if (error != std::errc{} || end != text.data() + text.size() || value < lo || value > hi) return std::nullopt;
  return value;
}

// Walks "--name value" pairs; `take` returns false for an unknown name or a
// bad value, and sets the reason.
struct Options {
  // Views into the argument text, which therefore has to stay alive while the command runs.
  std::vector<std::string_view> args;
  std::size_t at = 0;
  bool Next(std::string_view& name) {
    if (at >= args.size()) return false;
    name = args[at++];
    return true;
  }
  // Takes the next word whatever it looks like, even one that begins with dashes; empty only when
  // the command line has ended.
  std::optional<std::string_view> Value() {
    if (at >= args.size()) return std::nullopt;
    return args[at++];
  }
};

// Told before the match is played rather than after: a device, a FIFO or a
// link under the name is never replaced (the writer refuses it too).
bool ReplayPathUsable(std::string_view path) {
  std::error_code ec;
  // Looks at the link itself rather than its target, so a link to a regular file is refused. A
  // lookup that fails for a reason other than absence gives neither accepted type and is refused
  // too.
  const std::filesystem::file_status status = std::filesystem::symlink_status(PathFromUtf8(path), ec);
  return status.type() == std::filesystem::file_type::regular || status.type() == std::filesystem::file_type::not_found;
}

// Leaves `ms` as it was when the text is bad. The upper bound fits in 32 bits, so the cast loses
// nothing.
bool ParseBotMs(std::string_view text, int32_t& ms) {
  const std::optional<int64_t> value = ParseCount(text, 1, 3'600'000);
  if (value) ms = static_cast<int32_t>(*value);
  return value.has_value();
}

// The MAP line an outside bot is greeted with: the code as given, or for a
// campaign level (which has no code of its own) the level spelt out.
std::string BotMapCode(std::string_view code, const ArenaMap& map) {
  if (DecodeMapCode(code)) return std::string(code);
  GalaxyMap spelt;
  // Map names in codes are letters, digits, "-", "_" and single spaces.
  for (const char c : map.name) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (kept) spelt.name.push_back(c);
    else if (c == ' ' && !spelt.name.empty() && spelt.name.back() != ' ') spelt.name.push_back(' ');
  }
  // The mode and difficulty here are the map's own, not those given on the command line; the bot
  // hears the chosen mode and rival through the other arguments of Start.
  spelt.mode = map.mode;
  spelt.difficulty = map.difficulty;
  spelt.planets = map.planets;
  spelt.planetCount = static_cast<int32_t>(map.planets.size());
  return EncodeAuthoredMapCode(spelt);
}

int RefuseVeryHard() {
  std::fprintf(stderr, "Unsupported Very Hard map size\n");
  return ExitUsage;
}

std::optional<MatchMode> ParseMode(std::string_view text) {
  if (text == "turn") return MatchMode::TurnBased;
  if (text == "real") return MatchMode::RealTime;
  return std::nullopt;
}

// Plays a single match. All options are read and checked first, then the map is resolved, the
// player seated, and the observer and recorder attached, so a usage error shows up before anything
// is played. Options left out fall back to the mode and difficulty of the map.
int PlayOne(const std::vector<std::string_view>& args) {
  Options options{args};
  std::optional<std::string_view> code;
  std::optional<MatchMode> mode;
  std::optional<Difficulty> difficulty;
  ArenaBot player = ArenaBot::None;
  std::optional<BotCommand> playerBot;
  bool planner = false;
  bool exploiter = false;
  int32_t botMs = DefaultBotMs;
  int32_t maxTurns = DefaultArenaTurns;
  bool trace = false;
  std::optional<std::string_view> replayPath;
  std::string_view name;
  while (options.Next(name)) {
    // The only option without a value, so it has to be handled before the next word is taken as
    // one.
    if (name == "--trace") {
      trace = true;
      continue;
    }
    const std::optional<std::string_view> value = options.Value();
    if (!value) return UsageError("missing value for " + std::string(name));
    if (name == "--map") {
      code = *value;
    } else if (name == "--mode") {
      mode = ParseMode(*value);
      if (!mode) return UsageError("bad --mode: " + std::string(*value));
    } else if (name == "--difficulty") {
      difficulty = ParseArenaDifficulty(*value);
      if (!difficulty) return UsageError("bad --difficulty: " + std::string(*value));
    } else if (name == "--player") {
      // All the readings of the word are stored anew each time, so when --player is repeated the
      // last one holds and nothing of the earlier one remains.
      playerBot = ParseBotCommand(*value);
      const std::optional<ArenaBot> bot = ParseArenaBot(*value);
      planner = *value == "planner";
      exploiter = *value == "exploiter";
      if (!bot && !playerBot && !planner && !exploiter) return UsageError("bad --player: " + std::string(*value));
      player = bot.value_or(ArenaBot::None);
    } else if (name == "--bot-ms") {
      if (!ParseBotMs(*value, botMs)) return UsageError("bad --bot-ms: " + std::string(*value));
    } else if (name == "--replay") {
      replayPath = *value;
    } else if (name == "--max-turns") {
      // Zero is allowed here, whereas tournaments and ladders ask for at least 1.
      const std::optional<int64_t> turns = ParseCount(*value, 0, 10'000'000);
      if (!turns) return UsageError("bad --max-turns: " + std::string(*value));
      maxTurns = static_cast<int32_t>(*turns);
    } else {
      return UsageError("unknown argument " + std::string(name));
    }
  }
  if (!code) return UsageError("--map is required");
  if (replayPath && !ReplayPathUsable(*replayPath)) {
    std::fprintf(stderr, "Could not save the replay to %.*s: not a regular file\n",
                 static_cast<int>(replayPath->size()), replayPath->data());
    return 1;
  }

  std::optional<ArenaMap> map = ResolveArenaMap(*code);
  if (!map) {
    std::fprintf(stderr, "Invalid map code\n");
    return ExitUsage;
  }
  ArenaSetup setup;
  setup.mode = mode.value_or(map->mode);
  setup.rivals = difficulty.value_or(map->difficulty);
  setup.player = player;
  setup.maxTurns = maxTurns;
  if (VeryHardRefusesMap(map->planets, setup)) return RefuseVeryHard();
  // Declared out here and not inside the branch below, because setup keeps a pointer to the bot
  // until the match has been played.
  std::optional<OutsideBot> outside;
  PlannerPlayer plannerPlayer(exploiter ? &BuiltInPolicyWeights() : nullptr);
  if (planner || exploiter) setup.outsidePlayer = &plannerPlayer;
  if (playerBot) {
    outside.emplace(*playerBot, "bot " + playerBot->label, botMs);
    // Must run before the planets are moved out of the map, since the code of a campaign level is
    // spelt from them. A built-in player always sits opposite here, hence the false.
    const std::string error =
        outside->Start(BotMapCode(*code, *map), OpponentWord(setup.rivals, false), setup.mode, setup.maxTurns);
    if (!error.empty()) {
      std::fprintf(stderr, "varnstar-arena: %s\n", error.c_str());
      return ExitUsage;
    }
    setup.outsidePlayer = &*outside;
  }
  // Only the planets are moved; the map's name is still needed when the replay is saved.
  std::vector<Planet> planets = std::move(map->planets);

  ArenaObserver observe;
  if (trace) {
    observe = [&setup](const Match& match) {
      // Real-time matches are traced at turn boundaries only, where the tick is a multiple of
      // TicksPerTurn; in turn-based mode every call writes a line.
      if (setup.mode == MatchMode::RealTime && match.tick % TicksPerTurn != 0) return;
      const std::string line = EncodeSnapshot(match) + "\n";
      std::fwrite(line.data(), 1, line.size(), stdout);
    };
  }
  // Declared before the match and alive until the end of the function, as the hooks refer to it
  // while playing and the save below reads it.
  ArenaRecording recording;
  if (replayPath) AttachRecorder(setup, recording);
  ArenaOutcome outcome;
  try {
    outcome = PlayArenaMatch(std::move(planets), setup, observe);
  } catch (const std::exception& e) {
    // Pushes out the trace written so far, so that it comes before the message when both streams
    // go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.what());
    return ExitUsage;
  }
  // The winner, two flags for over and defeated, then the tick: winner 1 in a finished match
  // without defeat at tick 480 prints "RESULT 1 1 0 480".
  std::printf("RESULT %d %d %d %lld\n", outcome.winner, outcome.over ? 1 : 0, outcome.defeated ? 1 : 0,
              static_cast<long long>(outcome.tick));
  if (outside) {
    std::fflush(stdout);
    // The outside bot always has seat 1 in a single match. It is told the outcome before its tally
    // is read.
    outside->Finish(outcome, 1);
    std::fprintf(stderr, "varnstar-arena: %s\n", BotTallyLine("bot " + playerBot->label, outside->Tally()).c_str());
  }
  // The result line has been printed by now, so a failed save changes the exit status but does not
  // take the result away.
  if (replayPath && !SaveArenaReplay(recording, PathFromUtf8(*replayPath), map->name, setup, outcome)) {
    std::fflush(stdout);
    std::fprintf(stderr, "Could not save the replay to %.*s\n", static_cast<int>(replayPath->size()),
                 replayPath->data());
    return 1;
  }
  return 0;
}

// A side of a tournament or a ladder: a built-in difficulty, the planner or
// an outside program.
bool SetSide(TournamentSetup& setup, bool sideA, std::string_view text) {
  const std::optional<Difficulty> d = ParseArenaDifficulty(text);
  const std::optional<BotCommand> bot = ParseBotCommand(text);
  const bool planner = text == "planner";
  const bool exploiter = text == "exploiter";
  if (!d && !bot && !planner && !exploiter) return false;
  (sideA ? setup.a : setup.b) = d.value_or(Difficulty::Medium);
  (sideA ? setup.aBot : setup.bBot) = bot;
  (sideA ? setup.aPlanner : setup.bPlanner) = planner;
  (sideA ? setup.aExploiter : setup.bExploiter) = exploiter;
  return true;
}

// The options tournaments and ladders share; false for a name that is not
// one of them, with `error` set when the value was bad.
bool TakeMatchOption(std::string_view name, std::string_view value, TournamentSetup& setup,
                     std::optional<std::string>& results, std::string& error) {
  if (name == "--bot-ms") {
    if (!ParseBotMs(value, setup.botMs)) error = "bad --bot-ms: " + std::string(value);
  } else if (name == "--games") {
    const std::optional<int64_t> games = ParseCount(value, 1, 1'000'000);
    if (games) setup.games = static_cast<int32_t>(*games);
    else error = "bad --games: " + std::string(value);
  } else if (name == "--seed") {
    // The upper bound is the largest 32-bit unsigned number, so every accepted seed survives the
    // cast.
    const std::optional<int64_t> seed = ParseCount(value, 0, 4294967295);
    if (seed) setup.seed = static_cast<uint32_t>(*seed);
    else error = "bad --seed: " + std::string(value);
  } else if (name == "--jobs") {
    const std::optional<int64_t> jobs = ParseCount(value, 1, 256);
    if (jobs) setup.jobs = static_cast<int32_t>(*jobs);
    else error = "bad --jobs: " + std::string(value);
  } else if (name == "--max-turns") {
    const std::optional<int64_t> turns = ParseCount(value, 1, 10'000'000);
    if (turns) setup.maxTurns = static_cast<int32_t>(*turns);
    else error = "bad --max-turns: " + std::string(value);
  } else if (name == "--mode") {
    const std::optional<MatchMode> mode = ParseMode(value);
    if (mode) setup.mode = *mode;
    else error = "bad --mode: " + std::string(value);
  } else if (name == "--results") {
    // Checked while the options are read, so a path that cannot be used is reported before hours
    // of games rather than after them.
    if (ReplayPathUsable(value)) results = std::string(value);
    else error = "bad --results: " + std::string(value) + " is not a regular file";
  } else {
    return false;
  }
  return true;
}

TournamentSetup DefaultTournament() {
  TournamentSetup setup;
  // hardware_concurrency may return 0 when the number is unknown, which becomes 1 job; 16 hardware
  // threads are cut to 8. --jobs can ask for up to 256.
  setup.jobs = static_cast<int32_t>(std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
  return setup;
}

// The progress line rewrites itself, so it goes to a terminal only; a log or
// a pipe gets the results alone.
std::function<void(int32_t, int32_t)> ProgressLine(const std::string& prefix) {
  // An empty function is a valid answer: PlayTournament tests it before each call.
  if (!StandardErrorIsTerminal()) return {};
  // The prefix is copied, since callers pass a temporary string. The calls come from worker
  // threads but one at a time, so no lock is needed here.
  return [prefix](int32_t done, int32_t total) {
    // The carriage return goes back to the start of the line. The count never goes down within a
    // run, so a new line is never shorter than the one it covers.
    std::fprintf(stderr, "\r%s%d/%d games", prefix.c_str(), done, total);
    if (done == total) std::fprintf(stderr, "\n");
    std::fflush(stderr);
  };
}

bool SaveResults(const std::string& path, const std::string& lines) {
  const std::filesystem::path final = PathFromUtf8(path);
  // The temporary name is the full name with a suffix, as in "games.txt.partial", so both are in
  // the same directory and the rename stays within one file system.
  std::filesystem::path temporary = final;
  temporary += ".partial";
  if (WriteThenRename(temporary, final, lines)) return true;
  std::fprintf(stderr, "varnstar-arena: could not write the results to %s\n", path.c_str());
  return false;
}

std::string ResultLines(const TournamentTally& tally, const std::string& a, const std::string& b) {
  std::string lines;
  for (const GameRecord& record : tally.games) lines += GameRecordJson(record, a, b) + "\n";
  return lines;
}

// Plays one tournament and prints its summary on standard output; bot costs and errors go to
// standard error, so they do not mix with the result.
int PlayTournamentCommand(const std::vector<std::string_view>& args) {
  Options options{args};
  std::optional<std::string_view> a, b;
  std::optional<std::string> results;
  TournamentSetup setup = DefaultTournament();
  std::string_view name;
  while (options.Next(name)) {
    const std::optional<std::string_view> value = options.Value();
    if (!value) return UsageError("missing value for " + std::string(name));
    std::string error;
    // The words themselves are kept besides the parsed side, because the summary and the result
    // lines name the players as they were typed.
    if (name == "--a" || name == "--b") {
      if (!SetSide(setup, name == "--a", *value)) return UsageError("bad " + std::string(name) + ": " + std::string(*value));
      (name == "--a" ? a : b) = *value;
    } else if (!TakeMatchOption(name, *value, setup, results, error)) {
      return UsageError("unknown argument " + std::string(name));
    }
    if (!error.empty()) return UsageError(error);
  }
  if (!a || !b) return UsageError("tournament needs --a and --b");

  TournamentTally tally;
  try {
    tally = PlayTournament(setup, ProgressLine(""));
  } catch (const std::exception& e) {
    // The leading newline ends a progress line that may still be standing half written on the
    // terminal.
    std::fprintf(stderr, "\nvarnstar-arena: %s\n", e.what());
    return ExitUsage;
  }
  if (setup.aBot) {
    std::fprintf(stderr, "varnstar-arena: %s\n", BotTallyLine("bot a " + setup.aBot->label, tally.aBot).c_str());
  }
  if (setup.bBot) {
    std::fprintf(stderr, "varnstar-arena: %s\n", BotTallyLine("bot b " + setup.bBot->label, tally.bBot).c_str());
  }
  // Draws count as games not won: 90 wins, 60 losses and 50 draws out of 200 give 45.0%. The
  // divisor cannot be zero, since --games accepts nothing below 1.
  const double rate = 100.0 * tally.wins / setup.games;
  std::printf("%.*s vs %.*s: %d wins, %d losses, %d draws (win rate %.1f%%)\n", static_cast<int>(a->size()),
              a->data(), static_cast<int>(b->size()), b->data(), tally.wins, tally.losses, tally.draws, rate);
  if (results && !SaveResults(*results, ResultLines(tally, std::string(*a), std::string(*b)))) return 1;
  return 0;
}

// Returns at least one piece and keeps empty ones: "a,,b" gives three, the middle one empty. The
// caller checks each piece.
std::vector<std::string> SplitPlayers(std::string_view text) {
  std::vector<std::string> players;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    players.emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return players;
    start = comma + 1;
  }
}

int PlayLadderCommand(const std::vector<std::string_view>& args) {
  Options options{args};
  std::optional<std::vector<std::string>> players;
  std::optional<std::string> results;
  TournamentSetup setup = DefaultTournament();
  // Games per pairing, not in total: with 4 players and 6 pairings this comes to 600 games.
  // --games replaces it.
  setup.games = 100;
  std::string_view name;
  while (options.Next(name)) {
    const std::optional<std::string_view> value = options.Value();
    if (!value) return UsageError("missing value for " + std::string(name));
    std::string error;
    if (name == "--players") {
      players = SplitPlayers(*value);
      for (const std::string& p : *players) {
        // A throwaway setup that only serves to find out whether the word names a player.
        TournamentSetup probe;
        if (!SetSide(probe, true, p)) return UsageError("bad player in --players: \"" + p + "\"");
        for (const std::string& q : *players) {
          // Comparing addresses skips the entry itself, so only a second entry with the same text
          // is refused.
          if (&q != &p && q == p) return UsageError("--players names " + p + " twice");
        }
      }
      if (players->size() < 2) return UsageError("a ladder needs at least two players");
      if (players->size() > 64) return UsageError("a ladder takes at most 64 players");
    } else if (!TakeMatchOption(name, *value, setup, results, error)) {
      return UsageError("unknown argument " + std::string(name));
    }
    if (!error.empty()) return UsageError(error);
  }
  if (!players) return UsageError("ladder needs --players");

  const int32_t count = static_cast<int32_t>(players->size());
  std::vector<PairingResult> pairings;
  std::string lines;
  std::vector<BotTally> costs(static_cast<std::size_t>(count));
  // Each player meets every other once: 4 players give 4 * 3 / 2 = 6 pairings.
  const int32_t pairs = count * (count - 1) / 2;
  int32_t pair = 0;
  for (int32_t i = 0; i < count; ++i) {
    for (int32_t j = i + 1; j < count; ++j) {
      ++pair;
      // A fresh copy per pairing with the same seed and number of games, so each pairing asks for
      // the same maps.
      TournamentSetup round = setup;
      // The results can be ignored: every name passed the same check while the options were read.
      SetSide(round, true, (*players)[static_cast<std::size_t>(i)]);
      SetSide(round, false, (*players)[static_cast<std::size_t>(j)]);
      TournamentTally tally;
      try {
        tally = PlayTournament(round, ProgressLine("pairing " + std::to_string(pair) + "/" + std::to_string(pairs) + ": "));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "\nvarnstar-arena: %s\n", e.what());
        // Leaves the whole ladder: the pairings already played are not rated, and no results file
        // is written.
        return ExitUsage;
      }
      // Wins and losses are seen from player i, who is side a in this tournament.
      pairings.push_back(PairingResult{i, j, tally.wins, tally.losses, tally.draws});
      costs[static_cast<std::size_t>(i)] += tally.aBot;
      costs[static_cast<std::size_t>(j)] += tally.bBot;
      lines += ResultLines(tally, (*players)[static_cast<std::size_t>(i)], (*players)[static_cast<std::size_t>(j)]);
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    // Parsed again only to tell which players are outside programs; the others have no costs to
    // report.
    const std::optional<BotCommand> bot = ParseBotCommand((*players)[static_cast<std::size_t>(i)]);
    if (bot) {
      std::fprintf(stderr, "varnstar-arena: %s\n",
                   BotTallyLine("bot " + bot->label, costs[static_cast<std::size_t>(i)]).c_str());
    }
  }
  std::printf("ladder of %d players, %d games per pairing, seed %u, %s\n\n", count, setup.games, setup.seed,
              setup.mode == MatchMode::TurnBased ? "turn based" : "real time");
  std::fputs(LadderTable(*players, RateLadder(count, pairings, setup.seed), pairings).c_str(), stdout);
  if (results && !SaveResults(*results, lines)) return 1;
  return 0;
}

// Takes its own copy of the arguments because the command word is erased before the rest is passed
// on. Commands count only as the first word; anything else, an empty command line included, goes
// to PlayOne, which then asks for --map.
int RunCommand(std::vector<std::string_view> args) {
  // Comes first so that help is also given for a command line that would otherwise be refused.
  if (const std::optional<int> status = HelpOrVersion(args)) return *status;
  if (!args.empty() && args.front() == "level") {
    args.erase(args.begin());
    return PrintLevelCommand(args);
  }
  if (!args.empty() && args.front() == "tournament") {
    args.erase(args.begin());
    return PlayTournamentCommand(args);
  }
  if (!args.empty() && args.front() == "ladder") {
    args.erase(args.begin());
    return PlayLadderCommand(args);
  }
  return PlayOne(args);
}

// Other tools compare what the arena prints; a trace cut short by a full
// disk must not look like a complete one. The error flag of the stream
// remembers any write that failed, and closing it flushes the rest.
int FinishOutput(int status) {
  // Has to be read before fclose, after which the stream may no longer be used.
  const bool writeFailed = std::ferror(stdout) != 0;
  const bool closeFailed = std::fclose(stdout) != 0;
  if (!writeFailed && !closeFailed) return status;
  std::fprintf(stderr, "varnstar-arena: could not write the output\n");
  // A status that already tells of a failure is kept: 2 stays 2, while 0 becomes 1.
  return status != 0 ? status : 1;
}

}  // namespace
}  // namespace varnstar

int main(int argc, char** argv) {
  const varnstar::Utf8Arguments utf8(argc, argv);
  // Traces are compared byte for byte with other platforms' runs.
  varnstar::UseBinaryStandardStreams();
  return varnstar::FinishOutput(varnstar::RunCommand(std::vector<std::string_view>(argv + 1, argv + argc)));
}
