/*
 * Turns the game counts of a round robin into ratings with intervals, and prints them. RateLadder
 * tallies the pairings with Count, solves for strengths with Fit, then sends redrawn games through
 * the same two functions to see how far the ratings scatter. Percentile reads the interval from
 * that scatter. LadderTable works from the finished ratings and the raw results, so its cells show
 * real games without the virtual draw.
 */
#include "tools/arena/arena_ladder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>

namespace varnstar {

namespace {

// Points of i against j and games between them, a draw half a point; the
// virtual draw included.
struct Tally {
  // Row-major: entry i * players + j holds what i took from j, so a pairing fills two mirrored
  // entries.
  std::vector<double> points;  // players × players
  std::vector<double> games;
};

// `counts` runs parallel to `results`: entry k holds the wins, losses and draws of pairing k.
// Keeping them apart lets the observed and the redrawn games share one tally. Player indices are
// used unchecked and must lie in 0 to players - 1.
Tally Count(int32_t players, const std::vector<PairingResult>& results,
            const std::vector<std::array<int32_t, 3>>& counts) {
  Tally t;
  const std::size_t p = static_cast<std::size_t>(players);
  t.points.assign(p * p, 0.0);
  t.games.assign(p * p, 0.0);
  for (std::size_t k = 0; k < results.size(); ++k) {
    const std::size_t i = static_cast<std::size_t>(results[k].i), j = static_cast<std::size_t>(results[k].j);
    const double wins = counts[k][0], losses = counts[k][1], draws = counts[k][2];
    // The last 0.5 on each side is the virtual draw: a 10-0 sweep counts as 10.5 against 0.5
    // points in 11 games, so the loser's strength stays above zero and its logarithm finite.
    t.points[i * p + j] += wins + 0.5 * draws + 0.5;
    t.points[j * p + i] += losses + 0.5 * draws + 0.5;
    t.games[i * p + j] += wins + losses + draws + 1.0;
    t.games[j * p + i] += wins + losses + draws + 1.0;
  }
  return t;
}

// Minorise-maximise iterations; ratings in Elo points around their mean.
std::vector<double> Fit(int32_t players, const Tally& t) {
  const std::size_t p = static_cast<std::size_t>(players);
  std::vector<double> strength(p, 1.0);
  for (int32_t round = 0; round < 2000; ++round) {
    double change = 0;
    // Each player's new strength is used at once by the players after it. For the 10-0 sweep from
    // strengths of 1, the first becomes 10.5 / (11 / 2) = 1.91; the rounds settle at a ratio of
    // 21, about 529 Elo points apart.
    for (std::size_t i = 0; i < p; ++i) {
      double won = 0, denominator = 0;
      for (std::size_t j = 0; j < p; ++j) {
        // Skips pairs without a result, which normally includes a player against itself.
        if (t.games[i * p + j] == 0) continue;
        won += t.points[i * p + j];
        denominator += t.games[i * p + j] / (strength[i] + strength[j]);
      }
      // A player without games would give 0 / 0 here, and the NaN would spread through the mean to
      // everyone.
      if (denominator == 0) continue;
      const double next = won / denominator;
      // Measured on the logarithm, so the stopping limit means the same relative change for strong
      // and weak players.
      change = std::max(change, std::fabs(std::log(next / strength[i])));
      strength[i] = next;
    }
    // Only ratios of strengths matter to the model. Dividing by the geometric mean fixes the
    // scale, which puts the mean Elo rating at 0.
    double logMean = 0;
    for (const double s : strength) logMean += std::log(s);
    logMean /= static_cast<double>(p);
    for (double& s : strength) s /= std::exp(logMean);
    if (change < 1e-10) break;
  }
  std::vector<double> elo(p);
  for (std::size_t i = 0; i < p; ++i) elo[i] = 400.0 * std::log10(strength[i]);
  return elo;
}

// Interpolates linearly between the two nearest sorted values; for 1000 values and q = 0.025 the
// position is 24.975, between entries 24 and 25. Takes its own copy to sort. `values` must not be
// empty, since size() - 1 would wrap round.
double Percentile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const double at = q * static_cast<double>(values.size() - 1);
  const std::size_t below = static_cast<std::size_t>(at);
  const std::size_t above = std::min(values.size() - 1, below + 1);
  return values[below] + (at - static_cast<double>(below)) * (values[above] - values[below]);
}

}  // namespace

