// The bounds a SCORE must keep, against victories the game itself plays out.

#include <gtest/gtest.h>

#include "protocol/scores.h"
#include "server/room_state.h"
#include "server/score_bounds.h"
#include "sim/campaign.h"
#include "sim/match.h"
#include "sim/rivals.h"

namespace varnstar {
namespace {

// Seat 1 played by the Hard rival against the level's own rivals at `rivals`:
// the campaign's victories, whichever way they come.
std::optional<LevelScore> PlayLevel(int32_t universe, int32_t level, Difficulty rivals, int32_t maxTurns) {
  Match match = StartLevel(universe, level, rivals);
  for (int32_t turn = 0; turn < maxTurns && !match.result.over; ++turn) {
    Match asHard = match;
    asHard.difficulty = Difficulty::Hard;
    std::vector<Order> orders;
    for (const Fleet& fleet : RivalTurnOrders(asHard, 1, {})) {
      orders.push_back(Order{static_cast<int32_t>(fleet.source), static_cast<int32_t>(fleet.destination), fleet.ships});
    }
    ResolveRoomTurn(match, 1, {orders}, 4096);
  }
  if (!IsCampaignVictory(match)) return std::nullopt;
  return ScoreVictory(match);
}

TEST(ScoreBounds, NoVictoryThePlayerCanWinIsRefused) {
  // Every level of the small universes and a spread of the third, against
  // rivals weak enough to lose, some quickly (few turns, few ships) and some
  // slowly (many turns, a large fleet).
  int32_t victories = 0;
  for (int32_t universe = 1; universe <= UniverseCount; ++universe) {
    for (int32_t level = 1; level <= UniverseLevelCount(universe); level += universe == 3 ? 7 : 1) {
      for (Difficulty rivals : {Difficulty::Easy, Difficulty::Medium}) {
        SCOPED_TRACE(std::to_string(universe) + "/" + std::to_string(level));
        std::optional<LevelScore> score = PlayLevel(universe, level, rivals, 150);
        if (!score) continue;
        ++victories;
        const int32_t id = UniverseServerId(universe);
        EXPECT_TRUE(PlausibleCampaignScore(id, level, score->turns, score->ships))
            << score->turns << " turns, " << score->ships << " ships";
        // The bound is not so loose that it says nothing: the same win in
        // fewer turns than any win takes is refused.
        const LevelScoreBounds bounds = *CampaignLevelBounds(id, level);
        EXPECT_LE(bounds.minTurns, score->turns);
        EXPECT_FALSE(PlausibleCampaignScore(id, level, bounds.minTurns - 1, score->ships));
      }
    }
  }
  EXPECT_GT(victories, 40);
}

TEST(ScoreBounds, ShipsBeyondWhatTheLevelCanHoldAndUnknownLevelsAreRefused) {
  const LevelScoreBounds first = *CampaignLevelBounds(1, 1);
  // Universe 1, level 1: seven planets; the ships there at the start and a
  // turn's production of all of them for each turn.
  const int64_t turns = first.minTurns + 10;
  const int64_t most = first.startShips + first.productionPerTurn * turns;
  EXPECT_TRUE(PlausibleCampaignScore(1, 1, turns, most));
  EXPECT_FALSE(PlausibleCampaignScore(1, 1, turns, most + 1));
  EXPECT_FALSE(PlausibleCampaignScore(1, 1, turns, -1));
  EXPECT_TRUE(PlausibleCampaignScore(1003, 100, 1'000'000, 0));
  for (auto [id, level] : std::vector<std::pair<int32_t, int32_t>>{{3, 1}, {1003, 101}, {4, 21}, {1, 0}, {5, 1}}) {
    EXPECT_FALSE(CampaignLevelBounds(id, level)) << id << " " << level;
    EXPECT_FALSE(PlausibleCampaignScore(id, level, 100, 0));
  }
}

}  // namespace
}  // namespace varnstar
