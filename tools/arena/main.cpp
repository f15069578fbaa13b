// varnstar-arena: headless matches between computer players, with traces
// other tools compare against, and tournaments between two of them.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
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
#include "tools/arena/arena_level.h"
#include "tools/arena/arena_match.h"
#include "tools/arena/arena_replay.h"
#include "tools/arena/arena_tournament.h"
#include "tools/arena/outside_bot.h"

namespace varnstar {
namespace {

constexpr int ExitUsage = 2;

const char* const Usage =
    "usage: varnstar-arena --map CODE [--mode turn|real] [--difficulty easy|medium|hard|veryhard]\n"
    "                      [--player none|easy|medium|hard|veryhard|exec:CMD] [--max-turns N] [--trace]\n"
    "                      [--replay FILE] [--bot-ms MS]\n"
    "         (CODE is a map code, or level:U:L for a campaign level)\n"
    "       varnstar-arena level U L\n"
    "       varnstar-arena tournament --a BOT --b BOT [--games N] [--seed S] [--jobs J] [--bot-ms MS]\n"
    "         (BOT is easy, medium, hard, veryhard or exec:CMD, an outside program; see docs/bots.md)\n";

int UsageError(const std::string& why) {
  std::fprintf(stderr, "varnstar-arena: %s\n%s", why.c_str(), Usage);
  return ExitUsage;
}

// Plain decimal digits within [lo, hi]; nothing else.
std::optional<int64_t> ParseCount(std::string_view text, int64_t lo, int64_t hi) {
  int64_t value = 0;
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < lo || value > hi) return std::nullopt;
  return value;
}

// Walks "--name value" pairs; `take` returns false for an unknown name or a
// bad value, and sets the reason.
struct Options {
  std::vector<std::string_view> args;
  std::size_t at = 0;
  bool Next(std::string_view& name) {
    if (at >= args.size()) return false;
    name = args[at++];
    return true;
  }
  std::optional<std::string_view> Value() {
    if (at >= args.size()) return std::nullopt;
    return args[at++];
  }
};

// Told before the match is played rather than after: a device, a FIFO or a
// link under the name is never replaced (the writer refuses it too).
bool ReplayPathUsable(std::string_view path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::symlink_status(PathFromUtf8(path), ec);
  return status.type() == std::filesystem::file_type::regular || status.type() == std::filesystem::file_type::not_found;
}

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

int PlayOne(const std::vector<std::string_view>& args) {
  Options options{args};
  std::optional<std::string_view> code;
  std::optional<MatchMode> mode;
  std::optional<Difficulty> difficulty;
  ArenaBot player = ArenaBot::None;
  std::optional<BotCommand> playerBot;
  int32_t botMs = DefaultBotMs;
  int32_t maxTurns = DefaultArenaTurns;
  bool trace = false;
  std::optional<std::string_view> replayPath;
  std::string_view name;
  while (options.Next(name)) {
    if (name == "--trace") {
      trace = true;
      continue;
    }
    const std::optional<std::string_view> value = options.Value();
    if (!value) return UsageError("missing value for " + std::string(name));
    if (name == "--map") {
      code = *value;
    } else if (name == "--mode") {
      if (*value == "turn") mode = MatchMode::TurnBased;
      else if (*value == "real") mode = MatchMode::RealTime;
      else return UsageError("bad --mode: " + std::string(*value));
    } else if (name == "--difficulty") {
      difficulty = ParseArenaDifficulty(*value);
      if (!difficulty) return UsageError("bad --difficulty: " + std::string(*value));
    } else if (name == "--player") {
      playerBot = ParseBotCommand(*value);
      const std::optional<ArenaBot> bot = ParseArenaBot(*value);
      if (!bot && !playerBot) return UsageError("bad --player: " + std::string(*value));
      player = bot.value_or(ArenaBot::None);
    } else if (name == "--bot-ms") {
      if (!ParseBotMs(*value, botMs)) return UsageError("bad --bot-ms: " + std::string(*value));
    } else if (name == "--replay") {
      replayPath = *value;
    } else if (name == "--max-turns") {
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
  std::optional<OutsideBot> outside;
  if (playerBot) {
    outside.emplace(*playerBot, "bot " + playerBot->label, botMs);
    const std::string error = outside->Start(BotMapCode(*code, *map), setup.mode);
    if (!error.empty()) {
      std::fprintf(stderr, "varnstar-arena: %s\n", error.c_str());
      return ExitUsage;
    }
    setup.outsidePlayer = &*outside;
  }
  std::vector<Planet> planets = std::move(map->planets);

  ArenaObserver observe;
  if (trace) {
    observe = [&setup](const Match& match) {
      if (setup.mode == MatchMode::RealTime && match.tick % TicksPerTurn != 0) return;
      const std::string line = EncodeSnapshot(match) + "\n";
      std::fwrite(line.data(), 1, line.size(), stdout);
    };
  }
  ArenaRecording recording;
  if (replayPath) AttachRecorder(setup, recording);
  ArenaOutcome outcome;
  try {
    outcome = PlayArenaMatch(std::move(planets), setup, observe);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.what());
    return ExitUsage;
  }
  std::printf("RESULT %d %d %d %lld\n", outcome.winner, outcome.over ? 1 : 0, outcome.defeated ? 1 : 0,
              static_cast<long long>(outcome.tick));
  if (outside) {
    std::fflush(stdout);
    outside->Finish(outcome, 1);
    std::fprintf(stderr, "varnstar-arena: %s\n", BotTallyLine("bot " + playerBot->label, outside->Tally()).c_str());
  }
  if (replayPath && !SaveArenaReplay(recording, PathFromUtf8(*replayPath), map->name, setup, outcome)) {
    std::fflush(stdout);
    std::fprintf(stderr, "Could not save the replay to %.*s\n", static_cast<int>(replayPath->size()),
                 replayPath->data());
    return 1;
  }
  return 0;
}

int PlayTournamentCommand(const std::vector<std::string_view>& args) {
  Options options{args};
  std::optional<std::string_view> a, b;
  TournamentSetup setup;
  setup.jobs = static_cast<int32_t>(std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
  std::string_view name;
  while (options.Next(name)) {
    const std::optional<std::string_view> value = options.Value();
    if (!value) return UsageError("missing value for " + std::string(name));
    if (name == "--a" || name == "--b") {
      const std::optional<Difficulty> d = ParseArenaDifficulty(*value);
      const std::optional<BotCommand> bot = ParseBotCommand(*value);
      if (!d && !bot) return UsageError("bad " + std::string(name) + ": " + std::string(*value));
      (name == "--a" ? setup.a : setup.b) = d.value_or(Difficulty::Medium);
      (name == "--a" ? setup.aBot : setup.bBot) = bot;
      (name == "--a" ? a : b) = *value;
    } else if (name == "--bot-ms") {
      if (!ParseBotMs(*value, setup.botMs)) return UsageError("bad --bot-ms: " + std::string(*value));
    } else if (name == "--games") {
      const std::optional<int64_t> games = ParseCount(*value, 1, 1'000'000);
      if (!games) return UsageError("bad --games: " + std::string(*value));
      setup.games = static_cast<int32_t>(*games);
    } else if (name == "--seed") {
      const std::optional<int64_t> seed = ParseCount(*value, 0, 4294967295);
      if (!seed) return UsageError("bad --seed: " + std::string(*value));
      setup.seed = static_cast<uint32_t>(*seed);
    } else if (name == "--jobs") {
      const std::optional<int64_t> jobs = ParseCount(*value, 1, 256);
      if (!jobs) return UsageError("bad --jobs: " + std::string(*value));
      setup.jobs = static_cast<int32_t>(*jobs);
    } else {
      return UsageError("unknown argument " + std::string(name));
    }
  }
  if (!a || !b) return UsageError("tournament needs --a and --b");

  TournamentTally tally;
  try {
    tally = PlayTournament(setup, [](int32_t done, int32_t total) {
      std::fprintf(stderr, "\r%d/%d games", done, total);
      std::fflush(stderr);
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "\nvarnstar-arena: %s\n", e.what());
    return ExitUsage;
  }
  std::fprintf(stderr, "\n");
  if (setup.aBot) {
    std::fprintf(stderr, "varnstar-arena: %s\n", BotTallyLine("bot a " + setup.aBot->label, tally.aBot).c_str());
  }
  if (setup.bBot) {
    std::fprintf(stderr, "varnstar-arena: %s\n", BotTallyLine("bot b " + setup.bBot->label, tally.bBot).c_str());
  }
  const double rate = 100.0 * tally.wins / setup.games;
  std::printf("%.*s vs %.*s: %d wins, %d losses, %d draws (win rate %.1f%%)\n", static_cast<int>(a->size()),
              a->data(), static_cast<int>(b->size()), b->data(), tally.wins, tally.losses, tally.draws, rate);
  return 0;
}

int RunCommand(std::vector<std::string_view> args) {
  if (!args.empty() && args.front() == "level") {
    args.erase(args.begin());
    return PrintLevelCommand(args);
  }
  if (!args.empty() && args.front() == "tournament") {
    args.erase(args.begin());
    return PlayTournamentCommand(args);
  }
  return PlayOne(args);
}

// Other tools compare what the arena prints; a trace cut short by a full
// disk must not look like a complete one. The error flag of the stream
// remembers any write that failed, and closing it flushes the rest.
int FinishOutput(int status) {
  const bool writeFailed = std::ferror(stdout) != 0;
  const bool closeFailed = std::fclose(stdout) != 0;
  if (!writeFailed && !closeFailed) return status;
  std::fprintf(stderr, "varnstar-arena: could not write the output\n");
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