std::vector<LadderRating> RateLadder(int32_t players, const std::vector<PairingResult>& results, uint32_t seed,
                                     int32_t resamples) {
  const std::size_t p = static_cast<std::size_t>(std::max(0, players));
  std::vector<std::array<int32_t, 3>> observed;
  for (const PairingResult& r : results) observed.push_back({r.wins, r.losses, r.draws});
  const std::vector<double> elo = Fit(players, Count(players, results, observed));

  // Parametric resampling: each game is redrawn from the fitted model (a
  // draw as often as the pairing drew), so that a clean sweep, whose own
  // results redrawn would always be the same sweep, still gets an interval.
  std::vector<std::vector<double>> samples(p);
  std::mt19937 generator(seed);
  // Uniform in [0, 1) from one 32-bit draw, the same on every library.
  const auto uniform = [&generator] { return static_cast<double>(generator()) * (1.0 / 4294967296.0); };
  std::vector<std::array<int32_t, 3>> redrawn(results.size());
  for (int32_t r = 0; r < resamples; ++r) {
    for (std::size_t k = 0; k < results.size(); ++k) {
      const std::array<int32_t, 3>& o = observed[k];
      const int32_t total = o[0] + o[1] + o[2];
      // A pairing without games gets rate 0 instead of 0 / 0; its loop below then runs no games.
      const double drawRate = total > 0 ? static_cast<double>(o[2]) / total : 0.0;
      const double diff = elo[static_cast<std::size_t>(results[k].i)] - elo[static_cast<std::size_t>(results[k].j)];
      // The inverse of Fit's Elo conversion, equal to s_i / (s_i + s_j): a lead of 200 points
      // gives about 0.76.
      const double win = 1.0 / (1.0 + std::pow(10.0, -diff / 400.0));
      redrawn[k] = {0, 0, 0};
      for (int32_t g = 0; g < total; ++g) {
        // The first number settles whether the game is drawn, and a second is taken only for a
        // decisive game. At a draw rate of 0 this test cannot pass.
        if (uniform() < drawRate) {
          ++redrawn[k][2];
        } else {
          ++redrawn[k][uniform() < win ? 0 : 1];
        }
      }
    }
    const std::vector<double> fitted = Fit(players, Count(players, results, redrawn));
    for (std::size_t i = 0; i < p; ++i) samples[i].push_back(fitted[i]);
  }

  std::vector<LadderRating> ratings(p);
  for (std::size_t i = 0; i < p; ++i) {
    ratings[i].rating = elo[i];
    // Refits of games drawn from the fitted (already shrunk) ratings shrink
    // once more, so the resampled ratings sit nearer 0 than the fit: their
    // spread about their median is laid around the fit itself.
    if (resamples > 0) {
      // With a fit of 264, a median of 240 and a 2.5 percentile of 150, the low end is 264 + 150 -
      // 240 = 174.
      const double median = Percentile(samples[i], 0.5);
      ratings[i].low = elo[i] + Percentile(samples[i], 0.025) - median;
      ratings[i].high = elo[i] + Percentile(samples[i], 0.975) - median;
    } else {
      // Without resamples there is nothing for Percentile to read, so the interval closes on the
      // rating.
      ratings[i].low = ratings[i].high = elo[i];
    }
  }
  // Counted afresh from the real results, because Count's points contain the virtual draw: a clean
  // sweep scores 1.0 here.
  std::vector<double> points(p, 0.0);
  for (const PairingResult& r : results) {
    const std::size_t i = static_cast<std::size_t>(r.i), j = static_cast<std::size_t>(r.j);
    const int32_t games = r.wins + r.losses + r.draws;
    points[i] += r.wins + 0.5 * r.draws;
    points[j] += r.losses + 0.5 * r.draws;
    ratings[i].games += games;
    ratings[j].games += games;
  }
  for (std::size_t i = 0; i < p; ++i) {
    ratings[i].score = ratings[i].games > 0 ? points[i] / ratings[i].games : 0.0;
  }
  return ratings;
}

