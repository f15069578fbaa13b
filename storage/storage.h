#pragma once
// The per-user storage folder and the ways files are written into it.
//
// Nothing here throws and nothing ends the program: readers return nothing,
// writers return false, and the caller decides what the player is told.
// Nothing is cached either; every call asks the file system afresh, because
// several copies of the game may share the folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/random.h"

namespace varnstar {

// The storage folder joined with `name` (which may hold a sub-folder, such as
// "maps"), or an empty path when the system names no per-user data folder.
std::filesystem::path StoragePath(std::string_view name);

// True when `path` names an existing regular file (not a link to one). A
// folder of that name, a missing file or any error gives false.
bool MarkerExists(const std::filesystem::path& path);

// Creates the parent folders and the file (empty) if it is absent; an
// existing file keeps its content. Anything but a regular file under the
// name (a link, a FIFO) fails it, without waiting on it.
bool TouchMarker(const std::filesystem::path& path);

// Deletes the marker. A missing marker counts as removed. A folder carrying
// the marker's name is not a marker: it is left alone and counts as absent.
bool RemoveMarker(const std::filesystem::path& path);

// This device's 32-character lower-case hexadecimal pilot key, or empty text.
// With `create`, a missing key is made first (create-once, so two copies of
// the game starting together end up with the same key). A malformed key file
// is never replaced.
std::string LoadPilotKey(bool create);

// True when anything at all stands at `path`; an error other than "not
// found" also counts as something, so callers never write over it.
bool PathTaken(const std::filesystem::path& path);

// Writes `content` to `temporary` (a new file, flushed to the disk) and
// renames it to `final`, replacing whatever appeared there meanwhile, then
// flushes the folder: after a power cut `final` holds either its old content
// or all of the new. On any failure the temporary file is deleted and false
// is returned. The caller checks beforehand that `final` may be replaced and
// decides what a failure means. `permissions`, when given, are the new
// file's exactly.
bool WriteThenRename(const std::filesystem::path& temporary, const std::filesystem::path& final,
                     std::string_view content, std::optional<std::filesystem::perms> permissions = std::nullopt);

// Deletes what killed saves left behind in the storage folder, "maps" and
// "replays": regular files named the way our temporary files are, last
// written more than a minute ago (a younger one may belong to a copy of the
// game that is saving right now). Called once at start-up; returns how many
// were removed.
int RemoveStaleTemporaryFiles();

}  // namespace varnstar
