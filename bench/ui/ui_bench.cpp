// Label placement for a crowded frame: 4,096 fleets in flight on a 60-planet
// map. The budget is 2 ms per frame for the whole placement.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "maps/galaxy.h"
#include "sim/match.h"
#include "ui/galaxy_view.h"
#include "ui/label_placement.h"

namespace varnstar {
namespace {

// The default font's glyphs are about 0.6 of the size wide plus spacing;
// close enough to give labels their real proportions without a window.
float StandInMeasure(const char* text, float size) {
  float width = 0.0f;
  for (const char* c = text; *c != '\0'; ++c) width += size * 0.6f + 1.0f;
  return width;
}

Match CrowdedMatch(int fleets) {
  Match match = NewMatch(MatchMode::RealTime, GenerateGalaxy(12345, 60, 3, 50, 4), Difficulty::Hard);
  std::mt19937 random(99);
  const uint64_t count = match.planets.size();
  match.tick = 400;
  for (int i = 0; i < fleets; ++i) {
    Fleet fleet;
    fleet.source = random() % count;
    fleet.destination = (fleet.source + 1 + random() % (count - 1)) % count;
    fleet.owner = 1 + static_cast<int32_t>(random() % 5);
    fleet.ships = 1 + static_cast<int32_t>(random() % 300);
    const int32_t travel = TravelTicks(match.planets[fleet.source], match.planets[fleet.destination]);
    fleet.launchTick = match.tick - static_cast<int64_t>(random() % static_cast<uint32_t>(std::max(travel, 1)));
    fleet.arrivalTick = fleet.launchTick + travel;
    match.fleets.push_back(fleet);
  }
  return match;
}

void PlaceFrame(benchmark::State& state, bool fitWholeMap) {
  const Match match = CrowdedMatch(4096);
  MapView view;
  view.floating = true;
  view.ResetView(match.planets);  // 60 planets: zoom 1 on the player's home
  if (fitWholeMap) {
    for (int i = 0; i < 20; ++i) view.ZoomAt({480, 321}, {480, 321}, 0.8f);
  }
  const Selection selection;
  const InspectedPlanet inspected;
  const PathFocus focus;
  const double now = DisplayTick(match);
  std::vector<FleetLabel> labels;
  std::vector<LabelRequest> requests;
  std::vector<PlacedLabel> placed;
  LabelPlacer placer;
  const std::vector<PlanetObstacle> planets = PlanetObstacles(match, view.floating);
  for (auto _ : state) {
    BuildFleetLabels(match, view, selection, inspected, focus, now, &StandInMeasure, labels);
    requests.clear();
    for (const FleetLabel& label : labels) requests.push_back(label.request);
    placer.Place(requests, planets, view.VisibleRect(), placed);
    benchmark::DoNotOptimize(placed.data());
  }
  state.counters["labels"] = static_cast<double>(labels.size());
  state.counters["zoom"] = view.zoom;
}

void BM_LabelPlacement_4096Fleets_OpeningView(benchmark::State& state) { PlaceFrame(state, false); }
void BM_LabelPlacement_4096Fleets_WholeMap(benchmark::State& state) { PlaceFrame(state, true); }

BENCHMARK(BM_LabelPlacement_4096Fleets_OpeningView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelPlacement_4096Fleets_WholeMap)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnstar
