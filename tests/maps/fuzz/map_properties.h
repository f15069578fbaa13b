#pragma once
// What must hold for every map a reader accepts; a violation aborts so the
// fuzzer keeps the input that showed it.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "maps/map_check.h"
#include "maps/map_code.h"

#define MAP_FUZZ_REQUIRE(condition)                                              \
  do {                                                                           \
    if (!(condition)) {                                                          \
      std::fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                              \
    }                                                                            \
  } while (0)

namespace varnstar::fuzzing {

inline void CheckAcceptedMap(const GalaxyMap& map) {
  if (map.generated) {
    MAP_FUZZ_REQUIRE(map.planets.empty());
    MAP_FUZZ_REQUIRE(map.mode == map.settings.mode && map.difficulty == map.settings.difficulty);
  } else {
    MAP_FUZZ_REQUIRE(map.planets.size() >= 3 && map.planets.size() <= 60);
    MAP_FUZZ_REQUIRE(map.planetCount == static_cast<int32_t>(map.planets.size()));
  }
  // Written again, the map reads back as itself.
  const std::string code = EncodeMapCode(map);
  const std::optional<GalaxyMap> again = DecodeMapCode(code);
  MAP_FUZZ_REQUIRE(again.has_value());
  MAP_FUZZ_REQUIRE(*again == map);
  MAP_FUZZ_REQUIRE(EncodeMapCode(*again) == code);

  // Spelled out planet by planet, it is still readable and the same planets.
  const std::string authored = EncodeAuthoredMapCode(map);
  const std::optional<GalaxyMap> expanded = DecodeMapCode(authored);
  MAP_FUZZ_REQUIRE(expanded.has_value());
  MAP_FUZZ_REQUIRE(expanded->planets == MapPlanets(map));
  MAP_FUZZ_REQUIRE(expanded->rivalCount == map.rivalCount);
  MAP_FUZZ_REQUIRE(expanded->name == map.name);
}

inline void CheckNormalForm(std::string_view text) {
  const std::optional<std::string> normal = NormalizeMapCode(text);
  if (!normal) return;
  MAP_FUZZ_REQUIRE(NormalizeMapCode(*normal) == normal);
  const std::string_view cut = text.substr(0, text.find('\0'));
  const std::optional<GalaxyMap> map = DecodeMapCode(cut);
  MAP_FUZZ_REQUIRE(map.has_value());
  MAP_FUZZ_REQUIRE(EncodeMapCode(*map) == cut);
}

}  // namespace varnstar::fuzzing
