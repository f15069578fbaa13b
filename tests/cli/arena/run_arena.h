#pragma once
// Runs a program with arguments and collects its output and exit status.
// Test-only, POSIX-only.

#include <string>
#include <vector>

namespace varnstar::arena_test {

struct ProgramRun {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// With `stdoutFile`, standard output goes to that file (for example
// "/dev/full") instead of being collected.
ProgramRun RunWithArguments(const std::string& path, const std::vector<std::string>& args,
                            const std::string& stdoutFile = "");

}  // namespace varnstar::arena_test
