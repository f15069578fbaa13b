// varnstar-train: the weights source it writes and reads back, the imitation
// of the planner's decisions, and the shipped weights reproduced by running
// the very command their source file documents.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "maps/map_code.h"
#include "sim/policy.h"
#include "tools/arena/arena_match.h"
#include "tools/arena/arena_tournament.h"
#include "tests/cli/support/run_program.h"
#include "tools/train/imitation.h"
#include "tools/train/trainer.h"
#include "tools/train/weights_source.h"

namespace varnstar {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool SameBits(const PolicyWeights& a, const PolicyWeights& b) {
  for (int32_t i = 0; i < PolicyWeightCount; ++i) {
    if (std::bit_cast<uint32_t>(PolicyValues(a)[i]) != std::bit_cast<uint32_t>(PolicyValues(b)[i])) return false;
  }
  return true;
}

testing_support::ProgramRun Train(const std::vector<std::string>& args) {
  testing_support::ProgramOptions options;
  options.args = args;
  options.timeoutMs = 800000;
  return testing_support::RunProgram(TRAIN_PATH, options);
}

TEST(WeightsSource, ReadsBackEveryBitOfWhatItWrites) {
  const std::string shipped = ReadFile(std::string(VARNSTAR_SOURCE_DIR) + "/sim/policy_weights.cpp");
  const std::optional<PolicyWeights> read = ReadPolicySource(shipped);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(SameBits(*read, BuiltInPolicyWeights()));

  PolicyWeights odd = BuiltInPolicyWeights();
  float* v = PolicyValues(odd);
  v[0] = -0.0f;
  v[1] = 1e-38f;
  v[2] = -3.40282347e38f;
  v[3] = 1.17549435e-38f / 64;  // subnormal
  v[PolicyWeightCount - 2] = 123456.789f;
  const std::optional<PolicyWeights> back = ReadPolicySource(PolicySource(odd, {"a comment naming w1: 1f, 2f"}));
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(SameBits(*back, odd));

  std::string shortOne = PolicySource(odd, {});
  shortOne.erase(shortOne.find("f,"), 2);  // one value fewer
  EXPECT_FALSE(ReadPolicySource(shortOne).has_value());
  EXPECT_FALSE(ReadPolicySource("").has_value());
  std::string longer = PolicySource(odd, {});
  longer.insert(longer.rfind("f,") + 2, " 1.5f,");
  EXPECT_FALSE(ReadPolicySource(longer).has_value());
}

TEST(Imitation, FitsThePlannersDecisionsTheSameForAnyJobs) {
  const std::vector<ImitationRow> rows = PlannerRows(5, 3, 60, 2);
  ASSERT_GT(rows.size(), 50u);
  int32_t holds = 0;
  for (const ImitationRow& row : rows) {
    ASSERT_EQ(row.mask.size(), static_cast<std::size_t>(4 * row.n + 1));
    ASSERT_LT(row.label, 4 * row.n + 1);
    EXPECT_EQ(row.mask[static_cast<std::size_t>(row.label)], 1) << "a label the network could not choose";
    holds += row.label == 0 ? 1 : 0;
  }
  EXPECT_GT(holds, 0);
  EXPECT_LT(holds, static_cast<int32_t>(rows.size()));

  // The fit's own forward pass is the game's network, in double precision.
  const PolicyWeights& shipped = BuiltInPolicyWeights();
  for (std::size_t k = 0; k < rows.size(); k += 7) {
    const ImitationRow& row = rows[k];
    std::vector<float> features(static_cast<std::size_t>(row.n) * row.n * PolicyFeatureCount, 0.0f);
    std::vector<uint8_t> mask(static_cast<std::size_t>(row.n) * (4 * row.n + 1), 0);
    std::copy(row.features.begin(), row.features.end(), features.begin());
    std::copy(row.mask.begin(), row.mask.end(), mask.begin());
    for (int32_t i = 1; i < row.n; ++i) mask[static_cast<std::size_t>(i) * (4 * row.n + 1)] = 1;
    std::vector<float> game(mask.size());
    EvaluatePolicy(shipped, features.data(), mask.data(), row.n, game.data());
    const std::vector<double> fit = RowProbabilities(shipped, row);
    for (std::size_t a = 0; a < fit.size(); ++a) EXPECT_NEAR(fit[a], game[a], 2e-5) << "row " << k << " action " << a;
  }

  ImitationOptions options;
  options.epochs = 4;
  options.batch = 64;
  PolicyWeights one = InitialWeights(3), four = one;
  const std::vector<double> curve = Imitate(one, rows, options);
  options.jobs = 4;
  Imitate(four, rows, options);
  ASSERT_EQ(curve.size(), 4u);
  EXPECT_GT(curve.back(), curve.front() + 0.1) << "the fit did not learn";
  EXPECT_TRUE(SameBits(one, four));
  for (int32_t k = 0; k < PolicyOptions; ++k) EXPECT_EQ(one.b3[k], PolicyOptionBias[k]);
  EXPECT_EQ(one.bv[0], PolicyHoldBias);
}

TEST(TrainProgram, HelpAndVersionSucceedOnStandardOutput) {
  const testing_support::ProgramRun help = Train({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: varnstar-train", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  const testing_support::ProgramRun version = Train({"--out", "x", "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("varnstar-train ") + VARNSTAR_VERSION + "\n");
  const testing_support::ProgramRun bad = Train({"--league", "hard,nobody", "--out", "x"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("usage: varnstar-train"), std::string::npos) << bad.err;
}

// The exploiter knows the weights it plays and judges its plans against
// their very moves: on the same maps it must take far more games from them
// than the planner, whose models of the other seat are generic. The weights
// are the fixed earlier ones, so a retraining of the shipped weights leaves
// the test's figures alone.
TEST(Exploiter, BeatsTheWeightsItModelsFarMoreOftenThanThePlanner) {
  const std::optional<PolicyWeights> earlier =
      ReadPolicySource(ReadFile(std::string(VARNSTAR_SOURCE_DIR) + "/tools/train/start_weights.txt"));
  ASSERT_TRUE(earlier);
  std::vector<std::vector<Planet>> maps;
  for (const MapSettings& m : QualifyingMaps(41, 40)) maps.push_back(MapPlanets(NewRandomMap(m)));
  const int32_t games = 2 * static_cast<int32_t>(maps.size());
  std::vector<int32_t> result(static_cast<std::size_t>(2 * games));
  RunInParallel(2 * games, 4, [&](int32_t g) {
    const Opponent opponent = g < games ? Opponent::Exploiter : Opponent::Planner;
    const int32_t k = g % games;
    result[static_cast<std::size_t>(g)] = PlayTrainingGame(maps[static_cast<std::size_t>(k / 2)], *earlier,
                                                           k % 2 == 0, DefaultArenaTurns, 0, opponent)
                                              .result;
  });
  int32_t exploiterWins = 0, plannerWins = 0;
  for (int32_t g = 0; g < 2 * games; ++g) (g < games ? exploiterWins : plannerWins) += result[g] < 0 ? 1 : 0;
  EXPECT_GE(exploiterWins, games / 2) << exploiterWins << " of " << games;
  EXPECT_GE(exploiterWins, plannerWins + games / 5) << exploiterWins << " against the planner's " << plannerWins;
}

#ifndef _WIN32
// The shipped weights' source names the command that made them; run as it
// stands in the source folder, it writes the same file, byte for byte. (The
// trainer's own arithmetic uses the C library's exp and log: the weights it
// writes are reproduced on the platform that made them; the game plays them
// the same everywhere.)
TEST(TrainProgram, TheDocumentedCommandReproducesTheShippedWeights) {
  const std::string source = std::string(VARNSTAR_SOURCE_DIR);
  const std::string shipped = ReadFile(source + "/sim/policy_weights.cpp");
  const std::string marker = "//   varnstar-train ";
  const std::size_t at = shipped.find(marker);
  ASSERT_NE(at, std::string::npos);
  std::istringstream words(shipped.substr(at + marker.size(), shipped.find('\n', at) - at - marker.size()));
  std::vector<std::string> args;
  const std::string out = ::testing::TempDir() + "reproduced_weights.cpp";
  std::string command = "cd '" + source + "' && exec '" + TRAIN_PATH + "'";
  for (std::string word; words >> word;) {
    if (!args.empty() && args.back() == "--out") word = out;
    args.push_back(word);
    command += " '" + word + "'";
  }
  command += " --jobs 4";
  testing_support::ProgramOptions options;
  options.args = {"-c", command};
  options.timeoutMs = 800000;
  const testing_support::ProgramRun run = testing_support::RunProgram("/bin/sh", options);
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_TRUE(ReadFile(out) == shipped) << "the weights differ from the shipped ones; last lines:\n"
                                        << run.out.substr(run.out.size() > 600 ? run.out.size() - 600 : 0);
  std::remove(out.c_str());
}
#endif


}  // namespace
}  // namespace varnstar
