#pragma once
// The map record every screen, file and message uses, and its two text forms:
// a random-map code ("AV1-") that carries only the generator's settings, and an
// authored-map code ("AA1.") that spells out every planet.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace varnstar {

inline constexpr size_t MaxRandomMapCodeBytes = 64;
inline constexpr size_t MaxMapCodeBytes = 3000;  // the authored form, the longer one
inline constexpr int32_t MaxMapRivals = 5;

// What a random map is made from; the field order is the random-map code's.
// The seed of a custom game comes from NewMapSeed; the rest are its defaults.
struct MapSettings {
  uint32_t seed = 0;
  int32_t planets = 7;
  int32_t crowns = 0;
  int32_t density = 50;  // 0 sparse ... 100 dense
  int32_t rivals = 1;
  MatchMode mode = MatchMode::TurnBased;
  Difficulty difficulty = Difficulty::Medium;
  bool operator==(const MapSettings&) const = default;
};

struct GalaxyMap {
  std::string name;
  MatchMode mode = MatchMode::TurnBased;
  Difficulty difficulty = Difficulty::Medium;
  int32_t planetCount = 0;
  int32_t crownCount = 0;
  int32_t density = 50;
  int32_t rivalCount = 1;
  MapSettings settings;    // meaningful only while generated; default otherwise
  bool generated = false;  // true: planets come from settings on demand
  std::vector<Planet> planets;  // the map itself when not generated; empty otherwise
  bool operator==(const GalaxyMap&) const = default;
};

// "Sector %08X" of the seed, the name every random map carries.
std::string RandomMapName(uint32_t seed);

GalaxyMap NewRandomMap(const MapSettings& settings);

// The generated planets for a generated map, else a copy of its planets.
std::vector<Planet> MapPlanets(const GalaxyMap& map);

std::string EncodeMapCode(const GalaxyMap& map);
std::string EncodeRandomMapCode(const MapSettings& settings);
std::string EncodeAuthoredMapCode(const GalaxyMap& map);

// Strict and all-or-nothing: the bare code (no whitespace, no link prefix) or
// nothing. Tries the random-map form first, then the authored form.
std::optional<GalaxyMap> DecodeMapCode(std::string_view code);

// Rivals + 1 + the neutral planets that are not crowns, at most 59: how many
// seats a match on this map can fill.
int32_t MapSeatCapacity(const GalaxyMap& map);

// A copy of the map for a match with another number of rivals and another
// difficulty. Changing the rival count turns the copy into an authored map.
GalaxyMap ReseatRivals(const GalaxyMap& map, int32_t rivals, Difficulty difficulty);

}  // namespace varnstar
