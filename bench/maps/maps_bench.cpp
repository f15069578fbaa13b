// The generator runs on the caller's thread whenever a screen needs a map's
// planets, and codes arrive from clipboards and friends: both must stay cheap.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "maps/galaxy.h"
#include "maps/map_check.h"
#include "maps/map_code.h"

namespace varnstar {
namespace {

// 60 planets at density 0: 240 slots, the most spacing tests any map needs.
void BM_GenerateGalaxyLargestSparse(benchmark::State& state) {
  uint32_t seed = 1;
  for (auto _ : state) benchmark::DoNotOptimize(GenerateGalaxy(seed++, 60, 5, 0, 5));
}
BENCHMARK(BM_GenerateGalaxyLargestSparse)->Unit(benchmark::kMicrosecond);

void BM_GenerateGalaxyDefault(benchmark::State& state) {
  uint32_t seed = 1;
  for (auto _ : state) benchmark::DoNotOptimize(GenerateGalaxy(seed++, 7, 0, 50, 1));
}
BENCHMARK(BM_GenerateGalaxyDefault)->Unit(benchmark::kMicrosecond);

// Sixty planets with the longest names and numbers: the longest authored
// code any writer can produce (2260 bytes).
std::string LongestAuthoredCode(int planets) {
  std::string code = "AA1.0.2.Abcdefghijklmnopqrstuvwxyz012345";
  for (int i = 0; i < planets; ++i) {
    code += ".Abcdefghijklmn";
    code += static_cast<char>('A' + i % 26);
    code += static_cast<char>('a' + i / 26);
    code += ",-" + std::to_string(8192 - (i % 10) * 100) + ",-" + std::to_string(8192 - (i / 10) * 100) + "," +
            std::to_string(i < 6 ? i + 1 : 0) + ",999,7";
  }
  return code;
}

void BM_DecodeLongestAuthoredCode(benchmark::State& state) {
  const std::string code = LongestAuthoredCode(60);
  if (!DecodeMapCode(code)) state.SkipWithError("the code did not read");
  for (auto _ : state) benchmark::DoNotOptimize(DecodeMapCode(code));
  state.SetLabel(std::to_string(code.size()) + " bytes");
}
BENCHMARK(BM_DecodeLongestAuthoredCode)->Unit(benchmark::kMicrosecond);

// 3000 bytes, the reader's limit: 59 full planets read and checked, then a
// last part that fails only once reached.
void BM_DecodeAuthoredCodeAtTheLimit(benchmark::State& state) {
  std::string code = LongestAuthoredCode(59) + ".Z,0,0,0,9";
  code += std::string(3000 - code.size(), '9');
  if (DecodeMapCode(code)) state.SkipWithError("the code should not read");
  for (auto _ : state) benchmark::DoNotOptimize(DecodeMapCode(code));
  state.SetLabel(std::to_string(code.size()) + " bytes");
}
BENCHMARK(BM_DecodeAuthoredCodeAtTheLimit)->Unit(benchmark::kMicrosecond);

void BM_NormalizeLargestRandomCode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(NormalizeMapCode("AV1-42-60-5-0-5-0-1"));
}
BENCHMARK(BM_NormalizeLargestRandomCode)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varnstar
