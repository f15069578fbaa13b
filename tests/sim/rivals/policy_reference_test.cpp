// Very Hard's move must not change while its evaluation is made faster: a
// copy of the evaluation as it first shipped is kept here, and the library's
// inputs, probabilities and launches must match it bit for bit on a table of
// positions, with the shipped weights and with weights strong enough to push
// every tanh and exp to its limits.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "maps/galaxy.h"
#include "maps/map_random.h"
#include "sim/match.h"
#include "sim/policy.h"
#include "sim/policy_network.h"

namespace varnstar {
namespace {

namespace shipped {

// ---- The evaluation as it first shipped, unchanged. ----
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


// The move as it first shipped, recording each pass's probabilities.
void Move(Match& match, int32_t seat, const PolicyWeights& weights, std::vector<std::vector<float>>& passes) {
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
    passes.push_back(scratch.probabilities);
    for (int32_t i = 0; i < n; ++i) {
      const double u = static_cast<double>(generator()) * (1.0 / 4294967296.0);
      const int32_t pick = DrawPolicyAction(&scratch.probabilities[static_cast<std::size_t>(i) * width], width, u);
      if (pick == 0) continue;
      const int32_t amount = inputs.amounts[static_cast<std::size_t>(i) * width + pick];
      LaunchFleet(match, seat, static_cast<uint64_t>(i), static_cast<uint64_t>((pick - 1) / 4), amount);
    }
  }
}

}  // namespace shipped

// One position of the table: a generated map with planets handed out among
// the seats, garrisons over `ships`, and fleets of every seat in flight.
struct Position {
  const char* what;
  int32_t planets;
  int32_t seats;    // owners 1 .. seats; some planets stay neutral
  int32_t fleets;
  int32_t minShips, maxShips;
  int64_t tick;
  int32_t seat;     // whose move
  uint32_t seed;
};

Match PositionMatch(const Position& p) {
  Match match = NewMatch(MatchMode::TurnBased, GenerateGalaxy(p.seed, p.planets, 2, 50, 1), Difficulty::VeryHard);
  MapRandom random(p.seed * 7u + 1u);
  match.tick = p.tick;
  for (Planet& planet : match.planets) {
    planet.owner = random.UniformInt(0, 3) == 0 ? 0 : random.UniformInt(1, p.seats);
    planet.ships = random.UniformInt(p.minShips, p.maxShips);
  }
  const int32_t n = static_cast<int32_t>(match.planets.size());
  for (int32_t f = 0; f < p.fleets && n > 1; ++f) {
    const int32_t source = random.UniformInt(0, n - 1);
    int32_t destination = random.UniformInt(0, n - 2);
    if (destination >= source) ++destination;
    // Some fleets share an arrival tick, so the stable order among them counts.
    const int64_t arrival = match.tick + random.UniformInt(1, f % 3 == 0 ? 4 : 150);
    match.fleets.push_back(Fleet{random.UniformInt(1, p.seats), static_cast<uint64_t>(source),
                                 static_cast<uint64_t>(destination), random.UniformInt(1, 90),
                                 match.tick - random.UniformInt(0, 30), arrival});
  }
  return match;
}

const Position Positions[] = {
    {"largest map, mid game", 60, 2, 120, 5, 60, 200, 2, 12345},
    {"largest map, crowded sky", 60, 4, 900, 0, 120, 1999, 3, 77},
    {"largest map, huge garrisons", 60, 2, 60, 500, 30000, 40, 1, 5},
    {"menu-sized map", 15, 2, 30, 1, 40, 60, 2, 9001},
    {"one and three ships", 12, 2, 10, 1, 3, 20, 2, 31},
    {"empty planets", 20, 3, 40, 0, 1, 80, 2, 8},
    {"odd size, many seats", 37, 6, 200, 2, 80, 123456, 5, 4242},
    {"smallest map", 3, 2, 3, 4, 9, 0, 1, 3},
    {"opening tick", 30, 2, 0, 10, 10, 0, 2, 64},
    {"a seat without planets", 25, 2, 50, 3, 50, 400, 6, 19},
};

PolicyWeights RandomWeights(uint32_t seed, float scale) {
  PolicyWeights w;
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-scale, scale);
  float* v = PolicyValues(w);
  for (int32_t i = 0; i < PolicyWeightCount; ++i) v[i] = value(random);
  return w;
}

struct NamedWeights {
  const char* what;
  PolicyWeights weights;
};

// The shipped weights with one first-layer weight infinite: wherever its
// feature is zero the product is NaN, so no zero term may be left out.
PolicyWeights InfiniteWeight(int32_t feature) {
  PolicyWeights w = BuiltInPolicyWeights();
  w.w1[5][feature] = std::numeric_limits<float>::infinity();
  return w;
}

// The shipped weights, weights of about the same size, weights large enough
// that tanh saturates and exp meets its clamp, and weights that are not all
// finite.
const std::vector<NamedWeights>& WeightSets() {
  static const std::vector<NamedWeights> sets = {
      {"shipped", BuiltInPolicyWeights()},
      {"random", RandomWeights(1, 0.6f)},
      {"strong", RandomWeights(2, 12.0f)},
      {"infinite same-planet weight", InfiniteWeight(16)},
      {"infinite tick weight", InfiniteWeight(17)},
  };
  return sets;
}

