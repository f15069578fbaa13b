/*
 * Keeps the match setup choices within their limits and turns them into a map and a match. Each
 * setter changes fields of a `SetupRecord` and then runs `ApplySetupLimits`, so counts that depend
 * on each other are corrected at once. `MatchFromRecord` gets its map from `MapForMatch`, and both
 * take the difficulty from `EffectiveDifficulty` instead of the stored number. Apart from that, a
 * small timer works out how many repeat steps have fallen due since a press.
 */
#include "ui/screens/setup_record.h"

#include <algorithm>

#include "sim/match.h"
#include "ui/match_session.h"

namespace varnstar {

namespace {

// Seats a random map keeps free besides the AI players: the local player,
// and online one more for a second human.
int32_t ReservedSeats(const SetupRecord& record) { return record.online ? 2 : 1; }

}  // namespace

SetupRecord NewSetupRecord(bool online) {
  SetupRecord record;
  record.online = online;
  record.aiPlayers = online ? 0 : 1;
  record.randomAiPlayers = record.aiPlayers;
  return record;
}

int32_t MinAiPlayers(const SetupRecord& record) { return record.online ? 0 : 1; }

// A chosen map is bounded by its seats, a random one by its planets less one and less the reserved
// seats. Locally, 10 planets give 10 - 1 - 1 = 8 before the `SetupMaxAiPlayers` cap.
int32_t MaxAiPlayers(const SetupRecord& record) {
  int32_t bound = record.map ? MapSeatCapacity(*record.map) - ReservedSeats(record)
                             : record.planets - 1 - ReservedSeats(record);
  // The outer max keeps this from falling below the minimum, since `std::clamp` is undefined when
  // its bounds cross.
  return std::max(MinAiPlayers(record), std::min(SetupMaxAiPlayers, bound));
}

int32_t MaxCrowns(const SetupRecord& record) {
  return std::max(0, std::min(SetupMaxCrowns, record.planets - record.aiPlayers - ReservedSeats(record)));
}

// The order matters: the AI limit can depend on the planets, and the crown limit depends on both,
// so each value is clamped after those it relies on.
void ApplySetupLimits(SetupRecord& record) {
  record.planets = std::clamp(record.planets, SetupMinPlanets, SetupMaxPlanets);
  record.aiPlayers = std::clamp(record.aiPlayers, MinAiPlayers(record), MaxAiPlayers(record));
  record.crowns = std::clamp(record.crowns, 0, MaxCrowns(record));
  record.density = std::clamp(record.density, 0, 100);
  record.difficulty = std::clamp(record.difficulty, 0, 3);
}

bool VeryHardOffered(const SetupRecord& record) {
  const int32_t planets = record.map ? record.map->planetCount : record.planets;
  const int32_t crowns = record.map ? record.map->crownCount : record.crowns;
  return record.mode == MatchMode::TurnBased && record.aiPlayers == 1 && planets >= 5 && planets <= 15 &&
         crowns < 3;
}

// The stored difficulty is left alone. A 3 plays as Hard while there are two AI players and counts
// as 3 again once the conditions of `VeryHardOffered` return.
Difficulty EffectiveDifficulty(const SetupRecord& record) {
  if (record.difficulty >= 3 && !VeryHardOffered(record)) return Difficulty::Hard;
  return static_cast<Difficulty>(std::clamp(record.difficulty, 0, 3));
}

void StepPlanets(SetupRecord& record, int32_t delta) {
  record.planets += delta;
  ApplySetupLimits(record);
}

void StepAiPlayers(SetupRecord& record, int32_t delta) {
  record.aiPlayers += delta;
  ApplySetupLimits(record);
}

void StepCrowns(SetupRecord& record, int32_t delta) {
  record.crowns += delta;
  ApplySetupLimits(record);
}

void SetDensity(SetupRecord& record, int32_t density) {
  record.density = density;
  ApplySetupLimits(record);
}

void SetMode(SetupRecord& record, MatchMode mode) {
  record.mode = mode;
  ApplySetupLimits(record);
}

void SetDifficulty(SetupRecord& record, int32_t difficulty) {
  record.difficulty = difficulty;
  ApplySetupLimits(record);
}

void ChooseMap(SetupRecord& record, const GalaxyMap& map) {
  // The random-map values are kept only on the change from random to chosen; picking a second map
  // must not overwrite them with the first map's values.
  if (!record.map) {
    record.randomAiPlayers = record.aiPlayers;
    record.randomDifficulty = record.difficulty;
  }
  record.map = map;
  record.mode = map.mode;
  record.aiPlayers = map.rivalCount;
  record.difficulty = static_cast<int32_t>(map.difficulty);
  ApplySetupLimits(record);
}

void ChooseRandomMap(SetupRecord& record) {
  if (!record.map) return;
  record.map.reset();
  record.aiPlayers = record.randomAiPlayers;
  record.difficulty = record.randomDifficulty;
  ApplySetupLimits(record);
}

GalaxyMap MapForMatch(const SetupRecord& record, uint32_t seed) {
  const Difficulty difficulty = EffectiveDifficulty(record);
  if (record.map) {
    GalaxyMap map = ReseatRivals(*record.map, record.aiPlayers, difficulty);
    map.mode = record.mode;
    // A generated map carries the mode in its settings as well, so both are changed together.
    if (map.generated) map.settings.mode = record.mode;
    return map;
  }
  MapSettings settings;
  settings.seed = seed;
  settings.planets = record.planets;
  settings.crowns = record.crowns;
  settings.density = record.density;
  // An online record may have 0 AI players, but the random map is still requested with at least
  // one rival.
  settings.rivals = std::max(1, record.aiPlayers);
  settings.mode = record.mode;
  settings.difficulty = difficulty;
  return NewRandomMap(settings);
}

Match MatchFromRecord(const SetupRecord& record, uint32_t seed, GalaxyMap* map) {
  GalaxyMap chosen = MapForMatch(record, seed);
  Match match = NewMatch(record.mode, MapPlanets(chosen), EffectiveDifficulty(record));
  // The map is moved out last, because `MapPlanets` above still needs it.
  if (map) *map = std::move(chosen);
  return match;
}

// Steps are 200 ms apart up to 1500, then 100 ms up to 2500, then 40 ms. The max makes a step land
// on each boundary: 1400 would lead to 1600, but gives 1500, and the next is 1600.
double NextRepeatStep(double lastStepMs) {
  double next = lastStepMs + 200.0;
  if (next > 1500.0) next = std::max(1500.0, lastStepMs + 100.0);
  if (next > 2500.0) next = std::max(2500.0, lastStepMs + 40.0);
  return next;
}

void StartRepeat(StepperRepeat& repeat, int32_t direction, double nowMs) {
  repeat.active = true;
  repeat.direction = direction;
  repeat.pressMs = nowMs;
  repeat.nextStepMs = NextRepeatStep(0.0);
}

// A late frame catches up on all steps due: 450 ms after the press, the steps at 200 and 400 give
// 2, and the next is set to 600. Times count from the press, so delays do not add up.
int32_t DueRepeatSteps(StepperRepeat& repeat, double nowMs) {
  int32_t steps = 0;
  while (repeat.active && nowMs - repeat.pressMs >= repeat.nextStepMs) {
    ++steps;
    repeat.nextStepMs = NextRepeatStep(repeat.nextStepMs);
  }
  return steps;
}

void DigestFields(StateDigest& d, const MapSettings& settings) {
  const auto& [seed, planets, crowns, density, rivals, mode, difficulty] = settings;
  d.Add(seed, planets, crowns, density, rivals, mode, difficulty);
}

void DigestFields(StateDigest& d, const GalaxyMap& map) {
  const auto& [name, mode, difficulty, planetCount, crownCount, density, rivalCount, settings, generated, planets] = map;
  d.Add(name, mode, difficulty, planetCount, crownCount, density, rivalCount, settings, generated, planets);
}

// The remembered random-map values are included, so a change in them alters what is digested even
// while a chosen map is set.
void DigestFields(StateDigest& d, const SetupRecord& record) {
  const auto& [online, map, mode, planets, crowns, density, aiPlayers, difficulty, randomAiPlayers,
               randomDifficulty] = record;
  d.Add(online, map, mode, planets, crowns, density, aiPlayers, difficulty, randomAiPlayers, randomDifficulty);
}

void DigestFields(StateDigest& d, const StepperRepeat& repeat) {
  const auto& [active, direction, pressMs, nextStepMs] = repeat;
  d.Add(active, direction, pressMs, nextStepMs);
}

}  // namespace varnstar
