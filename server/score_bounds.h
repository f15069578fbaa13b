#pragma once
// What a campaign victory can score on each level, from the shared level
// catalogue: a SCORE outside it was not won in the game. The bounds are
// loose on purpose; no real win may fall outside them.

#include <cstdint>
#include <optional>

namespace varnstar {

struct LevelScoreBounds {
  // No win takes fewer turns: the player's ships must reach a planet the
  // rivals hold (with one rival: every one it starts with), and no fleet
  // flies faster than the straight line from a starting planet.
  int64_t minTurns = 1;
  // Every ship there is at the start, and what every planet could add in a
  // turn were it owned all along: ships never come from anywhere else.
  int64_t startShips = 0;
  int64_t productionPerTurn = 0;
};

// Nothing for a universe id or level the campaign does not have.
std::optional<LevelScoreBounds> CampaignLevelBounds(int32_t universeId, int32_t level);

// Whether a victory on the level could end with these turns and ships.
bool PlausibleCampaignScore(int32_t universeId, int32_t level, int64_t turns, int64_t ships);

}  // namespace varnstar
