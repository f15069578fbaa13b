#pragma once
// Imitation of the forecasting planner in the Very Hard network's own action
// space: the planner's decisions in recorded games become one labelled row
// per owned planet (hold, or the target and the send option nearest to the
// planner's amount), and the network is fitted to them by gradient descent
// on the log-likelihood of each label. A start for the evolution strategies
// that follow, not a rival of its own.

#include <cstdint>
#include <vector>

#include "sim/policy.h"

namespace varnstar {

// One planet's decision: its row of the network's inputs and the action taken.
struct ImitationRow {
  int32_t n = 0;
  std::vector<float> features;  // n × 18, the row's pairs
  std::vector<uint8_t> mask;    // 4n + 1
  int32_t label = 0;            // 0 hold, else 1 + 4 × target + option
};

// The action of the row's planet for the planner's first order from it, or
// hold; an order whose target no option reaches takes the valid option of
// that target nearest in amount (ties to the lower option).
int32_t ImitationLabel(const PolicyInputs& inputs, int32_t source, const std::vector<Order>& orders);

// The planner's decisions for `seat` in games on `count` maps drawn from
// `seed` (both seats each, against Hard), every owned planet with ships a row.
std::vector<ImitationRow> PlannerRows(uint32_t seed, int32_t count, int32_t maxTurns, int32_t jobs);

struct ImitationOptions {
  int32_t epochs = 8;
  int32_t batch = 256;
  double learningRate = 0.003;
  uint32_t seed = 1;
  int32_t jobs = 1;  // changes nothing in the result
};

// Fits the learned weights (all but the fixed option and hold biases) to the
// rows, starting from `weights`; returns the mean log-likelihood per row of
// each epoch. Deterministic for any number of jobs.
std::vector<double> Imitate(PolicyWeights& weights, const std::vector<ImitationRow>& rows,
                            const ImitationOptions& options);

// Probabilities the network gives a row, in double precision (the fit's own
// forward pass; the game's float one agrees to rounding).
std::vector<double> RowProbabilities(const PolicyWeights& weights, const ImitationRow& row);

}  // namespace varnstar
