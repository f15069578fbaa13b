#pragma once
// My Maps: the player's saved maps, one map code per file in "maps". Files are
// only ever added, under a name derived from the code, so saving a map twice
// leaves one file and a crash can never leave a half-written map listed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maps/map_code.h"

namespace varnstar {

inline constexpr std::uintmax_t MaxMapFileBytes = 3002;

// 64-bit FNV-1a of the bytes.
uint64_t Fnv1a64(std::string_view bytes);

// The file name a map is saved under: the random-map code itself, or "AA1-"
// and the FNV-1a hash of the authored code, followed by ".avmap".
std::string MyMapsFileName(const GalaxyMap& map);

// True when the map is in the collection afterwards. A different map whose
// authored code lands on the same name fails the save; the existing file is
// kept.
bool SaveToMyMaps(const GalaxyMap& map);

// One map code on one line (LF or CRLF, or no line end at all), at most 3002
// bytes in all; anything else is nothing.
std::optional<GalaxyMap> LoadMapFile(const std::filesystem::path& path);

// The collection, most recently written first (equal times by code). Nothing
// when the storage folder is unknown or "maps" cannot be listed; an empty
// list when there is no "maps" yet.
std::optional<std::vector<GalaxyMap>> LoadMyMaps();

}  // namespace varnstar
