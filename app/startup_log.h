#pragma once
// The startup log: a short text file that says how far start-up got, for the
// player whose game never shows a picture. Process-wide, main thread only.

#include <cstdarg>
#include <string>

namespace varnstar {

inline constexpr const char* VersionText = "0.28.8";

// Opens "startup.log" in the game's storage folder (truncating an older one)
// and writes the two header lines. Without a storage folder, or when the
// folder or file cannot be made, lines still go to standard output.
void OpenStartupLog();

// Writes one line to the log (flushed at once) and to standard output.
void WriteStartupLine(const std::string& text);

// raylib's trace-log callback: every library message becomes a log line; the
// first warning (or worse) is kept for the fatal message box.
void TraceToStartupLog(int level, const char* format, va_list args);

// Logs the message, shows the fatal message box, closes the log; returns the
// exit code to use (1).
int ShowFatalError(const std::string& message);

// Called once right after the first frame was presented: the last log line.
void MarkFirstFrameDisplayed();

// What the fatal message box says, built from the message, the first problem
// seen and the log's location (while the log is open). Exposed for tests.
std::string FatalDialogText(const std::string& message);

// Test support: forget all log state, as at process start.
void ResetStartupLogForTests();

}  // namespace varnstar
