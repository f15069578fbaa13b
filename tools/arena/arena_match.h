#pragma once
// One headless match between computer players, and the map pools the
// tournaments and the trainer draw from. Shared by varnstar-arena and
// varnstar-train, so both play by exactly the same loop.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maps/map_code.h"
#include "core/types.h"

namespace varnstar {

struct PolicyWeights;

// Who plays seat 1. None leaves the seat idle.
enum class ArenaBot : int32_t { None, Easy, Medium, Hard, VeryHard };

std::optional<ArenaBot> ParseArenaBot(std::string_view name);  // "none", "easy", ... "veryhard"
std::optional<Difficulty> ParseArenaDifficulty(std::string_view name);  // "easy" ... "veryhard"
Difficulty BotDifficulty(ArenaBot bot);  // None has none: only call it for a playing bot
ArenaBot BotOf(Difficulty difficulty);

inline constexpr int32_t DefaultArenaTurns = 400;

// A seat decided by someone other than the built-in bots (an outside
// program, the planner). It decides when the Medium and Hard bots do: at the
// start of every turn, or at every 25th tick in real time, on the board as
// that tick's landings and production left it, before any seat's launches
// of that tick.
class SeatPlayer {
 public:
  virtual ~SeatPlayer() = default;
  // The seat's orders for this decision, in the order they are to be placed.
  // `firstSeat` is the seat (match numbering) whose orders of this moment
  // go out first, which decides who lands first on a shared tick.
  virtual std::vector<Order> Decide(const Match& match, int32_t seat, int32_t firstSeat) = 0;
  // Order `index` of the `count` this decision gave was refused by the rules
  // for `why` and skipped; `match` is the board it was refused on.
  virtual void Refused(const Match& match, const Order& order, int32_t index, int32_t count,
                       const std::string& why) = 0;
};

// Why the rules would refuse the order from `seat` on this board, in words;
// empty when they would take it.
std::string RefusalReason(const Match& match, int32_t seat, const Order& order);

// The seat whose orders the next turn commit places first: the rotation's
// start, or seat 1 alone on an Easy turn the rivals sit out.
int32_t FirstToPlace(const Match& match);

struct ArenaSetup {
  MatchMode mode = MatchMode::TurnBased;
  Difficulty rivals = Difficulty::Medium;  // seats 2 and up
  ArenaBot player = ArenaBot::None;        // seat 1
  int32_t maxTurns = DefaultArenaTurns;    // a turn is 20 ticks, also in real time
  // Very Hard weights other than the built-in ones (the trainer's
  // candidates); null plays the built-in weights.
  const PolicyWeights* playerWeights = nullptr;
  const PolicyWeights* rivalWeights = nullptr;
  // Seat 1 decided from outside in place of `player`, and seat 2 in place
  // of the built-in rival. Both optional; the caller owns them.
  SeatPlayer* outsidePlayer = nullptr;
  SeatPlayer* outsideRival = nullptr;
  // Replay recording, both optional. onKeyframe runs once the match is made,
  // after seat 1's launches in real time and after every turn commit;
  // onTicks after every step that moved the clock, with that step's Impacts.
  std::function<void(const Match&)> onKeyframe;
  std::function<void(const Match&, const std::vector<Impact>&)> onTicks;
};

struct ArenaOutcome {
  int32_t winner = 0;  // 0 when none
  bool over = false;
  bool defeated = false;
  int64_t tick = 0;
  bool operator==(const ArenaOutcome&) const = default;
};

// Called at the end of every step of the loop: after each turn in turn-based
// play, after each tick in real time.
using ArenaObserver = std::function<void(const Match&)>;

// True when a Very Hard player takes part and the map is too large for it.
bool VeryHardRefusesMap(const std::vector<Planet>& planets, const ArenaSetup& setup);

// Plays until the match is over, seat 1 is defeated or maxTurns turns have
// run. Throws what the rivals throw (a Very Hard player on a map above 60
// planets); check VeryHardRefusesMap first to refuse before any move.
ArenaOutcome PlayArenaMatch(std::vector<Planet> planets, const ArenaSetup& setup, const ArenaObserver& observe = {});

// `count` maps Very Hard qualifies for (turn based, one rival, 5 to 15
// planets, at most 2 crowns, density 0 to 100), drawn from `seed` with the
// maps' own random source so every machine draws the same pool.
std::vector<MapSettings> QualifyingMaps(uint32_t seed, int32_t count);

}  // namespace varnstar
