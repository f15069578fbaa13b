/*
 * Turns games played by the planner into labelled rows and fits the policy network's weights to
 * them. PlannerRows plays the games with a RecordingPlanner in one seat, which labels each
 * decision through ImitationLabel. Imitate then unpacks the weights into doubles, runs Backward
 * over shuffled batches of rows and applies Adam steps before writing floats back. Run and
 * Probabilities form the forward pass, shared by the fit and RowProbabilities. Hold is action 0
 * and sending is 1 + 4 × target + option, so the layout relies on PolicyOptions being 4.
 */
#include "tools/train/imitation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "maps/map_code.h"
#include "sim/planner.h"
#include "tools/arena/arena_match.h"
#include "tools/arena/arena_tournament.h"

namespace varnstar {

namespace {

constexpr int32_t F = PolicyFeatureCount;
constexpr int32_t H = PolicyHidden;
constexpr int32_t K = PolicyOptions;

// The planner in a seat, writing down every decision it makes as rows.
class RecordingPlanner : public SeatPlayer {
 public:
  explicit RecordingPlanner(std::vector<ImitationRow>& rows) : rows_(rows) {}
  // Returns the planner's orders unchanged, so recording does not alter the game. The inputs come
  // from the same match state the orders were planned on, which keeps features and labels in step.
  std::vector<Order> Decide(const Match& match, int32_t seat, int32_t) override {
    std::vector<Order> orders = PlannerOrders(match, seat);
    const PolicyInputs inputs = BuildPolicyInputs(match, seat);
    const int32_t n = inputs.n;
    const std::size_t width = static_cast<std::size_t>(4 * n + 1);
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t* mask = &inputs.mask[static_cast<std::size_t>(i) * width];
      // Entry 0 is hold, so the search starts at 1. A planet with no valid send has nothing to
      // choose, and its softmax would divide by a zero sum.
      if (std::none_of(mask + 1, mask + width, [](uint8_t m) { return m != 0; })) continue;
      ImitationRow row;
      row.n = n;
      // Features are laid out source first, then target: source i owns n consecutive blocks of F
      // values.
      const float* x = &inputs.features[static_cast<std::size_t>(i) * n * F];
      row.features.assign(x, x + static_cast<std::size_t>(n) * F);
      row.mask.assign(mask, mask + width);
      row.label = ImitationLabel(inputs, i, orders);
      rows_.push_back(std::move(row));
    }
    return orders;
  }
  // A refused order keeps its row: the label records what the planner chose, not what the match
  // accepted.
  void Refused(const Match&, const Order&, int32_t, int32_t, const std::string&) override {}

