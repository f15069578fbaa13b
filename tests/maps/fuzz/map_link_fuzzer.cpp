#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "maps/map_link.h"
#include "tests/maps/fuzz/map_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const std::optional<varnstar::GalaxyMap> map = varnstar::ParseMapLink(text)) {
    varnstar::fuzzing::CheckAcceptedMap(*map);
    // A link built for the map, or the map's code in the game's scheme, reads back as it.
    const std::optional<varnstar::GalaxyMap> viaWeb = varnstar::ParseMapLink(varnstar::BuildMapLink(*map));
    MAP_FUZZ_REQUIRE(viaWeb.has_value() && *viaWeb == *map);
    const std::optional<varnstar::GalaxyMap> viaScheme =
        varnstar::ParseMapLink("varnstar://map/" + varnstar::EncodeMapCode(*map) + "\r\n");
    MAP_FUZZ_REQUIRE(viaScheme.has_value() && *viaScheme == *map);
  }
  varnstar::fuzzing::CheckNormalForm(text);
  return 0;
}
