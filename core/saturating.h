#pragma once
// Ship counts are int32 wherever they are stored, but sums of growth,
// returning fleets and forecasts are made in int64 and must come back
// without wrapping a garrison into negatives. Both the match and the map
// readers hold counts read from outside, which can sit anywhere in int32.

#include <cstdint>
#include <limits>

namespace varnstar {

// `value` held inside int32.
constexpr int32_t ClampToInt32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// ships + change held inside int32. The sum is never formed when it could
// leave int64 either, so any change is safe.
constexpr int32_t SaturatingAdd(int32_t ships, int64_t change) {
  constexpr int64_t top = std::numeric_limits<int32_t>::max();
  constexpr int64_t bottom = std::numeric_limits<int32_t>::min();
  if (change >= top - ships) return static_cast<int32_t>(top);
  if (change <= bottom - ships) return static_cast<int32_t>(bottom);
  return static_cast<int32_t>(ships + change);
}

}  // namespace varnstar
