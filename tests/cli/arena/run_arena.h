#pragma once
// Runs a program with arguments (and an empty standard input) and collects
// its output and exit status, through the CLI tests' portable runner.

#include <string>
#include <vector>

#include "tests/cli/support/run_program.h"

namespace varnstar::arena_test {

using testing_support::ProgramRun;

// With `stdoutFile`, standard output goes to that file (for example
// "/dev/full") instead of being collected. With terminateAfterMs above 0,
// the program is sent SIGTERM once that long has passed (posix only).
inline ProgramRun RunWithArguments(const std::string& path, const std::vector<std::string>& args,
                                   const std::string& stdoutFile = "", int terminateAfterMs = 0) {
  testing_support::ProgramOptions options;
  options.args = args;
  options.stdoutFile = stdoutFile;
  options.terminateAfterMs = terminateAfterMs;
  return testing_support::RunProgram(path, options);
}

}  // namespace varnstar::arena_test
