#include "sim/policy_network.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnstar::policy_detail {

namespace {

// exp and tanh of our own, from + − × ÷ and bit operations only: the
// platform's versions pick code paths by CPU, and the same state must give
// the same moves everywhere. No float comparisons either, so the layer loops
// vectorise (a float compare may trap, which keeps them scalar).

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
// The vector path has its own; this one serves machines without it.
[[maybe_unused]] inline float PolicyTanh(float x) {
  const int32_t bits = Bits(x);
  int32_t magnitude = bits & 0x7fffffff;
  magnitude = magnitude < Bits(9.0f) ? magnitude : Bits(9.0f);
  const float a = std::bit_cast<float>(magnitude);
  const float e = ExpCore(-(a + a));
  const float t = (1.0f - e) / (1.0f + e);
  return std::bit_cast<float>(Bits(t) | (bits & INT32_MIN));
}

}  // namespace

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
  for (int32_t k = 0; k < F; ++k) {
    p.finite[k] = true;
    for (int32_t r = 0; r < H; ++r) p.finite[k] = p.finite[k] && (Bits(w.w1[r][k]) & 0x7f800000) != 0x7f800000;
  }
}

namespace {

#if defined(__GNUC__)
#define POLICY_INLINE inline __attribute__((always_inline))
// The loops over a layer's registers are spelt out in full: at -O2 the
// compiler keeps them as loops over arrays in memory, a store and a reload
// of every register at every step.
#define POLICY_UNROLL _Pragma("GCC unroll 32")
#define POLICY_LAMBDA_INLINE __attribute__((always_inline))
#else
#define POLICY_INLINE inline
#define POLICY_UNROLL
#define POLICY_LAMBDA_INLINE
#endif

#if defined(__SSE2__) && defined(__GNUC__)
// W units at a time in one register: 4 in the 128-bit registers every x86-64
// processor has, 8 or 16 in the wider ones of processors that have them.
// Each lane does exactly the operations the one-unit code below does, in the
// same order, and each of these operations rounds the same at every width,
// so every width gives the same bits.
//
// The code is written once with the compiler's vector types; a function
// compiled for wider registers inlines it and so runs it in them. These
// functions are always inlined, so how the platform's calling convention
// would pass a wide vector never matters.
#pragma GCC diagnostic ignored "-Wpsabi"

template <int32_t W>
struct LaneTypes;
template <>
struct LaneTypes<4> {
  typedef float Floats __attribute__((vector_size(16)));
  typedef int32_t Ints __attribute__((vector_size(16)));
};
template <>
struct LaneTypes<8> {
  typedef float Floats __attribute__((vector_size(32)));
  typedef int32_t Ints __attribute__((vector_size(32)));
};
template <>
struct LaneTypes<16> {
  typedef float Floats __attribute__((vector_size(64)));
  typedef int32_t Ints __attribute__((vector_size(64)));
};
template <int32_t W>
using Floats = typename LaneTypes<W>::Floats;
template <int32_t W>
using Ints = typename LaneTypes<W>::Ints;

template <int32_t W>
POLICY_INLINE Floats<W> Load(const float* from) {
  Floats<W> v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

template <int32_t W>
POLICY_INLINE void Store(float* to, Floats<W> v) {
  std::memcpy(to, &v, sizeof v);
}

template <int32_t W, int32_t L, std::size_t... Lane>
POLICY_INLINE Floats<W> SpreadLanes(Floats<W> v, std::index_sequence<Lane...>) {
  return __builtin_shufflevector(v, v, (static_cast<int32_t>(Lane) * 0 + L)...);
}

// Lane L of v in every lane: the very bits a load of that unit would give.
template <int32_t W, int32_t L>
POLICY_INLINE Floats<W> Spread(Floats<W> v) {
  return SpreadLanes<W, L>(v, std::make_index_sequence<W>());
}

// x in every lane: x × 1 is x to the bit (but for a signalling NaN, which no
// arithmetic gives), which the compiler knows, so only the broadcast is left.
// (A vector of W copies of x it builds lane by lane.)
template <int32_t W>
POLICY_INLINE Floats<W> Splat(float x) {
  return x * (Floats<W>{} + 1.0f);
}

// *at in every lane, for a value in memory with W − 1 readable floats after
// it. Splat leaves a lane-by-lane broadcast of the wider registers where the
// value was in a register already.
template <int32_t W>
POLICY_INLINE Floats<W> SplatFrom(const float* at) {
  return Spread<W, 0>(Load<W>(at));
}

// The float minimum of the processor: the second operand unless the first is
// below it, so a NaN gives the second. (The comparison says the same; in the
// 128-bit registers the compiler makes four operations of it, not one.)
template <int32_t W>
POLICY_INLINE Floats<W> Minimum(Floats<W> a, Floats<W> b) {
  if constexpr (W == 4) {
    return reinterpret_cast<Floats<W>>(_mm_min_ps(reinterpret_cast<__m128>(a), reinterpret_cast<__m128>(b)));
  } else {
    return a < b ? a : b;
  }
}

// The exp and tanh below work on N vectors at once, one step of all N
// before the next step of any: each vector alone is a chain of some thirty
// dependent operations, too long for the processor to find the other
// vectors' work behind it, so the code hands it that work side by side.

// Emits no instruction: it only holds the compiler to the order written.
// GCC expands each vector's chain of single-use steps in one piece where its
// result is used, which would put the chains back one after another.
template <int32_t W, int32_t N>
POLICY_INLINE void StepDone(Floats<W> (&x)[N]) {
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) asm volatile("" : "+v"(x[v]));
}

template <int32_t W, int32_t N>
POLICY_INLINE void ExpCore(Floats<W> (&x)[N]) {
  using Fs = Floats<W>;
  using Is = Ints<W>;
  constexpr float Round = 12582912.0f;  // 1.5 × 2^23
  Fs n[N], r[N], p[N];
  Is scale[N];
  // t + 1.5 × 2^23 is t rounded to the nearest integer, ties to even, for
  // |t| < 2^22 (here |t| < 126), held in the low bits of the sum's pattern;
  // the conversion to integer in the default rounding mode gives the same.
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) n[v] = x[v] * 1.44269504f + Round;
  StepDone<W>(n);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) scale[v] = (reinterpret_cast<Is>(n[v]) - (Bits(Round) - 127)) << 23;
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) n[v] = n[v] - Round;
  StepDone<W>(n);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) r[v] = x[v] - n[v] * 0.693359375f;
  StepDone<W>(r);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) r[v] = r[v] - n[v] * -2.12194440e-4f;
  StepDone<W>(r);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) p[v] = Splat<W>(1.9875691500e-4f) * r[v];
  StepDone<W>(p);
  constexpr float Terms[] = {1.3981999507e-3f, 8.3334519073e-3f, 4.1665795894e-2f, 1.6666665459e-1f,
                             5.0000001201e-1f};
  POLICY_UNROLL
  for (int32_t t = 0; t < 5; ++t) {
    POLICY_UNROLL
    for (int32_t v = 0; v < N; ++v) p[v] = p[v] + Terms[t];
    StepDone<W>(p);
    if (t == 4) break;
    POLICY_UNROLL
    for (int32_t v = 0; v < N; ++v) p[v] = p[v] * r[v];
    StepDone<W>(p);
  }
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) p[v] = p[v] * (r[v] * r[v]);
  StepDone<W>(p);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) p[v] = p[v] + r[v];
  StepDone<W>(p);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) p[v] = p[v] + 1.0f;
  StepDone<W>(p);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) x[v] = p[v] * reinterpret_cast<Fs>(scale[v]);
}

