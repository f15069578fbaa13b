/*
 * Checks the startup log from the outside, by the bytes it leaves on disk and by the text a fatal
 * error would show. The log functions take no handle, so their state is shared by the whole
 * process; the fixture resets it before and after every test and points LOCALAPPDATA at a folder
 * of the test's own. A test opens the log, sends lines straight in or through the trace call, and
 * compares the file with text built for the platform.
 */
#include "app/startup_log.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <initializer_list>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "tests/storage/storage_fixture.h"

namespace varnstar {
namespace {

using testing::SetEnv;

// The log is a text file: each platform's own line ends and its own name.
#ifdef _WIN32
constexpr const char* PlatformLine = "Windows x64";
// ReadFile reads in binary mode, so the carriage return reaches the comparison and must be in the
// expected text.
constexpr const char* LineEnd = "\r\n";
#else
constexpr const char* PlatformLine = "Linux x64";
constexpr const char* LineEnd = "\n";
#endif

// Ends every line, the last one too: "a" and "b" become "a\nb\n" on Linux.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + LineEnd;
  return text;
}

// A file that cannot be opened reads as an empty string, so a missing log shows as a failed
// comparison and not as an exception.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Trace(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  TraceToStartupLog(level, format, args);
  va_end(args);
}

class StartupLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStartupLogForTests();
    // Without shuffling the seed is 0, so a later run gets the same folder name; remove_all clears
    // what an interrupted run left there.
    dir = std::filesystem::temp_directory_path() /
          ("varnstar-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    SetEnv("LOCALAPPDATA", dir.string());
  }
  void TearDown() override {
    // The reset comes first because Windows normally refuses to delete a file that is still open.
    ResetStartupLogForTests();
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path LogPath() const { return dir / "Varnstar" / "startup.log"; }
  std::filesystem::path dir;
};

TEST_F(StartupLogTest, HeaderLinesThenEveryLineFlushedUntilTheFirstFrame) {
  OpenStartupLog();
  WriteStartupLine("INFO: something");
  // The log is still open at this point, so the line can be read back only if it was already
  // flushed.
  EXPECT_EQ(ReadFile(LogPath()), Lines({"Varnstar 0.28.8", PlatformLine, "INFO: something"}));
  MarkFirstFrameDisplayed();
  WriteStartupLine("after the first frame");
  EXPECT_EQ(ReadFile(LogPath()),
            Lines({"Varnstar 0.28.8", PlatformLine, "INFO: something", "First game frame displayed."}));
}

TEST_F(StartupLogTest, ANewRunTruncatesTheOldLog) {
  std::filesystem::create_directories(LogPath().parent_path());
  std::ofstream(LogPath()) << "old run\nold line\n";
  OpenStartupLog();
  EXPECT_EQ(ReadFile(LogPath()), Lines({"Varnstar 0.28.8", PlatformLine}));
}

TEST_F(StartupLogTest, FatalTextKeepsOnlyTheFirstWarningAndNamesTheLog) {
  OpenStartupLog();
  // Level 3 is not kept for the dialog, level 4 is, and the level 5 message comes too late because
  // the first one already holds the place.
  Trace(3, "INFO: %s", "not a problem");
  Trace(4, "WARNING: first %d", 1);
  Trace(5, "ERROR: second %d", 2);
  EXPECT_EQ(FatalDialogText("The game could not open its window."),
            "The game could not open its window.\n\nWARNING: first 1\n\nStartup details were saved to\n" +
                LogPath().string());
  EXPECT_EQ(ShowFatalError("The game could not open its window."), 1);
  // The log is closed by the fatal error: the box names no log any more.
  EXPECT_EQ(FatalDialogText("again"), "again\n\nWARNING: first 1");
  const std::string log = ReadFile(LogPath());
  EXPECT_NE(log.find(Lines({"WARNING: first 1", "ERROR: second 2", "The game could not open its window."})),
            std::string::npos);
}

TEST_F(StartupLogTest, LongTraceMessagesAreCutNotRejected) {
  OpenStartupLog();
  const std::string longText(3000, 'x');
  Trace(4, "%s", longText.c_str());
  const std::string log = ReadFile(LogPath());
  // The line ends on both sides pin the cut line to exactly 2047 characters out of 3000.
  EXPECT_NE(log.find(LineEnd + std::string(2047, 'x') + LineEnd), std::string::npos);
  EXPECT_EQ(log.find(std::string(2048, 'x')), std::string::npos);
}

TEST_F(StartupLogTest, WithoutAStorageFolderNothingIsWritten) {
  testing::EnvGuard xdg("XDG_DATA_HOME");
  testing::EnvGuard home("HOME");
  SetEnv("LOCALAPPDATA", std::nullopt);
  SetEnv("XDG_DATA_HOME", std::nullopt);
  SetEnv("HOME", std::nullopt);
  OpenStartupLog();
  EXPECT_EQ(FatalDialogText("The game could not open its window."), "The game could not open its window.");
  EXPECT_FALSE(std::filesystem::exists(dir));
}

#ifndef _WIN32
// A link named "startup.log" must not have us truncate what it points at,
// and a FIFO of that name must not hold up the start waiting for a reader.
TEST_F(StartupLogTest, OnlyARegularFileIsTakenAsTheLog) {
  std::filesystem::create_directories(LogPath().parent_path());
  const std::filesystem::path target = dir / "precious.txt";
  std::ofstream(target) << "keep me\n";
  std::filesystem::create_symlink(target, LogPath());
  OpenStartupLog();
  WriteStartupLine("a line");
  EXPECT_EQ(ReadFile(target), "keep me\n");
  EXPECT_EQ(FatalDialogText("m"), "m") << "no log to point the player at";
  ResetStartupLogForTests();

  std::filesystem::remove(LogPath());
  // Opening a FIFO for writing normally blocks until a reader appears, hence the time limit around
  // the call.
  ASSERT_EQ(mkfifo(LogPath().c_str(), 0600), 0);
  const auto result = testing::FinishesWithin(10, [] {
    OpenStartupLog();
    return FatalDialogText("m") == "m" ? 0 : 1;
  });
  EXPECT_EQ(result, std::optional<int>(0)) << "nothing: it hung";
}
#endif  // _WIN32

TEST_F(StartupLogTest, AFolderThatCannotBeMadeMeansNoLogButNoFailure) {
  // A plain file where the folder should be.
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "Varnstar") << "in the way";
  OpenStartupLog();
  WriteStartupLine("still running");
  EXPECT_EQ(FatalDialogText("m"), "m");
}

}  // namespace
}  // namespace varnstar
