// mapcheck: reads one line on standard input and prints the normal form of
// the map code on it, or nothing. Exit status 0 or 1; never a word on
// standard error, whatever arrives.

#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "maps/map_check.h"
#include "maps/map_code.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/program_info.h"

namespace {

// Anything past this many bytes before a zero byte cannot be a valid code, so
// the rest of a long line is read but not kept: memory stays small however
// much arrives. The extra byte leaves room for a CR before the line feed.
constexpr size_t KeptBytes = varnstar::MaxMapCodeBytes + 2;

// The first line, without its line feed and one CR before it; none when
// nothing could be read at all or the input broke off with an error.
std::optional<std::string> ReadFirstLine() {
  std::string line;
  bool sawZero = false;
  bool readAnything = false;
  char chunk[1 << 16];
  while (true) {
    const size_t got = std::fread(chunk, 1, sizeof chunk, stdin);
    if (got == 0) {
      if (std::ferror(stdin) || !readAnything) return std::nullopt;
      return line;  // end of input without a line feed: the line is all of it
    }
    readAnything = true;
    for (size_t i = 0; i < got; ++i) {
      const char c = chunk[i];
      if (c == '\n') {
        if (!sawZero && !line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      if (sawZero) continue;
      if (c == '\0') sawZero = true;  // the checker looks no further than this
      if (line.size() < KeptBytes) line.push_back(c);
    }
  }
}

int Run() {
  const std::optional<std::string> line = ReadFirstLine();
  if (!line) return 1;
  const std::optional<std::string> normal = varnstar::NormalizeMapCode(*line);
  if (!normal) return 1;
  if (std::fwrite(normal->data(), 1, normal->size(), stdout) != normal->size()) return 1;
  if (std::fflush(stdout) != 0) return 1;
  return 0;
}

constexpr const char* Usage =
    "Usage: mapcheck < FILE\n"
    "Reads one line on standard input and, when it is a Varnstar map code in normal form, prints the\n"
    "map's full planet list as an authored-map code (no line feed after it) and exits 0. Anything\n"
    "else prints nothing and exits 1; nothing is ever written to standard error.\n"
    "\n"
    "  --help     shows this text and exits\n"
    "  --version  shows the version and exits\n";

}  // namespace

int main(int argc, char** argv) {
  const varnstar::Utf8Arguments utf8(argc, argv);
  // Only a lone --help or --version is an argument; any other is not read.
  if (auto answered = varnstar::AnswerHelpOrVersion(argc, argv, "mapcheck", VARNSTAR_VERSION, Usage)) return *answered;
#ifdef SIGPIPE
  // A reader that went away is a failed run (status 1), not a killed one.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  varnstar::UseBinaryStandardStreams();
  try {
    return Run();
  } catch (...) {
    return 1;
  }
}
