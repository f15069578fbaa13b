#pragma once
// The two questions every program of ours answers before it looks at any
// other argument: "--help" (its usage, on standard output) and "--version".

#include <cstdio>
#include <cstring>
#include <optional>

namespace varnstar {

// When `--help` or `--version` is the only argument, prints the usage text or
// "PROGRAM VERSION" on standard output and gives the exit status (0, or 1 when
// the output could not be written). Otherwise gives none and the program reads
// its arguments as it always does.
inline std::optional<int> AnswerHelpOrVersion(int argc, char** argv, const char* program, const char* version,
                                              const char* usage) {
  if (argc != 2) return std::nullopt;
  if (std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usage, stdout);
  } else if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", program, version);
  } else {
    return std::nullopt;
  }
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

}  // namespace varnstar