template <int32_t W>
POLICY_INLINE Floats<W> ExpCore(Floats<W> x) {
  Floats<W> one[1] = {x};
  ExpCore<W>(one);
  return one[0];
}

// Each lane's magnitude limited to `limit`'s, compared as bit patterns.
template <int32_t W>
POLICY_INLINE Floats<W> LimitMagnitude(Floats<W> x, float limit) {
  using Is = Ints<W>;
  const Is bits = reinterpret_cast<Is>(x);
  const Is magnitude = bits & 0x7fffffff;
  const Is below = magnitude < Bits(limit);
  const Is limited = (below & magnitude) | (~below & Bits(limit));
  return reinterpret_cast<Floats<W>>((bits & INT32_MIN) | limited);
}

// x = tanh(x + bias) for the 32 units of each of several pairs, all their
// registers side by side: register v holds units W × (v mod 32 / W) onwards.
template <int32_t W, int32_t N>
POLICY_INLINE void PolicyTanh(Floats<W> (&x)[N], const float* bias) {
  using Is = Ints<W>;
  Floats<W> e[N];
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) x[v] = x[v] + Load<W>(bias + W * (v % (H / W)));
  // On magnitudes (never negative) the float minimum picks what the bit
  // pattern comparison picks, NaN included (it then gives the 9).
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) {
    e[v] = Minimum<W>(reinterpret_cast<Floats<W>>(reinterpret_cast<Is>(x[v]) & INT32_MAX), Splat<W>(9.0f));
  }
  StepDone<W>(e);
  // −(a + a) is a × −2 to the bit: doubling is exact at these magnitudes,
  // subnormals included.
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) e[v] = e[v] * -2.0f;
  StepDone<W>(e);
  ExpCore<W>(e);
  Floats<W> t[N];
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) t[v] = (1.0f - e[v]) / (1.0f + e[v]);
  StepDone<W>(t);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) {
    x[v] = reinterpret_cast<Floats<W>>(reinterpret_cast<Is>(t[v]) | (reinterpret_cast<Is>(x[v]) & INT32_MIN));
  }
}

