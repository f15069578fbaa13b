#pragma once
// Training the Very Hard network against a league of opponents (Hard, the
// forecasting planner, earlier Very Hard weights): antithetic evolution
// strategies with centred ranks and Adam, on maps Very Hard qualifies for,
// Very Hard playing both seats. Every game is a pure function of its inputs,
// so a run gives the same weights whatever the number of threads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/policy.h"

namespace varnstar {

struct TrainOptions {
  uint32_t seed = 1;
  int32_t generations = 400;  // the generation count the run stops at
  int32_t pairs = 48;         // antithetic pairs per generation
  int32_t maps = 12;          // training maps per generation, each played from both seats
  double sigma = 0.04;
  double learningRate = 0.015;
  double rateHalfLife = 0;     // generations until the rate halves (rate / (1 + g / h)); 0 keeps it
  double weightDecay = 0.002;
  int32_t maxTurns = 200;      // training games; held-out games play the tournament's 400
  int32_t heldOutMaps = 100;   // each from both seats
  int32_t evalEvery = 5;
  double shareWeight = 0.5;    // the margin term next to the result
  std::string init;            // weights source to start from (and the league's "earlier"); empty: drawn
  std::string league = "hard";  // opponents, comma-separated: hard, planner, earlier, exploiter, forecast
  int32_t imitateEpochs = 0;   // before the evolution: epochs of imitating the planner (0: none)
  int32_t imitateMaps = 100;   // maps whose games (both seats, against Hard) give the planner's decisions
  // Not part of the result:
  int32_t jobs = 1;
  double minutes = 0;          // stop early after this much wall time (0: never)
  std::string checkpoint;      // resumed from when present
  std::string out;             // the generated weights source
  std::string curve;           // the learning curve, one line per held-out evaluation
};

// Who Very Hard plays in training and in the held-out evaluations.
// The exploiter is the planner judging its plans against the very weights it
// plays, so it punishes the habits of each candidate.
// Forecast is the independent forecasting bot, played in-process through the
// protocol lines it would read as a program.
enum class Opponent : int32_t { Hard, Planner, Earlier, Medium, Easy, Exploiter, Forecast };
std::optional<Opponent> ParseOpponent(std::string_view name);
const char* OpponentName(Opponent opponent);
std::optional<std::vector<Opponent>> ParseLeague(std::string_view text);

// The options that decide the result, as the command that reproduces it.
std::string ReproducingCommand(const TrainOptions& options, int32_t generations);

// Indices into the flat weight block of every learned value: all but the
// fixed option and hold biases.
std::vector<int32_t> LearnedIndices();

// A fresh network with the fixed biases, its other weights drawn from the seed.
PolicyWeights InitialWeights(uint32_t seed);

// One game of Very Hard (weights given) against an opponent (`earlier`
// plays the Earlier one); its fitness is the result (1 win, 0.5 draw, 0
// loss) plus shareWeight times Very Hard's mean share of all ships and
// production over the turns.
struct GameScore {
  double fitness = 0;
  int32_t result = 0;  // 1 win, 0 draw, -1 loss
};
// `mapCode` is what a bot opponent is greeted with (it plays the planets).
GameScore PlayTrainingGame(const std::vector<Planet>& planets, const PolicyWeights& weights, bool veryHardFirst,
                           int32_t maxTurns, double shareWeight, Opponent opponent = Opponent::Hard,
                           const PolicyWeights* earlier = nullptr, std::string_view mapCode = {});

// Runs (or resumes) training and writes the weights of the best held-out
// generation. Returns the process exit status.
int Train(const TrainOptions& options);

}  // namespace varnstar
