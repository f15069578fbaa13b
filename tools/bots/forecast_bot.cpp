// The forecasting bot's decision. Every planet's owner and garrison is played
// forward tick by tick from the fleets already in flight, with the arrival and
// production rules of the match; each decision then, in this order, saves the
// planets that would fall, takes the planets that pay back soonest and can be
// held, and sends what is left toward the planets nearest the enemy.

#include "forecast_bot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace varnstar::bots {
namespace {

constexpr long long kTurnTicks = 20;
constexpr long long kMaxPlanets = 60;
constexpr long long kMaxFleets = 100000;
// Bounds of what the arena can send (its numbers are 32-bit, its clock far
// below this); beyond them a line is not a board, and no sum here overflows.
constexpr long long kMaxNumber = 2147483647;
constexpr long long kMaxTick = 1000000000;
constexpr long long kMaxSeat = 63;
// How many decisions ahead the rival's possible replies are weighed.
constexpr long long kWindow = 2;

struct Planet {
  long long x = 0, y = 0, owner = 0, ships = 0, production = 0;
};

struct Fleet {
  long long owner = 0, source = 0, destination = 0, ships = 0, launch = 0, arrival = 0;
};

struct Board {
  long long tick = 0, winner = 0;
  std::vector<Planet> planets;
  std::vector<Fleet> fleets;
  long long turnLimit = 400;
  long long firstSeat = 1;
};

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t\r\n", at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(line.find_first_of(" \t\r\n", start), line.size());
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

bool Number(std::string_view word, long long& value) {
  const char* end = word.data() + word.size();
  const auto [ptr, error] = std::from_chars(word.data(), end, value);
  return error == std::errc() && ptr == end;
}

// The arena's own board text; anything it would not send is refused whole.
bool ReadState(std::string_view line, Board& board) {
  const std::vector<std::string_view> w = Words(line);
  std::size_t at = 0;
  auto next = [&](long long& value) { return at < w.size() && Number(w[at++], value); };
  if (w.empty() || w[at++] != "STATE") return false;
  long long count = 0;
  if (!next(board.tick) || !next(board.winner) || !next(count) || count < 0 || count > kMaxPlanets) return false;
  if (board.tick < 0 || board.tick > kMaxTick) return false;
  board.planets.resize(static_cast<std::size_t>(count));
  for (Planet& p : board.planets) {
    ++at;  // the name
    if (!next(p.x) || !next(p.y) || !next(p.owner) || !next(p.ships) || !next(p.production)) return false;
    if (p.x < -kMaxNumber - 1 || p.x > kMaxNumber || p.y < -kMaxNumber - 1 || p.y > kMaxNumber || p.owner < 0 ||
        p.owner > kMaxSeat || p.ships < 0 || p.ships > kMaxNumber || p.production < 0 || p.production > kMaxNumber) {
      return false;
    }
  }
  if (!next(count) || count < 0 || count > kMaxFleets) return false;
  board.fleets.resize(static_cast<std::size_t>(count));
  for (Fleet& f : board.fleets) {
    if (!next(f.owner) || !next(f.source) || !next(f.destination) || !next(f.ships) || !next(f.launch) ||
        !next(f.arrival)) {
      return false;
    }
    if (f.source < 0 || f.destination < 0 || f.source >= static_cast<long long>(board.planets.size()) ||
        f.destination >= static_cast<long long>(board.planets.size()) || f.owner < 1 || f.owner > kMaxSeat ||
        f.ships < 0 || f.ships > kMaxNumber || f.launch < 0 || f.arrival < 0 || f.arrival > 2 * kMaxTick) {
      return false;
    }
  }
  // Older arenas sent neither extra; the defaults are the arena's own.
  if (at < w.size() && !next(board.turnLimit)) return false;
  if (at < w.size() && !next(board.firstSeat)) return false;
  return at == w.size() && board.turnLimit >= 0 && board.turnLimit <= kMaxTick / kTurnTicks;
}

struct Arrival {
  long long tick = 0;
  long long owner = 0;
  long long ships = 0;
};

// One planet's future under the fleets heading for it.
struct Forecast {
  long long owner = 0, ships = 0;  // at the horizon
  long long minOurs = 0;           // least garrison while ours, for a planet ours now
  long long fallTick = 0;          // first tick a planet ours now is not, 0 if never
  long long held = 0;              // least garrison since it last changed hands
};

struct Order {
  std::size_t source = 0, destination = 0;
  long long ships = 0;
};

class Planner {
 public:
  Planner(const Board& board, bool realTime)
      : board_(board),
        n_(board.planets.size()),
        now_(board.tick),
        cadence_(realTime ? 25 : kTurnTicks),
        travel_(n_ * n_, 0),
        incoming_(n_),
        avail_(n_, 0) {
    long long longest = 0;
    for (std::size_t a = 0; a < n_; ++a) {
      for (std::size_t b = 0; b < n_; ++b) {
        const Planet &pa = board.planets[a], &pb = board.planets[b];
        const double distance = std::hypot(double(pa.x - pb.x), double(pa.y - pb.y));
        travel_[a * n_ + b] = static_cast<long long>(std::ceil(distance / 7.0));
        longest = std::max(longest, travel_[a * n_ + b]);
      }
    }
    for (const Fleet& f : board.fleets) {
      // The board lists fleets in landing order, so appending keeps it per planet.
      incoming_[f.destination].push_back({std::max(f.arrival, now_ + 1), f.owner, f.ships});
      longest = std::max(longest, f.arrival - now_);
    }
    for (auto& list : incoming_) {
      std::stable_sort(list.begin(), list.end(), [](const Arrival& a, const Arrival& b) { return a.tick < b.tick; });
    }
    horizon_ = now_ + longest + 2 * kTurnTicks;
    const long long end = board.turnLimit * kTurnTicks;
    if (board.turnLimit > 0 && end > now_) horizon_ = std::min(horizon_, end);
    for (std::size_t p = 0; p < n_; ++p) {
      if (board.planets[p].owner >= 2) enemies_.push_back(p);
    }
  }

