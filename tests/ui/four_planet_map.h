#pragma once
// Four planets that fit the map area at zoom 1 in both layouts, so that view
// and canvas positions agree (bottom bar: x + 80, y + 72). Shared by the input
// tests and the screen tests, which check pixels at those positions.

#include <vector>

#include "core/types.h"

namespace varnstar::test {

inline std::vector<Planet> FourPlanetMap() {
  return {Planet{"Sol", 100, 150, 1, 40, 3}, Planet{"Vega", 400, 150, 0, 10, 0},
          Planet{"Rigel", 700, 150, 2, 30, 3}, Planet{"Deneb", 400, 300, 1, 8, 2}};
}

}  // namespace varnstar::test
