#include "tools/train/trainer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sstream>

#include "maps/map_code.h"
#include "sim/match.h"
#include "tools/arena/arena_match.h"
#include "tools/arena/arena_tournament.h"
#include "tools/arena/line_bot_player.h"
#include "tools/arena/planner_player.h"
#include "tools/bots/forecast_bot.h"
#include "tools/train/imitation.h"
#include "tools/train/weights_source.h"

namespace varnstar {

namespace {

constexpr const char* CheckpointMagic = "varnstar-train-checkpoint-1";

// The shortest text that reads back as the same double.
std::string Exact(double value) {
  char text[40];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Counter-based random numbers: the noise of pair k in generation g is the
// same however the work is split or resumed.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

class Normals {
 public:
  explicit Normals(uint64_t key) : state_(Mix(key)) {}
  double Next() {
    if (spare_) {
      spare_ = false;
      return saved_;
    }
    const double u1 = (static_cast<double>(Draw() >> 11) + 1.0) * (1.0 / 9007199254740993.0);
    const double u2 = static_cast<double>(Draw() >> 11) * (1.0 / 9007199254740992.0);
    const double r = std::sqrt(-2.0 * std::log(u1));
    saved_ = r * std::sin(6.283185307179586 * u2);
    spare_ = true;
    return r * std::cos(6.283185307179586 * u2);
  }

 private:
  uint64_t Draw() { return Mix(state_++); }
  uint64_t state_;
  bool spare_ = false;
  double saved_ = 0;
};

uint64_t Key(uint32_t seed, uint64_t stream, uint64_t a, uint64_t b) {
  return Mix(Mix(Mix(seed) ^ stream) ^ a) ^ (b * 0x632BE59BD9B4E019ull);
}

// Seeds of the map pools: the training stream and the held-out set never meet.
uint32_t TrainingMapSeed(uint32_t seed, int32_t generation) {
  return static_cast<uint32_t>(Key(seed, 1, static_cast<uint64_t>(generation), 0));
}
uint32_t HeldOutMapSeed(uint32_t seed) { return static_cast<uint32_t>(Key(seed, 2, 0, 0)); }

int64_t Strength(const Match& match, int32_t seat) {
  int64_t total = 0;
  for (const Planet& p : match.planets) {
    if (p.owner == seat) total += p.ships + 10 * static_cast<int64_t>(p.production);
  }
  for (const Fleet& f : match.fleets) {
    if (f.owner == seat) total += f.ships;
  }
  return total;
}

struct TrainState {
  int32_t generation = 0;
  std::vector<float> theta;  // the whole block; only the learned indices move
  std::vector<double> m, v;  // Adam, per learned index
  int64_t adamSteps = 0;
  double bestRate = -1;
  int32_t bestGeneration = -1;
  std::vector<float> best;
};

PolicyWeights FromBlock(const std::vector<float>& block) {
  PolicyWeights w{};
  std::copy(block.begin(), block.end(), PolicyValues(w));
  return w;
}

std::vector<float> ToBlock(const PolicyWeights& w) {
  return std::vector<float>(PolicyValues(w), PolicyValues(w) + PolicyWeightCount);
}

std::string Fingerprint(const TrainOptions& o) { return ReproducingCommand(o, 0); }

bool SaveCheckpoint(const TrainOptions& o, const TrainState& s) {
  std::ostringstream out;
  out << CheckpointMagic << "\n" << Fingerprint(o) << "\n";
  out << s.generation << " " << s.adamSteps << " " << Exact(s.bestRate) << " " << s.bestGeneration << "\n";
  auto floats = [&](const std::vector<float>& values) {
    out << values.size();
    char text[32];
    for (const float value : values) {
      std::snprintf(text, sizeof text, " %.9g", static_cast<double>(value));
      out << text;
    }
    out << "\n";
  };
  auto doubles = [&](const std::vector<double>& values) {
    out << values.size();
    for (const double value : values) out << " " << Exact(value);
    out << "\n";
  };
  floats(s.theta);
  doubles(s.m);
  doubles(s.v);
  floats(s.best);
  return WriteFileAtomically(o.checkpoint, out.str());
}

bool LoadCheckpoint(const TrainOptions& o, TrainState& s, std::string& problem) {
  std::ifstream in(o.checkpoint);
  if (!in) return false;
  std::string magic, fingerprint;
  std::getline(in, magic);
  std::getline(in, fingerprint);
  if (magic != CheckpointMagic) {
    problem = "not a checkpoint of this trainer";
    return false;
  }
  if (fingerprint != Fingerprint(o)) {
    problem = "made with other options: " + fingerprint;
    return false;
  }
  in >> s.generation >> s.adamSteps >> s.bestRate >> s.bestGeneration;
  auto read = [&](auto& values) {
    std::size_t count = 0;
    in >> count;
    values.resize(count);
    for (auto& value : values) in >> value;
  };
  read(s.theta);
  read(s.m);
  read(s.v);
  read(s.best);
  const std::size_t learned = LearnedIndices().size();
  if (!in || s.theta.size() != PolicyWeightCount || s.m.size() != learned || s.v.size() != learned ||
      (s.bestGeneration >= 0 && s.best.size() != PolicyWeightCount)) {
    problem = "damaged checkpoint";
    return false;
  }
  return true;
}

// A map of training or evaluation, with the code a bot opponent is greeted
// with: the one a tournament would give it facing Very Hard.
struct TrainingMap {
  std::vector<Planet> planets;
  std::string code;
};

std::vector<TrainingMap> PlanetsOf(const std::vector<MapSettings>& maps) {
  std::vector<TrainingMap> planets;
  for (const MapSettings& m : maps) {
    MapSettings facing = m;
    facing.difficulty = Difficulty::Hard;  // the nearest to Very Hard a code holds
    planets.push_back(TrainingMap{MapPlanets(NewRandomMap(m)), EncodeRandomMapCode(facing)});
  }
  return planets;
}

// Win rates of the weights over the held-out maps, both seats, at the
// tournament's turn limit, against each opponent of `against`.
std::vector<double> HeldOutWinRates(const TrainOptions& o, const PolicyWeights& weights,
                                    const std::vector<TrainingMap>& heldOut,
                                    const std::vector<Opponent>& against, const PolicyWeights& earlier) {
  const int32_t perOpponent = static_cast<int32_t>(heldOut.size()) * 2;
  const int32_t games = perOpponent * static_cast<int32_t>(against.size());
  std::vector<int32_t> results(static_cast<std::size_t>(games), 0);
  RunInParallel(games, o.jobs, [&](int32_t g) {
    const int32_t k = g % perOpponent;
    const TrainingMap& map = heldOut[static_cast<std::size_t>(k / 2)];
    results[static_cast<std::size_t>(g)] = PlayTrainingGame(map.planets, weights, k % 2 == 0, DefaultArenaTurns, 0,
                                                            against[static_cast<std::size_t>(g / perOpponent)],
                                                            &earlier, map.code)
                                               .result;
  });
  std::vector<double> rates;
  for (std::size_t a = 0; a < against.size(); ++a) {
    const auto from = results.begin() + static_cast<std::ptrdiff_t>(a * static_cast<std::size_t>(perOpponent));
    const int32_t wins = static_cast<int32_t>(std::count(from, from + perOpponent, 1));
    rates.push_back(100.0 * wins / perOpponent);
  }
  return rates;
}

// The opponents every held-out evaluation plays: the league first (whose
// mean rate, earlier weights left out, picks the generation written), then
// the rest of the rivals.
std::vector<Opponent> Evaluated(const std::vector<Opponent>& league) {
  std::vector<Opponent> all = league;
  for (const Opponent o : {Opponent::Hard, Opponent::Planner, Opponent::Medium, Opponent::Easy}) {
    if (std::find(all.begin(), all.end(), o) == all.end()) all.push_back(o);
  }
  return all;
}

std::vector<std::string> SourceComment(const TrainOptions& o, const TrainState& s, int32_t heldOutGames) {
  char line[200];
  std::snprintf(line, sizeof line, "These are the weights of generation %d, which won %.1f%% of %d held-out games",
                s.bestGeneration, s.bestRate, heldOutGames);
  if (o.league != "hard") {
    return {
        "The Very Hard network's weights. Generated by varnstar-train; do not edit by hand.",
        "",
        "Reproduce with, in the source folder (--jobs, --checkpoint, --curve and --minutes change nothing here):",
        "  " + ReproducingCommand(o, s.generation),
        "",
        "Training seed " + std::to_string(o.seed) + ". Very Hard played a league (" + o.league + ") from both seats",
        "on maps it qualifies for, starting from " + (o.init.empty() ? std::string("weights drawn from the seed") : o.init) + ";",
        "antithetic evolution strategies with centred ranks and Adam updated every weight except the",
        "fixed option and hold biases. Every few generations the mean weights played a held-out map set",
        "against each opponent at 400 turns; the best mean over the league (earlier weights left out)",
        "is written here.",
        std::string(line) + " per",
        "opponent on average.",
    };
  }
  return {
      "The Very Hard network's weights. Generated by varnstar-train; do not edit by hand.",
      "",
      "Reproduce with, in the source folder (--jobs, --checkpoint and --minutes change nothing here):",
      "  " + ReproducingCommand(o, s.generation),
      "",
      "Training seed " + std::to_string(o.seed) + ". Very Hard played Hard from both seats on maps it qualifies",
      "for; antithetic evolution strategies with centred ranks and Adam updated every weight except",
      "the fixed option and hold biases. Every few generations the mean weights played a held-out",
      "map set against Hard at 400 turns; the best of those evaluations is written here.",
      line,
      "against Hard.",
  };
}

bool WriteWeights(const TrainOptions& o, const TrainState& s, int32_t heldOutGames) {
  const std::vector<float>& block = s.bestGeneration >= 0 ? s.best : s.theta;
  return WriteFileAtomically(o.out, PolicySource(FromBlock(block), SourceComment(o, s, heldOutGames)));
}

}  // namespace

std::string ReproducingCommand(const TrainOptions& o, int32_t generations) {
  std::ostringstream cmd;
  cmd << "varnstar-train --seed " << o.seed << " --generations " << generations << " --pairs " << o.pairs
      << " --maps " << o.maps << " --sigma " << Exact(o.sigma) << " --lr " << Exact(o.learningRate) << " --decay "
      << Exact(o.weightDecay) << " --lr-halflife " << Exact(o.rateHalfLife) << " --max-turns " << o.maxTurns << " --heldout " << o.heldOutMaps
      << " --eval-every " << o.evalEvery << " --share " << Exact(o.shareWeight);
  if (o.league != "hard") cmd << " --league " << o.league;
  if (!o.init.empty()) cmd << " --init " << o.init;
  if (o.imitateEpochs > 0) cmd << " --imitate " << o.imitateEpochs << " --imitate-maps " << o.imitateMaps;
  cmd << " --out sim/policy_weights.cpp";
  return cmd.str();
}

std::vector<int32_t> LearnedIndices() {
  PolicyWeights probe{};
  const float* base = PolicyValues(probe);
  const auto at = [&](const float* p) { return static_cast<int32_t>(p - base); };
  std::vector<int32_t> indices;
  for (int32_t i = 0; i < PolicyWeightCount; ++i) {
    const bool fixed = (i >= at(probe.b3) && i < at(probe.b3) + PolicyOptions) || i == at(probe.bv);
    if (!fixed) indices.push_back(i);
  }
  return indices;
}

PolicyWeights InitialWeights(uint32_t seed) {
  PolicyWeights w{};
  Normals normal(Key(seed, 3, 0, 0));
  for (auto& row : w.w1) {
    for (float& x : row) x = static_cast<float>(normal.Next() / std::sqrt(18.0));
  }
  for (auto& row : w.w2) {
    for (float& x : row) x = static_cast<float>(normal.Next() / std::sqrt(32.0));
  }
  for (auto& row : w.w3) {
    for (float& x : row) x = static_cast<float>(0.1 * normal.Next());
  }
  for (float& x : w.wv) x = static_cast<float>(0.1 * normal.Next());
  for (int32_t k = 0; k < PolicyOptions; ++k) w.b3[k] = PolicyOptionBias[k];
  w.bv[0] = PolicyHoldBias;
  return w;
}

std::optional<Opponent> ParseOpponent(std::string_view name) {
  for (const Opponent o : {Opponent::Hard, Opponent::Planner, Opponent::Earlier, Opponent::Medium, Opponent::Easy,
                           Opponent::Exploiter, Opponent::Forecast}) {
    if (name == OpponentName(o)) return o;
  }
  return std::nullopt;
}

const char* OpponentName(Opponent opponent) {
  switch (opponent) {
    case Opponent::Hard: return "hard";
    case Opponent::Planner: return "planner";
    case Opponent::Earlier: return "earlier";
    case Opponent::Medium: return "medium";
    case Opponent::Easy: return "easy";
    case Opponent::Exploiter: return "exploiter";
    case Opponent::Forecast: return "forecast";
  }
  return "hard";
}

std::optional<std::vector<Opponent>> ParseLeague(std::string_view text) {
  std::vector<Opponent> league;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    const std::optional<Opponent> o = ParseOpponent(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (!o || std::find(league.begin(), league.end(), *o) != league.end()) return std::nullopt;
    league.push_back(*o);
    if (comma == std::string_view::npos) return league;
    start = comma + 1;
  }
}

GameScore PlayTrainingGame(const std::vector<Planet>& planets, const PolicyWeights& weights, bool veryHardFirst,
                           int32_t maxTurns, double shareWeight, Opponent opponent, const PolicyWeights* earlier,
                           std::string_view mapCode) {
  ArenaSetup setup;
  setup.mode = MatchMode::TurnBased;
  setup.maxTurns = maxTurns;
  PlannerPlayer planner(opponent == Opponent::Exploiter ? &weights : nullptr);
  std::optional<LineBotPlayer> bot;
  SeatPlayer* outside = nullptr;
  if (opponent == Opponent::Planner || opponent == Opponent::Exploiter) outside = &planner;
  if (opponent == Opponent::Forecast) {
    const auto make = [](std::string_view greeting) {
      return [forecast = bots::ForecastBot(greeting)](std::string_view state) { return forecast.Answer(state); };
    };
    outside = &bot.emplace(make, mapCode, OpponentWord(Difficulty::VeryHard, false), setup.mode, maxTurns);
  }
  Difficulty against = Difficulty::Hard;
  if (opponent == Opponent::Medium) against = Difficulty::Medium;
  if (opponent == Opponent::Easy) against = Difficulty::Easy;
  if (opponent == Opponent::Earlier) against = Difficulty::VeryHard;
  if (veryHardFirst) {
    setup.player = ArenaBot::VeryHard;
    setup.playerWeights = &weights;
    setup.rivals = against;
    setup.rivalWeights = earlier;
    if (outside) {
      setup.outsideRival = outside;
      setup.rivals = Difficulty::Medium;  // the seat decides every turn
    }
  } else {
    setup.player = BotOf(against);
    setup.playerWeights = earlier;
    setup.rivals = Difficulty::VeryHard;
    setup.rivalWeights = &weights;
    if (outside) setup.outsidePlayer = outside;
  }
  const int32_t seat = veryHardFirst ? 1 : 2;
  const int32_t other = veryHardFirst ? 2 : 1;
  double shares = 0;
  int32_t turns = 0;
  const ArenaOutcome outcome = PlayArenaMatch(planets, setup, [&](const Match& match) {
    const double mine = static_cast<double>(Strength(match, seat));
    const double theirs = static_cast<double>(Strength(match, other));
    shares += mine + theirs > 0 ? mine / (mine + theirs) : 0.5;
    ++turns;
  });
  GameScore score;
  double tail = 0.5;
  if (outcome.over && outcome.winner == seat) {
    score.result = 1;
    tail = 1;
  } else if (outcome.over || outcome.defeated) {
    score.result = -1;
    tail = 0;
  }
  // A game that ended early counts its remaining turns at the final share,
  // so winning sooner and losing later both score higher.
  shares += tail * (maxTurns - turns);
  const double meanShare = maxTurns > 0 ? shares / maxTurns : 0.5;
  score.fitness = (score.result > 0 ? 1.0 : (score.result == 0 ? 0.5 : 0.0)) + shareWeight * meanShare;
  return score;
}

int Train(const TrainOptions& o) {
  const std::vector<int32_t> learned = LearnedIndices();
  const std::size_t dims = learned.size();
  TrainState s;
  std::string problem;
  if (!o.checkpoint.empty() && std::filesystem::exists(o.checkpoint)) {
    if (!LoadCheckpoint(o, s, problem)) {
      std::fprintf(stderr, "varnstar-train: cannot resume from %s: %s\n", o.checkpoint.c_str(), problem.c_str());
      return 1;
    }
    std::printf("resuming at generation %d (best held-out %.1f%% at generation %d)\n", s.generation, s.bestRate,
                s.bestGeneration);
  }
  const std::optional<std::vector<Opponent>> parsedLeague = ParseLeague(o.league);
  if (!parsedLeague) {
    std::fprintf(stderr, "varnstar-train: bad --league: %s\n", o.league.c_str());
    return 2;
  }
  const std::vector<Opponent> league = *parsedLeague;
  PolicyWeights earlier = BuiltInPolicyWeights();
  if (!o.init.empty()) {
    std::ifstream in(o.init, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::optional<PolicyWeights> read = ReadPolicySource(text);
    if (!read) {
      std::fprintf(stderr, "varnstar-train: %s holds no Very Hard weights\n", o.init.c_str());
      return 1;
    }
    earlier = *read;
  }
  if (s.theta.empty()) {
    PolicyWeights start = o.init.empty() ? InitialWeights(o.seed) : earlier;
    if (o.imitateEpochs > 0) {
      // The planner's choices first: a network that already plays its way
      // gives the evolution something to improve on.
      const std::vector<ImitationRow> rows =
          PlannerRows(static_cast<uint32_t>(Key(o.seed, 5, 0, 0)), o.imitateMaps, o.maxTurns, o.jobs);
      ImitationOptions imitation;
      imitation.epochs = o.imitateEpochs;
      imitation.seed = o.seed;
      imitation.jobs = o.jobs;
      const std::vector<double> fit = Imitate(start, rows, imitation);
      for (std::size_t e = 0; e < fit.size(); ++e) {
        std::printf("imitation epoch %zu: mean log-likelihood %.4f over %zu decisions\n", e, fit[e], rows.size());
      }
      std::fflush(stdout);
    }
    s.theta = ToBlock(start);
    s.m.assign(dims, 0.0);
    s.v.assign(dims, 0.0);
  }

  const auto heldOut = PlanetsOf(QualifyingMaps(HeldOutMapSeed(o.seed), o.heldOutMaps));
  const int32_t heldOutGames = 2 * o.heldOutMaps;
  // The other rivals cost evaluation time only when a curve is kept.
  const std::vector<Opponent> evaluated = o.curve.empty() ? league : Evaluated(league);
  const auto started = std::chrono::steady_clock::now();
  const int32_t candidates = 2 * o.pairs;
  const int32_t perOpponent = 2 * o.maps;
  const int32_t gamesPerCandidate = perOpponent * static_cast<int32_t>(league.size());
  // One line per evaluation: the generation, then the win rate against each
  // evaluated opponent. Appended, so a resumed run continues the file.
  const auto evaluate = [&](int32_t generation, const std::vector<float>& theta) {
    const std::vector<double> rates = HeldOutWinRates(o, FromBlock(theta), heldOut, evaluated, earlier);
    // Beating its own earlier weights is no aim in itself (a network can
    // learn to exploit one opponent), so they count only when alone.
    double leagueMean = 0;
    int32_t counted = 0;
    for (std::size_t k = 0; k < league.size(); ++k) {
      if (league[k] == Opponent::Earlier && league.size() > 1) continue;
      leagueMean += rates[k];
      ++counted;
    }
    leagueMean /= counted;
    std::string shown;
    for (std::size_t k = 0; k < evaluated.size(); ++k) {
      char part[64];
      std::snprintf(part, sizeof part, "%s%s %.1f%%", k == 0 ? "" : ", ", OpponentName(evaluated[k]), rates[k]);
      shown += part;
    }
    if (!o.curve.empty()) {
      std::ofstream curve(o.curve, std::ios::app);
      if (curve.tellp() == 0) {
        curve << "generation";
        for (const Opponent e : evaluated) curve << " " << OpponentName(e);
        curve << "\n";
      }
      curve << generation;
      for (const double r : rates) curve << " " << Exact(r);
      curve << "\n";
    }
    return std::pair<double, std::string>(leagueMean, shown);
  };

  while (s.generation < o.generations) {
    const auto genStart = std::chrono::steady_clock::now();
    const int32_t g = s.generation;

    if (g % o.evalEvery == 0) {
      const auto [rate, shown] = evaluate(g, s.theta);
      if (rate > s.bestRate) {
        s.bestRate = rate;
        s.bestGeneration = g;
        s.best = s.theta;
        if (!o.out.empty() && !WriteWeights(o, s, heldOutGames)) {
          std::fprintf(stderr, "varnstar-train: cannot write %s\n", o.out.c_str());
          return 1;
        }
      }
      std::printf("gen %4d  held-out (%d games each): %s; league %.1f%% (best %.1f%% at gen %d)\n", g, heldOutGames,
                  shown.c_str(), rate, s.bestRate, s.bestGeneration);
      std::fflush(stdout);
    }

    // The candidates: theta plus and minus sigma times each pair's noise.
    std::vector<std::vector<float>> noise(static_cast<std::size_t>(o.pairs), std::vector<float>(dims));
    std::vector<PolicyWeights> weights(static_cast<std::size_t>(candidates));
    for (int32_t k = 0; k < o.pairs; ++k) {
      Normals normal(Key(o.seed, 4, static_cast<uint64_t>(g), static_cast<uint64_t>(k)));
      std::vector<float>& e = noise[static_cast<std::size_t>(k)];
      for (float& x : e) x = static_cast<float>(normal.Next());
      for (int32_t side = 0; side < 2; ++side) {
        std::vector<float> block = s.theta;
        const float step = static_cast<float>(side == 0 ? o.sigma : -o.sigma);
        for (std::size_t d = 0; d < dims; ++d) block[static_cast<std::size_t>(learned[d])] += step * e[d];
        weights[static_cast<std::size_t>(2 * k + side)] = FromBlock(block);
      }
    }

    // Every candidate plays the same maps this generation, so a pair's two
    // sides differ by their weights, not by their luck with the maps.
    const auto maps = PlanetsOf(QualifyingMaps(TrainingMapSeed(o.seed, g), o.maps));
    const int32_t games = candidates * gamesPerCandidate;
    std::vector<GameScore> scores(static_cast<std::size_t>(games));
    RunInParallel(games, o.jobs, [&](int32_t index) {
      const int32_t c = index / gamesPerCandidate;
      const int32_t game = index % perOpponent;
      const Opponent opponent = league[static_cast<std::size_t>((index % gamesPerCandidate) / perOpponent)];
      const TrainingMap& map = maps[static_cast<std::size_t>(game / 2)];
      scores[static_cast<std::size_t>(index)] =
          PlayTrainingGame(map.planets, weights[static_cast<std::size_t>(c)], game % 2 == 0, o.maxTurns,
                           o.shareWeight, opponent, &earlier, map.code);
    });

    std::vector<double> fitness(static_cast<std::size_t>(candidates), 0.0);
    int32_t wins = 0;
    for (int32_t index = 0; index < games; ++index) {
      fitness[static_cast<std::size_t>(index / gamesPerCandidate)] +=
          scores[static_cast<std::size_t>(index)].fitness / gamesPerCandidate;
      wins += scores[static_cast<std::size_t>(index)].result > 0 ? 1 : 0;
    }

    // Centred ranks: only the order of the candidates matters.
    std::vector<int32_t> order(static_cast<std::size_t>(candidates));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
      return fitness[static_cast<std::size_t>(a)] < fitness[static_cast<std::size_t>(b)];
    });
    std::vector<double> rank(static_cast<std::size_t>(candidates));
    for (int32_t r = 0; r < candidates; ++r) {
      rank[static_cast<std::size_t>(order[static_cast<std::size_t>(r)])] =
          candidates > 1 ? static_cast<double>(r) / (candidates - 1) - 0.5 : 0.0;
    }

    std::vector<double> gradient(dims, 0.0);
    for (int32_t k = 0; k < o.pairs; ++k) {
      const double w = rank[static_cast<std::size_t>(2 * k)] - rank[static_cast<std::size_t>(2 * k + 1)];
      const std::vector<float>& e = noise[static_cast<std::size_t>(k)];
      for (std::size_t d = 0; d < dims; ++d) gradient[d] += w * e[d];
    }
    ++s.adamSteps;
    const double beta1 = 0.9, beta2 = 0.999;
    const double c1 = 1.0 - std::pow(beta1, static_cast<double>(s.adamSteps));
    const double c2 = 1.0 - std::pow(beta2, static_cast<double>(s.adamSteps));
    const double rate = o.rateHalfLife > 0 ? o.learningRate / (1.0 + g / o.rateHalfLife) : o.learningRate;
    for (std::size_t d = 0; d < dims; ++d) {
      float& value = s.theta[static_cast<std::size_t>(learned[d])];
      const double grad = gradient[d] / (o.pairs * o.sigma) - o.weightDecay * value;
      s.m[d] = beta1 * s.m[d] + (1 - beta1) * grad;
      s.v[d] = beta2 * s.v[d] + (1 - beta2) * grad * grad;
      value = static_cast<float>(value + rate * (s.m[d] / c1) / (std::sqrt(s.v[d] / c2) + 1e-8));
    }

    const double meanFitness = std::accumulate(fitness.begin(), fitness.end(), 0.0) / candidates;
    const double bestFitness = *std::max_element(fitness.begin(), fitness.end());
    s.generation = g + 1;
    if (!o.checkpoint.empty() && !SaveCheckpoint(o, s)) {
      std::fprintf(stderr, "varnstar-train: cannot write checkpoint %s\n", o.checkpoint.c_str());
      return 1;
    }
    const double genSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - genStart).count();
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("gen %4d  fitness mean %.4f best %.4f  training wins %5.1f%%  %.1f s/gen  %.1f min\n", g,
                meanFitness, bestFitness, 100.0 * wins / games, genSeconds, total / 60.0);
    std::fflush(stdout);
    if (o.minutes > 0 && total >= o.minutes * 60.0) break;
  }

  // The weights the run ends with get their held-out evaluation too. It is
  // kept out of the checkpoint, so a run that is later extended goes on
  // exactly as one that was never stopped.
  TrainState last = s;
  const auto [rate, shown] = evaluate(last.generation, last.theta);
  if (rate > last.bestRate) {
    last.bestRate = rate;
    last.bestGeneration = last.generation;
    last.best = last.theta;
  }
  std::printf("gen %4d  held-out (%d games each): %s; league %.1f%% (best %.1f%% at gen %d)\n", last.generation,
              heldOutGames, shown.c_str(), rate, last.bestRate, last.bestGeneration);
  if (!WriteWeights(o, last, heldOutGames)) {
    std::fprintf(stderr, "varnstar-train: cannot write %s\n", o.out.c_str());
    return 1;
  }
  std::printf("wrote %s (generation %d, held-out %.1f%%)\n", o.out.c_str(), last.bestGeneration, last.bestRate);
  return 0;
}

}  // namespace varnstar
