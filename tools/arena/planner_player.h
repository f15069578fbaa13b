#pragma once
// The forecasting planner in a seat of an arena match (`--player planner`,
// `tournament --a planner`), deciding at the moments an outside bot does;
// given Very Hard weights, the exploiter that judges its plans against them
// (`--player exploiter`).

#include <string>
#include <vector>

#include "sim/planner.h"
#include "tools/arena/arena_match.h"

namespace varnstar {

class PlannerPlayer : public SeatPlayer {
 public:
  PlannerPlayer() = default;
  explicit PlannerPlayer(const PolicyWeights* exploited) : exploited_(exploited) {}
  std::vector<Order> Decide(const Match& match, int32_t seat, int32_t) override {
    return exploited_ ? ExploiterOrders(match, seat, *exploited_) : PlannerOrders(match, seat);
  }
  // Its orders are valid together by construction; the rules never refuse one.
  void Refused(const Match&, const Order&, int32_t, int32_t, const std::string&) override {}

 private:
  const PolicyWeights* exploited_ = nullptr;  // the planner when null
};

}  // namespace varnstar
