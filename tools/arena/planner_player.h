#pragma once
// The forecasting planner in a seat of an arena match (`--player planner`,
// `tournament --a planner`), deciding at the moments an outside bot does.

#include <string>
#include <vector>

#include "sim/planner.h"
#include "tools/arena/arena_match.h"

namespace varnstar {

class PlannerPlayer : public SeatPlayer {
 public:
  std::vector<Order> Decide(const Match& match, int32_t seat, int32_t) override { return PlannerOrders(match, seat); }
  // Its orders are valid together by construction; the rules never refuse one.
  void Refused(const Match&, const Order&, int32_t, int32_t, const std::string&) override {}
};

}  // namespace varnstar
