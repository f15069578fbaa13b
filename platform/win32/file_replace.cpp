#include "platform/file_replace.h"

#include <windows.h>

#include <algorithm>

namespace varnstar {

namespace fs = std::filesystem;

namespace {

// Another copy of the game (or another thread) holding the file for a few
// milliseconds shows as one of these; anything else will not go away by
// waiting.
bool Transient(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

// About a second in all: far longer than a save holds a file, short enough
// that a file that stays locked fails the write instead of hanging the game.
constexpr int Attempts = 40;

void Pause(int attempt) { Sleep(static_cast<DWORD>(attempt < 10 ? 1 : 40)); }

bool IsFolder(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::optional<std::string> ReadFilePrefix(const fs::path& path, std::size_t limit) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string text(limit, '\0');
  std::size_t got = 0;
  bool ok = true;
  while (got < limit) {
    DWORD chunk = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(limit - got, 1u << 20));
    if (!ReadFile(file, text.data() + got, want, &chunk, nullptr)) {
      ok = false;
      break;
    }
    if (chunk == 0) break;
    got += chunk;
  }
  CloseHandle(file);
  if (!ok) return std::nullopt;
  text.resize(got);
  return text;
}

bool ReplaceFileByRename(const fs::path& from, const fs::path& to) {
  if (IsFolder(to)) return false;
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    if (!Transient(GetLastError()) || IsFolder(to)) return false;
    Pause(attempt);
  }
  return false;
}

bool RemoveFileRetrying(const fs::path& path) {
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    if (DeleteFileW(path.c_str())) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    if (!Transient(error) || IsFolder(path)) return false;
    Pause(attempt);
  }
  return false;
}

}  // namespace varnstar
