#pragma once
// The forecasting planner: a rule-based player stronger than Hard, used as a
// sparring partner and teacher for the Very Hard network and as a player of
// the arena. It forecasts every planet from the fleets in flight, keeps what
// each of its planets needs against known and likely attacks, takes the
// planets that pay their ships back soonest and can be held, defends what is
// threatened and moves idle ships from the rear toward the front. Several
// weightings of those rules, Hard's own plan, massed attacks (alone and
// after the rules' plan) and holding are played out a few decisions ahead
// against two models of the other seats, Hard and a blunt attacker, and the
// plan with the best worst outcome is taken.

#include <cstdint>
#include <vector>

#include "core/types.h"

namespace varnstar {

struct PolicyWeights;

// The orders of one decision of `seat`, in the order they are to be placed;
// each takes its ships from the source as placed, so all of them are valid
// together on `match`. Deterministic; reads nothing hidden from a player.
std::vector<Order> PlannerOrders(const Match& match, int32_t seat);

// The exploiter: the same plans, each judged only against the Very Hard
// network with `model` weights in every other seat. It shows what a player
// who knows Very Hard's habits can win from them, and trains the network
// against that.
std::vector<Order> ExploiterOrders(const Match& match, int32_t seat, const PolicyWeights& model);

}  // namespace varnstar
