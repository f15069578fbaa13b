#include "sim/planner.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>

#include "sim/match.h"
#include "sim/policy.h"
#include "sim/rivals.h"

namespace varnstar {

namespace {

// Production over ticks a .. b - 1, as the tick adds it (see rivals.cpp).
int64_t ProductionBetween(int64_t production, int64_t a, int64_t b) {
  return b > a ? ((b - 1) / TicksPerTurn - (a - 1) / TicksPerTurn) * production : 0;
}

// One way of weighing the rules; the rollouts below choose among several.
struct Style {
  int32_t threatReach = 40;   // ticks within which an enemy stack is a likely attack
  double threatShare = 0.0;   // of such a stack, the share a planet keeps back
  int64_t smallestTransfer = 4;  // reinforcements smaller than this wait
  double holdPenalty = 0.25;  // score kept by a capture the other seats can take back
  bool reinforce = true;
  double scoreOffset = 10;    // ticks added to every payback, tempering the nearest
  double enemyValue = 2.0;    // a planet taken from another seat, against a neutral one
  double defenceValue = 2.5;
  bool margin = true;         // captures of held planets sent with a margin
};

// A planet's production counts as this many ships when rollouts are judged.
constexpr double ProductionWeight = 10.0;
// Decisions a rollout plays ahead.
constexpr int32_t RolloutDecisions = 8;

struct Plan {
  std::vector<Fleet> orders;
  double score = 0;
};

class Planner {
 public:
  Planner(const Match& match, int32_t seat, const Style& style)
      : work_(match), seat_(seat), n_(match.planets.size()), style_(style) {
    travel_.resize(n_ * n_);
    for (std::size_t i = 0; i < n_; ++i) {
      for (std::size_t j = 0; j < n_; ++j) travel_[i * n_ + j] = TravelTicks(work_.planets[i], work_.planets[j]);
    }
  }

  std::vector<Order> Run() {
    for (std::size_t round = 0; round < 2 * n_ + 2; ++round) {
      Refresh();
      Plan best = BestCapture();
      if (best.orders.empty()) break;
      Launch(best.orders);
    }
    Refresh();
    if (style_.reinforce) Reinforce();
    return orders_;
  }

 private:
  int32_t Travel(std::size_t a, std::size_t b) const { return travel_[a * n_ + b]; }
  bool Enemy(int32_t owner) const { return owner != 0 && owner != seat_; }

  void Launch(const std::vector<Fleet>& fleets) {
    for (const Fleet& f : fleets) {
      if (f.ships < 1) continue;
      if (LaunchFleet(work_, seat_, f.source, f.destination, f.ships)) {
        orders_.push_back(Order{static_cast<int32_t>(f.source), static_cast<int32_t>(f.destination), f.ships});
      }
    }
  }

  // Forecasts, reserves and the ships each own planet can spare now.
  void Refresh() {
    const int64_t now = work_.tick;
    incoming_ = IncomingByPlanet(work_);
    spare_.assign(n_, 0);
    enemyDistance_.assign(n_, std::numeric_limits<int32_t>::max());
    for (std::size_t p = 0; p < n_; ++p) {
      for (std::size_t e = 0; e < n_; ++e) {
        if (Enemy(work_.planets[e].owner)) enemyDistance_[p] = std::min(enemyDistance_[p], Travel(e, p));
      }
    }
    for (std::size_t p = 0; p < n_; ++p) {
      const Planet& planet = work_.planets[p];
      if (planet.owner != seat_) continue;
      int64_t keep = std::max(2, ReserveNeeded(seat_, planet.production, now, incoming_[p]));
      // An enemy stack in reach may be launched at this planet at any time;
      // keep a share of it, less what the planet makes before it could land.
      for (std::size_t e = 0; e < n_; ++e) {
        const Planet& enemy = work_.planets[e];
        if (!Enemy(enemy.owner) || Travel(e, p) > style_.threatReach) continue;
        const int64_t landing = now + Travel(e, p);
        const int64_t stack = enemy.ships + ProductionBetween(enemy.production, now + 1, landing);
        const int64_t made = ProductionBetween(planet.production, now + 1, landing);
        keep = std::max<int64_t>(keep, static_cast<int64_t>(style_.threatShare * static_cast<double>(stack)) - made);
      }
      spare_[p] = std::max<int64_t>(0, planet.ships - keep);
    }
  }