// `names` and `ratings` are both indexed by player number, the same numbers that `results` uses
// for i and j.
std::string LadderTable(const std::vector<std::string>& names, const std::vector<LadderRating>& ratings,
                        const std::vector<PairingResult>& results) {
  const std::size_t p = names.size();
  std::vector<std::size_t> order(p);
  std::iota(order.begin(), order.end(), 0);
  // Equal ratings keep the order of their player numbers, so the table is repeatable. From here
  // on, order[r] is the player at rank r + 1.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return ratings[a].rating > ratings[b].rating; });
  std::size_t width = 6;
  for (const std::string& name : names) width = std::max(width, name.size());
  std::string out;
  char line[512];
  // The headings are passed as arguments, so the percent sign in the interval's heading is not
  // read as a format.
  std::snprintf(line, sizeof line, "%4s  %-*s  %7s  %-16s  %6s  %6s\n", "rank", static_cast<int>(width), "player",
                "rating", "95% interval", "score", "games");
  out += line;
  for (std::size_t r = 0; r < p; ++r) {
    const LadderRating& x = ratings[order[r]];
    char interval[64];
    // Built as one string first so that the whole bracket is padded as a single column.
    std::snprintf(interval, sizeof interval, "[%+.0f, %+.0f]", x.low, x.high);
    std::snprintf(line, sizeof line, "%4zu  %-*s  %+7.0f  %-16s  %5.1f%%  %6d\n", r + 1, static_cast<int>(width),
                  names[order[r]].c_str(), x.rating, interval, 100.0 * x.score, x.games);
    out += line;
  }
  // Score of the row's player against the column's, both by rank (names
  // of outside programs are too long for column heads).
  out += "\nscore of the row against the column, by rank:\n";
  std::snprintf(line, sizeof line, "%4s  %-*s", "", static_cast<int>(width), "");
  out += line;
  for (std::size_t c = 0; c < p; ++c) {
    std::snprintf(line, sizeof line, "  %6s", ("#" + std::to_string(c + 1)).c_str());
    out += line;
  }
  out += "\n";
  for (std::size_t r = 0; r < p; ++r) {
    std::snprintf(line, sizeof line, "%4s  %-*s", ("#" + std::to_string(r + 1)).c_str(), static_cast<int>(width),
                  names[order[r]].c_str());
    out += line;
    for (std::size_t c = 0; c < p; ++c) {
      // Sums every result between the two players, whichever of them was stored as `i`; when the
      // row's player is `j`, the stored losses are its wins.
      double points = 0, games = 0;
      for (const PairingResult& x : results) {
        const int32_t g = x.wins + x.losses + x.draws;
        if (static_cast<std::size_t>(x.i) == order[r] && static_cast<std::size_t>(x.j) == order[c]) {
          points += x.wins + 0.5 * x.draws;
          games += g;
        } else if (static_cast<std::size_t>(x.j) == order[r] && static_cast<std::size_t>(x.i) == order[c]) {
          points += x.losses + 0.5 * x.draws;
          games += g;
        }
      }
      // Pairs that did not meet show a dash, as does the diagonal unless a result pairs a player
      // with itself.
      if (games > 0) {
        std::snprintf(line, sizeof line, "  %5.1f%%", 100.0 * points / games);
      } else {
        std::snprintf(line, sizeof line, "  %6s", "-");
      }
      out += line;
    }
    out += "\n";
  }
  return out;
}

}  // namespace varnstar
