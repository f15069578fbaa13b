#include "storage/replay_files.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "platform/file_replace.h"
#include "storage/storage.h"
#include "storage/storage_internal.h"

namespace varnstar {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view ReplayExtension = ".avr";

// The header is four short lines; this is far more than any valid one needs
// and keeps listing cheap however large the replays are.
constexpr std::size_t HeaderReadBytes = 4096;

std::optional<std::string> ReadPrefix(const fs::path& path, std::size_t limit) { return ReadFilePrefix(path, limit); }

std::optional<std::string> ReadWhole(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || ec) return std::nullopt;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  // One byte more than its size: the file must not have grown since.
  std::optional<std::string> text = ReadFilePrefix(path, static_cast<std::size_t>(size) + 1);
  if (!text || text->size() != size) return std::nullopt;
  return text;
}

std::string UniqueBaseName() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return std::to_string(millis) + "-" + std::to_string(SystemRandom32());
}

}  // namespace

fs::path ReplayFolder() { return StoragePath("replays"); }

bool SaveReplay(const ReplayRecorder& recorder, const fs::path& folder, std::string_view name,
                std::string_view subtitle, bool victory) {
  try {
    if (folder.empty()) return false;
    const auto text = EncodeReplay(recorder, name, subtitle, victory);
    if (!text) return false;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) return false;

    const std::string base = UniqueBaseName();
    const fs::path final = folder / (base + std::string(ReplayExtension));
    const fs::path temporary = folder / (base + ".tmp");
    if (PathTaken(final)) return false;
    return WriteThenRename(temporary, final, *text);
  } catch (...) {
    return false;
  }
}

bool SaveReplayAs(const ReplayRecorder& recorder, const fs::path& path, std::string_view name,
                  std::string_view subtitle, bool victory) {
  try {
    if (path.empty() || !path.has_filename()) return false;
    const auto text = EncodeReplay(recorder, name, subtitle, victory);
    if (!text) return false;
    if (!CreateParentFolders(path)) return false;
    return WriteThenRename(TemporaryBeside(path), path, *text);
  } catch (...) {
    return false;
  }
}

std::optional<std::vector<ReplayEntry>> ListReplays(const fs::path& folder) {
  try {
    if (folder.empty()) return std::nullopt;
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (status.type() == fs::file_type::not_found) return std::vector<ReplayEntry>{};
    if (ec) return std::nullopt;

    std::vector<ReplayEntry> entries;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return std::nullopt;
      const fs::path& path = it->path();
      if (path.extension() != ReplayExtension) continue;
      std::error_code typeError;
      if (!it->is_regular_file(typeError) || typeError) continue;
      const auto prefix = ReadPrefix(path, HeaderReadBytes);
      if (!prefix) continue;
      if (auto header = DecodeReplayHeader(*prefix)) entries.push_back(MakeReplayEntry(path, *header));
    }
    if (ec) return std::nullopt;
    // Names start with the saving time, so descending names put the newest first.
    std::sort(entries.begin(), entries.end(),
              [](const ReplayEntry& a, const ReplayEntry& b) { return b.path < a.path; });
    return entries;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<LoadedReplay> LoadReplay(const fs::path& path) {
  try {
    const auto text = ReadWhole(path);
    if (!text) return std::nullopt;
    return DecodeReplay(*text);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<ReplayPlayer> OpenReplay(const ReplayEntry& entry) {
  try {
    auto loaded = LoadReplay(entry.path);
    if (!loaded) return std::nullopt;
    return StartPlayback(MakeReplayEntry(entry.path, loaded->header), std::move(loaded->recorder));
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace varnstar
