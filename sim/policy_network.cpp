#include "sim/policy_network.h"

#include <algorithm>
#include <cstring>
#include <limits>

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

#if defined(__SSE2__)
// Four units at a time in the 128-bit registers every x86-64 processor has
// (nothing is chosen by processor): each lane does exactly the operations
// the one-unit code below does, in the same order, so the bits agree.
using Lanes = __m128;

inline Lanes LaneBits(int32_t bits) { return _mm_castsi128_ps(_mm_set1_epi32(bits)); }

// The exp and tanh below work on N vectors at once, one step of all N
// before the next step of any: each vector alone is a chain of some thirty
// dependent operations, too long for the processor to find the other
// vectors' work behind it, so the code hands it that work side by side.
// They must be inlined to keep their constants out of the loops.
#if defined(__GNUC__)
#define POLICY_INLINE inline __attribute__((always_inline))
#else
#define POLICY_INLINE inline
#endif

// The loops over a layer's registers are spelt out in full: at -O2 the
// compiler keeps them as loops over arrays in memory, a store and a reload
// of every register at every step.
#if defined(__GNUC__)
#define POLICY_UNROLL _Pragma("GCC unroll 32")
#else
#define POLICY_UNROLL
#endif

// Emits no instruction: it only holds the compiler to the order written.
// GCC expands each vector's chain of single-use steps in one piece where its
// result is used, which would put the chains back one after another.
template <int32_t N>
POLICY_INLINE void StepDone(Lanes (&x)[N]) {
#if defined(__GNUC__)
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) asm volatile("" : "+x"(x[v]));
#endif
}

template <int32_t N>
POLICY_INLINE void ExpCore(Lanes (&x)[N]) {
  Lanes n[N], r[N], p[N];
  __m128i scale[N];
  // (t + 1.5 × 2^23) − 1.5 × 2^23 is t rounded to the nearest integer, ties
  // to even, for |t| < 2^22 (here |t| < 126); so is the conversion to integer
  // in the default rounding mode, which also gives the exponent for the scale.
  __m128i whole[N];
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) whole[v] = _mm_cvtps_epi32(_mm_mul_ps(x[v], _mm_set1_ps(1.44269504f)));
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) n[v] = _mm_cvtepi32_ps(whole[v]);
  StepDone(n);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) r[v] = _mm_sub_ps(x[v], _mm_mul_ps(n[v], _mm_set1_ps(0.693359375f)));
  StepDone(r);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) r[v] = _mm_sub_ps(r[v], _mm_mul_ps(n[v], _mm_set1_ps(-2.12194440e-4f)));
  StepDone(r);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) scale[v] = _mm_slli_epi32(_mm_add_epi32(whole[v], _mm_set1_epi32(127)), 23);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) p[v] = _mm_mul_ps(_mm_set1_ps(1.9875691500e-4f), r[v]);
  StepDone(p);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) p[v] = _mm_add_ps(p[v], _mm_set1_ps(1.3981999507e-3f));
  StepDone(p);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) p[v] = _mm_mul_ps(p[v], r[v]);
  StepDone(p);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) p[v] = _mm_add_ps(p[v], _mm_set1_ps(8.3334519073e-3f));
  StepDone(p);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) p[v] = _mm_mul_ps(p[v], r[v]);
  StepDone(p);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) p[v] = _mm_add_ps(p[v], _mm_set1_ps(4.1665795894e-2f));
  StepDone(p);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) p[v] = _mm_mul_ps(p[v], r[v]);
  StepDone(p);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) p[v] = _mm_add_ps(p[v], _mm_set1_ps(1.6666665459e-1f));
  StepDone(p);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) p[v] = _mm_mul_ps(p[v], r[v]);
  StepDone(p);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) p[v] = _mm_add_ps(p[v], _mm_set1_ps(5.0000001201e-1f));
  StepDone(p);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) p[v] = _mm_mul_ps(p[v], _mm_mul_ps(r[v], r[v]));
  StepDone(p);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) p[v] = _mm_add_ps(p[v], r[v]);
  StepDone(p);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) p[v] = _mm_add_ps(p[v], _mm_set1_ps(1.0f));
  StepDone(p);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) x[v] = _mm_mul_ps(p[v], _mm_castsi128_ps(scale[v]));
}

