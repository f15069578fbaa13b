// The rivals' moves on busy maps: Very Hard on the largest map the menus
// offer it (15 planets) and on the largest it accepts (60), and one Hard move
// on 60 planets with a thousand fleets in flight.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "maps/galaxy.h"
#include "maps/map_random.h"
#include "sim/match.h"
#include "sim/policy.h"
#include "sim/policy_network.h"
#include "sim/rivals.h"

namespace varnstar {
namespace {

// A map split between seats 1 and 2 in the middle of a game: every planet
// owned, garrisons of 5 to 60, and `fleets` fleets of both seats landing over
// the next 120 ticks.
Match MidGame(int32_t planets, int32_t fleets, Difficulty difficulty) {
  Match match = NewMatch(MatchMode::TurnBased, GenerateGalaxy(12345, planets, 2, 50, 1), difficulty);
  MapRandom random(99);
  match.tick = 200;
  for (std::size_t i = 0; i < match.planets.size(); ++i) {
    Planet& p = match.planets[i];
    if (p.owner == 0) p.owner = i % 2 == 0 ? 1 : 2;
    p.ships = random.UniformInt(5, 60);
  }
  const int32_t n = static_cast<int32_t>(match.planets.size());
  for (int32_t f = 0; f < fleets; ++f) {
    const int32_t source = random.UniformInt(0, n - 1);
    int32_t destination = random.UniformInt(0, n - 2);
    if (destination >= source) ++destination;
    const int64_t launch = match.tick - random.UniformInt(0, 40);
    match.fleets.push_back(Fleet{random.UniformInt(1, 2), static_cast<uint64_t>(source),
                                 static_cast<uint64_t>(destination), random.UniformInt(1, 30), launch,
                                 match.tick + random.UniformInt(1, 120)});
  }
  return match;
}

void BM_VeryHardMove(benchmark::State& state) {
  const Match start = MidGame(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(0)) * 2,
                              Difficulty::VeryHard);
  int64_t launches = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Match match = start;
    state.ResumeTiming();
    VeryHardMove(match, 2);
    launches += static_cast<int64_t>(match.fleets.size() - start.fleets.size());
    benchmark::DoNotOptimize(match.fleets.data());
  }
  state.counters["launches"] = benchmark::Counter(static_cast<double>(launches), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_VeryHardMove)->Arg(15)->Arg(60)->Unit(benchmark::kMicrosecond);

// The same move in registers of each width the processor has (the one
// above runs in the widest).
void BM_VeryHardMoveLanes(benchmark::State& state) {
  const int32_t lanes = static_cast<int32_t>(state.range(1));
  if (!policy_detail::UsePolicyLanes(lanes)) {
    state.SkipWithError("this processor lacks registers of that width");
    return;
  }
  const Match start = MidGame(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(0)) * 2,
                              Difficulty::VeryHard);
  for (auto _ : state) {
    state.PauseTiming();
    Match match = start;
    state.ResumeTiming();
    VeryHardMove(match, 2);
    benchmark::DoNotOptimize(match.fleets.data());
  }
  policy_detail::UsePolicyLanes(0);
}
BENCHMARK(BM_VeryHardMoveLanes)->ArgsProduct({{60}, {4, 8, 16}})->Unit(benchmark::kMicrosecond);

void BM_EvaluatePolicy60(benchmark::State& state) {
  const Match start = MidGame(60, 120, Difficulty::VeryHard);
  const PolicyInputs inputs = BuildPolicyInputs(start, 2);
  std::vector<float> probabilities(static_cast<std::size_t>(inputs.n) * (4 * inputs.n + 1));
  for (auto _ : state) {
    EvaluatePolicy(BuiltInPolicyWeights(), inputs.features.data(), inputs.mask.data(), inputs.n,
                   probabilities.data());
    benchmark::DoNotOptimize(probabilities.data());
  }
}
BENCHMARK(BM_EvaluatePolicy60)->Unit(benchmark::kMicrosecond);

void BM_HardRivalMove(benchmark::State& state) {
  const Match start = MidGame(60, static_cast<int32_t>(state.range(0)), Difficulty::Hard);
  int64_t launches = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Match match = start;
    state.ResumeTiming();
    RivalMove(match, 2);
    launches += static_cast<int64_t>(match.fleets.size() - start.fleets.size());
    benchmark::DoNotOptimize(match.fleets.data());
  }
  state.counters["launches"] = benchmark::Counter(static_cast<double>(launches), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HardRivalMove)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varnstar
