#pragma once
// The scratch of a Very Hard move, kept by each thread for its next moves
// (tournaments play on several threads at once), so a move allocates
// nothing once the largest map has been seen. Internal to sim/.

#include <cstdint>
#include <utility>
#include <vector>

#include "sim/policy.h"
#include "sim/policy_network.h"

namespace varnstar::policy_detail {

// A destination's forecast once its first q incoming fleets have landed,
// for q = 0 .. all of them.
struct ForecastStep {
  int32_t owner = 0;
  int32_t ships = 0;
  int64_t prev = 0;  // the tick before the last of them landed
  int64_t ownBefore = 0, otherBefore = 0;
};

// Reusable scratch of a move.
struct PolicyScratch {
  std::vector<int32_t> order;       // fleet indices grouped by destination, by arrival
  std::vector<int32_t> start;       // n + 1 offsets into order
  std::vector<int32_t> cursor;
  std::vector<int64_t> ownFlying;   // per planet
  std::vector<int64_t> otherFlying;
  std::vector<float> targetFeatures;  // per planet, its features as a target
  std::vector<int64_t> arrivals;      // arrival ticks in `order`
  std::vector<ForecastStep> steps;    // per planet, the forecast after each of its fleets
  std::vector<float> logits;
  std::vector<float> probabilities;
  PolicyInputs inputs;
  PairCache pairs;
  SideTerms side;
  // Every travel time of the last map seen, by its planets' positions:
  // planets never move, so a match's later moves find them ready.
  std::vector<std::pair<int32_t, int32_t>> travelPositions;
  std::vector<int32_t> travel;  // n × n
};

// This thread's scratch.
PolicyScratch& ThreadScratch();

}  // namespace varnstar::policy_detail
