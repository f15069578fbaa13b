#pragma once
// What the built-in player bot of a difficulty would answer to a state: the
// scripted test bot answers it, and the tests predict matches with it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/rivals.h"
#include "core/types.h"

namespace varnstar::arena_test {

// `seen` is the state as the bot reads it (its own seat is 1).
inline std::vector<Order> BuiltInAnswer(Match seen, Difficulty level) {
  seen.difficulty = level;
  std::vector<Fleet> fleets;
  if (seen.mode == MatchMode::TurnBased) {
    fleets = RivalTurnOrders(seen, 1, {});
  } else {
    const std::size_t before = seen.fleets.size();
    RivalMove(seen, 1);
    fleets.assign(seen.fleets.begin() + static_cast<std::ptrdiff_t>(before), seen.fleets.end());
  }
  std::vector<Order> orders;
  for (const Fleet& f : fleets) {
    orders.push_back(Order{static_cast<int32_t>(f.source), static_cast<int32_t>(f.destination), f.ships});
  }
  return orders;
}

}  // namespace varnstar::arena_test
