#pragma once
// Starts a program with arguments and bytes on its standard input, and
// collects what it writes and how it ends. Test-only; one body per platform
// (fork and poll on posix, CreateProcessW and pipes on Windows).

#include <string>
#include <vector>

namespace varnstar::testing_support {

enum class StdinKind {
  Bytes,      // the given bytes, then end of input
  Closed,     // no standard input at all
  Directory,  // a handle that cannot be read
};

struct ProgramOptions {
  std::vector<std::string> args;
  std::string input;
  StdinKind stdinKind = StdinKind::Bytes;
  bool closeStdoutEarly = false;  // the reader of standard output goes away at once
  std::string stdoutFile;         // standard output goes to this file (opened for writing) instead
  int timeoutMs = 120000;         // a program still running then is killed and the run fails
  int terminateAfterMs = 0;       // above 0: SIGTERM once this long has passed (posix only)
};

struct ProgramRun {
  int status = -1;        // exit status, or -1 when the program did not exit normally
  int signal = 0;         // the signal that ended it, if any (posix)
  bool timedOut = false;  // killed after the time limit
  std::string out;
  std::string err;
  bool inputCut = false;  // the program stopped reading before all input was written
};

ProgramRun RunProgram(const std::string& path, const ProgramOptions& options);

}  // namespace varnstar::testing_support
