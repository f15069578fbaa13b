#pragma once
// Orders: how the player's selection becomes fleets, standing "Auto" sends,
// taking orders back, and the fair turn commit. Everything here acts for
// seat 1 except ResolveTurn, which also gathers the rivals' orders.
// Nothing throws: refused orders return false and change nothing.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/types.h"

namespace varnstar {

inline constexpr std::size_t MaxOrderList = 60;  // PlaceOrder refuses a list this long
inline constexpr const char* TooManyFleetsStatus = "Too many fleets for this turn. Select fewer or clear orders.";
inline constexpr const char* OrderLimitStatus = "Order limit reached. Commit or clear your orders.";

// The player's chosen source planets and send percentage (screen state).
struct Selection {
  std::vector<int32_t> sources;  // planet indices, in the order chosen
  double sendPercent = 50.0;     // 0 .. 100
  bool selectMore = false;
  bool autoMode = false;         // only offered in turn-based matches
  bool operator==(const Selection&) const = default;
};

struct SendPlan {
  int32_t maxGarrison = 0;
  int32_t amount = 0;  // ships per source
  int64_t total = 0;
  int32_t keep = 0;
  bool hasKeep = false;
  std::array<int32_t, MaxPlanets> perPlanet{};  // ships each planet sends
  bool operator==(const SendPlan&) const = default;
};

// Everything the order rules keep between frames on behalf of the game
// screen, which owns it. Reset it (assign {}) when a new match starts.
struct OrderState {
  Selection selection;
  StandingOrders standingOrders;
  std::optional<int64_t> lastAutoTick;  // tick at which RunAutoOrders last ran
  // Online turn-based play: the online client's order list and the server's
  // limit on its length. Null offline.
  std::vector<Order>* orderList = nullptr;
  int32_t orderLimit = static_cast<int32_t>(MaxOrderList);
  std::string status;  // last status text set by DispatchSelection
};

// What a real-time dispatch reports outward. Both are optional.
struct DispatchHooks {
  // Online: the orders that launched, for the server.
  std::function<void(const std::vector<Order>&)> sendLaunches;
  // Local: at least one order was built and launched; the replay recorder
  // takes a keyframe of the match.
  std::function<void(const Match&)> recordKeyframe;
};

SendPlan SendAmounts(const Selection& selection, const Match& match, double percent, const StandingOrders& orders);

// The player tapped `destination` while sources are selected. Returns the
// status text it set (also stored in state.status), or none. `online` uses
// state.orderList and state.orderLimit in turn-based play and sendLaunches in
// real time. With clearRegardless an empty plan still clears the selection.
std::optional<std::string> DispatchSelection(OrderState& state, Match& match, int32_t destination, bool online,
                                             bool clearRegardless = false, const DispatchHooks& hooks = {});

// A turn-based order for seat 1: launched now as a pending fleet of the
// current tick and appended to the order list when one is given.
bool PlaceOrder(Match& match, const Order& order, std::vector<Order>* orderList = nullptr);

// Without a keep value this is PlaceOrder; with one it also makes (or extends)
// the standing order of the source.
bool PlaceAutoOrder(Match& match, StandingOrders& orders, const Order& order, std::vector<Order>* orderList,
                    std::optional<int32_t> keep);

// Places the standing orders' sends once per planning phase (once per tick
// value); call it every frame.
void RunAutoOrders(OrderState& state, Match& match, std::vector<Order>* orderList, int32_t orderLimit);

// Moves the keep level of the selected standing orders to follow `percent`.
void SetAutoKeep(const Selection& selection, const Match& match, double percent, StandingOrders& orders);

// Takes back seat 1's pending fleets from `planet`; their ships return.
bool CancelOrdersFrom(Match& match, int32_t planet);

// CancelOrdersFrom, plus the planet's standing order goes and, when orders
// were taken back, its entries leave the order list.
bool ResetPlanet(Match& match, StandingOrders& orders, int32_t planet, std::vector<Order>* orderList = nullptr);

// The turn-based move of one rival seat; RivalTurnOrders in play. Tests and
// tools may pass another with the same contract.
using TurnRivalFn = std::function<std::vector<Fleet>(const Match&, int32_t seat, const std::vector<Order>& filed)>;

// The turn commit: every seat's orders are re-launched together in an order
// that rotates each turn, then the turn starts.
void ResolveTurn(Match& match);
void ResolveTurn(Match& match, const TurnRivalFn& rivals);

// Standing routes to draw: (source, destination) pairs with no fleet of
// seat 1 already flying them.
std::set<std::pair<int32_t, int32_t>> AutoRoutes(const Match& match, const StandingOrders& orders);

}  // namespace varnstar
