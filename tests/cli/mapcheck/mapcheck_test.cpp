/*
 * Runs the map checker as a child process on chosen bytes and compares its exit status and output.
 * A valid first line must give status 0 and the expanded authored code, whatever follows it; other
 * input, or output that cannot be written, must give status 1. The tests start the program through
 * one helper, which also demands that it neither hangs, dies of a signal nor writes to standard
 * error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/support/run_program.h"

namespace varnstar {
namespace {

using testing_support::ProgramRun;
using testing_support::RunProgram;
using testing_support::StdinKind;

constexpr const char* Seed42 = "AV1-42-7-0-50-1-0-1";
// Outputs are compared whole and this ends without a line feed, so a checker that added one would
// fail. The real-time Hard case swaps the first seven characters, "AA1.0.1", for "AA1.1.2".
const std::string Seed42Authored =
    "AA1.0.1.Sector~0000002A.Sol,18,82,1,32,3.Lyra,350,231,0,7,2.Mira,799,77,0,9,3.Vela,615,173,0,13,4."
    "Corvus,66,318,0,9,3.Pavo,258,318,0,7,2.Antares,724,279,2,32,3";

// The demands in here are EXPECTs, so a breach is recorded and the run still reaches the caller's
// own checks.
ProgramRun Check(const std::string& input, StdinKind kind = StdinKind::Bytes, bool closeStdoutEarly = false) {
  testing_support::ProgramOptions options;
  options.input = input;
  options.stdinKind = kind;
  options.closeStdoutEarly = closeStdoutEarly;
  options.timeoutMs = 20000;
  ProgramRun run = RunProgram(MAPCHECK_PATH, options);
  EXPECT_FALSE(run.timedOut) << "the checker hung";
  EXPECT_EQ(run.signal, 0) << "killed by a signal";
  EXPECT_EQ(run.err, "") << "standard error must stay silent";
  return run;
}

struct Case {
  const char* what;
  std::string input;
  int status;
  std::string out;
};

TEST(Mapcheck, ExpandsValidLinesAndRefusesEverythingElse) {
  const std::string seed = Seed42;
  std::string binary;
  // Counting down, the first line holds bytes 255 to 11 before byte 10 ends it; counting up would
  // put the zero byte in front of everything.
  for (int i = 255; i >= 0; --i) binary.push_back(static_cast<char>(i));
  // Texts with a zero byte pass their length, 6 for "\0junk\n", because std::string would
  // otherwise stop at the zero.
  const std::vector<Case> cases = {
      {"line feed", seed + "\n", 0, Seed42Authored},
      {"CR LF", seed + "\r\n", 0, Seed42Authored},
      {"no line feed", seed, 0, Seed42Authored},
      {"two lines, first valid", seed + "\nnot a code\n", 0, Seed42Authored},
      {"two lines, second valid", "nope\n" + seed + "\n", 1, ""},
      {"authored code printed back", Seed42Authored + "\n", 0, Seed42Authored},
      {"real time, Hard", "AV1-42-7-0-50-1-1-2\n", 0,
       "AA1.1.2" + Seed42Authored.substr(7)},
      {"leading zero", "AV1-042-7-0-50-1-0-1\n", 1, ""},
      {"difficulty 3", "AV1-42-7-0-50-1-0-3\n", 1, ""},
      {"leading space", " " + seed + "\n", 1, ""},
      {"trailing space", seed + " \n", 1, ""},
      {"trailing tab", seed + "\t\n", 1, ""},
      {"link", "varnstar://map/" + seed + "\n", 1, ""},
      {"web link", "https://varnstar.invalid/Varnstar/?map=" + seed + "\n", 1, ""},
      {"two CRs", seed + "\r\r\n", 1, ""},
      {"CR without line feed", seed + "\r", 1, ""},
      {"empty input", "", 1, ""},
      {"empty first line", "\n" + seed + "\n", 1, ""},
      {"lone CR LF", "\r\n", 1, ""},
      {"binary bytes", binary, 1, ""},
      {"binary before the code", binary + seed + "\n", 1, ""},
      {"zero byte ends the text", seed + std::string("\0junk\n", 6), 0, Seed42Authored},
      {"zero byte first", std::string("\0", 1) + seed + "\n", 1, ""},
      {"ten megabyte line", std::string(10 << 20, 'A') + "\n", 1, ""},
      {"ten megabytes without line feed", "AV1-" + std::string(10 << 20, '1'), 1, ""},
      {"ten megabytes after a valid line", seed + "\n" + std::string(10 << 20, 'x'), 0, Seed42Authored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = Check(c.input);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
  }
}

TEST(Mapcheck, NoReadableInputFails) {
  for (StdinKind kind : {StdinKind::Closed, StdinKind::Directory}) {
    const ProgramRun run = Check("", kind);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
  }
}

TEST(Mapcheck, OutputThatCannotBeWrittenIsAFailure) {
  // The same input gives 0 when output works, so the 1 comes from the failed write; death by
  // SIGPIPE would not pass, as Check wants signal 0.
  const ProgramRun run = Check(std::string(Seed42) + "\n", StdinKind::Bytes, /*closeStdoutEarly=*/true);
  EXPECT_EQ(run.status, 1);
}

}  // namespace
}  // namespace varnstar