inline Lanes ExpCore(Lanes x) {
  Lanes one[1] = {x};
  ExpCore(one);
  return one[0];
}

// Each lane's magnitude limited to `limit`'s, compared as bit patterns.
inline Lanes LimitMagnitude(Lanes x, float limit) {
  const __m128i bits = _mm_castps_si128(x);
  const __m128i magnitude = _mm_and_si128(bits, _mm_set1_epi32(0x7fffffff));
  const __m128i cap = _mm_set1_epi32(Bits(limit));
  const __m128i below = _mm_cmplt_epi32(magnitude, cap);
  const __m128i limited = _mm_or_si128(_mm_and_si128(below, magnitude), _mm_andnot_si128(below, cap));
  return _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(INT32_MIN)), limited));
}

// x = tanh(x + bias), N vectors side by side.
template <int32_t N>
POLICY_INLINE void PolicyTanh(Lanes (&x)[N], const float* bias) {
  const Lanes sign = LaneBits(INT32_MIN);
  const Lanes one = _mm_set1_ps(1.0f);
  Lanes e[N];
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) x[v] = _mm_add_ps(x[v], _mm_load_ps(bias + 4 * v));
  // On magnitudes (never negative) the float minimum picks what the bit
  // pattern comparison picks, NaN included (minps then gives the 9).
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) e[v] = _mm_min_ps(_mm_andnot_ps(sign, x[v]), _mm_set1_ps(9.0f));
  StepDone(e);
  // −(a + a) is a × −2 to the bit: doubling is exact at these magnitudes,
  // subnormals included.
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) e[v] = _mm_mul_ps(e[v], _mm_set1_ps(-2.0f));
  StepDone(e);
  ExpCore(e);
  Lanes t[N];
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) t[v] = _mm_div_ps(_mm_sub_ps(one, e[v]), _mm_add_ps(one, e[v]));
  StepDone(t);
  POLICY_UNROLL
  for (int32_t v = 0; v < N; ++v) x[v] = _mm_or_ps(t[v], _mm_and_ps(x[v], sign));
}

// out[r] = tanh(sum[r] + bias[r]) over the 32 units.
inline void TanhLayer(Lanes (&sum)[H / 4], const float* bias, float* out) {
  PolicyTanh(sum, bias);
  POLICY_UNROLL
  for (int32_t v = 0; v < H / 4; ++v) _mm_store_ps(&out[4 * v], sum[v]);
}

// sum += w[k] × u over the 32 units; all 32 running sums stay in registers
// while the weights stream past.
inline void AddTerms(Lanes (&sum)[H / 4], const float* wk, Lanes u) {
  POLICY_UNROLL
  for (int32_t v = 0; v < H / 4; ++v) sum[v] = _mm_add_ps(sum[v], _mm_mul_ps(_mm_load_ps(wk + 4 * v), u));
}

// The first hidden layer, kept in registers for the second.
using FirstHidden = Lanes[H / 4];

// tanh(b1 + the k-ordered sum of w1[k] × x[k]).
inline void DenseFirstLayer(const PreparedPolicy& p, const float* x, FirstHidden& h1) {
  POLICY_UNROLL
  for (int32_t v = 0; v < H / 4; ++v) h1[v] = _mm_setzero_ps();
  POLICY_UNROLL
  for (int32_t k = 0; k < F; ++k) AddTerms(h1, p.w1t[k], _mm_set1_ps(x[k]));
  PolicyTanh(h1, p.b1);
}

