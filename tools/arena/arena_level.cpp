/*
 * Turns the text given for a map into the planets, mode and difficulty of an arena match, and
 * prints what a campaign level is made of. Both paths read their numbers with the same strict
 * parser and build levels on Medium. A bad map text yields an empty optional for the caller to
 * handle, while the print command reports its errors on stderr and through its exit status.
 */
#include "tools/arena/arena_level.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <string>

#include "maps/map_code.h"
#include "sim/campaign.h"
#include "sim/snapshot.h"

namespace varnstar {

namespace {

// Returned for wrong arguments and also when building the level throws.
constexpr int ExitUsage = 2;

// Plain decimal digits that fit an int32; nothing else.
std::optional<int32_t> ParseNumber(std::string_view text) {
  // std::from_chars would accept a leading minus, so the first character is checked here: "-5" is
  // refused.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An overflow such as "3000000000" sets the error; "12x" parses as 12 but stops before the end
  // of the text.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ArenaMap> ResolveArenaMap(std::string_view code) {
  constexpr std::string_view LevelPrefix = "level:";
  if (code.substr(0, LevelPrefix.size()) == LevelPrefix) {
    const std::string_view rest = code.substr(LevelPrefix.size());
    // For "level:2:7" the rest is "2:7", giving universe 2 and level 7. A further colon stays in
    // the level part and makes ParseNumber refuse it.
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto universe = ParseNumber(rest.substr(0, colon));
    const auto level = ParseNumber(rest.substr(colon + 1));
    if (!universe || !level) return std::nullopt;
    // Levels count from 1, and a universe with no levels is refused whatever the level.
    if (UniverseLevelCount(*universe) == 0 || *level < 1 || *level > UniverseLevelCount(*universe)) {
      return std::nullopt;
    }
    ArenaMap map;
    map.name = "Universe ";
    map.name += std::to_string(*universe);
    map.name += "  /  Level ";
    map.name += std::to_string(*level);
    map.planets = BuildLevelMap(*universe, *level);
    map.mode = MatchMode::TurnBased;
    map.difficulty = Difficulty::Medium;
    return map;
  }
  const std::optional<GalaxyMap> decoded = DecodeMapCode(code);
  if (!decoded) return std::nullopt;
  ArenaMap map;
  map.name = decoded->name;
  map.planets = MapPlanets(*decoded);
  map.mode = decoded->mode;
  map.difficulty = decoded->difficulty;
  return map;
}

int PrintLevelCommand(const std::vector<std::string_view>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "varnstar-arena: level needs a universe and a level\nusage: varnstar-arena level U L\n");
    return ExitUsage;
  }
  const auto universe = ParseNumber(args[0]);
  const auto level = ParseNumber(args[1]);
  if (!universe || !level) {
    std::fprintf(stderr, "varnstar-arena: bad level numbers\nusage: varnstar-arena level U L\n");
    return ExitUsage;
  }
  try {
    const LevelSettings s = LevelSettingsFor(*universe, *level, LevelSeed(*universe, *level));
    // The snapshot is finished before anything is printed, so an exception leaves stdout empty.
    const std::string snapshot = EncodeSnapshot(StartLevel(*universe, *level, Difficulty::Medium));
    std::printf("%08X %d %d %d %d\n%s\n", s.seed, s.planets, s.crowns, s.density, s.rivals, snapshot.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return ExitUsage;
  }
}

}  // namespace varnstar
