#pragma once
// Maps passed around as links: the game's own scheme, the public web page
// (with or without "www."), the local test server, or a bare code.

#include <optional>
#include <string>
#include <string_view>

#include "maps/map_code.h"

namespace varnstar {

inline constexpr size_t MaxMapLinkBytes = 3128;  // before trimming

// Host of the game's web pages, a build setting (VARNSTAR_WEB_HOST); friend
// invitation links use the same one.
std::string_view WebHost();

// Trims spaces, tabs, CRs and line feeds, removes at most one known prefix
// and reads what is left as a map code. No unescaping of any kind.
std::optional<GalaxyMap> ParseMapLink(std::string_view text);

// The public web link of a map.
std::string BuildMapLink(const GalaxyMap& map);

}  // namespace varnstar
