/*
 * Turns a map into its public web link and pasted text back into a map, with WebPrefix behind both
 * directions, so the address BuildMapLink writes is among those ParseMapLink strips.
 */
#include "maps/map_link.h"

#include <array>

#ifndef VARNSTAR_WEB_HOST
#error "VARNSTAR_WEB_HOST must name the host of the game's web pages"
#endif

namespace varnstar {
namespace {

constexpr std::string_view BuiltInWebHost = VARNSTAR_WEB_HOST;
constexpr std::string_view Whitespace = " \t\r\n";
constexpr std::string_view WebPath = "/Varnstar/?map=";

std::string WebPrefix(std::string_view www) {
  std::string prefix = "https://";
  prefix += www;
  prefix += BuiltInWebHost;
  prefix += WebPath;
  return prefix;
}

}  // namespace

std::string_view WebHost() { return BuiltInWebHost; }

std::optional<GalaxyMap> ParseMapLink(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const size_t first = text.find_first_not_of(Whitespace);
  if (first == std::string_view::npos) return std::nullopt;
  if (text.size() > MaxMapLinkBytes) return std::nullopt;
  // A byte other than whitespace was found above, so this search finds one too and the length
  // below is at least 1.
  const size_t last = text.find_last_not_of(Whitespace);
  std::string_view code = text.substr(first, last - first + 1);

  // The order matters only in that exactly one prefix, the first match, goes.
  const std::array<std::string, 4> prefixes = {"varnstar://map/", WebPrefix(""), WebPrefix("www."),
                                               "http://127.0.0.1:47832/Varnstar/?map="};
  for (const std::string& prefix : prefixes) {
    // substr stops at the end of a shorter text, so a code shorter than the prefix just compares
    // unequal. The match is case-sensitive.
    if (code.substr(0, prefix.size()) == prefix) {
      code.remove_prefix(prefix.size());
      break;
    }
  }
  return DecodeMapCode(code);
}

std::string BuildMapLink(const GalaxyMap& map) { return WebPrefix("") + EncodeMapCode(map); }

}  // namespace varnstar
