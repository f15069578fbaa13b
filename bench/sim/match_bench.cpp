// The tick with a full sky: 60 planets and 4096 fleets in flight, a few
// landing every tick. The rivals are left out (a remote match) so the figure
// is the core's own; "allocs" counts heap allocations inside StepTick.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "sim/match.h"

namespace {

std::atomic<int64_t> allocations{0};

}  // namespace

// GCC cannot see that these replace the global pair and warns that malloc
// and free are mismatched with new and delete.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace varnstar {
namespace {

Match FullSky(int64_t spread) {
  std::vector<Planet> planets;
  for (int32_t i = 0; i < 60; ++i) {
    planets.push_back(Planet{"Planet " + std::to_string(i), (i % 10) * 90, (i / 10) * 80, 1 + i % 4, 500 + i, 1 + i % 5});
  }
  Match match = NewMatch(MatchMode::RealTime, std::move(planets), Difficulty::Hard);
  match.remote = true;
  match.tick = 1000;
  uint32_t state = 12345;
  for (int32_t i = 0; i < 4096; ++i) {
    state = state * 1664525u + 1013904223u;
    uint64_t source = state % 60;
    uint64_t destination = (source + 1 + (state >> 8) % 59) % 60;
    int64_t arrival = match.tick + 1 + static_cast<int64_t>((state >> 16) % static_cast<uint32_t>(spread));
    match.fleets.push_back(Fleet{1 + static_cast<int32_t>(source % 4), source, destination,
                                 1 + static_cast<int32_t>((state >> 4) % 40), match.tick, arrival});
  }
  return match;
}

void BM_StepTick(benchmark::State& state) {
  const Match start = FullSky(state.range(0));
  Match match = start;
  std::vector<Impact> impacts;
  impacts.reserve(4096);
  int64_t ticks = 0, allocs = 0, fleets = 0;
  for (auto _ : state) {
    if (match.tick - start.tick >= 100) {
      state.PauseTiming();
      match = start;
      state.ResumeTiming();
    }
    impacts.clear();
    int64_t before = allocations.load(std::memory_order_relaxed);
    StepTick(match, impacts);
    allocs += allocations.load(std::memory_order_relaxed) - before;
    fleets += static_cast<int64_t>(match.fleets.size());
    benchmark::DoNotOptimize(impacts.data());
    ++ticks;
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(ticks));
  state.counters["fleets"] = benchmark::Counter(static_cast<double>(fleets) / static_cast<double>(ticks));
}
// Arrivals spread over 1000 ticks (about 4 landings a tick) and over 100 (about 40).
BENCHMARK(BM_StepTick)->Arg(1000)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varnstar
