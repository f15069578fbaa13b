#pragma once
// The rule core of a match: the arrival rule, launches, the integer tick and
// the frame driver. Deterministic and headless: no clock, no randomness, no
// window. Invalid calls return false or do nothing; nothing here throws.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/saturating.h"
#include "core/types.h"

namespace varnstar {

inline constexpr int32_t EasyRivalCadence = 60;  // ticks between real-time rival moves on Easy
inline constexpr int32_t RivalCadence = 25;      // every other difficulty
inline constexpr double HeldNoticeSeconds = 2.2;
inline constexpr double CaptureNoticeSeconds = 2.8;
inline constexpr double MaxInterpolationTicks = 5.0;

// Takes the planet list over. rivalCount is the greatest of 1 and
// (owner - 1) over all planets. More than MaxPlanets planets is a
// programming error: std::invalid_argument.
Match NewMatch(MatchMode mode, std::vector<Planet> planets, Difficulty difficulty);

// ceil(distance / 7) in double precision, truncated to int32.
int32_t TravelTicks(const Planet& a, const Planet& b);

// Lands `ships` of `fleetOwner` on the planet: reinforce, capture when more
// arrive than defend, otherwise the defender keeps it (a tie leaves 0 ships).
// A garrison never grows past INT32_MAX; it saturates there.
void ApplyArrival(Planet& planet, int32_t fleetOwner, int32_t ships);

// The only way ships leave a planet. Refusals, in this order: over; defeated;
// seat 0; source or destination out of range; source == destination;
// (remote or seat 1) while a turn is running; source not the seat's; ships < 1;
// ships above the garrison. Also refused when the arrival tick would not fit
// in 64 bits. On success the fleet is appended with launchTick = tick.
bool LaunchFleet(Match& match, int32_t seat, uint64_t source, uint64_t destination, int32_t ships);

// Exactly one tick: clock, arrivals in fleet order (Impacts appended to
// `impacts`), production on multiples of 20, game-over check, and in real
// time the rivals' moves on their cadence.
void StepTick(Match& match, std::vector<Impact>& impacts);

// Adds `units` hundredths of a tick and runs every whole tick that is due;
// a turn-based match stops at the end of its turn and drops the remainder.
void Advance(Match& match, int64_t units, std::vector<Impact>& impacts);

// Starts a 20-tick turn without resolving orders (turn-based, not over, not
// defeated, waiting for orders); for turns resolved elsewhere.
void BeginTurn(Match& match);

// Recomputes `defeated` and `result` from who still holds a planet or a fleet.
void CheckGameOver(Match& match);

// tick + tickFraction / 100, for placing fleets between ticks.
double DisplayTick(const Match& match);

// Turn boundaries before a fleet arriving at tick t lands (0 if t <= tick).
int64_t TurnsUntil(const Match& match, int64_t t);

// Age in seconds at which a fresh Impact enters the arrivals list.
double ArrivalAge(const Match& match, const Impact& impact);

// Ages the list by `seconds`, then drops held notices at 2.2 s and
// captures at 2.8 s.
void AgeArrivals(std::vector<ArrivalNotice>& arrivals, double seconds);

// What AdvanceFrame hands to the code around the match. Every member is
// optional: an empty function or a null pointer is simply skipped.
//
// Contract, in the order AdvanceFrame consults them:
//  - serverStateHeld(): true while an online server state is kept beside the
//    match. In real time, while it returns true, no local tick runs: the
//    online interpolation clock (*interpolationTicks) grows by elapsed/100
//    ticks, capped at 5, the arrivals list ages, and the frame ends.
//  - recorderOnTicks(match, chunkImpacts): after every chunk that moved the
//    clock, with that chunk's Impacts, unless a server state is held. This is
//    where the replay recorder listens.
//  - standingOrders: an Impact with defender 1 that was not held means the
//    local player lost that planet; its standing order is erased.
//  - arrivals: the screen's arrivals list; it ages by elapsed/1000 seconds
//    every call, and every Impact of the frame enters it with ArrivalAge.
//  - frameImpacts(match, impacts): all Impacts of the frame, once, after the
//    two steps above, when there are any (for the galaxy view's effects).
//  - adoptServerState(match): turn based, when a running turn ended in this
//    frame and serverStateHeld() is true; it must replace the match with the
//    held state.
struct FrameHooks {
  std::function<bool()> serverStateHeld;
  double* interpolationTicks = nullptr;
  std::function<void(const Match&, const std::vector<Impact>&)> recorderOnTicks;
  StandingOrders* standingOrders = nullptr;
  std::vector<ArrivalNotice>* arrivals = nullptr;
  std::function<void(const Match&, const std::vector<Impact>&)> frameImpacts;
  std::function<void(Match&)> adoptServerState;
};

// The per-frame driver. The caller skips it for gaps of 1000 ms or more and
// while a real-time match is paused. Real time runs in chunks of at most one
// tick's worth; turn-based play runs at double speed in one chunk.
// Returns every Impact of the frame.
std::vector<Impact> AdvanceFrame(Match& match, int64_t elapsedMs, const FrameHooks& hooks = {});

}  // namespace varnstar
