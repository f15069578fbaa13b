// varnstar-train: trains the Very Hard network against Hard and writes its
// weights as sim/policy_weights.cpp.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "tools/train/trainer.h"

namespace varnstar {
namespace {

// Printed on stdout for --help and on stderr after an error message, so the two always agree. An
// option added to the parsing chain in main has to be added here by hand.
const char* const Usage =
    "usage: varnstar-train --out FILE [--checkpoint FILE] [--jobs J] [--minutes M]\n"
    "                      [--seed S] [--generations N] [--pairs P] [--maps M] [--sigma X] [--lr X]\n"
    "                      [--lr-halflife G] [--decay X] [--max-turns N] [--heldout N] [--eval-every N] [--share X]\n"
    "                      [--league hard,planner,forecast,earlier,exploiter] [--init WEIGHTS.cpp] [--curve FILE]\n"
    "                      [--imitate EPOCHS] [--imitate-maps M]\n"
    "       varnstar-train --help | --version\n"
    "  Resumes from --checkpoint when that file exists (same options required). --league names the\n"
    "  opponents of training (forecast: the forecasting example bot, played in-process; earlier: the\n"
    "  --init weights, else the built-in ones; exploiter: the planner judging its plans against the\n"
    "  weights it plays); --init starts from\n"
    "  a weights source as this program writes it; --curve appends the held-out win rates per evaluation;\n"
    "  --imitate first fits the network to the planner's decisions in games on --imitate-maps maps.\n";

// Returns the exit status instead of exiting, so main can leave with "return UsageError(...)".
// Status 2 marks a bad command line; Train returns 1 when a file cannot be read or written.
int UsageError(const std::string& why) {
  std::fprintf(stderr, "varnstar-train: %s\n%s", why.c_str(), Usage);
  return 2;
}

// Writes to value only on success, so a refused text leaves the option's default in place. Both
// bounds are inclusive: for --jobs, 1 and 256 pass while 0 and 257 are refused.
template <typename T>
bool ParseNumber(std::string_view text, T& value, T lo, T hi) {
  T parsed{};
  // from_chars ignores the locale and skips no leading spaces or plus sign, so a decimal point is
  // a dot everywhere. For an unsigned T a minus sign is an error, not a wrapped number.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // Comparing end with the end of the text refuses trailing characters: "12x" parses as 12 but
  // stops at the x.
  if (error != std::errc{} || end != text.data() + text.size() || parsed < lo || parsed > hi) return false;
  value = parsed;
  return true;
}

}  // namespace
}  // namespace varnstar

// Goes over the arguments twice, first for the options that print and quit, then for name and
// value pairs that fill the TrainOptions handed to Train.
int main(int argc, char** argv) {
  using namespace varnstar;
  // Its lines end in a bare line feed on every platform, as the other tools' do.
  UseBinaryStandardStreams();
  TrainOptions o;
  // hardware_concurrency may return 0 when the count is unknown, which max raises to 1. A machine
  // with 16 threads gets 8 jobs; --jobs can ask for more.
  o.jobs = static_cast<int32_t>(std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
  // Runs before any pair is read, so --help works even beside a wrong option. It also matches in
  // the place of a value: "--out --help" prints the usage.
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--help" || name == "-h") {
      std::fputs(Usage, stdout);
      return 0;
    }
    if (name == "--version") {
      std::printf("varnstar-train %s\n", VARNSTAR_VERSION);
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    // Tested before the name is looked up, so an unknown option at the very end is reported as
    // missing its value.
    if (i + 1 >= argc) return UsageError("missing value for " + std::string(name));
    const std::string_view value = argv[++i];
    // Stays true for the path options, whose text is taken as it is. --league stores its text
    // first and then parses it just to check it; Train parses it again. Zero passes where Train
    // reads it as off: --minutes 0 sets no time limit and --lr-halflife 0 keeps the learning rate
    // constant.
    bool ok = true;
    if (name == "--out") o.out = value;
    else if (name == "--checkpoint") o.checkpoint = value;
    else if (name == "--jobs") ok = ParseNumber<int32_t>(value, o.jobs, 1, 256);
    else if (name == "--minutes") ok = ParseNumber<double>(value, o.minutes, 0, 1e6);
    else if (name == "--seed") ok = ParseNumber<uint32_t>(value, o.seed, 0, 4294967295u);
    else if (name == "--generations") ok = ParseNumber<int32_t>(value, o.generations, 0, 1000000);
    else if (name == "--pairs") ok = ParseNumber<int32_t>(value, o.pairs, 1, 10000);
    else if (name == "--maps") ok = ParseNumber<int32_t>(value, o.maps, 1, 10000);
    else if (name == "--sigma") ok = ParseNumber<double>(value, o.sigma, 1e-6, 10);
    else if (name == "--lr") ok = ParseNumber<double>(value, o.learningRate, 0, 10);
    else if (name == "--lr-halflife") ok = ParseNumber<double>(value, o.rateHalfLife, 0, 1e9);
    else if (name == "--decay") ok = ParseNumber<double>(value, o.weightDecay, 0, 1);
    else if (name == "--max-turns") ok = ParseNumber<int32_t>(value, o.maxTurns, 1, 100000);
    else if (name == "--heldout") ok = ParseNumber<int32_t>(value, o.heldOutMaps, 1, 100000);
    else if (name == "--eval-every") ok = ParseNumber<int32_t>(value, o.evalEvery, 1, 100000);
    else if (name == "--share") ok = ParseNumber<double>(value, o.shareWeight, 0, 100);
    else if (name == "--league") ok = (o.league = value, ParseLeague(value).has_value());
    else if (name == "--init") o.init = value;
    else if (name == "--curve") o.curve = value;
    else if (name == "--imitate") ok = ParseNumber<int32_t>(value, o.imitateEpochs, 0, 100000);
    else if (name == "--imitate-maps") ok = ParseNumber<int32_t>(value, o.imitateMaps, 1, 100000);
    else return UsageError("unknown argument " + std::string(name));
    if (!ok) return UsageError("bad value for " + std::string(name) + ": " + std::string(value));
  }
  // Checked after the loop because options come in any order. An explicitly empty value is refused
  // here too.
  if (o.out.empty()) return UsageError("--out is required");
  return Train(o);
}
