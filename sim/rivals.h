#pragma once
// The computer rivals of local matches. They act only through LaunchFleet.

#include <vector>

#include "sim/types.h"

namespace varnstar {

// Real-time move of one rival seat, launched straight into the match.
void RivalMove(Match& match, int32_t seat);

// Turn-based move: plays on a copy on which the seat's filed orders were
// re-launched first, and returns every fleet that copy gained, in launch order.
std::vector<Fleet> RivalTurnOrders(const Match& match, int32_t seat, const std::vector<Order>& filed);

}  // namespace varnstar
