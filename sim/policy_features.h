#pragma once
// The Very Hard network's inputs: the pair features, the send amounts and the
// validity mask of every source and target, from per-target forecasts of the
// fleets in flight. Internal to sim/; see BuildPolicyInputs in sim/policy.h.

#include <cstdint>

#include "sim/policy.h"
#include "sim/policy_scratch.h"

namespace varnstar::policy_detail {

[[noreturn]] void RefuseMapSize();

// `ownedRowsOnly`: the inputs of a move, which reads the travel table itself:
// rows of planets the seat does not own are left with hold alone and their
// features and amounts unset, which is all the move reads of them.
void BuildInputs(const Match& match, int32_t seat, PolicyInputs& in, PolicyScratch& s, bool ownedRowsOnly);

}  // namespace varnstar::policy_detail
