#pragma once
// Starts a program with bytes on its standard input and collects what it
// writes and how it ends. Test-only, POSIX-only.

#include <string>

namespace varnstar::testing_support {

enum class StdinKind {
  Bytes,      // the given bytes, then end of input
  Closed,     // no standard input at all
  Directory,  // a descriptor that cannot be read
};

struct ProgramRun {
  int status = -1;         // exit status, or -1 when the program did not exit normally
  int signal = 0;          // the signal that ended it, if any
  std::string out;
  std::string err;
  bool inputCut = false;   // the program stopped reading before all input was written
};

ProgramRun RunProgram(const std::string& path, const std::string& input, StdinKind kind = StdinKind::Bytes,
                      bool closeStdoutEarly = false);

}  // namespace varnstar::testing_support
