/*
 * Decodes a code and rejects any spelling its re-encoding would change, such as seed 007, before
 * converting it.
 */
#include "maps/map_check.h"

#include "maps/map_code.h"

namespace varnstar {

std::optional<std::string> NormalizeMapCode(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  const std::optional<GalaxyMap> map = DecodeMapCode(text);
  if (!map) return std::nullopt;
  if (EncodeMapCode(*map) != text) return std::nullopt;
  return EncodeAuthoredMapCode(*map);
}

}  // namespace varnstar
