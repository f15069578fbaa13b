#pragma once
// The Very Hard network's arithmetic, shared by the files of the move: the
// weights rearranged for the layer loops, the ready-made one-planet terms of
// a row, the per-pair cache, and the evaluation of every row. Internal to
// sim/; the rival's interface is sim/policy.h.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/policy.h"

namespace varnstar::policy_detail {

constexpr int32_t F = PolicyFeatureCount;
constexpr int32_t H = PolicyHidden;
constexpr int32_t K = PolicyOptions;

inline constexpr int32_t Bits(float x) { return std::bit_cast<int32_t>(x); }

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
  bool finite[F];  // every first-layer weight of feature k is finite
};

void Prepare(const PolicyWeights& w, PreparedPolicy& p);

// Whether the first-layer term of feature k can be left out of a sum: a zero
// feature times a finite weight is a zero of either sign, and adding that to
// a running sum that started at +0 changes no bit (such a sum is never -0,
// as only -0 + -0 gives -0).
inline bool TermVanishes(const PreparedPolicy& p, int32_t k, float x) {
  return p.finite[k] && (Bits(x) & 0x7fffffff) == 0;
}

// The last layer of a pair is one chain of 32 dependent additions per
// logit; that of several pairs side by side keeps the adders busy where one
// pair alone would wait on its own previous addition. Each pair's sums keep
// their order.
constexpr int32_t LogitGroup = 4;

// In the features a move builds, some belong to the source alone, some to
// the target alone (the same for every source) and one to the move alone;
// their first-layer terms can be multiplied out once and only added per pair.
constexpr int32_t SourceFeatures[] = {0, 3, 5, 8, 9};
constexpr int32_t TargetFeatures[] = {1, 2, 4, 6, 10, 11};
constexpr int32_t TickFeature = 17;
constexpr int32_t SourceCount = 5, TargetCount = 6;

// The ready-made first-layer terms: w1[k] × x_k for the source of the row
// being evaluated, for every target, and for the move's tick.
struct SideTerms {
  alignas(16) float source[SourceCount][H];
  alignas(16) float start[H];  // +0 plus the first source term: where every sum of the row starts
  alignas(16) float tick[H];
  bool sourceVanishes[SourceCount];  // see TermVanishes; the same for the whole row
  bool tickVanishes = false;
  std::vector<float> target;  // n × TargetCount × H
  bool targetsReady = false;

  void Fill(const PreparedPolicy& p, const float* features, int32_t n, int32_t i) {
    const float* x = features + static_cast<std::size_t>(i) * n * F;
    for (int32_t s = 0; s < SourceCount; ++s) {
      const int32_t k = SourceFeatures[s];
      for (int32_t r = 0; r < H; ++r) source[s][r] = p.w1t[k][r] * x[k];
      sourceVanishes[s] = TermVanishes(p, k, x[k]);
    }
    for (int32_t r = 0; r < H; ++r) start[r] = 0.0f + source[0][r];
    if (targetsReady) return;
    // Any row will do: the target features are the same in every row.
    target.resize(static_cast<std::size_t>(n) * TargetCount * H);
    for (int32_t j = 0; j < n; ++j) {
      const float* xj = x + static_cast<std::size_t>(j) * F;
      for (int32_t t = 0; t < TargetCount; ++t) {
        float* out = &target[(static_cast<std::size_t>(j) * TargetCount + t) * H];
        for (int32_t r = 0; r < H; ++r) out[r] = p.w1t[TargetFeatures[t]][r] * xj[TargetFeatures[t]];
      }
    }
    for (int32_t r = 0; r < H; ++r) tick[r] = p.w1t[TickFeature][r] * x[TickFeature];
    tickVanishes = TermVanishes(p, TickFeature, x[TickFeature]);
    targetsReady = true;
  }
};

// What the network said about each pair the last time it saw it: a pair
// whose features come back bit for bit the same gets the same numbers
// without running the network again. Between the two passes of a move most
// pairs are untouched by the first pass's launches.
struct PairCache {
  int32_t n = 0;
  std::vector<float> features;  // n × n × F, as last evaluated, and Overread more
  // The widest register's loads of the last pair's features read this far past them.
  static constexpr std::size_t Overread = 16;
  std::vector<float> hidden;    // n × n × H
  std::vector<float> logits;    // n × n × K
  std::vector<uint8_t> known;   // n × n
  std::vector<int32_t> fresh;   // n: the targets of the row being evaluated that it has not seen
  void Forget(int32_t size) {
    n = size;
    const std::size_t pairs = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    features.resize(pairs * F + Overread);
    hidden.resize(pairs * H);
    logits.resize(pairs * K);
    known.assign(pairs, 0);
    fresh.resize(static_cast<std::size_t>(size));
  }
};

// The network runs in registers of 4 floats on every processor, and of 8 or
// 16 on those that have them; every width gives the same bits.
bool PolicyLanesAvailable(int32_t lanes);
// The evaluations that follow, on any thread, run in registers of `lanes`
// floats, or the widest available for 0 (the default). False, and nothing
// changed, if the processor lacks them. For the tests that compare widths.
bool UsePolicyLanes(int32_t lanes);

// Writes the n × (4n + 1) probabilities of every row. `side`: the features
// were built by a move, so their one-planet terms may be made once (see
// SideTerms); without it every term is a product.
void EvaluatePrepared(const PreparedPolicy& p, const float* features, const uint8_t* mask, int32_t n,
                      float* probabilities, PairCache& cache, std::vector<float>& logits, SideTerms* side);

}  // namespace varnstar::policy_detail
