#pragma once
// Saved replays on disk: one ".avr" file per replay in "replays", named by
// the time of saving and a random number, written under a temporary name and
// renamed into place, so a half-written replay is never listed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/replay.h"

namespace varnstar {

// One saved replay as the Replays screen lists it: where the file is and
// what its first four lines say.
struct ReplayEntry {
  std::filesystem::path path;
  ReplayHeader header;
  bool operator==(const ReplayEntry&) const = default;
};

// StoragePath("replays"): empty when the storage folder is unknown.
std::filesystem::path ReplayFolder();

// False (and nothing left behind) on: no keyframe, an empty folder path, an
// invalid name or subtitle, a folder that cannot be made, a name already
// taken, a write or rename error. The recorder keeps recording either way.
bool SaveReplay(const ReplayRecorder& recorder, const std::filesystem::path& folder, std::string_view name,
                std::string_view subtitle, bool victory);

// Like SaveReplay, under exactly `path` instead of a generated name. A
// regular file there is replaced and its permissions kept; anything else
// there (a link, a FIFO, a device, a folder) fails the save untouched.
bool SaveReplayAs(const ReplayRecorder& recorder, const std::filesystem::path& path, std::string_view name,
                  std::string_view subtitle, bool victory);

// Every ".avr" file of the folder whose header reads, newest first. Nothing
// when the folder path is empty or the folder cannot be read; an empty list
// when it does not exist yet.
std::optional<std::vector<ReplayEntry>> ListReplays(const std::filesystem::path& folder);

// The largest file the recorder can write for a recording with this
// header's ticks; LoadReplay refuses anything larger before reading it.
std::uintmax_t MaxReplayFileBytes(const ReplayHeader& header);

// The whole file, checked; all or nothing.
std::optional<LoadedReplay> LoadReplay(const std::filesystem::path& path);

// LoadReplay and a player at the first tick. On failure the screen shows
// "This replay could not be opened.".
std::optional<ReplayPlayer> OpenReplay(const ReplayEntry& entry);

}  // namespace varnstar
