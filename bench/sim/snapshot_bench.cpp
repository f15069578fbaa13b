// The largest snapshot a reader accepts: 60 planets with 32-byte names and
// 4096 fleets, every number at its widest.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "sim/match.h"
#include "sim/snapshot.h"

namespace varnstar {
namespace {

Match Largest() {
  std::vector<Planet> planets;
  for (int32_t i = 0; i < 60; ++i) {
    std::string name = "Far Reach " + std::to_string(i);
    // Pads "Far Reach 7" (11 bytes) with 21 x's, so short and long indices give equally long
    // names.
    name.resize(32, 'x');
    // Negative coordinates add a sign to ten digits, and the last ship count, 2147483059, still
    // fits in int32_t.
    planets.push_back(Planet{name, -2147483647 + i, -2147483647 + 2 * i, i % 60, 2147483000 + i, 2147483000 + i});
  }
  Match match = NewMatch(MatchMode::TurnBased, std::move(planets), Difficulty::Medium);
  // Half the maximum still has 19 digits, yet leaves room to add 999999999 below without
  // overflowing.
  match.tick = std::numeric_limits<int64_t>::max() / 2;
  for (int32_t i = 0; i < 4096; ++i) {
    match.fleets.push_back(Fleet{1 + i % 59, static_cast<uint64_t>(i % 60), static_cast<uint64_t>((i * 7) % 60),
                                 2147000000 + i, match.tick - 999999999, match.tick + 999999999});
  }
  return match;
}

void BM_EncodeSnapshot(benchmark::State& state) {
  const Match match = Largest();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The string is built anew in each pass, so its allocation is part of the measured time.
    std::string text = EncodeSnapshot(match);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeSnapshot)->Unit(benchmark::kMicrosecond);

void BM_DecodeSnapshot(benchmark::State& state) {
  // Encoding happens once, before the timed loop, so only decoding is measured.
  const std::string text = EncodeSnapshot(Largest());
  for (auto _ : state) {
    Match match = DecodeSnapshot(text, 1, MatchMode::TurnBased, -1);
    benchmark::DoNotOptimize(match.fleets.data());
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_DecodeSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varnstar
