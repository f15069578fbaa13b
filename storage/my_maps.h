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

// The map as My Maps keeps it. Map codes carry the difficulties Easy to
// Hard only (other copies of the game read no more), so a Very Hard map is
// kept as Hard; every other map as it is.
GalaxyMap StoredForm(const GalaxyMap& map);

// True when the map (in its stored form) is in the collection afterwards. A
// different map whose authored code lands on the same name fails the save;
// the existing file is kept. A file under the name that does not read as a
// map at all is replaced.
bool SaveToMyMaps(const GalaxyMap& map);

// One map code on one line (LF or CRLF, or no line end at all), at most 3002
// bytes in all, in a regular file (a link to one is followed: this reads the
// files a player opens with the game); anything else is nothing.
std::optional<GalaxyMap> LoadMapFile(const std::filesystem::path& path);

// The collection, most recently written first (equal times by code). Nothing
// when the storage folder is unknown or "maps" cannot be listed; an empty
// list when there is no "maps" yet.
std::optional<std::vector<GalaxyMap>> LoadMyMaps();

}  // namespace varnstar
