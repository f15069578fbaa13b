#include "platform/files.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>

#include "platform/files_internal.h"

namespace varnstar {

namespace fs = std::filesystem;

namespace {

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

DWORD LinkFlag(LinkRule links) { return links == LinkRule::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0; }

// A file on a disk that is neither a folder nor (when links are refused) a
// reparse point: pipes, consoles and devices report another file type.
bool IsRegular(HANDLE file, LinkRule links, std::uintmax_t* size = nullptr) {
  if (GetFileType(file) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return false;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  if (links == LinkRule::Refuse && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  if (size != nullptr) *size = (static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return true;
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(file, bytes.data() + done, want, &wrote, nullptr) || wrote == 0) return false;
    done += wrote;
  }
  return true;
}

// Folders can be flushed on NTFS when opened for writing with backup
// semantics; elsewhere this fails and the move's write-through is all we get.
void FlushFolder(const fs::path& folder) {
  HANDLE handle = CreateFileW(folder.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  if (FlushFileBuffers(handle)) ReportFileEvent(FileEvent::FolderFlushed, folder);
  CloseHandle(handle);
}

}  // namespace

std::optional<RegularFile> RegularFile::Open(const fs::path& path, LinkRule links) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | LinkFlag(links), nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::uintmax_t size = 0;
  if (!IsRegular(handle, links, &size)) {
    CloseHandle(handle);
    return std::nullopt;
  }
  return RegularFile(reinterpret_cast<std::intptr_t>(handle), size);
}

RegularFile::RegularFile(RegularFile&& other) noexcept : handle_(other.handle_), size_(other.size_) {
  other.handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    size_ = other.size_;
    other.handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
  }
  return *this;
}

RegularFile::~RegularFile() { Close(); }

void RegularFile::Close() {
  if (AsHandle(handle_) != INVALID_HANDLE_VALUE) CloseHandle(AsHandle(handle_));
  handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

std::optional<std::string> RegularFile::Read(std::size_t limit) {
  if (AsHandle(handle_) == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(limit, size_)));
  char buffer[65536];
  while (bytes.size() < limit) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(sizeof buffer, limit - bytes.size()));
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle_), buffer, want, &got, nullptr)) return std::nullopt;
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  return bytes;
}

// Permissions are left to the folder's own access list: the per-user data
// folder is the player's alone already.
bool WriteNewFile(const fs::path& path, std::string_view content, std::optional<fs::perms>) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool ok = IsRegular(handle, LinkRule::Refuse) && WriteAll(handle, content) && FlushFileBuffers(handle);
  if (ok) ReportFileEvent(FileEvent::DataFlushed, path);
  if (!CloseHandle(handle)) ok = false;
  return ok;
}

// Another copy of the game (or another thread) holding the target for a few
// milliseconds shows as one of these; anything else will not go away by
// waiting.
bool SharingConflict(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

// Tries `attempt` until it succeeds, fails for a reason waiting will not
// mend, or HeldFileWaitMs have passed: the pauses grow from a millisecond
// (a scanner usually lets go at once) to a quarter second.
template <typename Attempt>
bool RetryWhileHeld(Attempt attempt) {
  const ULONGLONG start = GetTickCount64();
  DWORD pause = 1;
  for (;;) {
    if (attempt()) return true;
    if (!SharingConflict(GetLastError())) return false;
    if (GetTickCount64() - start + pause > static_cast<ULONGLONG>(HeldFileWaitMs)) return false;
    Sleep(pause);
    pause = std::min<DWORD>(pause * 2, 250);
  }
}

bool IsFolder(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MoveWithRetry(const fs::path& from, const fs::path& to) {
  return RetryWhileHeld([&] {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    // A folder in the way refuses as "access denied" for ever.
    if (IsFolder(to)) SetLastError(ERROR_DIRECTORY);
    return false;
  });
}

bool MoveIntoPlace(const fs::path& from, const fs::path& to) {
  // Write-through: the call returns only once the move is on the disk,
  // which is what flushing the folder gives elsewhere.
  if (!MoveWithRetry(from, to)) return false;
  ReportFileEvent(FileEvent::Moved, to);
  ReportFileEvent(FileEvent::FolderFlushed, to.parent_path());
  return true;
}

bool LinkNewName(const fs::path& existing, const fs::path& link) {
  if (!CreateHardLinkW(link.c_str(), existing.c_str(), nullptr)) return false;
  ReportFileEvent(FileEvent::Linked, link);
  FlushFolder(link.parent_path());
  return true;
}

bool TouchRegularFile(const fs::path& path) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  const bool opened = RetryWhileHeld([&] {
    handle = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return true;
    if (IsFolder(path)) SetLastError(ERROR_DIRECTORY);
    return false;
  });
  if (!opened) return false;
  const bool regular = IsRegular(handle, LinkRule::Refuse);
  CloseHandle(handle);
  return regular;
}

bool RemoveRegularFile(const fs::path& path) {
  return RetryWhileHeld([&] {
    if (DeleteFileW(path.c_str())) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    if (IsFolder(path)) SetLastError(ERROR_DIRECTORY);
    return false;
  });
}

std::FILE* OpenTextFileForWriting(const fs::path& path) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  // Emptied only once it is known to be a regular file of its own.
  if (!IsRegular(handle, LinkRule::Refuse) || !SetEndOfFile(handle)) {
    CloseHandle(handle);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_TEXT);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "w");
  if (file == nullptr) _close(fd);
  return file;
}

}  // namespace varnstar
