#pragma once
// The crowded frame the galaxy view is measured and checked on: a real-time
// match on a 60-planet map with thousands of fleets in flight between random
// planets, each somewhere along its path.

#include <algorithm>
#include <random>

#include "maps/galaxy.h"
#include "sim/match.h"

namespace varnstar::test {

inline Match CrowdedMatch(int fleets) {
  Match match = NewMatch(MatchMode::RealTime, GenerateGalaxy(12345, 60, 3, 50, 4), Difficulty::Hard);
  std::mt19937 random(99);
  const uint64_t count = match.planets.size();
  match.tick = 400;
  for (int i = 0; i < fleets; ++i) {
    Fleet fleet;
    fleet.source = random() % count;
    fleet.destination = (fleet.source + 1 + random() % (count - 1)) % count;
    fleet.owner = 1 + static_cast<int32_t>(random() % 5);
    fleet.ships = 1 + static_cast<int32_t>(random() % 300);
    const int32_t travel = TravelTicks(match.planets[fleet.source], match.planets[fleet.destination]);
    fleet.launchTick = match.tick - static_cast<int64_t>(random() % static_cast<uint32_t>(std::max(travel, 1)));
    fleet.arrivalTick = fleet.launchTick + travel;
    match.fleets.push_back(fleet);
  }
  return match;
}

}  // namespace varnstar::test