  // Ships of other seats that could reach planet i by `by`, from their
  // planets now, with what those make until then.
  int64_t EnemyReach(std::size_t i, int64_t by) const {
    const int64_t now = work_.tick;
    int64_t total = 0;
    for (std::size_t e = 0; e < n_; ++e) {
      const Planet& enemy = work_.planets[e];
      if (!Enemy(enemy.owner) || now + Travel(e, i) > by) continue;
      total += enemy.ships + ProductionBetween(enemy.production, now + 1, by);
    }
    return total;
  }

  // Own ships that could reach planet i by `by` beside the attack itself.
  int64_t OwnSupport(std::size_t i, int64_t by, const std::vector<Fleet>& chosen) const {
    const int64_t now = work_.tick;
    int64_t total = 0;
    for (std::size_t j = 0; j < n_; ++j) {
      if (j == i || spare_[j] <= 0 || now + Travel(j, i) > by) continue;
      int64_t used = 0;
      for (const Fleet& f : chosen) used += f.source == j ? f.ships : 0;
      total += std::max<int64_t>(0, spare_[j] - used);
    }
    return total;
  }

  // The best single target: the fewest ships (nearest sources first) that
  // take it or keep it, scored by how soon its production pays them back.
  Plan BestCapture() const {
    const int64_t now = work_.tick;
    Plan best;
    std::vector<Fleet> list, candidates, chosen;
    for (std::size_t i = 0; i < n_; ++i) {
      const Planet& target = work_.planets[i];
      if (target.production <= 0) continue;
      list = incoming_[i];
      const int64_t last = list.empty() ? now : list.back().arrivalTick;
      if (ForecastPlanet(target, now, last, list).owner == seat_) continue;

      candidates.clear();
      for (std::size_t j = 0; j < n_; ++j) {
        if (j == i || spare_[j] <= 0) continue;
        candidates.push_back(Fleet{seat_, j, i, static_cast<int32_t>(std::min<int64_t>(spare_[j], INT32_MAX)), now,
                                   now + Travel(j, i)});
      }
      std::stable_sort(candidates.begin(), candidates.end(),
                       [](const Fleet& a, const Fleet& b) { return a.arrivalTick < b.arrivalTick; });

      // Leaving out the nearest sources lets a fleet land just after another
      // seat's, on what that one leaves.
      for (std::size_t first = 0; first < candidates.size(); ++first) {
      list = incoming_[i];
      int64_t committed = 0;
      chosen.clear();
      for (std::size_t c = first; c < candidates.size(); ++c) {
        const Fleet& candidate = candidates[c];
        const int64_t tA = candidate.arrivalTick;
        const int64_t h = candidate.ships;
        const LandingNeed landing = NeedOnLanding(target, seat_, now, tA, list);
        const bool defence = landing.held;
        const int64_t need = landing.ships;
        if (need <= 0) break;
        if (h < need) {
          Fleet order = candidate;
          chosen.push_back(order);
          committed += h;
          auto after = std::upper_bound(list.begin(), list.end(), tA,
                                        [](int64_t t, const Fleet& f) { return t < f.arrivalTick; });
          list.insert(after, candidate);
          continue;
        }
        // Enough now. A capture is sent with a margin against what the
        // other seats can bring before the next decision's help arrives.
        const int64_t holdBy = tA + TicksPerTurn;
        const int64_t threat = defence ? 0 : EnemyReach(i, holdBy);
        int64_t margin = 0;
        if (!defence && target.owner != 0 && style_.margin) margin = std::max<int64_t>(need / 4, 3);
        Fleet order = candidate;
        order.ships = static_cast<int32_t>(std::min(need + margin, h));
        chosen.push_back(order);
        committed += order.ships;
        const int64_t left = committed - need + 1;
        const bool holds = defence || left + OwnSupport(i, holdBy, chosen) >= threat;

        const double production = static_cast<double>(target.production);
        double value = 1.0;
        if (defence) value = style_.defenceValue;
        else if (target.owner != 0) value = style_.enemyValue;
        // Ships that die in the fight are the price; a defence loses none.
        const double lost = defence ? 0.3 * static_cast<double>(committed) : static_cast<double>(need);
        const double payback = static_cast<double>(tA - now) + lost / production;
        double score = value / (payback + style_.scoreOffset);
        if (!holds) score *= style_.holdPenalty;
        if (score > best.score) {
          best.orders = chosen;
          best.score = score;
        }
        break;
      }
      }
    }
    return best;
  }

