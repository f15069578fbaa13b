#pragma once
// File operations whose effect must not depend on who else has the file open.
// On Windows a file held open without delete sharing cannot be renamed over
// or deleted; these open every file they read with that sharing and retry,
// a bounded number of times, when somebody else's handle is in the way.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace varnstar {

// Up to `limit` bytes from the start of the file, read so that a writer may
// rename over it or delete it meanwhile. Nothing when it cannot be opened or
// read (a folder, a missing file, an error).
std::optional<std::string> ReadFilePrefix(const std::filesystem::path& path, std::size_t limit);

// Moves `from` onto `to`, replacing a file there. True when the move happened.
bool ReplaceFileByRename(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes a file; a missing file counts as deleted.
bool RemoveFileRetrying(const std::filesystem::path& path);

}  // namespace varnstar
