#pragma once
// The computer rivals of local matches. They act only through LaunchFleet.

#include <vector>

#include "core/types.h"

namespace varnstar {

struct PolicyWeights;

// Real-time move of one rival seat, launched straight into the match.
void RivalMove(Match& match, int32_t seat);

// Turn-based move: plays on a copy on which the seat's filed orders were
// re-launched first, and returns every fleet that copy gained, in launch order.
std::vector<Fleet> RivalTurnOrders(const Match& match, int32_t seat, const std::vector<Order>& filed);

// The same two moves with the Very Hard network's weights given (the trainer
// plays candidate weights); the other difficulties ignore them.
void RivalMove(Match& match, int32_t seat, const PolicyWeights& weights);
std::vector<Fleet> RivalTurnOrders(const Match& match, int32_t seat, const std::vector<Order>& filed,
                                   const PolicyWeights& weights);

// For every planet, the fleets flying to it, stably sorted by arrival tick.
std::vector<std::vector<Fleet>> IncomingByPlanet(const Match& match);

// The planet once every listed fleet arriving at or before `until` has
// landed, with production in between, before any production at `until`.
Planet ForecastPlanet(const Planet& planet, int64_t now, int64_t until, const std::vector<Fleet>& incoming);

// The fewest ships the planet must hold now to stay at or above zero through
// every later listed arrival, as if it stayed the seat's.
int32_t ReserveNeeded(int32_t seat, int32_t production, int64_t now, const std::vector<Fleet>& incoming);

// What a fleet of `seat` landing on the planet at `landing` must bring so
// that the seat holds it through every later listed arrival (as if it kept
// it): `held` when the forecast has it the seat's by then anyway.
struct LandingNeed {
  int64_t ships = 0;
  bool held = false;
};
LandingNeed NeedOnLanding(const Planet& planet, int32_t seat, int64_t now, int64_t landing,
                          const std::vector<Fleet>& incoming);

// Easy (medium false) and Medium: at most one launch.
void GreedyMove(Match& match, int32_t seat, bool medium);

// One planning step of Hard: the orders against the best single target.
struct HardPlan {
  std::vector<Fleet> orders;
  double score = 0.0;
};
HardPlan PlanHard(const Match& match, int32_t seat);

}  // namespace varnstar
