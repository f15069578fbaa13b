// The forecasting bot as a program: the greeting is kept until the first
// state, then every STATE line gets exactly one answer line. See README.md.

#include <iostream>
#include <memory>
#include <string>

#include "forecast_bot.h"

// The build passes the game's version; a bot compiled on its own has none.
#ifndef VARNSTAR_VERSION
#define VARNSTAR_VERSION "(built alone)"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: varnstar-forecast-bot\n"
    "A computer player for varnstar-arena: it reads the arena's bot protocol on standard\n"
    "input, forecasts every planet from the fleets in flight and answers each board with\n"
    "its orders on standard output. Play it with\n"
    "  varnstar-arena --map AV1-42-7-0-50-1-0-1 --player exec:varnstar-forecast-bot --trace\n"
    "\n"
    "  --help     shows this text and exits\n"
    "  --version  shows the version and exits\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string option = argv[1];
    if (argc == 2 && (option == "--help" || option == "--version")) {
      std::cout << (option == "--help" ? kUsage : "varnstar-forecast-bot " VARNSTAR_VERSION "\n");
      return std::cout.flush() ? 0 : 1;
    }
    std::cerr << "varnstar-forecast-bot: unknown argument " << option << " (see --help)\n";
    return 2;
  }
  std::ios::sync_with_stdio(false);
  std::string greeting, line;
  std::unique_ptr<varnstar::bots::ForecastBot> bot;
  while (std::getline(std::cin, line)) {
    if (line.rfind("END", 0) == 0) break;
    if (line.rfind("STATE", 0) != 0) {
      if (!bot) greeting += line + '\n';
      continue;
    }
    if (!bot) bot = std::make_unique<varnstar::bots::ForecastBot>(greeting);
    std::cout << bot->Answer(line) << '\n' << std::flush;
  }
  return 0;
}
