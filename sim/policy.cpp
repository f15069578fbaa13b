#include "sim/policy.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <random>
#include <stdexcept>

#include "sim/match.h"

namespace varnstar {

namespace {

constexpr int32_t F = PolicyFeatureCount;
constexpr int32_t H = PolicyHidden;
constexpr int32_t K = PolicyOptions;

// exp and tanh of our own, from + − × ÷ and bit operations only: the
// platform's versions pick code paths by CPU, and the same state must give
// the same moves everywhere. No float comparisons either, so the layer loops
// vectorise (a float compare may trap, which keeps them scalar).
inline constexpr int32_t Bits(float x) { return std::bit_cast<int32_t>(x); }

// e^x for |x| <= 87: 2^n times a polynomial on the remainder.
inline float ExpCore(float x) {
  const float t = x * 1.44269504f;
  const float n = (t + 12582912.0f) - 12582912.0f;  // round to nearest
  float r = x - n * 0.693359375f;
  r = r - n * -2.12194440e-4f;
  float p = 1.9875691500e-4f;
  p = p * r + 1.3981999507e-3f;
  p = p * r + 8.3334519073e-3f;
  p = p * r + 4.1665795894e-2f;
  p = p * r + 1.6666665459e-1f;
  p = p * r + 5.0000001201e-1f;
  const float y = p * (r * r) + r + 1.0f;
  const int32_t scale = (static_cast<int32_t>(n) + 127) << 23;
  return y * std::bit_cast<float>(scale);
}

// x with its magnitude limited to that of `limit`, compared as bit patterns.
inline float LimitMagnitude(float x, float limit) {
  const int32_t bits = Bits(x);
  int32_t magnitude = bits & 0x7fffffff;
  magnitude = magnitude < Bits(limit) ? magnitude : Bits(limit);
  return std::bit_cast<float>((bits & INT32_MIN) | magnitude);
}

inline float PolicyExp(float x) { return ExpCore(LimitMagnitude(x, 87.0f)); }

// tanh from e^(-2|x|), which never overflows; past |x| = 9 it is 1 in float.
inline float PolicyTanh(float x) {
  const int32_t bits = Bits(x);
  int32_t magnitude = bits & 0x7fffffff;
  magnitude = magnitude < Bits(9.0f) ? magnitude : Bits(9.0f);
  const float a = std::bit_cast<float>(magnitude);
  const float e = ExpCore(-(a + a));
  const float t = (1.0f - e) / (1.0f + e);
  return std::bit_cast<float>(Bits(t) | (bits & INT32_MIN));
}

// The weights rearranged so every layer is a run of independent per-unit
// sums (column-major), which vectorises without reordering any one sum.
struct PreparedPolicy {
  alignas(32) float w1t[F][H];
  alignas(32) float b1[H];
  alignas(32) float w2t[H][H];
  alignas(32) float b2[H];
  alignas(32) float w3t[H][K];
  float b3[K];
  float wv[H];
  float bv;
};

void Prepare(const PolicyWeights& w, PreparedPolicy& p) {
  for (int32_t r = 0; r < H; ++r) {
    for (int32_t k = 0; k < F; ++k) p.w1t[k][r] = w.w1[r][k];
    for (int32_t k = 0; k < H; ++k) p.w2t[k][r] = w.w2[r][k];
    for (int32_t k = 0; k < K; ++k) p.w3t[r][k] = w.w3[k][r];
    p.b1[r] = w.b1[r];
    p.b2[r] = w.b2[r];
    p.wv[r] = w.wv[r];
  }
  for (int32_t k = 0; k < K; ++k) p.b3[k] = w.b3[k];
  p.bv = w.bv[0];
}

// One target of one source: the second hidden layer and the four logits.
inline void EvaluatePair(const PreparedPolicy& p, const float* x, float* h2, float* logits) {
  alignas(32) float a1[H] = {};
  for (int32_t k = 0; k < F; ++k) {
    const float xk = x[k];
    for (int32_t r = 0; r < H; ++r) a1[r] += p.w1t[k][r] * xk;
  }
  alignas(32) float h1[H];
  for (int32_t r = 0; r < H; ++r) h1[r] = PolicyTanh(a1[r] + p.b1[r]);
  alignas(32) float a2[H] = {};
  for (int32_t k = 0; k < H; ++k) {
    const float hk = h1[k];
    for (int32_t r = 0; r < H; ++r) a2[r] += p.w2t[k][r] * hk;
  }
  for (int32_t r = 0; r < H; ++r) h2[r] = PolicyTanh(a2[r] + p.b2[r]);
  float a3[K] = {};
  for (int32_t m = 0; m < H; ++m) {
    const float hm = h2[m];
    for (int32_t k = 0; k < K; ++k) a3[k] += p.w3t[m][k] * hm;
  }
  for (int32_t k = 0; k < K; ++k) logits[k] = a3[k] + p.b3[k];
}

void EvaluatePrepared(const PreparedPolicy& p, const float* features, const uint8_t* mask, int32_t n,
                      float* probabilities, std::vector<float>& logits) {
  const int32_t width = 4 * n + 1;
  logits.resize(static_cast<std::size_t>(width));
  for (int32_t i = 0; i < n; ++i) {
    float* row = probabilities + static_cast<std::size_t>(i) * width;
    const uint8_t* valid = mask + static_cast<std::size_t>(i) * width;
    std::fill(row, row + width, 0.0f);
    row[0] = 1.0f;
    bool any = false;
    for (int32_t a = 1; a < width; ++a) any = any || valid[a] != 0;
    if (!any) continue;

    // Every target feeds the pool, valid or not.
    alignas(32) float pool[H] = {};
    float best = -std::numeric_limits<float>::infinity();
    for (int32_t j = 0; j < n; ++j) {
      alignas(32) float h2[H];
      const float* x = features + (static_cast<std::size_t>(i) * n + j) * F;
      EvaluatePair(p, x, h2, &logits[1 + 4 * j]);
      for (int32_t r = 0; r < H; ++r) pool[r] += h2[r];
      for (int32_t k = 0; k < K; ++k) {
        const int32_t a = 1 + 4 * j + k;
        if (valid[a] && logits[a] > best) best = logits[a];
      }
    }
    const float count = static_cast<float>(n);
    float v = 0.0f;
    for (int32_t r = 0; r < H; ++r) v += p.wv[r] * (pool[r] / count);
    v = v + p.bv;
    row[0] = 1.0f / (1.0f + PolicyExp(-v));

    float sum = 0.0f;
    for (int32_t a = 1; a < width; ++a) {
      if (!valid[a]) continue;
      logits[a] = PolicyExp(logits[a] - best);
      sum += logits[a];
    }
    const float sendShare = 1.0f / (1.0f + PolicyExp(v));
    for (int32_t a = 1; a < width; ++a) {
      if (valid[a]) row[a] = logits[a] / sum * sendShare;
    }
  }
}

// Reusable scratch of one move, so the two passes allocate nothing new.
struct PolicyScratch {
  std::vector<int32_t> order;       // fleet indices grouped by destination, by arrival
  std::vector<int32_t> start;       // n + 1 offsets into order
  std::vector<int32_t> cursor;
  std::vector<int64_t> ownFlying;   // per planet
  std::vector<int64_t> otherFlying;
  std::vector<float> logits;
  std::vector<float> probabilities;
};

[[noreturn]] void RefuseMapSize() { throw std::runtime_error("Unsupported Very Hard map size"); }

void BuildInputs(const Match& match, int32_t seat, PolicyInputs& in, PolicyScratch& s) {
  const auto& planets = match.planets;
  if (planets.size() > static_cast<std::size_t>(PolicyMaxPlanets)) RefuseMapSize();
  const int32_t n = static_cast<int32_t>(planets.size());
  const int32_t width = 4 * n + 1;
  const int64_t now = match.tick;
  in.n = n;
  in.travel.resize(static_cast<std::size_t>(n) * n);
  in.features.resize(static_cast<std::size_t>(n) * n * F);
  in.mask.assign(static_cast<std::size_t>(n) * width, 0);
  in.amounts.assign(static_cast<std::size_t>(n) * width, 0);

  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) in.travel[static_cast<std::size_t>(i) * n + j] = TravelTicks(planets[i], planets[j]);
  }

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

