#pragma once
// Ratings from a round robin: a Bradley–Terry fit on the Elo scale, with
// confidence intervals from resampling each pairing's games.

#include <cstdint>
#include <string>
#include <vector>

namespace varnstar {

// The games of one pairing, counted for player `i` against player `j`.
struct PairingResult {
  int32_t i = 0, j = 0;
  int32_t wins = 0, losses = 0, draws = 0;
};

struct LadderRating {
  double rating = 0;     // Elo points, the players' mean at 0
  double low = 0, high = 0;  // the 95 % interval
  double score = 0;      // share of points over all its games, a draw half
  int32_t games = 0;
};

// Strengths s maximise the likelihood of P(i beats j) = s_i / (s_i + s_j),
// a draw counted as half a win each way, with one virtual draw per pairing
// so that a clean sweep still gives a finite rating. The intervals come from
// `resamples` refits of every game redrawn from the fitted ratings (draws at
// each pairing's own rate, by a generator seeded with `seed`): the 2.5 and
// 97.5 percentiles of the refits, taken about their median, around the fit.
std::vector<LadderRating> RateLadder(int32_t players, const std::vector<PairingResult>& results, uint32_t seed,
                                     int32_t resamples = 1000);

// The printed table: rank, name, rating, interval, score, games; then each
// player's score against each other one.
std::string LadderTable(const std::vector<std::string>& names, const std::vector<LadderRating>& ratings,
                        const std::vector<PairingResult>& results);

}  // namespace varnstar
