/*
 * Runs a program in a forked child while the parent drives the pipes from a single poll loop that
 * writes its input and reads both outputs. They are served together because a program blocked on a
 * full output pipe stops reading its input, and a parent that only wrote would then wait forever.
 * The loop ends when all its descriptors are closed or the time limit passes; then the child is
 * reaped and its status recorded.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include "tests/cli/support/run_program.h"

namespace varnstar::testing_support {
namespace {

// Both ends are close-on-exec, so the program keeps only the copies that dup2 makes. If it also
// held the write end of its own input, it would never see end of input.
void Pipe(int fds[2]) {
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
}

// The monotonic clock keeps the time limits right when the system time is changed during a run.
int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

ProgramRun RunProgram(const std::string& path, const ProgramOptions& options) {
  signal(SIGPIPE, SIG_IGN);  // our own writes into a program that stopped reading
  const StdinKind kind = options.stdinKind;
  int in[2], out[2], err[2];
  Pipe(in);
  Pipe(out);
  Pipe(err);
  const int directory = kind == StdinKind::Directory ? open("/", O_RDONLY | O_CLOEXEC) : -1;
  const int outFile = options.stdoutFile.empty() ? -1 : open(options.stdoutFile.c_str(), O_WRONLY | O_CLOEXEC);
  if (!options.stdoutFile.empty() && outFile < 0) throw std::runtime_error("cannot open " + options.stdoutFile);

  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (kind == StdinKind::Bytes) dup2(in[0], 0);
    if (kind == StdinKind::Directory) dup2(directory, 0);
    dup2(outFile >= 0 ? outFile : out[1], 1);
    dup2(err[1], 2);
    if (kind == StdinKind::Closed) close(0);
    execv(path.c_str(), argv.data());
    // A program that cannot be started shows up to the caller as exit status 127.
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (directory >= 0) close(directory);
  if (outFile >= 0) close(outFile);
  if (options.closeStdoutEarly) {
    close(out[0]);
    out[0] = -1;
  }

  ProgramRun run;
  const std::string& input = options.input;
  size_t written = 0;
  int inFd = in[1];
  if (kind != StdinKind::Bytes || input.empty()) {
    close(inFd);
    inFd = -1;
  } else {
    // POLLOUT promises some room, not room for all that is left; a blocking write of a large input
    // would stall the loop and leave the outputs unread.
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  const int64_t started = NowMs();
  const int64_t deadline = started + options.timeoutMs;
  bool terminated = options.terminateAfterMs <= 0;
  while (inFd >= 0 || out[0] >= 0 || err[0] >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (out[0] >= 0) fds[n++] = {out[0], POLLIN, 0};
    if (err[0] >= 0) fds[n++] = {err[0], POLLIN, 0};
    const int64_t now = NowMs();
    if (!terminated && now - started >= options.terminateAfterMs) {
      kill(pid, SIGTERM);
      terminated = true;
    }
    const int64_t left = deadline - now;
    // With terminateAfterMs 500 and timeoutMs 120000, 200 ms into the run left is 119800 and wait
    // is 300. When that poll runs out, wait is below left, so the loop goes round to send the
    // SIGTERM instead of killing.
    const int64_t wait = terminated ? left : std::min<int64_t>(left, started + options.terminateAfterMs - now);
    const int ready = left <= 0 ? 0 : poll(fds, n, static_cast<int>(wait));
    if (ready == 0 && wait < left) continue;  // time for the SIGTERM
    if (ready <= 0) {
      kill(pid, SIGKILL);  // a hung program ends the run, and fails it below
      run.timedOut = true;
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        const ssize_t w = write(inFd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 && errno != EAGAIN && errno != EINTR) run.inputCut = true;
        if (run.inputCut || written == input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      // A reference, so that storing -1 below takes the pipe out of the next round.
      int& source = fds[i].fd == out[0] ? out[0] : err[0];
      std::string& sink = &source == &out[0] ? run.out : run.err;
      char buffer[65536];
      const ssize_t r = read(source, buffer, sizeof buffer);
      if (r > 0) {
        sink.append(buffer, static_cast<size_t>(r));
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(source);
        source = -1;
      }
    }
  }
  for (int fd : {inFd, out[0], err[0]}) {
    if (fd >= 0) close(fd);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) == pid) {
    // A run that timed out keeps -1 even if the program exited before the kill reached it.
    if (WIFEXITED(status) && !run.timedOut) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  }
  return run;
}

}  // namespace varnstar::testing_support
