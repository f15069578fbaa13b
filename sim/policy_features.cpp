#include "sim/policy_features.h"

#include <algorithm>
#include <stdexcept>

#include "sim/match.h"

namespace varnstar::policy_detail {

namespace {

// The travel ticks between every two planets of the map, made anew only
// when the planets' positions differ from the last map this thread saw.
const int32_t* MapTravel(const std::vector<Planet>& planets, PolicyScratch& s) {
  const std::size_t n = planets.size();
  bool same = s.travelPositions.size() == n;
  for (std::size_t i = 0; same && i < n; ++i) same = s.travelPositions[i] == std::pair{planets[i].x, planets[i].y};
  if (same) return s.travel.data();
  s.travelPositions.resize(n);
  for (std::size_t i = 0; i < n; ++i) s.travelPositions[i] = {planets[i].x, planets[i].y};
  // The way back takes as long: the distance ignores the signs of the spans.
  s.travel.resize(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    s.travel[i * n + i] = TravelTicks(planets[i], planets[i]);
    for (std::size_t j = i + 1; j < n; ++j) {
      s.travel[i * n + j] = s.travel[j * n + i] = TravelTicks(planets[i], planets[j]);
    }
  }
  return s.travel.data();
}

}  // namespace

void RefuseMapSize() { throw std::runtime_error("Unsupported Very Hard map size"); }

void BuildInputs(const Match& match, int32_t seat, PolicyInputs& in, PolicyScratch& s, bool ownedRowsOnly) {
  const auto& planets = match.planets;
  if (planets.size() > static_cast<std::size_t>(PolicyMaxPlanets)) RefuseMapSize();
  const int32_t n = static_cast<int32_t>(planets.size());
  const int32_t width = 4 * n + 1;
  const int64_t now = match.tick;
  in.n = n;
  in.features.resize(static_cast<std::size_t>(n) * n * F);
  in.mask.assign(static_cast<std::size_t>(n) * width, 0);
  // The move reads amounts only where the mask lets it; others get zeros.
  if (ownedRowsOnly) {
    in.amounts.resize(static_cast<std::size_t>(n) * width);
  } else {
    in.amounts.assign(static_cast<std::size_t>(n) * width, 0);
  }

  // A planet that is not the seat's, or has no ship to send, can only hold.
  auto rowUnused = [&](int32_t i) {
    return ownedRowsOnly && (planets[i].owner != seat || planets[i].ships < 1);
  };
  const int32_t* travel = MapTravel(planets, s);
  // A move reads the table itself; the tools get their own copy.
  if (!ownedRowsOnly) in.travel.assign(travel, travel + static_cast<std::size_t>(n) * n);

  // Incoming fleets per planet, stable by arrival within each destination.
  const auto& fleets = match.fleets;
  s.start.assign(static_cast<std::size_t>(n) + 1, 0);
  s.ownFlying.assign(static_cast<std::size_t>(n), 0);
  s.otherFlying.assign(static_cast<std::size_t>(n), 0);
  for (const Fleet& f : fleets) {
    if (f.destination >= static_cast<uint64_t>(n)) continue;
    ++s.start[f.destination + 1];
    (f.owner == seat ? s.ownFlying : s.otherFlying)[f.destination] += f.ships;
  }
  for (int32_t j = 0; j < n; ++j) s.start[j + 1] += s.start[j];
  s.order.resize(static_cast<std::size_t>(s.start[n]));
  s.cursor.assign(s.start.begin(), s.start.end() - 1);
  for (std::size_t f = 0; f < fleets.size(); ++f) {
    const uint64_t d = fleets[f].destination;
    if (d >= static_cast<uint64_t>(n)) continue;
    s.order[static_cast<std::size_t>(s.cursor[d]++)] = static_cast<int32_t>(f);
  }
  for (int32_t j = 0; j < n; ++j) {
    std::stable_sort(s.order.begin() + s.start[j], s.order.begin() + s.start[j + 1],
                     [&](int32_t a, int32_t b) { return fleets[a].arrivalTick < fleets[b].arrivalTick; });
  }

  // The features of a planet as a target are the same from every source:
  // made once, they spare most of the divisions of a pair.
  constexpr int32_t TargetSide = 6;
  s.targetFeatures.resize(static_cast<std::size_t>(n) * TargetSide);
  for (int32_t j = 0; j < n; ++j) {
    const Planet& dst = planets[j];
    float* y = &s.targetFeatures[static_cast<std::size_t>(j) * TargetSide];
    y[0] = dst.owner == seat ? 1.0f : 0.0f;
    y[1] = dst.owner == 0 ? 1.0f : 0.0f;
    y[2] = static_cast<float>(dst.ships) / 64.0f;
    y[3] = static_cast<float>(dst.production) / 7.0f;
    y[4] = static_cast<float>(s.ownFlying[j]) / 64.0f;
    y[5] = static_cast<float>(s.otherFlying[j]) / 64.0f;
  }

  // The forecast of a target depends on the source only through how many of
  // the target's fleets land first, so it is made once per target and fleet.
  s.arrivals.resize(s.order.size());
  for (std::size_t q = 0; q < s.order.size(); ++q) s.arrivals[q] = fleets[s.order[q]].arrivalTick;
  s.steps.resize(s.order.size() + static_cast<std::size_t>(n));
  Planet forecast;
  for (int32_t j = 0; j < n; ++j) {
    const Planet& dst = planets[j];
    forecast.owner = dst.owner;
    forecast.ships = dst.ships;
    forecast.production = dst.production;
    int64_t prev = now;
    int64_t ownBefore = 0, otherBefore = 0;
    ForecastStep* step = &s.steps[static_cast<std::size_t>(s.start[j] + j)];
    *step++ = ForecastStep{forecast.owner, forecast.ships, prev, ownBefore, otherBefore};
    for (int32_t q = s.start[j]; q < s.start[j + 1]; ++q) {
      const Fleet& f = fleets[s.order[q]];
      if (forecast.owner != 0) {
        forecast.ships += static_cast<int32_t>(
            dst.production * std::max<int64_t>(0, (f.arrivalTick - 1) / TicksPerTurn - prev / TicksPerTurn));
      }
      ApplyArrival(forecast, f.owner, f.ships);
      (f.owner == seat ? ownBefore : otherBefore) += f.ships;
      prev = f.arrivalTick - 1;
      *step++ = ForecastStep{forecast.owner, forecast.ships, prev, ownBefore, otherBefore};
    }
  }

  const float tickFeature = static_cast<float>(now) / 4000.0f;
  for (int32_t i = 0; i < n; ++i) {
    const Planet& src = planets[i];
    const bool ownSource = src.owner == seat;
    const int32_t garrison = src.ships;
    in.mask[static_cast<std::size_t>(i) * width] = 1;
    if (rowUnused(i)) continue;
    const float sourceSide[5] = {ownSource ? 1.0f : 0.0f, static_cast<float>(garrison) / 64.0f,
                                 static_cast<float>(src.production) / 7.0f,
                                 static_cast<float>(s.ownFlying[i]) / 64.0f,
                                 static_cast<float>(s.otherFlying[i]) / 64.0f};
    for (int32_t j = 0; j < n; ++j) {
      const Planet& dst = planets[j];
      const int32_t t = travel[static_cast<std::size_t>(i) * n + j];
      const int64_t landing = now + t;
      // The fleets that land no later than a launch now would.
      int32_t landed = s.start[j];
      while (landed < s.start[j + 1] && s.arrivals[static_cast<std::size_t>(landed)] <= landing) ++landed;
      const ForecastStep& step = s.steps[static_cast<std::size_t>(landed + j)];
      const int64_t ownBefore = step.ownBefore, otherBefore = step.otherBefore;
      forecast.owner = step.owner;
      forecast.ships = step.ships;
      if (t != 0 && forecast.owner != 0) {
        forecast.ships +=
            static_cast<int32_t>(dst.production * ((landing - 1) / TicksPerTurn - step.prev / TicksPerTurn));
      }

      float* x = &in.features[(static_cast<std::size_t>(i) * n + j) * F];
      const float* y = &s.targetFeatures[static_cast<std::size_t>(j) * TargetSide];
      x[0] = sourceSide[0];
      x[1] = y[0];
      x[2] = y[1];
      x[3] = sourceSide[1];
      x[4] = y[2];
      x[5] = sourceSide[2];
      x[6] = y[3];
      x[7] = static_cast<float>(t) / 100.0f;
      x[8] = sourceSide[3];
      x[9] = sourceSide[4];
      x[10] = y[4];
      x[11] = y[5];
      x[12] = static_cast<float>(ownBefore) / 64.0f;
      x[13] = static_cast<float>(otherBefore) / 64.0f;
      x[14] = forecast.owner == seat ? 1.0f : 0.0f;
      x[15] = static_cast<float>(forecast.ships) / 64.0f;
      x[16] = i == j ? 1.0f : 0.0f;
      x[17] = tickFeature;

      const std::size_t base = static_cast<std::size_t>(i) * width + 1 + 4 * static_cast<std::size_t>(j);
      const int32_t amount[K] = {std::max(garrison / 4, 1), std::max(garrison / 2, 1), forecast.ships + 1, garrison};
      for (int32_t k = 0; k < K; ++k) {
        in.amounts[base + k] = amount[k];
        bool valid = ownSource && j != i && amount[k] >= 1 && amount[k] <= garrison;
        for (int32_t lower = 0; valid && lower < k; ++lower) valid = amount[lower] != amount[k];
        in.mask[base + k] = valid ? 1 : 0;
      }
    }
  }
}

}  // namespace varnstar::policy_detail
