// varnstar-arena: headless matches between computer players, with traces
// other tools compare against, and tournaments between two of them.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "maps/map_code.h"
#include "platform/console.h"
#include "sim/policy.h"
#include "sim/snapshot.h"
#include "tools/arena/arena_level.h"
#include "tools/arena/arena_match.h"
#include "tools/arena/arena_replay.h"
#include "tools/arena/arena_tournament.h"

namespace varnstar {
namespace {

constexpr int ExitUsage = 2;

const char* const Usage =
    "usage: varnstar-arena --map CODE [--mode turn|real] [--difficulty easy|medium|hard|veryhard]\n"
    "                      [--player none|easy|medium|hard|veryhard] [--max-turns N] [--trace]\n"
    "                      [--replay FILE]\n"
    "         (CODE is a map code, or level:U:L for a campaign level)\n"
    "       varnstar-arena level U L\n"
    "       varnstar-arena tournament --a BOT --b BOT [--games N] [--seed S] [--jobs J]\n"
    "         (BOT is easy, medium, hard or veryhard)\n";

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
      const std::optional<ArenaBot> bot = ParseArenaBot(*value);
      if (!bot) return UsageError("bad --player: " + std::string(*value));
      player = *bot;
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
  std::vector<Planet> planets = std::move(map->planets);
  if (VeryHardRefusesMap(planets, setup)) return RefuseVeryHard();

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
  if (replayPath && !SaveArenaReplay(recording, std::string(*replayPath), map->name, setup, outcome)) {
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
      if (!d) return UsageError("bad " + std::string(name) + ": " + std::string(*value));
      (name == "--a" ? setup.a : setup.b) = *d;
      (name == "--a" ? a : b) = *value;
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

  const TournamentTally tally = PlayTournament(setup, [](int32_t done, int32_t total) {
    std::fprintf(stderr, "\r%d/%d games", done, total);
    std::fflush(stderr);
  });
  std::fprintf(stderr, "\n");
  const double rate = 100.0 * tally.wins / setup.games;
  std::printf("%.*s vs %.*s: %d wins, %d losses, %d draws (win rate %.1f%%)\n", static_cast<int>(a->size()),
              a->data(), static_cast<int>(b->size()), b->data(), tally.wins, tally.losses, tally.draws, rate);
  return 0;
}

}  // namespace
}  // namespace varnstar

int main(int argc, char** argv) {
  // Traces are compared byte for byte with other platforms' runs.
  varnstar::UseBinaryStandardStreams();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (!args.empty() && args.front() == "level") {
    args.erase(args.begin());
    return varnstar::PrintLevelCommand(args);
  }
  if (!args.empty() && args.front() == "tournament") {
    args.erase(args.begin());
    return varnstar::PlayTournamentCommand(args);
  }
  return varnstar::PlayOne(args);
}
