/*
 * Reads the start of a file, renames and deletes, reporting failure through return values rather
 * than filesystem exceptions.
 */
#include "platform/file_replace.h"

#include <fstream>
#include <system_error>

namespace varnstar {

namespace fs = std::filesystem;

// POSIX renames and deletes never wait for readers, so nothing is retried.

std::optional<std::string> ReadFilePrefix(const fs::path& path, std::size_t limit) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(limit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(limit));
  // A file shorter than the limit sets eof and fail but not bad, so it still counts as read.
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

bool ReplaceFileByRename(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return !ec;
}

bool RemoveFileRetrying(const fs::path& path) {
  std::error_code ec;
  // A missing file sets no error, so it counts as removed.
  fs::remove(path, ec);
  return !ec;
}

}  // namespace varnstar
