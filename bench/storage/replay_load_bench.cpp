// Opening a large replay: the whole file is read and every keyframe and
// impact is decoded and checked before playback starts.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "maps/galaxy.h"
#include "sim/match.h"
#include "sim/replay.h"
#include "storage/replay_files.h"

namespace varnstar {
namespace {

namespace fs = std::filesystem;

// A real-time match of five rivals on 60 planets keyed at every tick until
// the file passes one megabyte.
fs::path WriteMegabyteReplay() {
  Match match = NewMatch(MatchMode::RealTime, GenerateGalaxy(77, 60, 0, 50, 5), Difficulty::Medium);
  ReplayRecorder recorder;
  ResetRecorder(recorder, match);
  std::size_t bytes = 0;
  std::vector<Impact> impacts;
  while (bytes < 1'000'000 && !match.result.over) {
    impacts.clear();
    Advance(match, TickUnits, impacts);
    recorder.impacts.insert(recorder.impacts.end(), impacts.begin(), impacts.end());
    RecordKeyframe(recorder, match);
    bytes += recorder.keyframes.back().snapshot.size() + 3;
  }
  std::random_device device;
  const fs::path path = fs::temp_directory_path() / ("varnstar-bench-" + std::to_string(device()) + ".avr");
  if (!SaveReplayAs(recorder, path, "bench", "one megabyte", false)) return {};
  return path;
}

void BM_LoadMegabyteReplay(benchmark::State& state) {
  const fs::path path = WriteMegabyteReplay();
  if (path.empty()) {
    state.SkipWithError("could not write the replay");
    return;
  }
  const auto size = fs::file_size(path);
  std::size_t keyframes = 0;
  for (auto _ : state) {
    auto loaded = LoadReplay(path);
    if (!loaded) {
      state.SkipWithError("the replay did not load");
      break;
    }
    keyframes = loaded->recorder.keyframes.size();
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["bytes"] = static_cast<double>(size);
  state.counters["keyframes"] = static_cast<double>(keyframes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  std::error_code ec;
  fs::remove(path, ec);
}
BENCHMARK(BM_LoadMegabyteReplay)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnstar
