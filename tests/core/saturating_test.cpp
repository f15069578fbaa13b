// Ship sums that must never wrap a garrison into negatives.

#include "core/saturating.h"

#include <gtest/gtest.h>

#include <limits>

namespace varnstar {
namespace {

// Checks the cut from 64 to 32 bits, and the sum held to the same range, with values on, just
// inside and just past each end. The 64-bit limits stand for the largest changes a caller can
// pass.
constexpr int32_t Max32 = std::numeric_limits<int32_t>::max();
constexpr int32_t Min32 = std::numeric_limits<int32_t>::min();
constexpr int64_t Max64 = std::numeric_limits<int64_t>::max();
constexpr int64_t Min64 = std::numeric_limits<int64_t>::min();

// Max32 + Max64 and Min32 + Min64 leave even int64, so widening the ships and then adding would
// not pass.
TEST(Saturating, AddHoldsTheSumInsideInt32) {
  struct Case {
    int32_t ships;
    int64_t change;
    int32_t sum;
  };
  const Case cases[] = {
      {5, 7, 12},
      {Max32 - 1, 1, Max32},
      {Max32 - 1, 2, Max32},
      {Max32, -1, Max32 - 1},
      {Min32 + 1, -2, Min32},
      {0, Max64, Max32},   // a change that would leave int64 if added plainly
      {Max32, Max64, Max32},
      {0, Min64, Min32},
      {Min32, Min64, Min32},
      {-3, 3, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SaturatingAdd(c.ships, c.change), c.sum) << c.ships << " + " << c.change;
}

TEST(Saturating, ClampKeepsValuesInsideAndCutsTheRest) {
  EXPECT_EQ(ClampToInt32(42), 42);
  EXPECT_EQ(ClampToInt32(Max32), Max32);
  // Widened before the 1 is added, since Max32 + 1 in int32_t would overflow before the call.
  EXPECT_EQ(ClampToInt32(int64_t{Max32} + 1), Max32);
  EXPECT_EQ(ClampToInt32(Min64), Min32);
  EXPECT_EQ(ClampToInt32(int64_t{Min32} - 1), Min32);
}

}  // namespace
}  // namespace varnstar
