/*
 * Turns a match state into launches: the state seeds a generator, the planets and fleets become
 * network inputs, the network gives each planet a row of action probabilities, and one draw per
 * row picks a hold or a send. A move does this twice, the second time on the match as the first
 * pass left it. The other entry points expose single stages and work in the same scratch buffers.
 */
#include "sim/policy.h"

#include <random>

#include "sim/match.h"
#include "sim/policy_features.h"
#include "sim/policy_network.h"
#include "sim/policy_scratch.h"

namespace varnstar {

using namespace policy_detail;

// Planet order counts, while ships and owners do not enter; unsigned arithmetic wraps, so overflow
// is well defined.
uint32_t PolicySeed(const Match& match, int32_t seat) {
  uint32_t h = static_cast<uint32_t>(match.tick) + static_cast<uint32_t>(seat);
  for (const Planet& p : match.planets) {
    h = ((h * 16777619u) ^ static_cast<uint32_t>(p.x)) * 16777619u ^ static_cast<uint32_t>(p.y);
  }
  return h;
}

// With row {0.5, 0, 0.5} and u = 0.7, the first action leaves 0.2, the zero is skipped and the
// third makes it negative, so 2 is returned.
int32_t DrawPolicyAction(const float* row, int32_t width, double u) {
  int32_t last = 0;
  for (int32_t a = 0; a < width; ++a) {
    // Keeps `last` off masked actions, so the fallback cannot return one.
    if (row[a] == 0.0f) continue;
    last = a;
    u -= static_cast<double>(row[a]);
    if (u < 0.0) return a;
  }
  return last;
}

void BuildPolicyInputs(const Match& match, int32_t seat, PolicyInputs& inputs) {
  BuildInputs(match, seat, inputs, ThreadScratch(), false);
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
  PolicyScratch& scratch = ThreadScratch();
  // Cached pairs are matched by features alone, not weights, so results of an earlier call must go
  // first.
  scratch.pairs.Forget(n);
  EvaluatePrepared(prepared, features, mask, n, probabilities, scratch.pairs, scratch.logits, nullptr);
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
  PolicyScratch& scratch = ThreadScratch();
  PolicyInputs& inputs = scratch.inputs;
  // Done once per move: the second pass can then reuse pairs whose features the first pass's
  // launches left unchanged.
  scratch.pairs.Forget(static_cast<int32_t>(match.planets.size()));
  for (int pass = 0; pass < 2; ++pass) {
    BuildInputs(match, seat, inputs, scratch, true);
    const int32_t n = inputs.n;
    const int32_t width = 4 * n + 1;
    scratch.probabilities.resize(static_cast<std::size_t>(n) * width);
    // The features were just rebuilt, so target terms from the previous pass no longer hold.
    scratch.side.targetsReady = false;
    EvaluatePrepared(prepared, inputs.features.data(), inputs.mask.data(), n, scratch.probabilities.data(),
                     scratch.pairs, scratch.logits, &scratch.side);
    if (record) record->passes[pass] = scratch.probabilities;
    for (int32_t i = 0; i < n; ++i) {
      // One draw per planet, owned or not, keeps the generator in step.
      const double u = static_cast<double>(generator()) * (1.0 / 4294967296.0);
      const int32_t pick = DrawPolicyAction(&scratch.probabilities[static_cast<std::size_t>(i) * width], width, u);
      if (pick == 0) continue;
      const int32_t amount = inputs.amounts[static_cast<std::size_t>(i) * width + pick];
      // Undoes 1 + 4j + k: pick 7 is target 1, option 2.
      LaunchFleet(match, seat, static_cast<uint64_t>(i), static_cast<uint64_t>((pick - 1) / 4), amount);
    }
  }
}

}  // namespace varnstar
