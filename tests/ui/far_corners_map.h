#pragma once
// An authored map whose planets stand at three corners and the middle of the
// widest map a code can hold: the whole map fits only at a zoom where
// planets drawn at their own size would be about a pixel across.

#include <optional>
#include <vector>

#include "maps/map_code.h"
#include "core/types.h"

namespace varnstar::test {

inline constexpr const char* FarCornersCode =
    "AA1.1.2.Far~Corners.Sol,-8192,-8192,1,50,3.Vela,8192,8192,2,50,3.Mira,0,0,0,10,7.Lyra,8192,-8192,0,5,2";

inline std::vector<Planet> FarCornersMap() {
  const std::optional<GalaxyMap> map = DecodeMapCode(FarCornersCode);
  return map ? MapPlanets(*map) : std::vector<Planet>{};
}

}  // namespace varnstar::test