  const float tickFeature = static_cast<float>(now) / 4000.0f;
  Planet forecast;
  for (int32_t i = 0; i < n; ++i) {
    const Planet& src = planets[i];
    const bool ownSource = src.owner == seat;
    const int32_t garrison = src.ships;
    for (int32_t j = 0; j < n; ++j) {
      const Planet& dst = planets[j];
      const int32_t t = in.travel[static_cast<std::size_t>(i) * n + j];
      const int64_t landing = now + t;
      forecast.owner = dst.owner;
      forecast.ships = dst.ships;
      forecast.production = dst.production;
      int64_t prev = now;
      int64_t ownBefore = 0, otherBefore = 0;
      for (int32_t q = s.start[j]; q < s.start[j + 1]; ++q) {
        const Fleet& f = fleets[s.order[q]];
        if (f.arrivalTick > landing) break;
        if (forecast.owner != 0) {
          forecast.ships += static_cast<int32_t>(
              dst.production * std::max<int64_t>(0, (f.arrivalTick - 1) / TicksPerTurn - prev / TicksPerTurn));
        }
        ApplyArrival(forecast, f.owner, f.ships);
        (f.owner == seat ? ownBefore : otherBefore) += f.ships;
        prev = f.arrivalTick - 1;
      }
      if (t != 0 && forecast.owner != 0) {
        forecast.ships += static_cast<int32_t>(dst.production * ((landing - 1) / TicksPerTurn - prev / TicksPerTurn));
      }

      float* x = &in.features[(static_cast<std::size_t>(i) * n + j) * F];
      x[0] = ownSource ? 1.0f : 0.0f;
      x[1] = dst.owner == seat ? 1.0f : 0.0f;
      x[2] = dst.owner == 0 ? 1.0f : 0.0f;
      x[3] = static_cast<float>(garrison) / 64.0f;
      x[4] = static_cast<float>(dst.ships) / 64.0f;
      x[5] = static_cast<float>(src.production) / 7.0f;
      x[6] = static_cast<float>(dst.production) / 7.0f;
      x[7] = static_cast<float>(t) / 100.0f;
      x[8] = static_cast<float>(s.ownFlying[i]) / 64.0f;
      x[9] = static_cast<float>(s.otherFlying[i]) / 64.0f;
      x[10] = static_cast<float>(s.ownFlying[j]) / 64.0f;
      x[11] = static_cast<float>(s.otherFlying[j]) / 64.0f;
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
    in.mask[static_cast<std::size_t>(i) * width] = 1;
  }
}

}  // namespace