  std::string Decide() {
    Budget();
    Defend();
    Attack();
    Advance();
    std::string out = std::to_string(orders_.size());
    for (const Order& o : orders_) {
      out += ' ' + std::to_string(o.source) + ' ' + std::to_string(o.destination) + ' ' + std::to_string(o.ships);
    }
    return out;
  }

 private:
  long long Travel(std::size_t a, std::size_t b) const { return travel_[a * n_ + b]; }
  bool Ours(std::size_t p) const { return board_.planets[p].owner == 1; }

  // Plays planet p forward to the horizon: the fleets already heading there
  // land first, then `extra` (this decision's launches), in the given order.
  Forecast Simulate(std::size_t p, const std::vector<Arrival>& extra = {}) const {
    const Planet& planet = board_.planets[p];
    Forecast f;
    long long owner = planet.owner, ships = planet.ships;
    f.minOurs = owner == 1 ? ships : 0;
    long long held = ships;
    const std::vector<Arrival>& known = incoming_[p];
    std::size_t i = 0, j = 0;
    long long production = (now_ / kTurnTicks + 1) * kTurnTicks;
    // Every production tick before `until` (and within the horizon) at once:
    // the owner cannot change between landings, and the clock may be long.
    auto produce = [&](long long until) {
      const long long last = std::min(until - 1, horizon_);
      if (production > last) return;
      const long long times = (last - production) / kTurnTicks + 1;
      if (owner != 0) ships += times * planet.production;
      production += times * kTurnTicks;
    };
    while (i < known.size() || j < extra.size()) {
      const bool takeKnown = j >= extra.size() || (i < known.size() && known[i].tick <= extra[j].tick);
      const Arrival& a = takeKnown ? known[i++] : extra[j++];
      if (a.tick > horizon_) break;
      produce(a.tick);  // production of a tick comes after its landings
      if (a.owner == owner) {
        ships += a.ships;
      } else if (a.ships > ships) {
        owner = a.owner;
        ships = a.ships - ships;
        held = ships;
      } else {
        ships -= a.ships;
      }
      held = std::min(held, ships);
      if (planet.owner == 1) {
        if (owner == 1 && f.fallTick == 0) f.minOurs = std::min(f.minOurs, ships);
        if (owner != 1 && f.fallTick == 0) f.fallTick = a.tick;
      }
    }
    produce(horizon_ + 1);
    f.owner = owner;
    f.ships = ships;
    f.held = held;
    return f;
  }

