// Very Hard: what the network sees, which sends it may pick, the draw, and
// the move as a whole.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "maps/galaxy.h"
#include "sim/policy.h"
#include "sim/rivals.h"
#include "tests/sim/rivals/rival_fixture.h"

namespace varnstar {
namespace {

using test::At;
using test::Flying;
using test::Launched;
using test::MatchOf;

std::vector<uint8_t> OptionMask(const PolicyInputs& in, int32_t source, int32_t target) {
  const std::size_t base = static_cast<std::size_t>(source) * (4 * in.n + 1) + 1 + 4 * static_cast<std::size_t>(target);
  return std::vector<uint8_t>(in.mask.begin() + base, in.mask.begin() + base + 4);
}

struct MaskCase {
  int32_t garrison;
  int32_t targetShips;  // a neutral target: the forecast is its garrison
  std::vector<uint8_t> mask;
};

TEST(PolicyInputs, MasksSendsThatDoNotFitOrRepeatALowerOption) {
  const MaskCase cases[] = {
      // One ship: every option that fits amounts to 1, so only option 0 stays.
      {1, 0, {1, 0, 0, 0}},
      {1, 5, {1, 0, 0, 0}},
      // Three ships: G/4 -> 1, G/2 -> 1 (a repeat), P + 1, then all 3.
      {3, 5, {1, 0, 0, 1}},
      {3, 1, {1, 0, 1, 1}},
      {3, 2, {1, 0, 1, 0}},
      {3, 0, {1, 0, 0, 1}},
      // An empty source can send nothing at all.
      {0, 0, {0, 0, 0, 0}},
      {32, 9, {1, 1, 1, 1}},
  };
  for (const MaskCase& c : cases) {
    const Match match =
        MatchOf({At(0, 0, 2, c.garrison, 3), At(300, 0, 0, c.targetShips, 2), At(900, 0, 1, 40, 3)}, Difficulty::VeryHard);
    const PolicyInputs in = BuildPolicyInputs(match, 2);
    ASSERT_EQ(in.n, 3);
    const std::string label = std::to_string(c.garrison) + " vs " + std::to_string(c.targetShips);
    EXPECT_EQ(OptionMask(in, 0, 1), c.mask) << label;
    EXPECT_EQ(OptionMask(in, 0, 0), (std::vector<uint8_t>{0, 0, 0, 0})) << label << ": itself";
    // Rows of planets the seat does not own hold, and hold is always valid.
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(in.mask[static_cast<std::size_t>(i) * 13], 1) << label;
    EXPECT_EQ(OptionMask(in, 2, 0), (std::vector<uint8_t>{0, 0, 0, 0})) << label << ": not the seat's";
  }
}

TEST(PolicyInputs, ForecastsTheTargetAtTheLandingOfAFleetFromTheSource) {
  // At tick 15 a source 10 ticks from an enemy planet (10 ships, production
  // 3): an enemy reinforcement of 4 lands at 18, production comes at 20, and
  // the seat's own 20 land at 30, after the fleet from the source would.
  Match match = MatchOf({At(0, 0, 2, 20, 5), At(70, 0, 1, 10, 3), At(0, 300, 0, 7, 2)}, Difficulty::VeryHard);
  match.tick = 15;
  match.fleets = {Flying(1, 2, 1, 4, 10, 18), Flying(2, 2, 1, 20, 12, 30), Flying(1, 1, 0, 6, 14, 40)};
  const PolicyInputs in = BuildPolicyInputs(match, 2);
  EXPECT_EQ(in.travel[0 * 3 + 1], 10);
  EXPECT_EQ(in.travel[1 * 3 + 0], 10);
  EXPECT_EQ(in.travel[1 * 3 + 1], 0);

  const float* x = &in.features[(0 * 3 + 1) * PolicyFeatureCount];
  const float expected[PolicyFeatureCount] = {1.0f,           0.0f,          0.0f,          20.0f / 64.0f,
                                              10.0f / 64.0f,  5.0f / 7.0f,   3.0f / 7.0f,   10.0f / 100.0f,
                                              0.0f,           6.0f / 64.0f,  20.0f / 64.0f, 4.0f / 64.0f,
                                              0.0f,           4.0f / 64.0f,  0.0f,          17.0f / 64.0f,
                                              0.0f,           15.0f / 4000.0f};
  for (int32_t k = 0; k < PolicyFeatureCount; ++k) EXPECT_EQ(x[k], expected[k]) << "feature " << k;
  // Option 2 takes the planet as forecast: 17 + 1.
  const std::size_t row = 0 * 13 + 1 + 4 * 1;
  EXPECT_EQ((std::vector<int32_t>(in.amounts.begin() + row, in.amounts.begin() + row + 4)),
            (std::vector<int32_t>{5, 10, 18, 20}));
  EXPECT_EQ(in.features[(0 * 3 + 0) * PolicyFeatureCount + 16], 1.0f);
}

TEST(EvaluatePolicy, GivesEveryRowAProbabilityDistributionOverItsValidActions) {
  const Match match = MatchOf(GenerateGalaxy(5, 15, 2, 40, 1), Difficulty::VeryHard);
  Match played = match;
  for (int i = 0; i < 3; ++i) RivalMove(played, 2);  // fleets in flight, smaller garrisons
  played.planets[0].owner = 2;
  played.planets[0].ships = 1;
  const PolicyInputs in = BuildPolicyInputs(played, 2);
  const std::vector<float> p = EvaluatePolicy(in.features, in.mask, in.n);
  const int32_t width = 4 * in.n + 1;
  ASSERT_EQ(p.size(), static_cast<std::size_t>(in.n) * width);
  int ownedRows = 0;
  for (int32_t i = 0; i < in.n; ++i) {
    double sum = 0.0;
    for (int32_t a = 0; a < width; ++a) {
      const float v = p[static_cast<std::size_t>(i) * width + a];
      EXPECT_GE(v, 0.0f);
      if (!in.mask[static_cast<std::size_t>(i) * width + a]) {
        EXPECT_EQ(v, 0.0f) << "row " << i << " action " << a;
      }
      sum += v;
    }
    EXPECT_NEAR(sum, 1.0, 1e-5) << "row " << i;
    if (played.planets[i].owner != 2) {
      EXPECT_EQ(p[static_cast<std::size_t>(i) * width], 1.0f) << "row " << i;
    } else {
      ++ownedRows;
    }
  }
  EXPECT_GE(ownedRows, 2);
}

TEST(DrawPolicyAction, SpendsTheDrawOnTheNonZeroActionsInOrder) {
  const float row[] = {0.5f, 0.0f, 0.25f, 0.25f};
  const float shortRow[] = {0.5f, 0.25f, 0.0f, 0.0f};  // rounding may leave a row short of 1
  const float holdOnly[] = {1.0f, 0.0f, 0.0f, 0.0f};
  struct Case {
    const float* row;
    double u;
    int32_t pick;
  };
  const Case cases[] = {{row, 0.0, 0},       {row, 0.4999, 0},     {row, 0.5, 2},
                        {row, 0.7499, 2},    {row, 0.75, 3},       {row, 0.999999, 3},
                        {shortRow, 0.9, 1},  {holdOnly, 0.999, 0}, {holdOnly, 0.0, 0}};
  for (const Case& c : cases) EXPECT_EQ(DrawPolicyAction(c.row, 4, c.u), c.pick) << c.u;
}

TEST(PolicySeed, MixesTickSeatAndEveryPlanetPosition) {
  Match match = MatchOf(GenerateGalaxy(9, 10, 0, 50, 1), Difficulty::VeryHard);
  match.tick = 5;
  const uint32_t seed = PolicySeed(match, 2);
  EXPECT_NE(PolicySeed(match, 3), seed);
  // Tick and seat enter as one 32-bit sum.
  Match later = match;
  later.tick = 6;
  EXPECT_EQ(PolicySeed(later, 1), seed);
  later.tick = 5 + (int64_t{1} << 32);
  EXPECT_EQ(PolicySeed(later, 2), seed);
  // Garrisons and owners do not enter; positions do.
  Match changed = match;
  changed.planets[3].ships += 7;
  changed.planets[3].owner = 2;
  EXPECT_EQ(PolicySeed(changed, 2), seed);
  changed.planets[3].y += 1;
  EXPECT_NE(PolicySeed(changed, 2), seed);
}

// Weights that make every row of an owned planet hold (or send) for sure:
// h2 saturates at 1, so the pool is 1 and v = ±32 + bv.
PolicyWeights Saturated(float holdSign) {
  PolicyWeights w{};
  for (float& b : w.b2) b = 20.0f;
  for (float& v : w.wv) v = holdSign;
  for (int k = 0; k < PolicyOptions; ++k) w.b3[k] = PolicyOptionBias[k];
  w.bv[0] = PolicyHoldBias;
  return w;
}

TEST(VeryHardMove, HoldsOrSendsAsTheNetworkSays) {
  const Match start = MatchOf(GenerateGalaxy(21, 12, 1, 50, 1), Difficulty::VeryHard);

  Match holding = start;
  VeryHardMove(holding, 2, Saturated(1.0f));
  EXPECT_EQ(holding, start);

  // Sending: the home planet (32 ships) sends in the first pass and, unless it
  // sent everything, again from what is left in the second.
  Match sending = start;
  VeryHardMove(sending, 2, Saturated(-1.0f));
  const std::vector<Fleet> sent = Launched(start, sending);
  ASSERT_GE(sent.size(), 1u);
  ASSERT_LE(sent.size(), 2u);
  const uint64_t home = start.planets.size() - 1;
  int32_t total = 0;
  for (const Fleet& f : sent) {
    EXPECT_EQ(f.owner, 2);
    EXPECT_EQ(f.source, home);
    total += f.ships;
  }
  EXPECT_EQ(sending.planets[home].ships, 32 - total);
  if (sent.size() == 1) {
    EXPECT_EQ(sent[0].ships, 32);
  }
}

TEST(VeryHardMove, GivesTheSameLaunchesForTheSameState) {
  // A position some way in: Hard plays seat 2 in real time for 120 ticks.
  Match match = MatchOf(GenerateGalaxy(77, 15, 2, 30, 1), Difficulty::Hard);
  std::vector<Impact> impacts;
  Advance(match, 120 * TickUnits, impacts);
  ASSERT_FALSE(match.fleets.empty());
  match.difficulty = Difficulty::VeryHard;
  for (const int32_t seat : {1, 2}) {
    const std::vector<Fleet> first = RivalTurnOrders(match, seat, {});
    for (int again = 0; again < 3; ++again) EXPECT_EQ(RivalTurnOrders(match, seat, {}), first) << "seat " << seat;
    Match real = match;
    VeryHardMove(real, seat);
    EXPECT_EQ(Launched(match, real), first) << "seat " << seat;
  }
}

// Tournaments and training move on threads that end after their games: a
// thread's scratch (kept between its moves) must give every thread the moves
// of one thread, and go with its thread while others allocate.
TEST(VeryHardMove, ThreadsThatEndAfterTheirMovesMoveAsOneThreadDoes) {
  Match match = MatchOf(GenerateGalaxy(91, 60, 2, 30, 1), Difficulty::Hard);
  std::vector<Impact> impacts;
  Advance(match, 200 * TickUnits, impacts);
  match.difficulty = Difficulty::VeryHard;
  const std::vector<Fleet> expected = RivalTurnOrders(match, 2, {});
  ASSERT_FALSE(expected.empty());
  for (int round = 0; round < 6; ++round) {
    std::vector<std::vector<Fleet>> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
      threads.emplace_back([&, t] { seen[t] = RivalTurnOrders(match, 2, {}); });
    }
    // Fresh blocks of the sizes a scratch holds, taken while the threads end.
    std::vector<std::vector<float>> churn;
    for (int k = 0; k < 64; ++k) churn.emplace_back(static_cast<std::size_t>(1000 + 97 * k), 1.0f);
    for (std::thread& thread : threads) thread.join();
    for (const std::vector<Fleet>& orders : seen) EXPECT_EQ(orders, expected) << "round " << round;
  }
}

TEST(VeryHardMove, ASeatWithoutPlanetsLaunchesNothing) {
  const Match start = MatchOf(GenerateGalaxy(4, 8, 0, 50, 2), Difficulty::VeryHard);
  Match match = start;
  VeryHardMove(match, 5, Saturated(-1.0f));
  EXPECT_EQ(match, start);
}

TEST(VeryHardMove, RefusesMapsAboveSixtyPlanets) {
  std::vector<Planet> planets;
  for (int32_t i = 0; i < 60; ++i) planets.push_back(At(100 * (i % 10), 100 * (i / 10), i == 0 ? 1 : 0, 10, 2));
  // NewMatch refuses a 61st planet itself; a match is a plain value, so the
  // policy's own guard is reached by adding one afterwards.
  Match match = MatchOf(planets, Difficulty::VeryHard);
  match.planets.push_back(At(100 * 0, 100 * 6, 2, 10, 2));
  const Match before = match;
  for (const auto& attempt : std::vector<std::function<void()>>{
           [&] { VeryHardMove(match, 2); },
           [&] { BuildPolicyInputs(match, 2); },
           [&] { RivalMove(match, 2); },
           [&] { RivalTurnOrders(match, 2, {}); },
       }) {
    try {
      attempt();
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Unsupported Very Hard map size");
    }
  }
  EXPECT_EQ(match, before);

  // Sixty is still played.
  planets.pop_back();
  planets.back().owner = 2;
  Match sixty = MatchOf(planets, Difficulty::VeryHard);
  EXPECT_NO_THROW(VeryHardMove(sixty, 2));
}

}  // namespace
}  // namespace varnstar
