/*
 * Feeds raw bytes to the map code reader, then checks the properties of an accepted map and of the
 * text's normal form.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/maps/fuzz/map_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const std::optional<varnstar::GalaxyMap> map = varnstar::DecodeMapCode(text)) {
    varnstar::fuzzing::CheckAcceptedMap(*map);
  }
  varnstar::fuzzing::CheckNormalForm(text);
  return 0;
}
