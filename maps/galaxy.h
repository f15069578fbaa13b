#pragma once
// The seeded galaxy generator: five numbers in, the ordered planet list of a
// match out. Pure computation, identical on every machine for equal inputs.

#include <cstdint>
#include <vector>

#include "core/types.h"

namespace varnstar {

inline constexpr int32_t MinGalaxyPlanets = 3;
inline constexpr int32_t MaxGalaxyPlanets = 60;
inline constexpr int32_t MaxGalaxyCrowns = 5;
inline constexpr int32_t LargeGalaxyPlanets = 16;  // from here on the large-map layout
inline constexpr int32_t MinPlanetSpacing = 97;    // map units
inline constexpr int32_t StartingShips = 32;
inline constexpr int32_t StartingProduction = 3;
inline constexpr int32_t CrownShips = 18;
inline constexpr int32_t CrownProduction = 7;

// The field and grid a map of this size and density is laid out on, before
// any planet is placed. Inputs are clamped like GenerateGalaxy's.
struct GalaxyLayout {
  bool large = false;
  int32_t slots = 0;  // grid points the planets are spread from
  double scale = 1.0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t columnSpacing = 0;  // small maps only
  int32_t rowSpacing = 0;     // small maps only
  int32_t originX = 0;        // small maps only
  int32_t originY = 0;        // small maps only
  int32_t rows = 0;
  int32_t columns = 0;
};

struct GalaxyPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const GalaxyPoint&) const = default;
};

GalaxyLayout LayoutGalaxy(int32_t planets, int32_t density);

// Cell c stands for column c / rows and row c % rows.
GalaxyPoint LayoutCellPoint(const GalaxyLayout& layout, int32_t cell);

// Never fails: every input is clamped (planets 3..60, then rivals 1..planets-2,
// then crowns 0..min(5, planets-rivals-1), then density 0..100). Index 0 is the
// player's world "Sol", the last index the first rival's world "Antares".
std::vector<Planet> GenerateGalaxy(uint32_t seed, int32_t planets, int32_t crowns, int32_t density,
                                   int32_t rivals);

}  // namespace varnstar
