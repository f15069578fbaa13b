#include "server/score_bounds.h"

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

#include "protocol/scores.h"
#include "sim/campaign.h"
#include "sim/match.h"
#include "core/types.h"

namespace varnstar {

namespace {

LevelScoreBounds BoundsOf(const std::vector<Planet>& planets) {
  LevelScoreBounds bounds;
  std::set<int32_t> rivals;
  for (const Planet& planet : planets) {
    bounds.startShips += planet.ships;
    bounds.productionPerTurn += planet.production;
    if (planet.owner >= 2) rivals.insert(planet.owner);
  }
  int64_t minTicks = std::numeric_limits<int64_t>::max();
  if (rivals.size() == 1) {
    // One rival loses its planets to the player alone, so the player's
    // fleets reach each of them; the farthest sets the bound.
    minTicks = 0;
    for (const Planet& target : planets) {
      if (target.owner < 2) continue;
      int64_t nearest = std::numeric_limits<int64_t>::max();
      for (const Planet& start : planets) {
        if (start.owner == 1) nearest = std::min<int64_t>(nearest, TravelTicks(start, target));
      }
      minTicks = std::max(minTicks, nearest);
    }
  } else {
    // Rivals may take each other's planets; the last one still loses its
    // last planet to a fleet of the player, which flies at least the
    // shortest hop of the map.
    for (std::size_t a = 0; a < planets.size(); ++a) {
      for (std::size_t b = a + 1; b < planets.size(); ++b) {
        minTicks = std::min<int64_t>(minTicks, TravelTicks(planets[a], planets[b]));
      }
    }
  }
  if (minTicks == std::numeric_limits<int64_t>::max()) minTicks = 1;
  bounds.minTurns = std::max<int64_t>(1, (minTicks + TicksPerTurn - 1) / TicksPerTurn);
  return bounds;
}

const std::vector<std::vector<LevelScoreBounds>>& AllBounds() {
  // Built once, on first use: every level's map, as the game builds it.
  static const std::vector<std::vector<LevelScoreBounds>> all = [] {
    std::vector<std::vector<LevelScoreBounds>> universes(UniverseCount + 1);
    for (int32_t universe = 1; universe <= UniverseCount; ++universe) {
      for (int32_t level = 1; level <= UniverseLevelCount(universe); ++level) {
        universes[static_cast<std::size_t>(universe)].push_back(BoundsOf(BuildLevelMap(universe, level)));
      }
    }
    return universes;
  }();
  return all;
}

}  // namespace

std::optional<LevelScoreBounds> CampaignLevelBounds(int32_t universeId, int32_t level) {
  const int32_t universe = UniverseFromServerId(universeId);
  if (universe < 1 || universe > UniverseCount || level < 1 || level > UniverseLevelCount(universe)) return std::nullopt;
  return AllBounds()[static_cast<std::size_t>(universe)][static_cast<std::size_t>(level - 1)];
}

bool PlausibleCampaignScore(int32_t universeId, int32_t level, int64_t turns, int64_t ships) {
  std::optional<LevelScoreBounds> bounds = CampaignLevelBounds(universeId, level);
  if (!bounds || turns < bounds->minTurns || ships < 0) return false;
  // Production comes once a turn, and a score's turns round the last tick up.
  const long double most = static_cast<long double>(bounds->startShips) +
                           static_cast<long double>(bounds->productionPerTurn) * static_cast<long double>(turns);
  return static_cast<long double>(ships) <= most;
}

}  // namespace varnstar
