/*
 * Forks a child that becomes the given program, then collects its standard output and standard
 * error through two pipes until both close, and reaps it last. Both pipes are watched in one poll
 * loop, since a child blocked on a full pipe would never finish if the parent were waiting on the
 * other.
 */
#include "tests/cli/arena/run_arena.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace varnstar::arena_test {

ProgramRun RunWithArguments(const std::string& path, const std::vector<std::string>& args,
                            const std::string& stdoutFile) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    if (stdoutFile.empty()) {
      dup2(out[1], 1);
    } else {
      const int file = open(stdoutFile.c_str(), O_WRONLY);
      if (file < 0) _exit(126);
      dup2(file, 1);
    }
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held these write ends, read could never return 0 and the loop would miss the
  // end of output.
  close(out[1]);
  close(err[1]);
  ProgramRun run;
  int open[2] = {out[0], err[0]};
  std::string* sink[2] = {&run.out, &run.err};
  while (open[0] >= 0 || open[1] >= 0) {
    pollfd fds[2];
    int map[2];
    nfds_t n = 0;
    for (int i = 0; i < 2; ++i) {
      if (open[i] < 0) continue;
      // Open streams are packed to the front, so map leads back: with out closed, slot 0 means
      // stream 1.
      fds[n] = {open[i], POLLIN, 0};
      map[n++] = i;
    }
    // The two minutes restart with each poll, so they limit silence and not the whole run.
    if (poll(fds, n, 120000) <= 0) {
      kill(pid, SIGKILL);  // a hung program fails the run
      break;
    }
    for (nfds_t k = 0; k < n; ++k) {
      if (fds[k].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = read(fds[k].fd, buffer, sizeof buffer);
      if (got > 0) {
        sink[map[k]]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[k].fd);
        open[map[k]] = -1;
      }
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (open[i] >= 0) close(open[i]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace varnstar::arena_test