 private:
  std::vector<ImitationRow>& rows_;
};

// The weights as doubles in the block's order, and their gradient.
struct Net {
  // The member order matters: Imitate copies these values back to PolicyWeights by flat index. The
  // size check below catches a changed count but not two swapped members.
  double w1[H][F], b1[H], w2[H][H], b2[H], w3[K][H], b3[K], wv[H], bv;
};

Net ToNet(const PolicyWeights& w) {
  Net net{};
  for (int32_t r = 0; r < H; ++r) {
    for (int32_t k = 0; k < F; ++k) net.w1[r][k] = w.w1[r][k];
    for (int32_t k = 0; k < H; ++k) net.w2[r][k] = w.w2[r][k];
    net.b1[r] = w.b1[r];
    net.b2[r] = w.b2[r];
    net.wv[r] = w.wv[r];
  }
  for (int32_t k = 0; k < K; ++k) {
    for (int32_t r = 0; r < H; ++r) net.w3[k][r] = w.w3[k][r];
    net.b3[k] = w.b3[k];
  }
  net.bv = w.bv[0];
  return net;
}

// Views the whole struct as one flat array of NetCount doubles, so sums and updates need no loop
// per layer.
double* Values(Net& net) { return &net.w1[0][0]; }
constexpr std::size_t NetCount = sizeof(Net) / sizeof(double);
static_assert(NetCount == static_cast<std::size_t>(PolicyWeightCount));

double Sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

struct Forward {
  std::vector<double> h1, h2, z;  // per target
  double v = 0;
};

// Each target passes through the same two tanh layers and gets its K option scores in `z`. The
// hold score `v` is read from the second layer averaged over all targets, so its scale does not
// grow with n. Buffers in `f` are resized here and may be reused between rows.
void Run(const Net& net, const ImitationRow& row, Forward& f) {
  const int32_t n = row.n;
  f.h1.assign(static_cast<std::size_t>(n) * H, 0.0);
  f.h2.assign(static_cast<std::size_t>(n) * H, 0.0);
  f.z.assign(static_cast<std::size_t>(n) * K, 0.0);
  double pool[H] = {};
  for (int32_t j = 0; j < n; ++j) {
    const float* x = &row.features[static_cast<std::size_t>(j) * F];
    double* h1 = &f.h1[static_cast<std::size_t>(j) * H];
    double* h2 = &f.h2[static_cast<std::size_t>(j) * H];
    for (int32_t r = 0; r < H; ++r) {
      double a = net.b1[r];
      for (int32_t k = 0; k < F; ++k) a += net.w1[r][k] * x[k];
      h1[r] = std::tanh(a);
    }
    for (int32_t r = 0; r < H; ++r) {
      double a = net.b2[r];
      for (int32_t k = 0; k < H; ++k) a += net.w2[r][k] * h1[k];
      h2[r] = std::tanh(a);
      pool[r] += h2[r];
    }
    for (int32_t k = 0; k < K; ++k) {
      double a = net.b3[k];
      for (int32_t r = 0; r < H; ++r) a += net.w3[k][r] * h2[r];
      f.z[static_cast<std::size_t>(j) * K + k] = a;
    }
  }
  double v = net.bv;
  for (int32_t r = 0; r < H; ++r) v += net.wv[r] * pool[r] / n;
  f.v = v;
}

// The softmax over the valid options, scaled by the share of sending.
std::vector<double> Probabilities(const ImitationRow& row, const Forward& f) {
  const int32_t n = row.n;
  std::vector<double> p(static_cast<std::size_t>(4 * n + 1), 0.0);
  p[0] = Sigmoid(f.v);
  // Subtracting the best valid score makes the largest exponential exactly 1, so large scores
  // cannot overflow. With hold at 0.5 and valid scores 2 and 1, the terms are 1 and 0.368, giving
  // about 0.366 and 0.134. Masked options stay at 0.
  double best = -1e300;
  for (int32_t a = 1; a <= 4 * n; ++a) {
    if (row.mask[static_cast<std::size_t>(a)]) best = std::max(best, f.z[static_cast<std::size_t>(a - 1)]);
  }
  double sum = 0;
  for (int32_t a = 1; a <= 4 * n; ++a) {
    if (row.mask[static_cast<std::size_t>(a)]) sum += p[static_cast<std::size_t>(a)] = std::exp(f.z[static_cast<std::size_t>(a - 1)] - best);
  }
  const double send = 1.0 - p[0];
  for (int32_t a = 1; a <= 4 * n; ++a) p[static_cast<std::size_t>(a)] *= send / sum;
  return p;
}

// Adds the gradient of −log P(label) to `g`; returns log P(label).
double Backward(const Net& net, const ImitationRow& row, Net& g, Forward& f) {
  Run(net, row, f);
  const int32_t n = row.n;
  const std::vector<double> p = Probabilities(row, f);
  const double hold = p[0];
  double dv;
  std::vector<double> dz(static_cast<std::size_t>(n) * K, 0.0);
  double logLikelihood;
  if (row.label == 0) {
    // The derivative of −log(hold) by `v`. At hold 0.25 it is −0.75, so descent raises `v`. The
    // send scores play no part in this label, and `dz` stays zero.
    dv = hold - 1.0;
    logLikelihood = std::log(std::max(hold, 1e-300));
  } else {
    // Here P(label) is (1 − hold) × softmax(label), so its log splits into two terms: the first
    // gives `dv` = hold, the second the softmax minus one at the label. Dividing by `send`
    // recovers the plain softmax from the scaled probabilities.
    dv = hold;
    const double send = 1.0 - hold;
    for (int32_t a = 1; a <= 4 * n; ++a) {
      if (!row.mask[static_cast<std::size_t>(a)]) continue;
      const double softmax = p[static_cast<std::size_t>(a)] / send;
      dz[static_cast<std::size_t>(a - 1)] = softmax - (a == row.label ? 1.0 : 0.0);
    }
    // The floor keeps the logarithm finite, at about −691, when a probability underflows; the
    // gradient does not use it.
    logLikelihood = std::log(std::max(p[static_cast<std::size_t>(row.label)], 1e-300));
  }
  double pool[H] = {};
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t r = 0; r < H; ++r) pool[r] += f.h2[static_cast<std::size_t>(j) * H + r] / n;
  }
  for (int32_t r = 0; r < H; ++r) g.wv[r] += dv * pool[r];
  for (int32_t j = 0; j < n; ++j) {
    const float* x = &row.features[static_cast<std::size_t>(j) * F];
    const double* h1 = &f.h1[static_cast<std::size_t>(j) * H];
    const double* h2 = &f.h2[static_cast<std::size_t>(j) * H];
    double dh2[H];
    // Each target's second layer feeds the hold score through the average, hence the division by
    // n; the option scores add their share below.
    for (int32_t r = 0; r < H; ++r) dh2[r] = dv * net.wv[r] / n;
    for (int32_t k = 0; k < K; ++k) {
      const double d = dz[static_cast<std::size_t>(j) * K + k];
      if (d == 0) continue;
      for (int32_t r = 0; r < H; ++r) {
        g.w3[k][r] += d * h2[r];
        dh2[r] += d * net.w3[k][r];
      }
    }
    double da2[H], dh1[H] = {};
    // The slope of tanh is 1 − h², so the stored outputs are enough to step back through a layer.
    for (int32_t r = 0; r < H; ++r) da2[r] = dh2[r] * (1.0 - h2[r] * h2[r]);
    for (int32_t r = 0; r < H; ++r) {
      g.b2[r] += da2[r];
      for (int32_t k = 0; k < H; ++k) {
        g.w2[r][k] += da2[r] * h1[k];
        dh1[k] += da2[r] * net.w2[r][k];
      }
    }
    for (int32_t r = 0; r < H; ++r) {
      const double da1 = dh1[r] * (1.0 - h1[r] * h1[r]);
      g.b1[r] += da1;
      for (int32_t k = 0; k < F; ++k) g.w1[r][k] += da1 * x[k];
    }
  }
  return logLikelihood;
}

}  // namespace

