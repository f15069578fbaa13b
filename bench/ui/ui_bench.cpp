// The crowded frame: 4,096 fleets in flight on a 60-planet map. Label
// placement has 2 ms of a frame; the whole match-screen frame, drawn in a
// real window, has 8 ms of the game's and raylib's own CPU and 16 vertices
// per fleet.
//
// The match-frame benchmarks need a display; run them under a private one:
//   tests/screens/run-under-xvfb BUILD/bench/ui/ui_bench

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sim/match.h"
#include "tests/ui/crowded_match.h"
#include "ui/canvas.h"
#include "ui/galaxy_view.h"
#include "ui/label_placement.h"
#include "ui/match_hud.h"
#include "ui/theme.h"

#include "rlgl.h"  // after raylib.h, which it extends

// The GL entry points raylib loaded; the frame benchmarks route the calls that
// hand vertices to the driver through a stopwatch, so the driver's own time
// (and, behind it, the software rasterizer) is kept out of the figure.
extern "C" {
extern void (*glad_glDrawArrays)(unsigned mode, int first, int count);
extern void (*glad_glDrawElements)(unsigned mode, int count, unsigned type, const void* indices);
extern void (*glad_glBufferSubData)(unsigned target, long offset, long size, const void* data);
}

namespace varnstar {
namespace {

// The default font's glyphs are about 0.6 of the size wide plus spacing;
// close enough to give labels their real proportions without a window.
float StandInMeasure(const char* text, float size) {
  float width = 0.0f;
  for (const char* c = text; *c != '\0'; ++c) width += size * 0.6f + 1.0f;
  return width;
}

using test::CrowdedMatch;

// The opening view of a large map is zoom 1 on the player's home; twenty
// steps out reach the fit zoom, the whole map in view.
MapView CrowdView(const Match& match, bool wholeMap) {
  MapView view;
  view.floating = true;
  view.ResetView(match.planets);
  if (wholeMap) {
    for (int i = 0; i < 20; ++i) view.ZoomAt({480, 321}, {480, 321}, 0.8f);
  }
  return view;
}

void PlaceFrame(benchmark::State& state, bool fitWholeMap) {
  const Match match = CrowdedMatch(4096);
  const MapView view = CrowdView(match, fitWholeMap);
  const Selection selection;
  const InspectedPlanet inspected;
  const PathFocus focus;
  const double now = DisplayTick(match);
  std::vector<FleetLabel> labels;
  std::vector<LabelRequest> requests;
  std::vector<PlacedLabel> placed;
  LabelPlacer placer;
  const std::vector<PlanetObstacle> planets = PlanetObstacles(match, view.floating, &StandInMeasure);
  for (auto _ : state) {
    BuildFleetLabels(match, view, selection, inspected, focus, now, &StandInMeasure, labels);
    requests.clear();
    for (const FleetLabel& label : labels) requests.push_back(label.request);
    placer.Place(requests, planets, view.VisibleRect(), placed);
    benchmark::DoNotOptimize(placed.data());
  }
  state.counters["labels"] = static_cast<double>(labels.size());
  state.counters["shown"] = static_cast<double>(
      std::count_if(placed.begin(), placed.end(), [](const PlacedLabel& label) { return label.shown; }));
  state.counters["zoom"] = view.zoom;
}

void BM_LabelPlacement_4096Fleets_OpeningView(benchmark::State& state) { PlaceFrame(state, false); }
void BM_LabelPlacement_4096Fleets_WholeMap(benchmark::State& state) { PlaceFrame(state, true); }

BENCHMARK(BM_LabelPlacement_4096Fleets_OpeningView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelPlacement_4096Fleets_WholeMap)->Unit(benchmark::kMillisecond);

// ---- the whole match-screen frame in a window ------------------------------

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// What the driver took and what it was given during one frame.
struct DriverMeter {
  double seconds = 0.0;
  long long vertices = 0;
};
DriverMeter meter;
void (*realDrawArrays)(unsigned, int, int) = nullptr;
void (*realDrawElements)(unsigned, int, unsigned, const void*) = nullptr;
void (*realBufferSubData)(unsigned, long, long, const void*) = nullptr;

void MeteredDrawArrays(unsigned mode, int first, int count) {
  meter.vertices += count;
  const double start = ThreadSeconds();
  realDrawArrays(mode, first, count);
  meter.seconds += ThreadSeconds() - start;
}

// The batch draws its quads as indexed triangles: six indices, four vertices.
void MeteredDrawElements(unsigned mode, int count, unsigned type, const void* indices) {
  meter.vertices += count / 6 * 4;
  const double start = ThreadSeconds();
  realDrawElements(mode, count, type, indices);
  meter.seconds += ThreadSeconds() - start;
}

void MeteredBufferSubData(unsigned target, long offset, long size, const void* data) {
  const double start = ThreadSeconds();
  realBufferSubData(target, offset, size, data);
  meter.seconds += ThreadSeconds() - start;
}

bool OpenFrameWindow() {
  if (IsWindowReady()) return true;
  SetTraceLogLevel(LOG_WARNING);
  SetConfigFlags(FLAG_MSAA_4X_HINT);  // as the game opens its window
  InitWindow(960, 540, "Varnstar frame benchmark");
  if (!IsWindowReady()) return false;
  realDrawArrays = glad_glDrawArrays;
  realDrawElements = glad_glDrawElements;
  realBufferSubData = glad_glBufferSubData;
  glad_glDrawArrays = &MeteredDrawArrays;
  glad_glDrawElements = &MeteredDrawElements;
  glad_glBufferSubData = &MeteredBufferSubData;
  return true;
}

struct FrameCost {
  double cpuSeconds = 0.0;
  long long vertices = 0;
};

// The match screen as the game holds it, with nothing selected or open.
struct CrowdScreen {
  MatchSession session;
  MapView view;
  GestureState gestures;
  bool optionsOpen = false;

