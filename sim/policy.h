#pragma once
// The Very Hard rival: a small network scores every send of every owned
// planet, and one action per planet is drawn from a generator seeded by the
// match state, so the same state always gives the same moves.

#include <cstdint>
#include <vector>

#include "core/types.h"

namespace varnstar {

inline constexpr int32_t PolicyMaxPlanets = 60;
inline constexpr int32_t PolicyFeatureCount = 18;
inline constexpr int32_t PolicyHidden = 32;
inline constexpr int32_t PolicyOptions = 4;

// The network's one block of constants, in its fixed order. Row r of a
// matrix holds the weights of output unit r.
struct PolicyWeights {
  float w1[PolicyHidden][PolicyFeatureCount];
  float b1[PolicyHidden];
  float w2[PolicyHidden][PolicyHidden];
  float b2[PolicyHidden];
  float w3[PolicyOptions][PolicyHidden];
  float b3[PolicyOptions];
  float wv[PolicyHidden];
  float bv[1];
};
inline constexpr int32_t PolicyWeightCount = 1829;
static_assert(sizeof(PolicyWeights) == sizeof(float) * PolicyWeightCount);

// The option and hold biases are part of the rival's definition; only the
// other weights are learned.
inline constexpr float PolicyOptionBias[PolicyOptions] = {0.21437342f, 0.040493838f, -0.038495794f, -0.45890871f};
inline constexpr float PolicyHoldBias = 0.1059975f;

// The trained weights the game ships with (sim/policy_weights.cpp, generated).
const PolicyWeights& BuiltInPolicyWeights();

// Flat views in the block's order, for tools that treat the weights as one vector.
inline const float* PolicyValues(const PolicyWeights& w) { return &w.w1[0][0]; }
inline float* PolicyValues(PolicyWeights& w) { return &w.w1[0][0]; }

// Everything the network and the draw need about one seat's view of the map.
// Row i of mask and amounts has 4n + 1 entries: hold, then target j option k
// at 1 + 4j + k.
struct PolicyInputs {
  int32_t n = 0;
  std::vector<int32_t> travel;    // n × n
  std::vector<float> features;    // n × n × 18
  std::vector<uint8_t> mask;      // n × (4n + 1)
  std::vector<int32_t> amounts;   // n × (4n + 1)
};

// Fills the inputs, reusing their buffers. Refuses maps above 60 planets.
void BuildPolicyInputs(const Match& match, int32_t seat, PolicyInputs& inputs);
PolicyInputs BuildPolicyInputs(const Match& match, int32_t seat);

// Writes n × (4n + 1) probabilities; every row sums to 1.
void EvaluatePolicy(const PolicyWeights& weights, const float* features, const uint8_t* mask, int32_t n,
                    float* probabilities);
std::vector<float> EvaluatePolicy(const std::vector<float>& features, const std::vector<uint8_t>& mask, int32_t n);

// The whole move: two passes, 0 to 2 launches per owned planet. Throws
// std::runtime_error("Unsupported Very Hard map size") above 60 planets.
void VeryHardMove(Match& match, int32_t seat);
void VeryHardMove(Match& match, int32_t seat, const PolicyWeights& weights);

// The probabilities each pass of a move drew from (n × (4n + 1) each), for
// the tools and tests that check the move itself.
struct PolicyMoveRecord {
  std::vector<float> passes[2];
};
void VeryHardMove(Match& match, int32_t seat, const PolicyWeights& weights, PolicyMoveRecord* record);

// The draw walk over one row: u in [0, 1) is spent on the non-zero actions
// in order; the first that makes it negative is taken, else the last
// non-zero one (rounding can leave u just above the row's sum).
int32_t DrawPolicyAction(const float* row, int32_t width, double u);

// The generator seed of a move: tick, seat and every planet's position.
uint32_t PolicySeed(const Match& match, int32_t seat);

}  // namespace varnstar