  // Spare ships of planets behind the front go one hop toward it: to the
  // nearest own planet that is closer to the enemy.
  void Reinforce() {
    std::vector<Fleet> moves;
    for (std::size_t j = 0; j < n_; ++j) {
      if (work_.planets[j].owner != seat_ || spare_[j] < style_.smallestTransfer) continue;
      if (enemyDistance_[j] == std::numeric_limits<int32_t>::max()) return;  // nobody left to face
      std::size_t hop = j;
      for (std::size_t k = 0; k < n_; ++k) {
        if (k == j || work_.planets[k].owner != seat_ || enemyDistance_[k] >= enemyDistance_[j]) continue;
        if (hop == j || Travel(j, k) < Travel(j, hop)) hop = k;
      }
      if (hop == j) continue;
      moves.push_back(Fleet{seat_, j, hop, static_cast<int32_t>(std::min<int64_t>(spare_[j], INT32_MAX)), 0, 0});
    }
    Launch(moves);
  }

  Match work_;
  int32_t seat_;
  std::size_t n_;
  Style style_;
  std::vector<int32_t> travel_;
  std::vector<std::vector<Fleet>> incoming_;
  std::vector<int64_t> spare_;
  std::vector<int32_t> enemyDistance_;
  std::vector<Order> orders_;
};

// The styles a decision chooses among.
std::vector<Style> Styles() {
  std::vector<Style> styles(5);
  styles[4].enemyValue = 4.0;
  styles[4].holdPenalty = 1.0;
  styles[4].margin = false;
  styles[1].threatShare = 0.5;
  styles[2].reinforce = false;
  styles[2].enemyValue = 3.0;
  styles[3].holdPenalty = 1.0;
  styles[3].scoreOffset = 0;
  return styles;
}

// The fleets launched on `board` from index `before` on, as orders.
std::vector<Order> OrdersSince(const Match& board, std::size_t before) {
  std::vector<Order> orders;
  for (std::size_t f = before; f < board.fleets.size(); ++f) {
    const Fleet& fleet = board.fleets[f];
    orders.push_back(Order{static_cast<int32_t>(fleet.source), static_cast<int32_t>(fleet.destination), fleet.ships});
  }
  return orders;
}

// What Hard would launch for `seat` on `board`: the model of every seat in
// the rollouts, cheap and a fair guess at a competent player.
std::vector<Order> ModelOrders(const Match& board, int32_t seat) {
  Match copy = board;
  copy.difficulty = Difficulty::Hard;
  const std::size_t before = copy.fleets.size();
  RivalMove(copy, seat);
  return OrdersSince(copy, before);
}

// A blunt attacker: every planet of the seat throws its whole garrison at
// the other seats' planet it takes soonest with it, if any. Players who mass
// their ships this way are what a thinly spread defence loses to.
std::vector<Order> AggressorOrders(const Match& board, int32_t seat) {
  const std::size_t n = board.planets.size();
  const std::vector<std::vector<Fleet>> incoming = IncomingByPlanet(board);
  std::vector<Order> orders;
  for (std::size_t j = 0; j < n; ++j) {
    const Planet& source = board.planets[j];
    if (source.owner != seat || source.ships < 2) continue;
    int32_t best = -1;
    int32_t bestTime = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const Planet& target = board.planets[i];
      if (i == j || target.owner == seat || target.owner == 0) continue;
      const int32_t time = TravelTicks(source, target);
      const Planet at = ForecastPlanet(target, board.tick, board.tick + time, incoming[i]);
      if (at.owner == seat || at.ships >= source.ships) continue;
      if (best < 0 || time < bestTime) {
        best = static_cast<int32_t>(i);
        bestTime = time;
      }
    }
    if (best >= 0) orders.push_back(Order{static_cast<int32_t>(j), best, source.ships});
  }
  return orders;
}

// Ships on planets and in flight, with production counted as ships to come.
double Strength(const Match& match, int32_t seat) {
  double total = 0;
  for (const Planet& p : match.planets) {
    if (p.owner == seat) total += p.ships + ProductionWeight * p.production;
  }
  for (const Fleet& f : match.fleets) {
    if (f.owner == seat) total += f.ships;
  }
  return total;
}

// Plays the match on from `board` for a few decisions, `first` being the
// seat's orders now and every later decision of every seat the model's;
// returns the seat's share of all strength at the end (1 for a win).
using SeatModel = std::function<std::vector<Order>(const Match&, int32_t)>;

double Rollout(const Match& board, int32_t seat, const std::vector<Order>& first, const SeatModel& others) {
  Match match = board;
  const bool turns = match.mode == MatchMode::TurnBased;
  const int32_t interval = turns ? TicksPerTurn : RivalCadence;
  const int32_t seats = match.rivalCount + 1;
  std::vector<Impact> impacts;
  for (int32_t decision = 0; decision < RolloutDecisions; ++decision) {
    // Every seat decides on the same board; the launches go out in the
    // order the match would send them.
    std::vector<std::vector<Order>> orders(static_cast<std::size_t>(seats) + 1);
    for (int32_t s = 1; s <= seats; ++s) {
      if (s == seat) {
        orders[static_cast<std::size_t>(s)] = decision == 0 ? first : Planner(match, s, Style{}).Run();
      } else {
        orders[static_cast<std::size_t>(s)] = others(match, s);
      }
    }
    const int32_t start = turns ? static_cast<int32_t>((match.tick / TicksPerTurn) % seats) + 1 : 2;
    for (int32_t k = 0; k < seats; ++k) {
      const int32_t s = (start - 1 + k) % seats + 1;
      for (const Order& o : orders[static_cast<std::size_t>(s)]) {
        LaunchFleet(match, s, static_cast<uint64_t>(o.source), static_cast<uint64_t>(o.destination), o.ships);
      }
    }
    for (int32_t t = 0; t < interval && !match.result.over; ++t) {
      impacts.clear();
      match.remote = true;  // no rival moves inside the tick: the model made them
      StepTick(match, impacts);
    }
    if (match.result.over) return match.result.winner == seat ? 1.0 : 0.0;
  }
  double mine = 0, all = 0;
  for (int32_t s = 1; s <= seats; ++s) {
    const double strength = Strength(match, s);
    all += strength;
    if (s == seat) mine = strength;
  }
  return all > 0 ? mine / all : 0.0;
}

// The plans a decision chooses among, each played out against every model
// of the other seats; the best worst outcome is taken, the first on a tie.
std::vector<Order> BestPlan(const Match& match, int32_t seat, const std::vector<SeatModel>& models) {
  if (match.result.over || match.planets.empty()) return {};
  // Each style's orders, the model's own and a few blunter plans, played
  // out a few decisions ahead; the best outcome is taken, the first on a tie.
  std::vector<std::vector<Order>> options;
  for (const Style& style : Styles()) options.push_back(Planner(match, seat, style).Run());
  options.push_back(ModelOrders(match, seat));
  // Massed attacks, alone and after the first weighting's plan, and holding.
  options.push_back(AggressorOrders(match, seat));
  Match after = match;
  std::vector<Order> massed = options[0];
  for (const Order& o : massed) {
    LaunchFleet(after, seat, static_cast<uint64_t>(o.source), static_cast<uint64_t>(o.destination), o.ships);
  }
  for (const Order& o : AggressorOrders(after, seat)) massed.push_back(o);
  options.push_back(massed);
  options.push_back({});
  std::size_t best = 0;
  double bestValue = -1;
  for (std::size_t k = 0; k < options.size(); ++k) {
    bool repeated = false;
    for (std::size_t j = 0; j < k && !repeated; ++j) repeated = options[j] == options[k];
    if (repeated) continue;
    double value = 2;
    for (const SeatModel& model : models) value = std::min(value, Rollout(match, seat, options[k], model));
    if (value > bestValue) {
      bestValue = value;
      best = k;
    }
  }
  return options[best];
}

}  // namespace

std::vector<Order> PlannerOrders(const Match& match, int32_t seat) {
  // Judged against the worst of two kinds of opponent.
  return BestPlan(match, seat, {ModelOrders, AggressorOrders});
}

std::vector<Order> ExploiterOrders(const Match& match, int32_t seat, const PolicyWeights& model) {
  // The network's move depends on the board alone, so the first decision of
  // every rollout foresees exactly what it would do on that board.
  const SeatModel veryHard = [&model](const Match& board, int32_t s) {
    Match copy = board;
    copy.difficulty = Difficulty::VeryHard;
    const std::size_t before = copy.fleets.size();
    VeryHardMove(copy, s, model);
    return OrdersSince(copy, before);
  };
  return BestPlan(match, seat, {veryHard});
}

}  // namespace varnstar
