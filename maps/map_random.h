#pragma once
// The random source of every seeded map. Shared codes only mean the same map
// on every computer if every draw below is made the same way everywhere, so
// the integer and shuffle rules are our own: the standard library's
// distributions and shuffle differ between implementations.

#include <cstdint>
#include <iterator>
#include <random>
#include <utility>

namespace varnstar {

class MapRandom {
 public:
  explicit MapRandom(uint32_t seed) : engine_(seed) {}

  // The next output of the standard 32-bit Mersenne Twister.
  uint32_t Next() { return static_cast<uint32_t>(engine_()); }

  // A value in [lo, hi], both ends included (lo <= hi). Draws that fall below
  // the rejection threshold are thrown away so every value is equally likely.
  int32_t UniformInt(int32_t lo, int32_t hi) {
    const uint32_t range = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo) + 1u;
    if (range == 0) return static_cast<int32_t>(Next());  // the whole 32-bit span
    uint32_t r = Next();
    // The threshold is below range, so a draw of at least range is always
    // accepted; the division behind the threshold is only paid when needed.
    if (r < range) {
      const uint32_t threshold =
          (static_cast<uint32_t>(lo) - static_cast<uint32_t>(hi) - 1u) % range;
      while (r < threshold) r = Next();
    }
    return static_cast<int32_t>(static_cast<uint32_t>(lo) + r % range);
  }

  // Shuffles [first, last) in place, from the back: element i swaps with a
  // draw from [0, i]. Runs of 0 or 1 elements consume no draws.
  template <std::random_access_iterator It>
  void ShuffleRange(It first, It last) {
    const auto n = static_cast<int32_t>(last - first);
    for (int32_t i = n - 1; i >= 1; --i) {
      const int32_t j = UniformInt(0, i);
      using std::swap;
      swap(first[i], first[j]);
    }
  }

  template <class Range>
  void ShuffleRange(Range& range) {
    ShuffleRange(std::begin(range), std::end(range));
  }

 private:
  std::mt19937 engine_;
};

}  // namespace varnstar