// The network on G pairs at once, each pair's 32 units in H / W registers:
// one pair alone leaves the processor waiting on its chains of dependent
// additions; G pairs side by side (G × H / W = 8 chains at every width)
// keep it busy. Each pair's sums keep their order.
template <int32_t W>
constexpr int32_t GroupPairs = W / 4;

// sum += w[k] × u over one pair's 32 units.
template <int32_t W>
POLICY_INLINE void AddTerms(Floats<W>* sum, const float* wk, Floats<W> u) {
  POLICY_UNROLL
  for (int32_t v = 0; v < H / W; ++v) sum[v] = sum[v] + Load<W>(wk + W * v) * u;
}

template <int32_t W>
POLICY_INLINE void AddReady(Floats<W>* sum, const float* terms) {
  POLICY_UNROLL
  for (int32_t v = 0; v < H / W; ++v) sum[v] = sum[v] + Load<W>(terms + W * v);
}

// The first layer's sums of G pairs: b1 + the k-ordered sum of w1[k] × x[k].
template <int32_t W, int32_t G>
POLICY_INLINE void DenseFirstLayer(const PreparedPolicy& p, const float* const* x, Floats<W>* sum) {
  POLICY_UNROLL
  for (int32_t v = 0; v < G * (H / W); ++v) sum[v] = Floats<W>{};
  POLICY_UNROLL
  for (int32_t k = 0; k < F; ++k) {
    POLICY_UNROLL
    for (int32_t g = 0; g < G; ++g) AddTerms<W>(sum + g * (H / W), p.w1t[k], SplatFrom<W>(&x[g][k]));
  }
}