  // The most ships the rival could land on planet t at a tick of [from, to]
  // beyond what t grows by then and what we could bring to it in time: the
  // rival launching from `launch` on, and we only once we could have seen it
  // go, a decision later.
  long long Threat(std::size_t t, long long launch, long long from, long long to,
                   const std::vector<long long>& spare) const {
    struct Event {
      long long tick, ships;  // the rival's count up, ours down
    };
    std::vector<Event> events;
    for (const std::size_t e : enemies_) {
      if (e != t) events.push_back({launch + Travel(e, t), board_.planets[e].ships});
    }
    for (std::size_t m = 0; m < n_; ++m) {
      if (m != t && Ours(m) && spare[m] > 0) events.push_back({launch + cadence_ + Travel(m, t), -spare[m]});
    }
    // At a shared tick the rival is counted first: it may well land first.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
      return a.tick < b.tick || (a.tick == b.tick && a.ships > b.ships);
    });
    long long balance = 0, worst = 0;
    bool seenFrom = false;
    for (const Event& e : events) {
      if (e.tick > to) break;
      if (e.tick > from && !seenFrom) {
        seenFrom = true;
        worst = std::max(worst, balance);
      }
      balance += e.ships;
      if (e.ships > 0 && e.tick >= from) {
        const long long grown = (e.tick / kTurnTicks - from / kTurnTicks) * board_.planets[t].production;
        worst = std::max(worst, balance - grown);
      }
    }
    if (!seenFrom) worst = std::max(worst, balance);
    return worst;
  }

  // What each planet of ours can give without falling to what is on its way.
  void Budget() {
    for (std::size_t p = 0; p < n_; ++p) {
      if (!Ours(p)) continue;
      const Forecast f = Simulate(p);
      avail_[p] = f.fallTick == 0 ? std::max(0LL, f.minOurs) : 0;
      if (f.fallTick != 0) threatened_.push_back(p);
    }
  }

  void Send(std::size_t source, std::size_t destination, long long ships) {
    if (ships <= 0) return;
    orders_.push_back({source, destination, ships});
    avail_[source] -= ships;
    incoming_[destination].push_back({now_ + Travel(source, destination), 1, ships});
    std::stable_sort(incoming_[destination].begin(), incoming_[destination].end(),
                     [](const Arrival& a, const Arrival& b) { return a.tick < b.tick; });
  }

  // Sources for planet t, nearest first.
  std::vector<std::size_t> SourcesFor(std::size_t t, long long latest) const {
    std::vector<std::size_t> sources;
    for (std::size_t s = 0; s < n_; ++s) {
      if (s != t && Ours(s) && avail_[s] > 0 && now_ + Travel(s, t) <= latest) sources.push_back(s);
    }
    std::stable_sort(sources.begin(), sources.end(),
                     [&](std::size_t a, std::size_t b) { return Travel(a, t) < Travel(b, t); });
    return sources;
  }

  struct Plan {
    std::vector<std::pair<std::size_t, long long>> sends;
    long long ships = 0, arrival = 0;
  };

  // The fewest sources, nearest first, whose ships make planet t ours at the
  // horizon, the last one sending only what it must; empty when none do.
  Plan Gather(std::size_t t, long long latest, bool hold) const {
    Plan plan;
    auto simulate = [&](const std::vector<std::pair<std::size_t, long long>>& sends) {
      std::vector<Arrival> extra;
      for (const auto& [source, ships] : sends) extra.push_back({now_ + Travel(source, t), 1, ships});
      std::stable_sort(extra.begin(), extra.end(), [](const Arrival& a, const Arrival& b) { return a.tick < b.tick; });
      return Simulate(t, extra);
    };
    for (const std::size_t s : SourcesFor(t, latest)) {
      plan.sends.push_back({s, avail_[s]});
      long long margin = 0;
      if (hold) {
        std::vector<long long> left = avail_;
        for (const auto& [source, ships] : plan.sends) left[source] -= ships;
        const long long arrival = now_ + Travel(s, t);
        margin = Threat(t, now_ + cadence_, arrival, arrival + kWindow * cadence_, left);
      }
      auto enough = [&] {
        const Forecast f = simulate(plan.sends);
        return f.owner == 1 && f.held >= margin;
      };
      if (!enough()) continue;
      // Fewest ships from the last source that still do it.
      long long low = 1, high = avail_[s];
      while (low < high) {
        const long long mid = low + (high - low) / 2;
        plan.sends.back().second = mid;
        if (enough()) {
          high = mid;
        } else {
          low = mid + 1;
        }
      }
      plan.sends.back().second = low;
      for (const auto& send : plan.sends) {
        plan.ships += send.second;
        plan.arrival = std::max(plan.arrival, now_ + Travel(send.first, t));
      }
      return plan;
    }
    return {};
  }

  void Commit(const Plan& plan, std::size_t t) {
    for (const auto& [source, ships] : plan.sends) Send(source, t, ships);
  }

  // Planets that would fall get help from the nearest planets that can spare
  // it, the most productive first; one that cannot be saved lends its whole
  // garrison to the attacks instead.
  void Defend() {
    std::stable_sort(threatened_.begin(), threatened_.end(), [&](std::size_t a, std::size_t b) {
      return board_.planets[a].production > board_.planets[b].production;
    });
    for (const std::size_t p : threatened_) {
      const Plan plan = Gather(p, horizon_, false);
      if (!plan.sends.empty()) {
        Commit(plan, p);
      } else {
        avail_[p] = board_.planets[p].ships;
      }
    }
  }

  // Captures by payback time: the ticks until the planet's production (twice
  // that for a rival's, which also stops producing for it) repays the ships.
  void Attack() {
    const long long end = board_.turnLimit > 0 ? board_.turnLimit * kTurnTicks : horizon_;
    for (;;) {
      double bestScore = std::numeric_limits<double>::max();
      Plan best;
      std::size_t bestTarget = n_;
      for (std::size_t t = 0; t < n_; ++t) {
        if (Simulate(t).owner == 1) continue;
        const Plan plan = Gather(t, horizon_, true);
        if (plan.sends.empty()) continue;
        const Planet& target = board_.planets[t];
        const double value = double(target.production) * (target.owner >= 2 ? 2.0 : 1.0) + (target.owner >= 2 ? 0.5 : 0.0);
        if (value <= 0) continue;
        const double payback = double(plan.arrival - now_) + double(kTurnTicks) * double(plan.ships) / value;
        if (now_ + payback > end && target.owner < 2) continue;
        if (payback < bestScore) {
          bestScore = payback;
          best = plan;
          bestTarget = t;
        }
      }
      if (bestTarget == n_) return;
      Commit(best, bestTarget);
    }
  }

  // Spare ships go to the planet that brings them nearest the rival, both
  // legs of the way counted: to a planet of ours, or one our fleets will have
  // taken by the horizon, so that ships follow the captures just sent out;
  // the rival's planets are those it will hold then, not those it is losing.
  void Advance() {
    std::vector<long long> later(n_);
    std::vector<std::size_t> rivals;
    for (std::size_t p = 0; p < n_; ++p) {
      later[p] = Simulate(p).owner;
      if (later[p] >= 2) rivals.push_back(p);
    }
    if (rivals.empty()) return;
    std::vector<long long> front(n_, std::numeric_limits<long long>::max());
    for (std::size_t m = 0; m < n_; ++m) {
      for (const std::size_t e : rivals) front[m] = std::min(front[m], Travel(m, e));
    }
    for (std::size_t s = 0; s < n_; ++s) {
      if (!Ours(s) || avail_[s] <= 0) continue;
      std::size_t best = n_;
      for (std::size_t m = 0; m < n_; ++m) {
        if (m == s || (!Ours(m) && later[m] != 1) || front[m] >= front[s]) continue;
        if (best == n_ || Travel(s, m) + front[m] < Travel(s, best) + front[best]) best = m;
      }
      if (best != n_) Send(s, best, avail_[s]);
    }
  }

  const Board& board_;
  std::size_t n_;
  long long now_, cadence_, horizon_ = 0;
  std::vector<long long> travel_;
  std::vector<std::vector<Arrival>> incoming_;
  std::vector<long long> avail_;
  std::vector<std::size_t> enemies_, threatened_;
  std::vector<Order> orders_;
};

}  // namespace

ForecastBot::ForecastBot(std::string_view greeting) {
  std::size_t at = 0;
  while (at <= greeting.size()) {
    const std::size_t end = std::min(greeting.find('\n', at), greeting.size());
    const std::vector<std::string_view> w = Words(greeting.substr(at, end - at));
    if (w.size() >= 2 && w[0] == "MODE") realTime_ = w[1] == "real";
    if (w.size() >= 3 && w[0] == "MAP") opponent_ = std::string(w[2]);
    at = end + 1;
  }
}

std::string ForecastBot::Answer(std::string_view stateLine) const {
  Board board;
  if (!ReadState(stateLine, board) || board.winner != 0) return "0";
  return Planner(board, realTime_).Decide();
}

}  // namespace varnstar::bots