// The same for features a move built: the terms of the features that belong
// to one planet alone come ready made (the very same products), the pair's
// own are multiplied here, all added in feature order.
inline void SplitFirstLayer(const PreparedPolicy& p, const SideTerms& side, const float* x, const float* target,
                            FirstHidden& sum) {
  auto ready = [&](const float* terms) {
    POLICY_UNROLL
    for (int32_t v = 0; v < H / 4; ++v) sum[v] = _mm_add_ps(sum[v], _mm_load_ps(terms + 4 * v));
  };
  // Terms that vanish for the whole row (see TermVanishes) are left out; the
  // test is the same for every pair of the row, so it costs next to nothing.
  auto source = [&](int32_t s) {
    if (!side.sourceVanishes[s]) ready(side.source[s]);
  };
  auto pair = [&](int32_t k) { AddTerms(sum, p.w1t[k], _mm_set1_ps(x[k])); };
  // Features 0 .. 17 in order; see SourceFeatures and TargetFeatures.
  POLICY_UNROLL
  for (int32_t v = 0; v < H / 4; ++v) sum[v] = _mm_load_ps(side.start + 4 * v);
  ready(target);
  ready(target + H);
  source(1);
  ready(target + 2 * H);
  source(2);
  ready(target + 3 * H);
  pair(7);
  source(3);
  source(4);
  ready(target + 4 * H);
  ready(target + 5 * H);
  for (int32_t k = 12; k <= 15; ++k) pair(k);
  // Whether source and target are the same planet: zero but on one pair.
  if (!TermVanishes(p, 16, x[16])) pair(16);
  if (!side.tickVanishes) ready(side.tick);
  PolicyTanh(sum, p.b1);
}

inline void FirstLayer(const PreparedPolicy& p, const float* x, const SideTerms* side, const float* target,
                       FirstHidden& h1) {
  if (side) {
    SplitFirstLayer(p, *side, x, target, h1);
  } else {
    DenseFirstLayer(p, x, h1);
  }
}

// Lane L of v in every lane: the very bits a load of that unit would give.
template <int32_t L>
inline Lanes Spread(Lanes v) {
  return _mm_shuffle_ps(v, v, L * 0x55);
}

// h2 = tanh(b2 + the k-ordered sum of w2[k] × h1[k]), each unit of the first
// layer spread over the lanes by a shuffle of its register: a store and a
// reload of each unit would keep the processor waiting on the store.
inline void SecondLayer(const PreparedPolicy& p, const FirstHidden& h1, float* h2) {
  Lanes sum[H / 4];
  POLICY_UNROLL
  for (int32_t v = 0; v < H / 4; ++v) sum[v] = _mm_setzero_ps();
  POLICY_UNROLL
  for (int32_t q = 0; q < H / 4; ++q) {
    AddTerms(sum, p.w2t[4 * q], Spread<0>(h1[q]));
    AddTerms(sum, p.w2t[4 * q + 1], Spread<1>(h1[q]));
    AddTerms(sum, p.w2t[4 * q + 2], Spread<2>(h1[q]));
    AddTerms(sum, p.w2t[4 * q + 3], Spread<3>(h1[q]));
  }
  TanhLayer(sum, p.b2, h2);
}

// The four logits of each of N pairs: b3 + the unit-ordered sum of w3 × h2.
template <int32_t N>
inline void EvaluateLogits(const PreparedPolicy& p, const float* const* h2, float* const* logits) {
  Lanes a3[N];
  POLICY_UNROLL
  for (int32_t b = 0; b < N; ++b) a3[b] = _mm_setzero_ps();
  POLICY_UNROLL
  for (int32_t m = 0; m < H; ++m) {
    const Lanes w = _mm_load_ps(p.w3t[m]);
    POLICY_UNROLL
    for (int32_t b = 0; b < N; ++b) a3[b] = _mm_add_ps(a3[b], _mm_mul_ps(w, _mm_set1_ps(h2[b][m])));
  }
  POLICY_UNROLL
  for (int32_t b = 0; b < N; ++b) _mm_storeu_ps(logits[b], _mm_add_ps(a3[b], _mm_loadu_ps(p.b3)));
}

// e^(x[a] - best) for every a in [from, to); entries past the end are not read.
inline void ShiftedExps(float* x, int32_t from, int32_t to, float best) {
  int32_t a = from;
  for (; a + 4 <= to; a += 4) {
    const Lanes shifted = _mm_sub_ps(_mm_loadu_ps(x + a), _mm_set1_ps(best));
    _mm_storeu_ps(x + a, ExpCore(LimitMagnitude(shifted, 87.0f)));
  }
  for (; a < to; ++a) x[a] = PolicyExp(x[a] - best);
}