// The same for features a move built: the terms of the features that belong
// to one planet alone come ready made (the very same products), the pair's
// own are multiplied here, all added in feature order.
template <int32_t W, int32_t G>
POLICY_INLINE void SplitFirstLayer(const PreparedPolicy& p, const SideTerms& side, const float* const* x,
                                   const float* const* target, Floats<W>* sum) {
  constexpr int32_t R = H / W;
  auto each = [&](auto add) POLICY_LAMBDA_INLINE {
    POLICY_UNROLL
    for (int32_t g = 0; g < G; ++g) add(g, sum + g * R);
  };
  // Terms that vanish for the whole row (see TermVanishes) are left out; the
  // test is the same for every pair of the row, so it costs next to nothing.
  auto source = [&](int32_t s) POLICY_LAMBDA_INLINE {
    if (side.sourceVanishes[s]) return;
    each([&](int32_t, Floats<W>* own) POLICY_LAMBDA_INLINE { AddReady<W>(own, side.source[s]); });
  };
  auto ready = [&](int32_t t) POLICY_LAMBDA_INLINE {
    each([&](int32_t g, Floats<W>* own) POLICY_LAMBDA_INLINE { AddReady<W>(own, target[g] + t * H); });
  };
  auto pair = [&](int32_t k) POLICY_LAMBDA_INLINE {
    each([&](int32_t g, Floats<W>* own) POLICY_LAMBDA_INLINE { AddTerms<W>(own, p.w1t[k], SplatFrom<W>(&x[g][k])); });
  };
  // Features 0 .. 17 in order; see SourceFeatures and TargetFeatures.
  each([&](int32_t, Floats<W>* own) POLICY_LAMBDA_INLINE {
    POLICY_UNROLL
    for (int32_t v = 0; v < R; ++v) own[v] = Load<W>(side.start + W * v);
  });
  ready(0);
  ready(1);
  source(1);
  ready(2);
  source(2);
  ready(3);
  pair(7);
  source(3);
  source(4);
  ready(4);
  ready(5);
  POLICY_UNROLL
  for (int32_t k = 12; k <= 15; ++k) pair(k);
  // Whether source and target are the same planet: zero but on one pair.
  each([&](int32_t g, Floats<W>* own) POLICY_LAMBDA_INLINE {
    if (!TermVanishes(p, 16, x[g][16])) AddTerms<W>(own, p.w1t[16], SplatFrom<W>(&x[g][16]));
  });
  if (!side.tickVanishes) each([&](int32_t, Floats<W>* own) POLICY_LAMBDA_INLINE { AddReady<W>(own, side.tick); });
}

template <int32_t W, std::size_t... L>
POLICY_INLINE void AddSpreadTerms(Floats<W>* sum, const float (*w)[H], Floats<W> h, std::index_sequence<L...>) {
  (AddTerms<W>(sum, w[L], Spread<W, static_cast<int32_t>(L)>(h)), ...);
}

// The last hidden layer of G pairs from their features: h1 = tanh(first
// sums), h2 = tanh(b2 + the k-ordered sum of w2[k] × h1[k]), each unit of h1
// spread over the lanes by a shuffle of its register: a store and a reload
// of each unit would keep the processor waiting on the store.
template <int32_t W, int32_t G>
POLICY_INLINE void EvaluateHidden(const PreparedPolicy& p, const SideTerms* side, const float* const* x,
                                  const float* const* target, float* const* h2) {
  constexpr int32_t R = H / W;
  Floats<W> h1[G * R];
  if (side) {
    SplitFirstLayer<W, G>(p, *side, x, target, h1);
  } else {
    DenseFirstLayer<W, G>(p, x, h1);
  }
  PolicyTanh<W>(h1, p.b1);
  Floats<W> sum[G * R];
  POLICY_UNROLL
  for (int32_t v = 0; v < G * R; ++v) sum[v] = Floats<W>{};
  POLICY_UNROLL
  for (int32_t q = 0; q < R; ++q) {
    POLICY_UNROLL
    for (int32_t g = 0; g < G; ++g) {
      AddSpreadTerms<W>(sum + g * R, &p.w2t[W * q], h1[g * R + q], std::make_index_sequence<W>());
    }
  }
  PolicyTanh<W>(sum, p.b2);
  POLICY_UNROLL
  for (int32_t g = 0; g < G; ++g) {
    POLICY_UNROLL
    for (int32_t v = 0; v < R; ++v) Store<W>(&h2[g][W * v], sum[g * R + v]);
  }
}

