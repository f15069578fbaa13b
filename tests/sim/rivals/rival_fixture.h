/*
 * Builds planets, fleets and matches from bare numbers, then picks out a move's new fleets by
 * comparing the match before and after it.
 */
#pragma once
// Small hand-placed maps for the rival tests.

#include <cstdint>
#include <vector>

#include "sim/match.h"
#include "core/types.h"

namespace varnstar::test {

inline Planet At(int32_t x, int32_t y, int32_t owner, int32_t ships, int32_t production) {
  return Planet{"Outpost", x, y, owner, ships, production};
}

inline Match MatchOf(std::vector<Planet> planets, Difficulty difficulty,
                     MatchMode mode = MatchMode::RealTime) {
  return NewMatch(mode, std::move(planets), difficulty);
}

// Source and destination index the match's planets; launch and arrival are absolute ticks, not
// durations.
inline Fleet Flying(int32_t owner, uint64_t source, uint64_t destination, int32_t ships, int64_t launch,
                    int64_t arrival) {
  return Fleet{owner, source, destination, ships, launch, arrival};
}

// The fleets a move appended, in launch order.
inline std::vector<Fleet> Launched(const Match& before, const Match& after) {
  // Skips as many fleets as before held, so after must still start with those; a shorter list
  // would make the range invalid.
  return std::vector<Fleet>(after.fleets.begin() + static_cast<std::ptrdiff_t>(before.fleets.size()),
                            after.fleets.end());
}

}  // namespace varnstar::test
