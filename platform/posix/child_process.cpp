#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace varnstar {

struct ChildProcess::Body {
  pid_t pid = -1;
  int input = -1;   // our end of the child's standard input
  int output = -1;  // our end of the child's standard output
  bool reaped = false;
  bool ended = false;  // Kill has run: its group id is no longer ours to signal
  int status = 0;
};

namespace {

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Children run in process groups of their own, so the terminal's Ctrl-C
// does not reach them. When we are ended by a signal, we end them first;
// the groups alive now are kept where a signal handler can read them.
constexpr int LiveSlots = 512;
std::atomic<pid_t> liveGroups[LiveSlots];

void Remember(pid_t group) {
  for (std::atomic<pid_t>& slot : liveGroups) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, group)) return;
  }
}

void Forget(pid_t group) {
  for (std::atomic<pid_t>& slot : liveGroups) {
    pid_t mine = group;
    if (slot.compare_exchange_strong(mine, 0)) return;
  }
}

extern "C" void EndChildrenThenDie(int signo) {
  for (std::atomic<pid_t>& slot : liveGroups) {
    const pid_t group = slot.load();
    if (group > 0) kill(-group, SIGKILL);
  }
  signal(signo, SIG_DFL);
  raise(signo);
}

void PrepareSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A child that stops reading must not kill us with SIGPIPE: a write to
    // it fails with EPIPE instead, which Exchange reports.
    signal(SIGPIPE, SIG_IGN);
    // Only where nobody chose otherwise: an ignored or handled signal stays so.
    for (const int signo : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction now {};
      if (sigaction(signo, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
      struct sigaction ending {};
      ending.sa_handler = EndChildrenThenDie;
      sigemptyset(&ending.sa_mask);
      sigaction(signo, &ending, nullptr);
    }
  });
}

}  // namespace

ChildProcess::ChildProcess() : body(std::make_unique<Body>()) {}

ChildProcess::~ChildProcess() { Kill(); }

std::string ChildProcess::Start(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return "no program given";
  if (body->pid >= 0) return "already started";
  PrepareSignals();
  // Close-on-exec from the first moment, so that a child started on another
  // thread at the same time never inherits these ends and keeps them open.
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return std::strerror(errno);
  if (pipe2(out, O_CLOEXEC) != 0) {
    const int error = errno;
    close(in[0]);
    close(in[1]);
    return std::strerror(error);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group, so that ending it also ends what it started
  // (a script's interpreter, a sleep) instead of leaving them on our pipes.
  // The child gets SIGPIPE back as it would from a shell.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(in[0]);
  close(out[1]);
  if (error != 0) {
    close(in[1]);
    close(out[0]);
    return std::strerror(error);
  }
  fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
  fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
  Remember(pid);
  body->pid = pid;
  body->input = in[1];
  body->output = out[0];
  return {};
}

ChildIo ChildProcess::Exchange(std::string& toChild, std::string& fromChild, int timeoutMs, std::size_t maxBytes) {
  ChildIo io;
  io.inputClosed = body->input < 0;
  io.outputClosed = body->output < 0;
  pollfd fds[2];
  nfds_t count = 0;
  int writeAt = -1, readAt = -1;
  if (body->input >= 0 && !toChild.empty()) {
    fds[count] = {body->input, POLLOUT, 0};
    writeAt = static_cast<int>(count++);
  }
  if (body->output >= 0 && maxBytes > 0) {
    fds[count] = {body->output, POLLIN, 0};
    readAt = static_cast<int>(count++);
  }
  if (count == 0) return io;
  int ready = 0;
  do {
    ready = poll(fds, count, timeoutMs < 0 ? 0 : timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return io;
  if (writeAt >= 0 && fds[writeAt].revents != 0) {
    const ssize_t wrote = write(body->input, toChild.data(), toChild.size());
    if (wrote > 0) {
      toChild.erase(0, static_cast<std::size_t>(wrote));
    } else if (wrote < 0 && errno != EAGAIN && errno != EINTR) {
      CloseFd(body->input);
      io.inputClosed = true;
    }
  }
  if (readAt >= 0 && fds[readAt].revents != 0) {
    char buffer[65536];
    const std::size_t want = maxBytes < sizeof buffer ? maxBytes : sizeof buffer;
    const ssize_t got = read(body->output, buffer, want);
    if (got > 0) {
      fromChild.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      CloseFd(body->output);
      io.outputClosed = true;
    }
  }
  return io;
}

void ChildProcess::CloseInput() { CloseFd(body->input); }

bool ChildProcess::Ended(int timeoutMs) {
  if (body->pid < 0 || body->reaped) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(body->pid, &status, WNOHANG);
    if (got == body->pid || (got < 0 && errno != EINTR)) {
      body->reaped = true;
      body->status = status;
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string ChildProcess::Ending() const {
  if (!body->reaped) return {};
  if (WIFEXITED(body->status)) return "exit status " + std::to_string(WEXITSTATUS(body->status));
  if (WIFSIGNALED(body->status)) return "signal " + std::to_string(WTERMSIG(body->status));
  return "ended";
}

void ChildProcess::Kill() {
  CloseFd(body->input);
  CloseFd(body->output);
  if (body->pid < 0 || body->ended) return;
  body->ended = true;
  // The group too, even when the child itself is gone: what it started may
  // still be running.
  kill(-body->pid, SIGKILL);
  Forget(body->pid);
  if (!body->reaped) {
    kill(body->pid, SIGKILL);
    int status = 0;
    while (waitpid(body->pid, &status, 0) < 0 && errno == EINTR) {
    }
    body->reaped = true;
    body->status = status;
  }
}

}  // namespace varnstar
