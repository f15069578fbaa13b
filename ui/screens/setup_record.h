#pragma once
// The settings of one setup screen and the rules that keep them consistent.
// Three records exist for the whole run: the custom game, "Play again" and
// the online room. Every change goes through a function here, which re-applies
// the limits, so a record never holds a combination a match cannot start with.

#include <cstdint>
#include <optional>

#include "maps/map_code.h"
#include "core/types.h"
#include "ui/state_digest.h"

namespace varnstar {

inline constexpr int32_t SetupMinPlanets = 3;
inline constexpr int32_t SetupMaxPlanets = 60;
inline constexpr int32_t SetupMaxAiPlayers = 5;
inline constexpr int32_t SetupMaxCrowns = 5;

struct SetupRecord {
  bool online = false;
  std::optional<GalaxyMap> map;  // none: a random map from the settings below
  MatchMode mode = MatchMode::TurnBased;
  int32_t planets = 7;
  int32_t crowns = 0;
  int32_t density = 50;
  int32_t aiPlayers = 1;
  int32_t difficulty = 1;  // 0 Easy .. 3 Very Hard
  // What the random map had while a chosen map overrides it.
  int32_t randomAiPlayers = 1;
  int32_t randomDifficulty = 1;
};

SetupRecord NewSetupRecord(bool online);

int32_t MinAiPlayers(const SetupRecord& record);
int32_t MaxAiPlayers(const SetupRecord& record);
int32_t MaxCrowns(const SetupRecord& record);

// Clamps planets, then AI players, then crown planets (each bound depends on
// the one before), and density.
void ApplySetupLimits(SetupRecord& record);

// Very Hard plays one rival in turns on a small map only.
bool VeryHardOffered(const SetupRecord& record);
// What the screen shows and the match is built with: a Very Hard that is no
// longer offered counts as Hard.
Difficulty EffectiveDifficulty(const SetupRecord& record);

void StepPlanets(SetupRecord& record, int32_t delta);
void StepAiPlayers(SetupRecord& record, int32_t delta);
void StepCrowns(SetupRecord& record, int32_t delta);
void SetDensity(SetupRecord& record, int32_t density);
void SetMode(SetupRecord& record, MatchMode mode);
void SetDifficulty(SetupRecord& record, int32_t difficulty);

// A chosen map brings its own rivals, difficulty and mode; the random map's
// AI players and difficulty come back when the record returns to it.
void ChooseMap(SetupRecord& record, const GalaxyMap& map);
void ChooseRandomMap(SetupRecord& record);

// The map a match started from this record plays on: the chosen map (with
// the record's rivals and difficulty), or a new random map from `seed`.
GalaxyMap MapForMatch(const SetupRecord& record, uint32_t seed);

// A new local match from the record (the caller draws the seed, normally
// NewMapSeed). `map` receives the map it was built on, for "Save map".
Match MatchFromRecord(const SetupRecord& record, uint32_t seed, GalaxyMap* map = nullptr);

// Hold-to-repeat of the planets stepper: the first step on the press, then
// 200 ms apart, every 100 ms from 1.5 s after the press and every 40 ms from
// 2.5 s. Times are milliseconds since the press.
double NextRepeatStep(double lastStepMs);

struct StepperRepeat {
  bool active = false;
  int32_t direction = 0;  // -1 for "-", +1 for "+"
  double pressMs = 0.0;
  double nextStepMs = 0.0;  // since the press
};

// Starts the repeat at a press (the caller makes the first step itself).
void StartRepeat(StepperRepeat& repeat, int32_t direction, double nowMs);
// How many further steps are due at `nowMs`; moves the schedule on.
int32_t DueRepeatSteps(StepperRepeat& repeat, double nowMs);

// For the picture digest (ui/state_digest.h).
void DigestFields(StateDigest& d, const MapSettings& settings);
void DigestFields(StateDigest& d, const GalaxyMap& map);
void DigestFields(StateDigest& d, const SetupRecord& record);
void DigestFields(StateDigest& d, const StepperRepeat& repeat);

}  // namespace varnstar
