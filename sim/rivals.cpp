#include "sim/rivals.h"

namespace varnstar {

// Placeholder until the rival rules arrive: rivals make no move.
void RivalMove(Match&, int32_t) {}

std::vector<Fleet> RivalTurnOrders(const Match&, int32_t, const std::vector<Order>&) { return {}; }

}  // namespace varnstar
