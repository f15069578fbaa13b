#include "storage/my_maps.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/files.h"
#include "storage/storage.h"
#include "storage/storage_internal.h"

namespace varnstar {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view MapExtension = ".avmap";

// The rules of a map file, on bytes already read (at most 3002 of them).
std::optional<GalaxyMap> DecodeMapFile(std::string_view text) {
  if (text.empty() || text.size() > MaxMapFileBytes) return std::nullopt;
  std::string_view line(text);
  const std::size_t end = line.find('\n');
  if (end != std::string_view::npos) {
    if (end + 1 != line.size()) return std::nullopt;
    line = line.substr(0, end);
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return DecodeMapCode(line);
}

// A map file inside "maps": a link or a FIFO there is not one of our files.
std::optional<GalaxyMap> LoadStoredMap(const fs::path& path) {
  const std::optional<std::string> text = ReadRegularFile(path, MaxMapFileBytes, LinkRule::Refuse);
  if (!text) return std::nullopt;
  return DecodeMapFile(*text);
}

}  // namespace

uint64_t Fnv1a64(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string MyMapsFileName(const GalaxyMap& map) {
  const std::string code = EncodeMapCode(map);
  const std::string base = map.generated ? code : "AA1-" + std::to_string(Fnv1a64(code));
  return base + std::string(MapExtension);
}

GalaxyMap StoredForm(const GalaxyMap& map) {
  if (map.difficulty != Difficulty::VeryHard) return map;
  GalaxyMap stored = map;
  stored.difficulty = Difficulty::Hard;
  if (stored.generated) stored.settings.difficulty = Difficulty::Hard;
  return stored;
}

bool SaveToMyMaps(const GalaxyMap& original) {
  try {
    const fs::path folder = StoragePath("maps");
    if (folder.empty()) return false;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) return false;

    const GalaxyMap map = StoredForm(original);
    const std::string code = EncodeMapCode(map);
    const std::string fileName = MyMapsFileName(map);
    const fs::path final = folder / fileName;
    if (PathTaken(final)) {
      // A map already there is compared, never replaced: a different map
      // on the same authored name keeps its file. Anything that does not
      // read as a map (an empty file left by a full disk) is replaced, or
      // it would hide this map for ever.
      if (auto existing = LoadStoredMap(final)) return EncodeMapCode(*existing) == code;
    }

    const std::string base = fileName.substr(0, fileName.size() - MapExtension.size());
    const fs::path temporary = TemporaryBeside(folder / base);
    if (WriteThenRename(temporary, final, code + "\n")) return true;
    auto existing = LoadStoredMap(final);
    return existing && EncodeMapCode(*existing) == code;
  } catch (...) {
    return false;
  }
}

std::optional<GalaxyMap> LoadMapFile(const fs::path& path) {
  try {
    // A map file the player opens with the game may well be a link; it
    // must still end at a regular file, and a FIFO never makes us wait.
    const std::optional<std::string> text = ReadRegularFile(path, MaxMapFileBytes, LinkRule::Follow);
    if (!text) return std::nullopt;
    return DecodeMapFile(*text);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::vector<GalaxyMap>> LoadMyMaps() {
  try {
    const fs::path folder = StoragePath("maps");
    if (folder.empty()) return std::nullopt;
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (status.type() == fs::file_type::not_found) return std::vector<GalaxyMap>{};
    if (ec) return std::nullopt;

    struct Found {
      fs::file_time_type written;
      std::string code;
      GalaxyMap map;
    };
    std::vector<Found> found;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return std::nullopt;
      const fs::path& path = it->path();
      if (path.extension() != MapExtension) continue;
      auto map = LoadStoredMap(path);
      if (!map) continue;
      std::error_code timeError;
      fs::file_time_type written = it->last_write_time(timeError);
      if (timeError) continue;
      std::string code = EncodeMapCode(*map);
      found.push_back(Found{written, std::move(code), std::move(*map)});
    }
    if (ec) return std::nullopt;

    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
      if (a.written != b.written) return a.written > b.written;
      return a.code < b.code;
    });
    std::vector<GalaxyMap> maps;
    maps.reserve(found.size());
    for (Found& entry : found) maps.push_back(std::move(entry.map));
    return maps;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace varnstar