// The four logits of each of N pairs: b3 + the unit-ordered sum of w3 × h2,
// one register of four per pair at every width.
template <int32_t N>
POLICY_INLINE void EvaluateLogits(const PreparedPolicy& p, const float* const* h2, float* const* logits) {
  Floats<4> a3[N];
  POLICY_UNROLL
  for (int32_t b = 0; b < N; ++b) a3[b] = Floats<4>{};
  POLICY_UNROLL
  for (int32_t m = 0; m < H; ++m) {
    const Floats<4> w = Load<4>(p.w3t[m]);
    POLICY_UNROLL
    for (int32_t b = 0; b < N; ++b) a3[b] = a3[b] + w * Splat<4>(h2[b][m]);
  }
  POLICY_UNROLL
  for (int32_t b = 0; b < N; ++b) Store<4>(logits[b], a3[b] + Load<4>(p.b3));
}

// e^(x[a] - best) for every a in [from, to); entries past the end are not read.
inline void ShiftedExps(float* x, int32_t from, int32_t to, float best) {
  int32_t a = from;
  for (; a + 4 <= to; a += 4) Store<4>(x + a, ExpCore<4>(LimitMagnitude<4>(Load<4>(x + a) - best, 87.0f)));
  for (; a < to; ++a) x[a] = PolicyExp(x[a] - best);
}

// row[a] = e[a] / sum × share where the action is valid, 0 elsewhere, for
// every a in [from, to); the same division and product in every lane.
inline void ShareOut(const float* e, const uint8_t* valid, int32_t from, int32_t to, float sum, float share,
                     float* row) {
  int32_t a = from;
  for (; a + 4 <= to; a += 4) {
    const Ints<4> flags = {valid[a], valid[a + 1], valid[a + 2], valid[a + 3]};
    const Floats<4> shares = Load<4>(e + a) / sum * share;
    Store<4>(row + a, reinterpret_cast<Floats<4>>(reinterpret_cast<Ints<4>>(shares) & (flags != 0)));
  }
  for (; a < to; ++a) row[a] = valid[a] ? e[a] / sum * share : 0.0f;
}
#else
// The same sums one unit at a time, one pair after another; the ready-made
// terms of `side` are the very products computed here, so they are not
// needed.
template <int32_t W>
constexpr int32_t GroupPairs = 1;

template <int32_t W, int32_t G>
inline void EvaluateHidden(const PreparedPolicy& p, const SideTerms*, const float* const* x, const float* const*,
                           float* const* h2) {
  for (int32_t g = 0; g < G; ++g) {
    alignas(32) float a1[H] = {};
    for (int32_t k = 0; k < F; ++k) {
      const float xk = x[g][k];
      for (int32_t r = 0; r < H; ++r) a1[r] += p.w1t[k][r] * xk;
    }
    float h1[H];
    for (int32_t r = 0; r < H; ++r) h1[r] = PolicyTanh(a1[r] + p.b1[r]);
    alignas(32) float a2[H] = {};
    for (int32_t k = 0; k < H; ++k) {
      const float hk = h1[k];
      for (int32_t r = 0; r < H; ++r) a2[r] += p.w2t[k][r] * hk;
    }
    for (int32_t r = 0; r < H; ++r) h2[g][r] = PolicyTanh(a2[r] + p.b2[r]);
  }
}

template <int32_t N>
inline void EvaluateLogits(const PreparedPolicy& p, const float* const* h2, float* const* logits) {
  for (int32_t b = 0; b < N; ++b) {
    float a3[K] = {};
    for (int32_t m = 0; m < H; ++m) {
      const float hm = h2[b][m];
      for (int32_t k = 0; k < K; ++k) a3[k] += p.w3t[m][k] * hm;
    }
    for (int32_t k = 0; k < K; ++k) logits[b][k] = a3[k] + p.b3[k];
  }
}

inline void ShiftedExps(float* x, int32_t from, int32_t to, float best) {
  for (int32_t a = from; a < to; ++a) x[a] = PolicyExp(x[a] - best);
}

inline void ShareOut(const float* e, const uint8_t* valid, int32_t from, int32_t to, float sum, float share,
                     float* row) {
  for (int32_t a = from; a < to; ++a) row[a] = valid[a] ? e[a] / sum * share : 0.0f;
}
#endif

