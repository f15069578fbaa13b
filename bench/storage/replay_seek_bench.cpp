// Seeking in a real-time replay: the playback screen's slider may jump from
// the first to the last tick in one frame, and dragging it seeks every frame.

#include <benchmark/benchmark.h>

#include "maps/galaxy.h"
#include "sim/match.h"
#include "sim/replay.h"

namespace varnstar {
namespace {

// 3,000 ticks of a real-time match of five rivals on 40 planets, keeping a
// keyframe every 100 ticks only. (The real recorder also keys every launch;
// thinning them out makes every seek simulate up to 99 ticks of a busy
// board, the slow case this measures.)
const ReplayRecorder& Recording() {
  static const ReplayRecorder recorder = [] {
    Match match = NewMatch(MatchMode::RealTime, GenerateGalaxy(2024, 40, 0, 50, 5), Difficulty::Medium);
    ReplayRecorder full;
    ResetRecorder(full, match);
    std::vector<Impact> impacts;
    while (match.tick < 3000) {
      impacts.clear();
      Advance(match, TickUnits, impacts);
      if (match.result.over) break;
      RecorderOnTicks(full, match, impacts);
    }
    ReplayRecorder thinned;
    thinned.mode = full.mode;
    thinned.impacts = full.impacts;
    for (const Keyframe& keyframe : full.keyframes) {
      if (keyframe.tick % 100 == 0) thinned.keyframes.push_back(keyframe);
    }
    return thinned;
  }();
  return recorder;
}

ReplayPlayer PlayerAtStart() {
  const ReplayRecorder& recorder = Recording();
  ReplayHeader header;
  header.firstTick = recorder.keyframes.front().tick;
  header.lastTick = recorder.keyframes.back().tick;
  return StartPlayback(header, recorder);
}

// The goal: from the first tick straight to the last.
void BM_SeekFirstToLast(benchmark::State& state) {
  ReplayPlayer player = PlayerAtStart();
  const auto last = static_cast<double>(player.header.lastTick);
  state.counters["keyframes"] = static_cast<double>(player.recorder.keyframes.size());
  state.counters["lastTick"] = last;
  for (auto _ : state) {
    SeekReplay(player, 0.0);
    SeekReplay(player, last);
    benchmark::DoNotOptimize(player.match.tick);
  }
}
BENCHMARK(BM_SeekFirstToLast)->Unit(benchmark::kMicrosecond);

// The worst single seek: to the tick before the last keyframe, which decodes
// the keyframe before it and simulates 99 ticks.
void BM_SeekFirstToJustBeforeLastKeyframe(benchmark::State& state) {
  ReplayPlayer player = PlayerAtStart();
  const auto target = static_cast<double>(player.header.lastTick - 1);
  for (auto _ : state) {
    SeekReplay(player, 0.0);
    SeekReplay(player, target);
    benchmark::DoNotOptimize(player.match.tick);
  }
}
BENCHMARK(BM_SeekFirstToJustBeforeLastKeyframe)->Unit(benchmark::kMicrosecond);

// Playing the whole replay at one frame per tick.
void BM_PlayEveryTick(benchmark::State& state) {
  ReplayPlayer player = PlayerAtStart();
  const int64_t last = player.header.lastTick;
  for (auto _ : state) {
    for (int64_t t = 0; t <= last; ++t) SeekReplay(player, static_cast<double>(t));
    benchmark::DoNotOptimize(player.match.tick);
  }
}
BENCHMARK(BM_PlayEveryTick)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnstar
