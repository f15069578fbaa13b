#include "platform/handoff.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/paths.h"

namespace varnstar {

namespace {

// A sender that connects and then says nothing must not hold the receiver.
constexpr int ReceiveTimeoutMs = 1000;
constexpr size_t HeaderBytes = 8;  // identifier and length, most significant byte first

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Clamped at 0 because poll takes a negative timeout as a wait without end.
  return left > 0 ? static_cast<int>(left) : 0;
}

bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int ready = poll(&p, 1, RemainingMs(deadline));
    // A hang-up counts as ready: the caller's next recv then returns leftover bytes or the end of
    // the stream.
    if (ready > 0) return (p.revents & (events | POLLHUP)) != 0;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool WriteAll(int fd, const char* data, size_t size, Clock::time_point deadline) {
  while (size > 0) {
    // Sends first and waits only when the socket is full, so the deadline is consulted only at a
    // wait. MSG_NOSIGNAL turns a vanished peer into a plain error instead of SIGPIPE.
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool ReadAll(int fd, char* data, size_t size, Clock::time_point deadline) {
  while (size > 0) {
    const ssize_t n = recv(fd, data, size, 0);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (!WaitFor(fd, POLLIN, deadline)) return false;
    } else {
      return false;  // closed early, or an error
    }
  }
  return true;
}

void PutU32(char* out, uint32_t value) {
  // The shifts run 24, 16, 8, 0: 258 becomes the bytes 0, 0, 1, 2.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFFu);
}

uint32_t GetU32(const char* in) {
  uint32_t value = 0;
  // Without the unsigned cast, a byte of 0x80 or above would sign-extend where char is signed and
  // set all the higher bits.
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(in[i]);
  return value;
}

bool FillAddress(const std::filesystem::path& path, sockaddr_un& address) {
  const std::string& text = path.native();
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // Equal length is refused too, since the copy below needs one more byte for the terminating
  // zero.
  if (text.empty() || text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

int NewSocket() { return socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

// Only a copy of the game run by the same user may hand anything over.
bool SameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == getuid();
}

// One connection: header, payload, one answer byte.
void Serve(int fd, const HandOffAccept& accept) {
  // One deadline covers header, payload and answer together; it does not start anew with each
  // part.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ReceiveTimeoutMs);
  bool taken = false;
  char header[HeaderBytes];
  if (SameUser(fd) && ReadAll(fd, header, HeaderBytes, deadline)) {
    const uint32_t identifier = GetU32(header);
    const uint32_t size = GetU32(header + 4);
    // The size is checked before the string is allocated, so a header cannot ask for more than
    // MaxHandOffBytes.
    if (identifier == HandOffIdentifier && size > 0 && size <= MaxHandOffBytes) {
      std::string payload(size, '\0');
      // The accept callback runs on the receiver thread; until it returns, further senders wait in
      // the listen backlog.
      if (ReadAll(fd, payload.data(), size, deadline)) taken = accept(payload);
    }
  }
  const char answer = taken ? '1' : '0';
  WriteAll(fd, &answer, 1, deadline);
}

struct Receiver {
  int listenFd = -1;
  int stopPipe[2] = {-1, -1};
  std::filesystem::path path;
  // Identity of the socket file as bound, compared before it is unlinked.
  dev_t device = 0;
  ino_t inode = 0;
  std::thread thread;
};

std::mutex receiverMutex;
Receiver* receiver = nullptr;

void ReceiverLoop(int listenFd, int stopFd, HandOffAccept accept) {
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked ahead of the listener, so a stop wins over a waiting connection.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    // On Linux an accepted socket does not inherit O_NONBLOCK from the listener, and the timed
    // reads need it.
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) continue;
    Serve(fd, accept);
    close(fd);
  }
}

// Binds the socket, clearing one left behind by a copy that was killed: a
// socket file that nobody accepts on is stale.
bool BindFresh(int fd, const std::filesystem::path& path, const sockaddr_un& address) {
  // The second round exists only to retry after a stale file was unlinked; a name in use again
  // then means failure.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The socket is created owner-only from the start; chmod afterwards
    // would leave a moment where anyone could connect.
    const mode_t previous = umask(0177);
    const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    umask(previous);
    if (bound == 0) return true;
    if (errno != EADDRINUSE || attempt > 0) return false;
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const bool alive = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // Saved at once, as close may change errno.
    const int probeError = errno;
    close(probe);
    if (alive) return false;  // a live copy holds the name
    if (probeError != ECONNREFUSED) return false;
    struct stat info{};
    // Only a refused connection to a real socket file leads to the unlink; an ordinary file at
    // that path is left alone.
    if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
    unlink(path.c_str());
  }
  return false;
}

std::filesystem::path EnvFolder(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return {};
  return value;
}

}  // namespace

namespace {

// The runtime folder, else the game's own folder; empty when neither is known.
std::filesystem::path HandOffFolder() {
  std::filesystem::path folder = EnvFolder("XDG_RUNTIME_DIR");
  if (folder.empty()) {
    const std::filesystem::path root = LocalDataRoot();
    if (root.empty()) return {};
    folder = root / "Varnstar";
  }
  return folder;
}

}  // namespace

std::filesystem::path HandOffEndpoint(const std::string& receiverName) {
  const std::filesystem::path folder = HandOffFolder();
  if (folder.empty()) return {};
  std::filesystem::path path = folder / receiverName;
  sockaddr_un address{};
  if (!FillAddress(path, address)) return {};
  return path;
}

bool TakeInstanceLock(const std::string& receiverName) {
  // The lock file is an ordinary path: it holds even where the folder is too
  // deep for a socket's address.
  const std::filesystem::path folder = HandOffFolder();
  if (folder.empty()) return true;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const std::filesystem::path path = folder / (receiverName + ".lock");
  // Never closed: the lock goes when this process ends, however it ends.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return true;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  const bool held = errno == EWOULDBLOCK;
  close(fd);
  return !held;
}

// The receiver raises its own window when a request arrives; here "ready"
// only means that it listens.
bool WaitForReceiver(const std::string& receiverName, int timeoutMs) {
  const std::filesystem::path path = HandOffEndpoint(receiverName);
  sockaddr_un address{};
  if (!FillAddress(path, address)) return false;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const bool listening = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    if (listening) return true;
    if (RemainingMs(deadline) == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool SendHandOff(const std::string& receiverName, std::string_view payload, int timeoutMs) {
  if (payload.empty() || payload.size() > MaxHandOffBytes) return false;
  const std::filesystem::path path = HandOffEndpoint(receiverName);
  sockaddr_un address{};
  if (!FillAddress(path, address)) return false;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const int fd = NewSocket();
  if (fd < 0) return false;
  bool taken = false;
  // A full backlog (EAGAIN) means a copy that does not keep up: as good as
  // hung, so this copy starts on its own.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    std::string message(HeaderBytes, '\0');
    PutU32(message.data(), HandOffIdentifier);
    PutU32(message.data() + 4, static_cast<uint32_t>(payload.size()));
    message.append(payload);
    char answer = '0';
    taken = WriteAll(fd, message.data(), message.size(), deadline) && ReadAll(fd, &answer, 1, deadline) &&
            answer == '1';
  }
  close(fd);
  return taken;
}

bool InstallHandOffReceiver(void*, const std::string& receiverName, HandOffAccept accept) {
  std::lock_guard lock(receiverMutex);
  if (receiver != nullptr || !accept) return false;
  const std::filesystem::path path = HandOffEndpoint(receiverName);
  sockaddr_un address{};
  if (!FillAddress(path, address)) return false;
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  auto r = std::make_unique<Receiver>();
  r->path = path;
  r->listenFd = NewSocket();
  if (r->listenFd < 0) return false;
  struct stat info{};
  // The lstat follows the bind so that it describes the file just created.
  if (!BindFresh(r->listenFd, path, address) || listen(r->listenFd, 16) != 0 || lstat(path.c_str(), &info) != 0 ||
      pipe2(r->stopPipe, O_CLOEXEC) != 0) {
    close(r->listenFd);
    return false;
  }
  r->device = info.st_dev;
  r->inode = info.st_ino;
  // The thread gets its own copies of the descriptors and the callback, so it never touches the
  // receiver pointer or the mutex.
  r->thread = std::thread(ReceiverLoop, r->listenFd, r->stopPipe[0], std::move(accept));
  receiver = r.release();
  return true;
}

// Must not be called from the accept callback, which runs on the thread joined here. The join also
// waits for a connection that is being served.
void RemoveHandOffReceiver() {
  std::lock_guard lock(receiverMutex);
  if (receiver == nullptr) return;
  // Closing the pipe's write end wakes the thread's poll.
  close(receiver->stopPipe[1]);
  receiver->thread.join();
  // Leave a socket alone that a newer copy has bound in the meantime.
  struct stat info{};
  if (lstat(receiver->path.c_str(), &info) == 0 && info.st_dev == receiver->device && info.st_ino == receiver->inode)
    unlink(receiver->path.c_str());
  // Closed only after the join, as the thread polls both descriptors until it returns.
  close(receiver->listenFd);
  close(receiver->stopPipe[0]);
  delete receiver;
  receiver = nullptr;
}

}  // namespace varnstar
