#pragma once
// The per-user storage folder and the ways files are written into it.
//
// Nothing here throws and nothing ends the program: readers return nothing,
// writers return false, and the caller decides what the player is told.
// Nothing is cached either; every call asks the file system afresh, because
// several copies of the game may share the folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace varnstar {

// The storage folder joined with `name` (which may hold a sub-folder, such as
// "maps"), or an empty path when the system names no per-user data folder.
std::filesystem::path StoragePath(std::string_view name);

// True when `path` names an existing regular file. A folder of that name, a
// missing file or any error gives false.
bool MarkerExists(const std::filesystem::path& path);

// Creates the parent folders and the file (empty) if it is absent; an
// existing file keeps its content.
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

// Writes `content` to `temporary` and renames it to `final`, replacing
// whatever appeared there meanwhile. On any failure the temporary file is
// deleted and false is returned. The caller checks beforehand that `final`
// is free and decides what a failure means.
bool WriteThenRename(const std::filesystem::path& temporary, const std::filesystem::path& final,
                     std::string_view content);

// One 32-bit value from the operating system's random source.
uint32_t SystemRandom32();

}  // namespace varnstar
