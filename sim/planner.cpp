#include "sim/planner.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "sim/match.h"
#include "sim/rivals.h"

namespace varnstar {

namespace {

// Production over ticks a .. b - 1, as the tick adds it (see rivals.cpp).
int64_t ProductionBetween(int64_t production, int64_t a, int64_t b) {
  return b > a ? ((b - 1) / TicksPerTurn - (a - 1) / TicksPerTurn) * production : 0;
}

int64_t Signed(const Fleet& f, int32_t seat) { return f.owner == seat ? f.ships : -static_cast<int64_t>(f.ships); }

// How far ahead an enemy stack is taken as a likely attack on a planet.
constexpr int32_t ThreatReach = 40;
// Of an enemy stack in reach, the share a planet keeps back against it.
constexpr double ThreatShare = 0.5;
// Reinforcements smaller than this wait for the next decision.
constexpr int64_t SmallestTransfer = 4;

struct Plan {
  std::vector<Fleet> orders;
  double score = 0;
};

class Planner {
 public:
  Planner(const Match& match, int32_t seat) : work_(match), seat_(seat), n_(match.planets.size()) {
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
    Reinforce();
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
        if (!Enemy(enemy.owner) || Travel(e, p) > ThreatReach) continue;
        const int64_t landing = now + Travel(e, p);
        const int64_t stack = enemy.ships + ProductionBetween(enemy.production, now + 1, landing);
        const int64_t made = ProductionBetween(planet.production, now + 1, landing);
        keep = std::max<int64_t>(keep, static_cast<int64_t>(ThreatShare * static_cast<double>(stack)) - made);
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

      int64_t committed = 0;
      chosen.clear();
      for (const Fleet& candidate : candidates) {
        const int64_t tA = candidate.arrivalTick;
        const int64_t h = candidate.ships;
        const Planet at = ForecastPlanet(target, now, tA, list);
        int64_t sum = 0, deficit = 0, prev = tA;
        for (const Fleet& f : list) {
          if (f.arrivalTick <= tA) continue;
          sum += Signed(f, seat_) + ProductionBetween(target.production, prev, f.arrivalTick);
          deficit = std::max(deficit, -sum);
          prev = f.arrivalTick;
        }
        const bool defence = at.owner == seat_;
        const int64_t need = defence ? std::max<int64_t>(0, deficit - at.ships) : std::max<int64_t>(deficit, 1) + at.ships;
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
        if (!defence && target.owner != 0) margin = std::max<int64_t>(need / 4, 3);
        Fleet order = candidate;
        order.ships = static_cast<int32_t>(std::min(need + margin, h));
        chosen.push_back(order);
        committed += order.ships;
        const int64_t left = committed - need + 1;
        const bool holds = defence || left + OwnSupport(i, holdBy, chosen) >= threat;

        const double production = static_cast<double>(target.production);
        double value = 1.0;
        if (defence) value = 2.5;
        else if (target.owner != 0) value = 2.0;
        // Ships that die in the fight are the price; a defence loses none.
        const double lost = defence ? 0.3 * static_cast<double>(committed) : static_cast<double>(need);
        const double payback = static_cast<double>(tA - now) + lost / production;
        double score = value / (payback + 10.0);
        if (!holds) score *= 0.25;
        if (score > best.score) {
          best.orders = chosen;
          best.score = score;
        }
        break;
      }
    }
    return best;
  }

  // Spare ships of planets behind the front go one hop toward it: to the
  // nearest own planet that is closer to the enemy.
  void Reinforce() {
    std::vector<Fleet> moves;
    for (std::size_t j = 0; j < n_; ++j) {
      if (work_.planets[j].owner != seat_ || spare_[j] < SmallestTransfer) continue;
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
  std::vector<int32_t> travel_;
  std::vector<std::vector<Fleet>> incoming_;
  std::vector<int64_t> spare_;
  std::vector<int32_t> enemyDistance_;
  std::vector<Order> orders_;
};

}  // namespace

std::vector<Order> PlannerOrders(const Match& match, int32_t seat) {
  if (match.result.over || match.planets.empty()) return {};
  return Planner(match, seat).Run();
}

}  // namespace varnstar
