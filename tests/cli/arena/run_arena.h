#pragma once
// Runs a program with arguments (and nothing on its standard input) and
// collects its output and exit status.

#include <string>
#include <vector>

#include "tests/cli/support/run_program.h"

namespace varnstar::arena_test {

using testing_support::ProgramRun;

inline ProgramRun RunWithArguments(const std::string& path, const std::vector<std::string>& args) {
  testing_support::ProgramOptions options;
  options.args = args;
  options.stdinKind = testing_support::StdinKind::Closed;
  return testing_support::RunProgram(path, options);
}

}  // namespace varnstar::arena_test
