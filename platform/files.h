#pragma once
// The file calls behind the storage folder and the tools' output files.
//
// Everything here opens without following a symbolic link at the last part
// of the path and without blocking, and refuses anything that is not a
// regular file: a FIFO under one of our names would otherwise hang the game,
// and a link named like one of our files would have us write through it.
//
// Files that must survive a power cut are written whole under a temporary
// name, flushed to the disk, moved into place, and then the folder that
// holds them is flushed too, so the new name itself is on the disk.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace varnstar {

// Whether the last part of a path may be a symbolic link. Only files the
// player names himself (a map file opened with the game) follow links;
// everything inside the storage folder refuses them.
enum class LinkRule { Refuse, Follow };

// A regular file opened for reading. Moves, never copies; closes itself.
class RegularFile {
 public:
  // Nothing when the path is missing, a link (under LinkRule::Refuse), a
  // folder, a FIFO, a device or anything else that is not a regular file.
  static std::optional<RegularFile> Open(const std::filesystem::path& path, LinkRule links = LinkRule::Refuse);

  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  // The size when the file was opened.
  std::uintmax_t Size() const { return size_; }

  // Up to `limit` more bytes from where the last read ended; fewer only at
  // the end of the file. Nothing on a read error.
  std::optional<std::string> Read(std::size_t limit);

 private:
  RegularFile(std::intptr_t handle, std::uintmax_t size) : handle_(handle), size_(size) {}
  void Close();

  std::intptr_t handle_;
  std::uintmax_t size_;
};

// The whole of a regular file, or nothing when it is not one or holds more
// than `limit` bytes (checked before anything is read, and again while
// reading, in case the file grew).
std::optional<std::string> ReadRegularFile(const std::filesystem::path& path, std::uintmax_t limit,
                                           LinkRule links = LinkRule::Refuse);

// Creates `path`, which must not exist yet (not even as a link), writes
// `content` and flushes it to the disk before closing. `permissions`, when
// given, are set exactly (otherwise the system's defaults for a new file).
// On failure the partly written file may be left for the caller to delete.
bool WriteNewFile(const std::filesystem::path& path, std::string_view content,
                  std::optional<std::filesystem::perms> permissions = std::nullopt);

// How long a write waits for another program that holds the file (on
// Windows a virus scanner or an indexer opens a fresh file for a moment, and
// the system refuses to replace, delete or open it meanwhile), retrying with
// growing pauses, before it gives up. POSIX never refuses for that reason.
inline constexpr int HeldFileWaitMs = 5000;

// Moves `from` to `to`, replacing a file there (a link there is replaced
// itself, never followed), then flushes the folder of `to`. True when the
// move happened.
bool MoveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes the file at `path` (a link itself, never what it points to); a
// missing file counts as deleted.
bool RemoveRegularFile(const std::filesystem::path& path);

// Gives `existing` the second name `link`, failing when anything stands
// at `link` already; then flushes the folder of `link`.
bool LinkNewName(const std::filesystem::path& existing, const std::filesystem::path& link);

// Opens `path` for appending, creating it empty when absent, and closes it
// again; false unless a regular file stands there afterwards.
bool TouchRegularFile(const std::filesystem::path& path);

// Opens `path` for writing text, creating it or truncating the regular file
// that is there; nothing for a link or anything but a regular file.
std::FILE* OpenTextFileForWriting(const std::filesystem::path& path);

// What the power-cut path does, in order, for a test to watch.
enum class FileEvent { DataFlushed, Moved, Linked, FolderFlushed };

// Called after each of those steps with the file, the new name or the
// folder concerned; an empty function stops the reports. Test support.
void ObserveFileEvents(std::function<void(FileEvent, const std::filesystem::path&)> observer);

}  // namespace varnstar