// Whether two pairs' features are the same bit for bit: a few word
// comparisons, without the call a general comparison costs.
POLICY_INLINE bool SameFeatures(const float* a, const float* b) {
  static_assert(sizeof(float) * F % sizeof(uint64_t) == 0);
  uint64_t differ = 0;
  for (std::size_t w = 0; w < sizeof(float) * F / sizeof(uint64_t); ++w) {
    uint64_t u, v;
    std::memcpy(&u, reinterpret_cast<const char*>(a) + w * sizeof u, sizeof u);
    std::memcpy(&v, reinterpret_cast<const char*>(b) + w * sizeof v, sizeof v);
    differ |= u ^ v;
  }
  return differ == 0;
}

// Runs the network on the pairs of row i it has not seen as they are now,
// leaving their last hidden layer and logits in the cache.
template <int32_t W>
POLICY_INLINE void RunPairs(const PreparedPolicy& p, const float* features, int32_t n, int32_t i, PairCache& cache,
                            const SideTerms* side) {
  constexpr int32_t G = GroupPairs<W>;
  int32_t* fresh = cache.fresh.data();
  int32_t count = 0;
  for (int32_t j = 0; j < n; ++j) {
    const std::size_t pair = static_cast<std::size_t>(i) * n + j;
    const float* x = features + pair * F;
    float* seen = &cache.features[pair * F];
    if (cache.known[pair] && SameFeatures(seen, x)) continue;
    std::memcpy(seen, x, sizeof(float) * F);
    cache.known[pair] = 1;
    fresh[count++] = j;
  }
  const std::size_t row = static_cast<std::size_t>(i) * n;
  auto evaluate = [&](auto pairs, int32_t at) POLICY_LAMBDA_INLINE {
    constexpr int32_t Count = decltype(pairs)::value;
    const float* x[Count];
    const float* target[Count];
    float* h2[Count];
    POLICY_UNROLL
    for (int32_t g = 0; g < Count; ++g) {
      const int32_t j = fresh[at + g];
      x[g] = &cache.features[(row + j) * F];
      target[g] = side ? &side->target[static_cast<std::size_t>(j) * TargetCount * H] : nullptr;
      h2[g] = &cache.hidden[(row + j) * H];
    }
    EvaluateHidden<W, Count>(p, side, x, target, h2);
  };
  int32_t at = 0;
  for (; at + G <= count; at += G) evaluate(std::integral_constant<int32_t, G>(), at);
  for (; at < count; ++at) evaluate(std::integral_constant<int32_t, 1>(), at);

  const float* hiddenIn[LogitGroup];
  float* logitsOut[LogitGroup];
  for (at = 0; at < count; ++at) {
    const int32_t b = at % LogitGroup;
    hiddenIn[b] = &cache.hidden[(row + fresh[at]) * H];
    logitsOut[b] = &cache.logits[(row + fresh[at]) * K];
    if (b == LogitGroup - 1) EvaluateLogits<LogitGroup>(p, hiddenIn, logitsOut);
  }
  for (int32_t b = 0; b < count % LogitGroup; ++b) EvaluateLogits<1>(p, &hiddenIn[b], &logitsOut[b]);
}

using PairRunner = void (*)(const PreparedPolicy&, const float*, int32_t, int32_t, PairCache&, const SideTerms*);

void RunPairs4(const PreparedPolicy& p, const float* features, int32_t n, int32_t i, PairCache& cache,
               const SideTerms* side) {
  RunPairs<4>(p, features, n, i, cache, side);
}

// The wider registers, only where the processor has them. The compiler
// makes the same code for them from the same source; the function's target
// lets it use their instructions. (Clang checks the operands of StepDone
// against the registers of the template's own target, which lacks them.)
#if defined(__SSE2__) && defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define POLICY_WIDE_LANES 1
__attribute__((target("avx2"))) void RunPairs8(const PreparedPolicy& p, const float* features, int32_t n, int32_t i,
                                               PairCache& cache, const SideTerms* side) {
  RunPairs<8>(p, features, n, i, cache, side);
}

__attribute__((target("avx512f"))) void RunPairs16(const PreparedPolicy& p, const float* features, int32_t n,
                                                   int32_t i, PairCache& cache, const SideTerms* side) {
  RunPairs<16>(p, features, n, i, cache, side);
}
#endif

