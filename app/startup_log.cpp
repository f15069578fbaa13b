/*
 * Keeps one process-wide record of start-up: the open log file, its path and the first problem
 * reported. The game's own lines and the library's trace messages all pass through
 * WriteStartupLine, so they share one order. A fatal error or the first displayed frame closes the
 * file, after which lines reach standard output only.
 */
#include "app/startup_log.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/fatal_dialog.h"
#include "platform/files.h"
#include "platform/platform_name.h"
#include "storage/storage.h"

namespace varnstar {

namespace {

// raylib's trace levels.
constexpr int LevelInfo = 3;
constexpr int LevelFatal = 6;

struct StartupLog {
  std::filesystem::path logPath;
  std::FILE* logFile = nullptr;
  std::string firstProblem;
};

StartupLog& Log() {
  static StartupLog log;
  return log;
}

// Nulling the pointer makes a repeated call harmless and switches off the file half of
// WriteStartupLine.
void CloseLogFile() {
  StartupLog& log = Log();
  if (log.logFile != nullptr) {
    std::fclose(log.logFile);
    log.logFile = nullptr;
  }
}

}  // namespace

void OpenStartupLog() {
  StartupLog& log = Log();
  std::filesystem::path path = StoragePath("startup.log");
  if (!path.empty()) {
    log.logPath = path;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // Only a regular file of that name is emptied: a link there would have
    // us truncate whatever it points at, and a FIFO would hang the start.
    if (!ec) log.logFile = OpenTextFileForWriting(path);
  }
  WriteStartupLine(std::string("Varnstar ") + VersionText);
  WriteStartupLine(PlatformName());
}

void WriteStartupLine(const std::string& text) {
  StartupLog& log = Log();
  if (log.logFile != nullptr) {
    std::fputs(text.c_str(), log.logFile);
    std::fputc('\n', log.logFile);
    // Flushed per line, so the text is already handed to the system if the process dies next.
    std::fflush(log.logFile);
  }
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void TraceToStartupLog(int level, const char* format, va_list args) {
  char buffer[2048];
  std::vsnprintf(buffer, sizeof buffer, format, args);  // cuts at 2047 and terminates
  StartupLog& log = Log();
  // With nothing stored, level 4 is kept and a later 6 does not replace it; level 3 never
  // qualifies.
  if (level > LevelInfo && log.firstProblem.empty()) log.firstProblem = buffer;
  WriteStartupLine(buffer);
  if (level == LevelFatal) std::exit(ShowFatalError("The game could not start its graphics system."));
}

std::string FatalDialogText(const std::string& message) {
  const StartupLog& log = Log();
  std::string text = message;
  if (!log.firstProblem.empty()) text += "\n\n" + log.firstProblem;
  if (log.logFile != nullptr) text += "\n\nStartup details were saved to\n" + log.logPath.string();
  return text;
}

int ShowFatalError(const std::string& message) {
  WriteStartupLine(message);
  // Built before the file closes, because the text names the log path only while logFile is set.
  std::string text = FatalDialogText(message);
  CloseLogFile();
  ShowErrorDialog("Varnstar", text);
  return 1;
}

void MarkFirstFrameDisplayed() {
  WriteStartupLine("First game frame displayed.");
  CloseLogFile();
}

void ResetStartupLogForTests() {
  // Closing comes first: the assignment below would overwrite the only handle to an open file.
  CloseLogFile();
  Log() = StartupLog{};
}

}  // namespace varnstar
