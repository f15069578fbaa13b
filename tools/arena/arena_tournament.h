#pragma once
// Tournaments between two computer players on the maps Very Hard qualifies
// for, each map played twice with the seats swapped, games on several threads.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/types.h"
#include "tools/arena/outside_bot.h"

namespace varnstar {

struct TournamentSetup {
  Difficulty a = Difficulty::Hard;  // the side the tally is counted for
  Difficulty b = Difficulty::Medium;
  int32_t games = 200;
  uint32_t seed = 1;
  int32_t jobs = 1;
  int32_t maxTurns = 400;
  // Outside programs in place of a or b, one process per game; the
  // difficulty of that side is then unused.
  std::optional<BotCommand> aBot, bBot;
  // The forecasting planner in place of a or b (when no outside program is),
  // or the exploiter of the built-in Very Hard weights.
  bool aPlanner = false, bPlanner = false;
  bool aExploiter = false, bExploiter = false;
  int32_t botMs = DefaultBotMs;
  MatchMode mode = MatchMode::TurnBased;
};

// One game as it was played, for reproducing it: the map code (mode and the
// rival's difficulty included), where a sat and how it ended.
struct GameRecord {
  int32_t game = 0;  // from 1
  std::string mapCode;
  int32_t seatOfA = 1;
  int32_t winner = 0;  // seat; 0 for none
  bool over = false;
  int64_t tick = 0;
  BotTally aBot, bBot;
};

// One JSON object on one line: {"game":..,"map":..,"seats":{"1":..,"2":..},
// "winner":..,"turns":..,"ticks":..,"faults":{..},"refused":{..}}. The
// winner is "a", "b" or null; `a` and `b` name the sides.
std::string GameRecordJson(const GameRecord& record, const std::string& a, const std::string& b);

struct TournamentTally {
  int32_t wins = 0;
  int32_t losses = 0;
  int32_t draws = 0;  // still running after maxTurns turns
  BotTally aBot, bBot;  // what the outside programs cost, over all games
  std::vector<GameRecord> games;  // in game order
  bool operator==(const TournamentTally& other) const {
    return wins == other.wins && losses == other.losses && draws == other.draws && aBot == other.aBot &&
           bBot == other.bBot;
  }
};

// Game 2k plays map k with a in seat 1 and b as the rival, game 2k + 1 the
// same map the other way round. `progress` (optional) hears the number of
// finished games a few times a second and at the end, one call at a time.
TournamentTally PlayTournament(const TournamentSetup& setup,
                               const std::function<void(int32_t done, int32_t total)>& progress = {});

// Runs work(0) .. work(count - 1) on `jobs` threads (at least one); each
// index exactly once. `finished` (optional) hears the number of finished
// calls a few times a second, one call at a time, the number never going
// down, and always ends with `count` once all have returned (unless one
// threw: that exception is rethrown instead).
void RunInParallel(int32_t count, int32_t jobs, const std::function<void(int32_t)>& work,
                   const std::function<void(int32_t done)>& finished = {});

}  // namespace varnstar