int32_t WidestLanes() {
  for (int32_t lanes : {16, 8}) {
    if (PolicyLanesAvailable(lanes)) return lanes;
  }
  return 4;
}

std::atomic<int32_t> chosenLanes{0};

PairRunner Runner() {
  static const int32_t widest = WidestLanes();
  const int32_t chosen = chosenLanes.load(std::memory_order_relaxed);
  switch (chosen != 0 ? chosen : widest) {
#if defined(POLICY_WIDE_LANES)
    case 16: return RunPairs16;
    case 8: return RunPairs8;
#endif
    default: return RunPairs4;
  }
}

// Whether any of `count` mask bytes is set; stops at the first that is.
inline bool AnySet(const uint8_t* bytes, int32_t count) {
  int32_t a = 0;
  for (; a + 8 <= count; a += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + a, sizeof word);
    if (word != 0) return true;
  }
  for (; a < count; ++a) {
    if (bytes[a] != 0) return true;
  }
  return false;
}

}  // namespace

bool PolicyLanesAvailable(int32_t lanes) {
  if (lanes == 4) return true;
#if defined(POLICY_WIDE_LANES)
  // Asked once, by whichever thread comes first.
  struct Processor {
    bool avx2, avx512f;
  };
  static const Processor processor = [] {
    __builtin_cpu_init();
    return Processor{__builtin_cpu_supports("avx2") != 0, __builtin_cpu_supports("avx512f") != 0};
  }();
  if (lanes == 8) return processor.avx2;
  if (lanes == 16) return processor.avx512f;
#endif
  return false;
}

bool UsePolicyLanes(int32_t lanes) {
  if (lanes != 0 && !PolicyLanesAvailable(lanes)) return false;
  chosenLanes.store(lanes, std::memory_order_relaxed);
  return true;
}

void EvaluatePrepared(const PreparedPolicy& p, const float* features, const uint8_t* mask, int32_t n,
                      float* probabilities, PairCache& cache, std::vector<float>& logits, SideTerms* side) {
  const int32_t width = 4 * n + 1;
  logits.resize(static_cast<std::size_t>(width));
  const PairRunner runPairs = Runner();
  for (int32_t i = 0; i < n; ++i) {
    float* row = probabilities + static_cast<std::size_t>(i) * width;
    const uint8_t* valid = mask + static_cast<std::size_t>(i) * width;
    std::fill(row, row + width, 0.0f);
    row[0] = 1.0f;
    if (!AnySet(valid + 1, width - 1)) continue;
    if (side) side->Fill(p, features, n, i);

    runPairs(p, features, n, i, cache, side);

    // Every target feeds the pool, valid or not, in target order.
    alignas(32) float pool[H] = {};
    float best = -std::numeric_limits<float>::infinity();
    for (int32_t j = 0; j < n; ++j) {
      const std::size_t pair = static_cast<std::size_t>(i) * n + j;
      const float* h2 = &cache.hidden[pair * H];
      for (int32_t r = 0; r < H; ++r) pool[r] += h2[r];
      for (int32_t k = 0; k < K; ++k) {
        const int32_t a = 1 + 4 * j + k;
        logits[a] = cache.logits[pair * K + k];
        if (valid[a] && logits[a] > best) best = logits[a];
      }
    }
    const float targets = static_cast<float>(n);
    float v = 0.0f;
    for (int32_t r = 0; r < H; ++r) v += p.wv[r] * (pool[r] / targets);
    v = v + p.bv;
    row[0] = 1.0f / (1.0f + PolicyExp(-v));

    // Every option's exp at once; only the valid ones are summed, in order.
    ShiftedExps(logits.data(), 1, width, best);
    float sum = 0.0f;
    for (int32_t a = 1; a < width; ++a) {
      if (valid[a]) sum += logits[a];
    }
    const float sendShare = 1.0f / (1.0f + PolicyExp(v));
    ShareOut(logits.data(), valid, 1, width, sum, sendShare, row);
  }
}

}  // namespace varnstar::policy_detail
