#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files_internal.h"

namespace varnstar {

namespace fs = std::filesystem;

namespace {

// Reads and writes may stop early on a signal or a full pipe; these finish
// the job or report the error.
bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool SyncFd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void CloseFd(int fd) {
  // Linux releases the descriptor even when close reports EINTR; closing
  // again could close somebody else's.
  ::close(fd);
}

// O_NONBLOCK keeps the open itself from waiting on a FIFO; the caller then
// sees it is no regular file and closes it. On a regular file the flag
// changes nothing.
int OpenNoFollow(const fs::path& path, int flags, LinkRule links, mode_t mode = 0) {
  flags |= O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (links == LinkRule::Refuse) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool IsRegular(int fd, std::uintmax_t* size = nullptr) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (size != nullptr) *size = static_cast<std::uintmax_t>(info.st_size);
  return true;
}

bool FlushFolder(const fs::path& folder) {
  const fs::path name = folder.empty() ? fs::path(".") : folder;
  const int fd = OpenNoFollow(name, O_RDONLY | O_DIRECTORY, LinkRule::Follow);
  if (fd < 0) return false;
  const bool synced = SyncFd(fd);
  CloseFd(fd);
  if (synced) ReportFileEvent(FileEvent::FolderFlushed, folder);
  return synced;
}

}  // namespace

std::optional<RegularFile> RegularFile::Open(const fs::path& path, LinkRule links) {
  const int fd = OpenNoFollow(path, O_RDONLY, links);
  if (fd < 0) return std::nullopt;
  std::uintmax_t size = 0;
  if (!IsRegular(fd, &size)) {
    CloseFd(fd);
    return std::nullopt;
  }
  return RegularFile(fd, size);
}

RegularFile::RegularFile(RegularFile&& other) noexcept : handle_(other.handle_), size_(other.size_) {
  other.handle_ = -1;
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    size_ = other.size_;
    other.handle_ = -1;
  }
  return *this;
}

RegularFile::~RegularFile() { Close(); }

void RegularFile::Close() {
  if (handle_ >= 0) CloseFd(static_cast<int>(handle_));
  handle_ = -1;
}

std::optional<std::string> RegularFile::Read(std::size_t limit) {
  if (handle_ < 0) return std::nullopt;
  std::string bytes;
  // The size taken at opening is a good guess, never a promise: only what
  // the reads return counts.
  bytes.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(limit, size_)));
  char buffer[65536];
  while (bytes.size() < limit) {
    const std::size_t want = std::min(sizeof buffer, limit - bytes.size());
    const ssize_t n = ::read(static_cast<int>(handle_), buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

bool WriteNewFile(const fs::path& path, std::string_view content, std::optional<fs::perms> permissions) {
  const int fd = OpenNoFollow(path, O_WRONLY | O_CREAT | O_EXCL, LinkRule::Refuse,
                              permissions ? static_cast<mode_t>(*permissions) & 07777 : 0666);
  if (fd < 0) return false;
  bool ok = IsRegular(fd);
  // The mask of the process would take bits away from what was asked for.
  if (ok && permissions) ok = ::fchmod(fd, static_cast<mode_t>(*permissions) & 07777) == 0;
  ok = ok && WriteAll(fd, content) && SyncFd(fd);
  if (ok) ReportFileEvent(FileEvent::DataFlushed, path);
  if (::close(fd) != 0 && errno != EINTR) ok = false;
  return ok;
}

bool MoveIntoPlace(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  ReportFileEvent(FileEvent::Moved, to);
  // The move has happened either way; a folder that cannot be flushed
  // (some network file systems) only loses the guarantee, not the file.
  FlushFolder(to.parent_path());
  return true;
}

bool RemoveRegularFile(const fs::path& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

bool LinkNewName(const fs::path& existing, const fs::path& link) {
  if (::link(existing.c_str(), link.c_str()) != 0) return false;
  ReportFileEvent(FileEvent::Linked, link);
  FlushFolder(link.parent_path());
  return true;
}

bool TouchRegularFile(const fs::path& path) {
  const int fd = OpenNoFollow(path, O_WRONLY | O_CREAT | O_APPEND, LinkRule::Refuse, 0666);
  if (fd < 0) return false;
  const bool regular = IsRegular(fd);
  CloseFd(fd);
  return regular;
}

std::FILE* OpenTextFileForWriting(const fs::path& path) {
  // Not O_TRUNC: the file is emptied only once it is known to be a regular
  // file of its own.
  const int fd = OpenNoFollow(path, O_WRONLY | O_CREAT, LinkRule::Refuse, 0666);
  if (fd < 0) return nullptr;
  if (!IsRegular(fd) || ::ftruncate(fd, 0) != 0) {
    CloseFd(fd);
    return nullptr;
  }
  // Writes to a regular file never wait anyway; clear the flag so the
  // stream behaves as any other.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "w");
  if (file == nullptr) CloseFd(fd);
  return file;
}

}  // namespace varnstar