// Only the first order from `source` with a destination in range counts; later ones are ignored.
// For destination 2, 24 ships and valid amounts 10, 20, 30, 40, the gaps are 14, 4, 6, 16, so
// option 1 wins and the label is 1 + 8 + 1 = 10.
int32_t ImitationLabel(const PolicyInputs& inputs, int32_t source, const std::vector<Order>& orders) {
  const int32_t n = inputs.n;
  const std::size_t base = static_cast<std::size_t>(source) * static_cast<std::size_t>(4 * n + 1);
  for (const Order& o : orders) {
    if (o.source != source || o.destination < 0 || o.destination >= n) continue;
    int32_t best = 0;
    int64_t bestGap = 0;
    for (int32_t k = 0; k < K; ++k) {
      const std::size_t a = base + 1 + 4 * static_cast<std::size_t>(o.destination) + static_cast<std::size_t>(k);
      if (!inputs.mask[a]) continue;
      const int64_t gap = std::llabs(static_cast<int64_t>(inputs.amounts[a]) - o.ships);
      // Real labels start at 1, so 0 marks that no option has been taken yet. The strict
      // comparison leaves ties with the lower option.
      if (best == 0 || gap < bestGap) {
        best = 1 + 4 * o.destination + k;
        bestGap = gap;
      }
    }
    return best;  // hold when no option reaches the order's target
  }
  return 0;
}

