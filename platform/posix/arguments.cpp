#include "platform/arguments.h"

namespace varnstar {

// POSIX arguments are bytes, and UTF-8 wherever our players are.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return arguments;
}

}  // namespace varnstar
