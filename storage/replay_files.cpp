#include "storage/replay_files.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>
#include <utility>

#include "core/text_numbers.h"
#include "platform/files.h"
#include "storage/storage.h"
#include "storage/storage_internal.h"

namespace varnstar {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view ReplayExtension = ".avr";

// The header is four short lines; this is far more than any valid one needs
// and keeps listing cheap however large the replays are.
constexpr std::size_t HeaderReadBytes = 4096;

std::optional<std::string> ReadPrefix(const fs::path& path, std::size_t limit) {
  std::optional<RegularFile> file = RegularFile::Open(path);
  if (!file) return std::nullopt;
  return file->Read(limit);
}

// The largest file the recorder writes, line by line, with every number at
// the most digits it can have (EncodeSnapshot, EncodeImpact, EncodeReplay):
//
//   "AVR1\n"                                                      5
//   name (64) and subtitle (128), each with its line feed        194
//   "1 1 " first tick (<= 2147483647: 10 digits) " " last "\n"     26
//   "END\n"                                                        4
//                                                    fixed part  229
//
//   keyframe: "F " tick (10) " " winner (seat <= 59: 2) " " planet
//   count (<= 60: 2), then per planet " name x y owner ships production"
//   = 6 spaces + 32 + 11 + 11 + 2 + 10 + 10 = 82 bytes, " " fleet count
//   (<= 4096: 4), then per fleet " owner source destination ships launch
//   arrival" = 6 spaces + 2 + 2 + 2 + 10 + 10 + 20 = 52 bytes, "\n":
//     2 + 10 + 3 + 3 + 60 * 82 + 5 + 4096 * 52 + 1        = 217,936 bytes
//   impact: "B " arrival (<= last tick: 10) " " launch (10) " " owner (2)
//   " " source (2) " " destination (2) " " ships (10) " " defender (2)
//   " " captured (1) "\n"                                  =      49 bytes
//
// The largest match has 60 planets and the 4096 fleets in flight a match
// text carries; ticks strictly increase from keyframe to keyframe, so there
// are at most (last - first + 1) keyframes, and a tick lands at most all the
// fleets in flight, so at most 4096 impacts per tick:
//
//   229 + (last - first + 1) * (217,936 + 4096 * 49)
//     = 229 + (last - first + 1) * 418,640
//
// which stays below 2^50 for the longest span the header allows.
constexpr std::uintmax_t FixedReplayBytes = 229;
constexpr std::uintmax_t MaxFleetsInFlight = 4096;
constexpr std::uintmax_t KeyframeLineBytes = 2 + 10 + 3 + 3 + 60 * 82 + 5 + MaxFleetsInFlight * 52 + 1;
constexpr std::uintmax_t ImpactLineBytes = 49;
constexpr std::uintmax_t BytesPerTick = KeyframeLineBytes + MaxFleetsInFlight * ImpactLineBytes;
static_assert(KeyframeLineBytes == 217'936 && BytesPerTick == 418'640);

std::string UniqueBaseName() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return NumberText(millis) + "-" + NumberText(SystemRandom32());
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
    // A rename would put a regular file in the place of a device, a FIFO or
    // a link (run as root, even /dev/null); only a regular file is ours to
    // replace, and its permissions stay as the owner set them.
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    std::optional<fs::perms> permissions;
    if (status.type() == fs::file_type::regular) {
      permissions = status.permissions();
    } else if (status.type() != fs::file_type::not_found) {
      return false;
    }
    if (!CreateParentFolders(path)) return false;
    return WriteThenRename(TemporaryBeside(path), path, *text, permissions);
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
      const auto prefix = ReadPrefix(path, HeaderReadBytes);
      if (!prefix) continue;
      if (auto header = DecodeReplayHeader(*prefix)) entries.push_back(ReplayEntry{path, std::move(*header)});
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

std::uintmax_t MaxReplayFileBytes(const ReplayHeader& header) {
  if (header.firstTick < 0 || header.lastTick < header.firstTick) return 0;
  const auto ticks = static_cast<std::uintmax_t>(header.lastTick - header.firstTick) + 1;
  return FixedReplayBytes + ticks * BytesPerTick;
}

std::optional<LoadedReplay> LoadReplay(const fs::path& path) {
  try {
    std::optional<RegularFile> file = RegularFile::Open(path);
    if (!file) return std::nullopt;
    // The header says how large the file can be; a file larger than that
    // is refused before the rest of it is read into memory.
    std::optional<std::string> text = file->Read(HeaderReadBytes);
    if (!text) return std::nullopt;
    const auto header = DecodeReplayHeader(*text);
    if (!header || file->Size() > MaxReplayFileBytes(*header) || text->size() > file->Size()) return std::nullopt;
    // One byte more than the size taken at opening: a file that changed
    // since then is refused.
    const auto rest = file->Read(static_cast<std::size_t>(file->Size() - text->size()) + 1);
    if (!rest) return std::nullopt;
    *text += *rest;
    if (text->size() != file->Size()) return std::nullopt;
    return DecodeReplay(*text);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<ReplayPlayer> OpenReplay(const ReplayEntry& entry) {
  try {
    auto loaded = LoadReplay(entry.path);
    if (!loaded) return std::nullopt;
    return StartPlayback(loaded->header, std::move(loaded->recorder));
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace varnstar
