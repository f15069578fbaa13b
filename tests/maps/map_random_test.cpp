/*
 * Checks MapRandom for its values and for how many raw draws its calls use up. Many of the tests
 * run a twin from the same seed, take from it what the call should have consumed, and compare the
 * next value of both, which differs if the streams have drifted apart.
 */
#include "maps/map_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

namespace varnstar {
namespace {

TEST(MapRandom, IsTheStandardMersenneTwisterStream) {
  MapRandom random(5489);
  uint32_t value = 0;
  for (int i = 0; i < 10000; ++i) value = random.Next();
  // 5489 is the default seed of std::mt19937, and the C++ standard fixes its 10000th output at
  // this value.
  EXPECT_EQ(value, 4123659995u);
}

TEST(MapRandom, SingleValueRangeStillConsumesOneDraw) {
  MapRandom random(77);
  MapRandom twin(77);
  EXPECT_EQ(random.UniformInt(0, 0), 0);
  EXPECT_EQ(random.UniformInt(5, 5), 5);
  twin.Next();
  twin.Next();
  EXPECT_EQ(random.Next(), twin.Next());
}

// 2^32 divides evenly by 2, so no draw needs rejecting and the remainder alone is the result.
TEST(MapRandom, RangeOfTwoNeverRejects) {
  MapRandom random(123);
  MapRandom twin(123);
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(random.UniformInt(0, 1), static_cast<int32_t>(twin.Next() % 2u)) << "draw " << i;
  }
}

// A range of 2^31 + 1 values rejects nearly half of all draws, and starts
// below zero, so both the rejection rule and the signed wrap are exercised.
TEST(MapRandom, RejectsDrawsBelowTheThresholdAndWrapsSigned) {
  const int32_t lo = std::numeric_limits<int32_t>::min();
  const int32_t hi = 0;
  const uint32_t range = 0x80000001u;
  // This is 2^32 modulo the range: 4294967296 - 2147483649 = 2147483647. Dropping the draws below
  // it leaves each remainder equally likely.
  const uint32_t threshold = 0x7FFFFFFFu;
  MapRandom random(2024);
  MapRandom twin(2024);
  int rejected = 0;
  for (int i = 0; i < 500; ++i) {
    uint32_t r = twin.Next();
    while (r < threshold) {
      ++rejected;
      r = twin.Next();
    }
    // The sum is unsigned because it may wrap: r = 0x80000000 gives 0x80000000 + 0x80000000, which
    // is 0, the upper bound.
    const int32_t expected = static_cast<int32_t>(static_cast<uint32_t>(lo) + r % range);
    const int32_t got = random.UniformInt(lo, hi);
    ASSERT_EQ(got, expected) << "call " << i;
    ASSERT_LE(got, hi);
  }
  EXPECT_GT(rejected, 100);  // the case really took the rejection path
}

TEST(MapRandom, UniformIntStaysInsideItsBounds) {
  MapRandom random(9);
  const std::vector<std::pair<int32_t, int32_t>> ranges = {
      {-5, 90}, {0, 2}, {-8192, 8192}, {1000, 1006}, {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}};
  for (const auto& [lo, hi] : ranges) {
    std::set<int32_t> seen;
    for (int i = 0; i < 3000; ++i) {
      const int32_t v = random.UniformInt(lo, hi);
      ASSERT_GE(v, lo);
      ASSERT_LE(v, hi);
      seen.insert(v);
    }
    // Widened first, since the full int32_t range overflows a 32-bit difference. Only the ranges
    // of 3 and 7 values must show every value.
    if (int64_t{hi} - lo < 10) {
      EXPECT_EQ(seen.size(), static_cast<size_t>(hi - lo + 1)) << lo << ".." << hi;
    }
  }
}

TEST(MapRandom, ShortRunsConsumeNoDraws) {
  MapRandom random(31);
  MapRandom twin(31);
  std::vector<int> empty;
  std::vector<int> one = {4};
  random.ShuffleRange(empty);
  random.ShuffleRange(one);
  EXPECT_EQ(one, std::vector<int>{4});
  EXPECT_EQ(random.Next(), twin.Next());
}

TEST(MapRandom, ShuffleWalksFromTheBackWithOneDrawPerStep) {
  for (uint32_t seed : {1u, 2u, 3u, 99u}) {
    MapRandom random(seed);
    MapRandom twin(seed);
    std::vector<int> values(6);
    std::iota(values.begin(), values.end(), 0);
    std::vector<int> expected = values;
    random.ShuffleRange(values);
    // Six values take five calls, for i = 5 down to 1. Another order would give other shuffles for
    // the same seed.
    for (int i = 5; i >= 1; --i) std::swap(expected[i], expected[twin.UniformInt(0, i)]);
    EXPECT_EQ(values, expected) << "seed " << seed;
    EXPECT_EQ(random.Next(), twin.Next());
  }
}

TEST(MapRandom, ShuffleOfPartOfARunLeavesTheRestAlone) {
  MapRandom random(5);
  std::vector<int> values = {0, 1, 2, 3, 4, 5, 6, 7};
  // The end is exclusive, so positions 2 to 6 are shuffled.
  random.ShuffleRange(values.begin() + 2, values.end() - 1);
  EXPECT_EQ(values[0], 0);
  EXPECT_EQ(values[1], 1);
  EXPECT_EQ(values[7], 7);
  std::vector<int> middle(values.begin() + 2, values.end() - 1);
  std::sort(middle.begin(), middle.end());
  EXPECT_EQ(middle, (std::vector<int>{2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace varnstar