uint32_t PolicySeed(const Match& match, int32_t seat) {
  uint32_t h = static_cast<uint32_t>(match.tick) + static_cast<uint32_t>(seat);
  for (const Planet& p : match.planets) {
    h = ((h * 16777619u) ^ static_cast<uint32_t>(p.x)) * 16777619u ^ static_cast<uint32_t>(p.y);
  }
  return h;
}

int32_t DrawPolicyAction(const float* row, int32_t width, double u) {
  int32_t last = 0;
  for (int32_t a = 0; a < width; ++a) {
    if (row[a] == 0.0f) continue;
    last = a;
    u -= static_cast<double>(row[a]);
    if (u < 0.0) return a;
  }
  return last;
}

void BuildPolicyInputs(const Match& match, int32_t seat, PolicyInputs& inputs) {
  PolicyScratch scratch;
  BuildInputs(match, seat, inputs, scratch);
}

PolicyInputs BuildPolicyInputs(const Match& match, int32_t seat) {
  PolicyInputs inputs;
  BuildPolicyInputs(match, seat, inputs);
  return inputs;
}

void EvaluatePolicy(const PolicyWeights& weights, const float* features, const uint8_t* mask, int32_t n,
                    float* probabilities) {
  PreparedPolicy prepared;
  Prepare(weights, prepared);
  std::vector<float> logits;
  EvaluatePrepared(prepared, features, mask, n, probabilities, logits);
}

std::vector<float> EvaluatePolicy(const std::vector<float>& features, const std::vector<uint8_t>& mask, int32_t n) {
  std::vector<float> probabilities(static_cast<std::size_t>(n) * (4 * n + 1));
  EvaluatePolicy(BuiltInPolicyWeights(), features.data(), mask.data(), n, probabilities.data());
  return probabilities;
}

void VeryHardMove(Match& match, int32_t seat) { VeryHardMove(match, seat, BuiltInPolicyWeights()); }

void VeryHardMove(Match& match, int32_t seat, const PolicyWeights& weights) {
  VeryHardMove(match, seat, weights, nullptr);
}

void VeryHardMove(Match& match, int32_t seat, const PolicyWeights& weights, PolicyMoveRecord* record) {
  if (match.planets.size() > static_cast<std::size_t>(PolicyMaxPlanets)) RefuseMapSize();
  std::mt19937 generator(PolicySeed(match, seat));
  PreparedPolicy prepared;
  Prepare(weights, prepared);
  PolicyInputs inputs;
  PolicyScratch scratch;
  for (int pass = 0; pass < 2; ++pass) {
    BuildInputs(match, seat, inputs, scratch);
    const int32_t n = inputs.n;
    const int32_t width = 4 * n + 1;
    scratch.probabilities.resize(static_cast<std::size_t>(n) * width);
    EvaluatePrepared(prepared, inputs.features.data(), inputs.mask.data(), n, scratch.probabilities.data(),
                     scratch.logits);
    if (record) record->passes[pass] = scratch.probabilities;
    for (int32_t i = 0; i < n; ++i) {
      // One draw per planet, owned or not, keeps the generator in step.
      const double u = static_cast<double>(generator()) * (1.0 / 4294967296.0);
      const int32_t pick = DrawPolicyAction(&scratch.probabilities[static_cast<std::size_t>(i) * width], width, u);
      if (pick == 0) continue;
      const int32_t amount = inputs.amounts[static_cast<std::size_t>(i) * width + pick];
      LaunchFleet(match, seat, static_cast<uint64_t>(i), static_cast<uint64_t>((pick - 1) / 4), amount);
    }
  }
}

}  // namespace varnstar