  // The whole screen in the current frame, up to the hand-off of its last
  // batch. Kept a call of its own, so a profiler can count just this:
  //   valgrind --tool=callgrind '--toggle-collect=*CrowdScreen::Draw*'
  //            '--toggle-collect=*Metered*' ui_bench --benchmark_filter=WholeMap
  // (the second pattern leaves the driver's calls out).
  [[gnu::noinline]] void Draw() {
    MatchContext context;
    context.session = &session;
    context.view = &view;
    context.gestures = &gestures;
    context.optionsOpen = &optionsOpen;
    const ScreenCamera camera =
        UpdateScreenCamera(static_cast<float>(GetScreenWidth()), static_cast<float>(GetScreenHeight()));
    ClearBackground(Background);
    BeginMode2D(camera);
    DrawMatchScreen(context, {-100, -100}, camera);
    EndMode2D();
    rlDrawRenderBatchActive();
  }

  // One frame; the buffer swap (where the rasterizer's work is waited for)
  // is outside the figure.
  FrameCost Frame() {
    meter = {};
    const double start = ThreadSeconds();
    BeginDrawing();
    Draw();
    const double spent = ThreadSeconds() - start;
    const FrameCost cost{spent - meter.seconds, meter.vertices};
    EndDrawing();
    return cost;
  }
};

void MatchFrame(benchmark::State& state, bool wholeMap) {
  if (!OpenFrameWindow()) {
    state.SkipWithError("no window: run under a display (tests/screens/run-under-xvfb)");
    return;
  }
  CrowdScreen screen;
  BeginNewMatch(screen.session, CrowdedMatch(0));
  screen.view = CrowdView(screen.session.match, wholeMap);
  // The same frame without fleets: what the planets and bars cost alone.
  long long baseVertices = 0;
  for (int i = 0; i < 3; ++i) baseVertices = screen.Frame().vertices;
  screen.session.match = CrowdedMatch(4096);
  for (int i = 0; i < 3; ++i) screen.Frame();  // first frames build what later ones reuse
  double cpu = 0.0;
  long long vertices = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    const FrameCost cost = screen.Frame();
    state.SetIterationTime(cost.cpuSeconds);
    cpu += cost.cpuSeconds;
    vertices = cost.vertices;
    ++frames;
  }
  state.counters["cpu_ms"] = 1000.0 * cpu / static_cast<double>(std::max<int64_t>(frames, 1));
  state.counters["vertices_per_fleet"] = static_cast<double>(vertices - baseVertices) / 4096.0;
  state.counters["zoom"] = screen.view.zoom;
  // VARNSTAR_FRAME_SHOT=PREFIX keeps a picture of the frame measured, to
  // compare the drawing of two builds.
  if (const char* prefix = std::getenv("VARNSTAR_FRAME_SHOT")) {
    BeginDrawing();
    screen.Draw();
    Image frame = LoadImageFromScreen();
    ExportImage(frame, TextFormat("%s-%s.png", prefix, wholeMap ? "whole-map" : "opening-view"));
    UnloadImage(frame);
    EndDrawing();
  }
}

void BM_MatchFrame_4096Fleets_WholeMap(benchmark::State& state) { MatchFrame(state, true); }
void BM_MatchFrame_4096Fleets_OpeningView(benchmark::State& state) { MatchFrame(state, false); }

BENCHMARK(BM_MatchFrame_4096Fleets_WholeMap)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_MatchFrame_4096Fleets_OpeningView)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace varnstar