// row[a] = e[a] / sum × share where the action is valid, 0 elsewhere, for
// every a in [from, to); the same division and product in every lane.
inline void ShareOut(const float* e, const uint8_t* valid, int32_t from, int32_t to, float sum, float share,
                     float* row) {
  int32_t a = from;
  const __m128i zero = _mm_setzero_si128();
  for (; a + 4 <= to; a += 4) {
    int32_t bytes;
    std::memcpy(&bytes, valid + a, sizeof bytes);
    const __m128i flags = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
    const Lanes invalid = _mm_castsi128_ps(_mm_cmpeq_epi32(flags, zero));
    const Lanes shares = _mm_mul_ps(_mm_div_ps(_mm_loadu_ps(e + a), _mm_set1_ps(sum)), _mm_set1_ps(share));
    _mm_storeu_ps(row + a, _mm_andnot_ps(invalid, shares));
  }
  for (; a < to; ++a) row[a] = valid[a] ? e[a] / sum * share : 0.0f;
}
#else
// The same sums one unit at a time; the ready-made terms of `side` are the
// very products computed here, so they are not needed.
using FirstHidden = float[H];

inline void FirstLayer(const PreparedPolicy& p, const float* x, const SideTerms*, const float*, FirstHidden& h1) {
  alignas(32) float a1[H] = {};
  for (int32_t k = 0; k < F; ++k) {
    const float xk = x[k];
    for (int32_t r = 0; r < H; ++r) a1[r] += p.w1t[k][r] * xk;
  }
  for (int32_t r = 0; r < H; ++r) h1[r] = PolicyTanh(a1[r] + p.b1[r]);
}

inline void SecondLayer(const PreparedPolicy& p, const FirstHidden& h1, float* h2) {
  alignas(32) float a2[H] = {};
  for (int32_t k = 0; k < H; ++k) {
    const float hk = h1[k];
    for (int32_t r = 0; r < H; ++r) a2[r] += p.w2t[k][r] * hk;
  }
  for (int32_t r = 0; r < H; ++r) h2[r] = PolicyTanh(a2[r] + p.b2[r]);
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
inline bool SameFeatures(const float* a, const float* b) {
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

void EvaluatePrepared(const PreparedPolicy& p, const float* features, const uint8_t* mask, int32_t n,
                      float* probabilities, PairCache& cache, std::vector<float>& logits, SideTerms* side) {
  const int32_t width = 4 * n + 1;
  logits.resize(static_cast<std::size_t>(width));
  const float* hiddenIn[LogitGroup];
  float* logitsOut[LogitGroup];
  for (int32_t i = 0; i < n; ++i) {
    float* row = probabilities + static_cast<std::size_t>(i) * width;
    const uint8_t* valid = mask + static_cast<std::size_t>(i) * width;
    std::fill(row, row + width, 0.0f);
    row[0] = 1.0f;
    if (!AnySet(valid + 1, width - 1)) continue;
    if (side) side->Fill(p, features, n, i);

    // Run the network on the pairs it has not seen as they are now.
    int32_t count = 0;
    for (int32_t j = 0; j < n; ++j) {
      const std::size_t pair = static_cast<std::size_t>(i) * n + j;
      const float* x = features + pair * F;
      float* seen = &cache.features[pair * F];
      if (cache.known[pair] && SameFeatures(seen, x)) continue;
      std::memcpy(seen, x, sizeof(float) * F);
      cache.known[pair] = 1;
      float* h2 = &cache.hidden[pair * H];
      alignas(16) FirstHidden h1;
      FirstLayer(p, seen, side, side ? &side->target[static_cast<std::size_t>(j) * TargetCount * H] : nullptr, h1);
      SecondLayer(p, h1, h2);
      hiddenIn[count] = h2;
      logitsOut[count] = &cache.logits[pair * K];
      if (++count == LogitGroup) {
        EvaluateLogits<LogitGroup>(p, hiddenIn, logitsOut);
        count = 0;
      }
    }
    for (int32_t b = 0; b < count; ++b) EvaluateLogits<1>(p, &hiddenIn[b], &logitsOut[b]);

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
