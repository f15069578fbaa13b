#pragma once
// Campaign levels in the arena: `varnstar-arena level U L` shows what a level
// is made of, and `--map level:U:L` plays one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace varnstar {

// The map an arena match is played on, from a map code or "level:U:L".
struct ArenaMap {
  std::string name;
  std::vector<Planet> planets;
  MatchMode mode = MatchMode::TurnBased;
  Difficulty difficulty = Difficulty::Medium;
};

// Nothing for an invalid map code or an unknown level.
std::optional<ArenaMap> ResolveArenaMap(std::string_view code);

// `level U L`: prints "SEED planets crowns density rivals" (the seed as eight
// upper-case hexadecimal digits) and, on the next line, the snapshot of the
// match the level starts with on Medium. Returns the exit status.
int PrintLevelCommand(const std::vector<std::string_view>& args);

}  // namespace varnstar