std::vector<ImitationRow> PlannerRows(uint32_t seed, int32_t count, int32_t maxTurns, int32_t jobs) {
  const std::vector<MapSettings> maps = QualifyingMaps(seed, count);
  // One list per game lets the games run in parallel without sharing a list. Joining them in game
  // order below keeps the row order independent of `jobs`.
  std::vector<std::vector<ImitationRow>> perGame(static_cast<std::size_t>(2 * count));
  RunInParallel(2 * count, jobs, [&](int32_t game) {
    RecordingPlanner planner(perGame[static_cast<std::size_t>(game)]);
    ArenaSetup setup;
    setup.mode = MatchMode::TurnBased;
    setup.maxTurns = maxTurns;
    // Games 2m and 2m + 1 share map m: the planner takes the player's seat in the first and a
    // rival's in the second.
    if (game % 2 == 0) {
      setup.outsidePlayer = &planner;
      setup.rivals = Difficulty::Hard;
    } else {
      setup.player = ArenaBot::Hard;
      setup.outsideRival = &planner;
      setup.rivals = Difficulty::Medium;  // the seat decides every turn
    }
    PlayArenaMatch(MapPlanets(NewRandomMap(maps[static_cast<std::size_t>(game / 2)])), setup);
  });
  std::vector<ImitationRow> rows;
  for (auto& game : perGame) {
    for (auto& row : game) rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<double> RowProbabilities(const PolicyWeights& weights, const ImitationRow& row) {
  Forward f;
  Run(ToNet(weights), row, f);
  return Probabilities(row, f);
}

std::vector<double> Imitate(PolicyWeights& weights, const std::vector<ImitationRow>& rows,
                            const ImitationOptions& o) {
  Net net = ToNet(weights);
  // Which values learn: all but the option and hold biases.
  Net fixed{};
  // `fixed` borrows the Net layout as a set of flags: a nonzero entry makes the update loop skip
  // the value at that index.
  for (int32_t k = 0; k < K; ++k) fixed.b3[k] = 1;
  fixed.bv = 1;
  std::vector<double> m(NetCount, 0.0), v(NetCount, 0.0);
  int64_t steps = 0;
  std::vector<std::size_t> order(rows.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::vector<double> curve;
  // A batch is cut into fixed chunks whose gradients are summed in order, so
  // the result does not depend on how many threads computed them.
  constexpr int32_t Chunk = 16;
  for (int32_t epoch = 0; epoch < o.epochs; ++epoch) {
    std::mt19937_64 shuffle(static_cast<uint64_t>(o.seed) * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(epoch));
    // A Fisher-Yates shuffle written out, because std::shuffle may order differently between
    // standard libraries while mt19937_64 is fully specified. Each epoch reshuffles the order left
    // by the one before.
    for (std::size_t k = order.size(); k > 1; --k) {
      const std::size_t j = static_cast<std::size_t>(shuffle() % k);
      std::swap(order[k - 1], order[j]);
    }
    double total = 0;
    // `o.batch` must be positive, since it is what advances `start`. The last batch may be
    // shorter: 40 rows make chunks of 16, 16 and 8.
    for (std::size_t start = 0; start < order.size(); start += static_cast<std::size_t>(o.batch)) {
      const std::size_t end = std::min(order.size(), start + static_cast<std::size_t>(o.batch));
      const int32_t chunks = static_cast<int32_t>((end - start + Chunk - 1) / Chunk);
      std::vector<Net> grads(static_cast<std::size_t>(chunks));
      std::vector<double> logs(static_cast<std::size_t>(chunks), 0.0);
      // Workers only read `net`, `rows` and `order`, and each writes its own gradient and log
      // slot. The weights change only after the batch is summed.
      RunInParallel(chunks, o.jobs, [&](int32_t c) {
        Net& g = grads[static_cast<std::size_t>(c)];
        g = Net{};
        Forward f;
        const std::size_t from = start + static_cast<std::size_t>(c) * Chunk;
        const std::size_t to = std::min(end, from + Chunk);
        for (std::size_t k = from; k < to; ++k) logs[static_cast<std::size_t>(c)] += Backward(net, rows[order[k]], g, f);
      });
      Net sum{};
      for (int32_t c = 0; c < chunks; ++c) {
        const double* g = Values(grads[static_cast<std::size_t>(c)]);
        double* s = Values(sum);
        for (std::size_t i = 0; i < NetCount; ++i) s[i] += g[i];
        total += logs[static_cast<std::size_t>(c)];
      }
      ++steps;
      const double count = static_cast<double>(end - start);
      // Both running averages start at zero and are too small at first; these factors correct
      // that. At step 1, `m` is 0.1 × grad and c1 is 0.1, so the ratio is the gradient itself.
      const double c1 = 1.0 - std::pow(0.9, static_cast<double>(steps));
      const double c2 = 1.0 - std::pow(0.999, static_cast<double>(steps));
      double* w = Values(net);
      const double* g = Values(sum);
      const double* skip = Values(fixed);
      for (std::size_t i = 0; i < NetCount; ++i) {
        if (skip[i] != 0) continue;
        // Dividing by the batch's actual size keeps a short last batch on the same scale as a full
        // one.
        const double grad = g[i] / count;
        m[i] = 0.9 * m[i] + 0.1 * grad;
        v[i] = 0.999 * v[i] + 0.001 * grad * grad;
        w[i] -= o.learningRate * (m[i] / c1) / (std::sqrt(v[i] / c2) + 1e-8);
      }
    }
    // Each row is scored with the weights its batch started from, so the mean covers weights that
    // moved during the epoch, not the epoch's final ones.
    curve.push_back(rows.empty() ? 0.0 : total / static_cast<double>(rows.size()));
  }
  float* out = PolicyValues(weights);
  const double* w = Values(net);
  for (std::size_t i = 0; i < NetCount; ++i) out[i] = static_cast<float>(w[i]);
  return curve;
}

}  // namespace varnstar