// Equal bit for bit; on a difference, says where.
::testing::AssertionResult SameBits(const std::vector<float>& got, const std::vector<float>& want) {
  if (got.size() != want.size()) {
    return ::testing::AssertionFailure() << got.size() << " values, " << want.size() << " expected";
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::bit_cast<uint32_t>(got[i]) != std::bit_cast<uint32_t>(want[i])) {
      return ::testing::AssertionFailure() << "value " << i << " is " << std::hexfloat << got[i] << ", "
                                           << want[i] << " expected";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(PolicyAsShipped, InputsAndProbabilitiesAreUnchangedBitForBit) {
  for (const Position& p : Positions) {
    SCOPED_TRACE(p.what);
    const Match match = PositionMatch(p);
    const PolicyInputs in = BuildPolicyInputs(match, p.seat);
    PolicyInputs want;
    shipped::PolicyScratch scratch;
    shipped::BuildInputs(match, p.seat, want, scratch);
    ASSERT_EQ(in.n, want.n);
    EXPECT_EQ(in.travel, want.travel);
    EXPECT_TRUE(SameBits(in.features, want.features));
    EXPECT_EQ(in.mask, want.mask);
    EXPECT_EQ(in.amounts, want.amounts);
    for (const NamedWeights& w : WeightSets()) {
      SCOPED_TRACE(w.what);
      std::vector<float> got(static_cast<std::size_t>(in.n) * (4 * in.n + 1), -1.0f);
      EvaluatePolicy(w.weights, in.features.data(), in.mask.data(), in.n, got.data());
      shipped::PreparedPolicy prepared;
      shipped::Prepare(w.weights, prepared);
      std::vector<float> expected(got.size()), logits;
      shipped::EvaluatePrepared(prepared, want.features.data(), want.mask.data(), want.n, expected.data(), logits);
      EXPECT_TRUE(SameBits(got, expected));
    }
  }
}

TEST(PolicyAsShipped, MovesDrawFromTheSameProbabilitiesAndLaunchTheSame) {
  // Twice through the table, so every move also runs on scratch memory that
  // the moves before it, on other map sizes, left behind.
  int32_t launches = 0;
  for (int round = 0; round < 2; ++round) {
    for (const Position& p : Positions) {
      for (const NamedWeights& w : WeightSets()) {
        SCOPED_TRACE(std::string(p.what) + ", " + w.what + " weights, round " + std::to_string(round));
        const Match start = PositionMatch(p);
        Match got = start, want = start, unrecorded = start;
        PolicyMoveRecord record;
        VeryHardMove(got, p.seat, w.weights, &record);
        VeryHardMove(unrecorded, p.seat, w.weights);
        std::vector<std::vector<float>> passes;
        shipped::Move(want, p.seat, w.weights, passes);
        ASSERT_EQ(passes.size(), 2u);
        EXPECT_TRUE(SameBits(record.passes[0], passes[0])) << "first pass";
        EXPECT_TRUE(SameBits(record.passes[1], passes[1])) << "second pass";
        EXPECT_EQ(got, want);
        EXPECT_EQ(unrecorded, want);
        launches += static_cast<int32_t>(got.fleets.size() - start.fleets.size());
      }
    }
  }
  // The table must exercise launches, not only holds.
  EXPECT_GT(launches, 100);
}

// The network runs in registers of 4, 8 or 16 floats, the widest the
// processor has unless told otherwise; every width must give the shipped
// bits, not only the one the tests above ran in.
class PolicyLanes : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    if (!policy_detail::UsePolicyLanes(GetParam())) {
      GTEST_SKIP() << "this processor has no registers of " << GetParam() << " floats";
    }
  }
  void TearDown() override { policy_detail::UsePolicyLanes(0); }
};

// The library's evaluation and move of one position, bit for bit those of
// the evaluation as it shipped.
void ExpectShippedBits(const Match& start, int32_t seat, const PolicyWeights& weights) {
  const PolicyInputs in = BuildPolicyInputs(start, seat);
  const std::size_t size = static_cast<std::size_t>(in.n) * (4 * in.n + 1);
  std::vector<float> got(size, -1.0f), expected(size), logits;
  shipped::PreparedPolicy prepared;
  shipped::Prepare(weights, prepared);
  EvaluatePolicy(weights, in.features.data(), in.mask.data(), in.n, got.data());
  shipped::EvaluatePrepared(prepared, in.features.data(), in.mask.data(), in.n, expected.data(), logits);
  EXPECT_TRUE(SameBits(got, expected)) << "evaluation";

  Match moved = start, want = start;
  PolicyMoveRecord record;
  VeryHardMove(moved, seat, weights, &record);
  std::vector<std::vector<float>> passes;
  shipped::Move(want, seat, weights, passes);
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_TRUE(SameBits(record.passes[0], passes[0])) << "first pass";
  EXPECT_TRUE(SameBits(record.passes[1], passes[1])) << "second pass";
  EXPECT_EQ(moved, want);
}

TEST_P(PolicyLanes, EvaluationsAndMovesGiveTheShippedBits) {
  for (const Position& p : Positions) {
    for (const NamedWeights& w : WeightSets()) {
      SCOPED_TRACE(std::string(p.what) + ", " + w.what + " weights");
      ExpectShippedBits(PositionMatch(p), p.seat, w.weights);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, PolicyLanes, ::testing::Values(4, 8, 16),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return "Floats" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace varnstar
