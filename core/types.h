#pragma once
// The plain records of a match. Header-only and at the bottom of the
// include graph: the maps library (and so mapcheck) uses Planet without
// linking the simulation.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace varnstar {

inline constexpr int32_t TicksPerTurn = 20;
inline constexpr int32_t TravelSpeed = 7;         // map units per tick
inline constexpr int64_t TickUnits = 100;         // hundredths of a tick per tick
inline constexpr int32_t RealTimeTickMs = 100;    // 10 ticks a second
inline constexpr int32_t MaxSeat = 59;
inline constexpr std::size_t MaxPlanets = 60;

enum class MatchMode : int32_t { RealTime = 0, TurnBased = 1 };

enum class Difficulty : int32_t { Easy = 0, Medium = 1, Hard = 2, VeryHard = 3 };

inline const char* DifficultyName(Difficulty d) {
  switch (d) {
    case Difficulty::Easy: return "Easy";
    case Difficulty::Medium: return "Medium";
    case Difficulty::Hard: return "Hard";
    case Difficulty::VeryHard: return "Very Hard";
  }
  return "Medium";
}

struct Planet {
  std::string name;  // at most 32 bytes
  int32_t x = 0;
  int32_t y = 0;
  int32_t owner = 0;  // seat; 0 neutral
  int32_t ships = 0;
  int32_t production = 0;
  bool operator==(const Planet&) const = default;
};

struct Fleet {
  int32_t owner = 0;  // never 0 in a match
  uint64_t source = 0;
  uint64_t destination = 0;
  int32_t ships = 0;
  int64_t launchTick = 0;
  int64_t arrivalTick = 0;
  bool operator==(const Fleet&) const = default;
};

struct Impact {
  Fleet fleet;
  int32_t defender = 0;
  bool held = false;
  bool operator==(const Impact&) const = default;
};

struct MatchResult {
  int32_t winner = 0;
  bool over = false;
  bool operator==(const MatchResult&) const = default;
};

struct Match {
  MatchMode mode = MatchMode::RealTime;
  Difficulty difficulty = Difficulty::Medium;
  bool remote = false;
  int32_t rivalCount = 1;
  bool defeated = false;
  int64_t tick = 0;
  int32_t turnTicksLeft = 0;
  int64_t tickFraction = 0;
  std::vector<Planet> planets;
  std::vector<Fleet> fleets;
  MatchResult result;
  bool operator==(const Match&) const = default;
};

// One planned send (orders and the online order list).
struct Order {
  int32_t source = 0;
  int32_t destination = 0;
  int32_t ships = 0;
  bool operator==(const Order&) const = default;
};

// A standing "Auto" send on one source planet; it repeats every planning phase.
struct AutoOrder {
  int32_t keep = 0;                   // ships left on the source each turn
  int32_t peak = 0;                   // largest garrison seen since it was made
  std::vector<int32_t> destinations;  // no repeats, in the order added
  bool operator==(const AutoOrder&) const = default;
};

// Standing orders keyed by source planet; std::map walks them in ascending
// source order, which is the order they must run in.
using StandingOrders = std::map<int32_t, AutoOrder>;

// One entry of the screen's arrivals list: a landing and how long it has shown.
struct ArrivalNotice {
  Impact impact;
  double age = 0.0;  // seconds
  bool operator==(const ArrivalNotice&) const = default;
};

}  // namespace varnstar
