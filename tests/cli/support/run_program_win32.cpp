/*
 * Starts a program with redirected standard handles and gives each pipe its own thread, so input
 * and both outputs move at the same time while the calling thread waits for the process with a
 * time limit. The child's pipe ends are closed here right after the start, because the readers
 * finish only when no write end is left open. The threads write into the result directly, so all
 * of them are joined before it is returned.
 */
#include <windows.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "platform/win32/wide_text.h"
#include "tests/cli/support/run_program.h"

namespace varnstar::testing_support {
namespace {

// Owns one handle and cannot be copied, so nothing is closed twice. Close leaves null behind,
// which makes the early closes in RunProgram harmless to the destructor and lets a null test tell
// whether an end is still open.
struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE handle) : h(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  void Close() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
  }
};

// A pipe whose child end is inheritable and whose own end is not.
void MakePipe(Handle& read, Handle& write, bool childReads) {
  // CreatePipe applies this to both ends, so the end kept here has to lose the flag afterwards. A
  // child that inherited the write end of its own input would never see that input end.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(&read.h, &write.h, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
  SetHandleInformation(childReads ? write.h : read.h, HANDLE_FLAG_INHERIT, 0);
}

// Returns when ReadFile fails, which is how a pipe reports that its last write end was closed.
void Drain(HANDLE from, std::string& into) {
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
}

}  // namespace

ProgramRun RunProgram(const std::string& path, const ProgramOptions& options) {
  if (options.terminateAfterMs > 0) throw std::logic_error("no SIGTERM to send on Windows");
  Handle inRead, inWrite, outRead, outWrite, errRead, errWrite, directory;
  MakePipe(inRead, inWrite, true);
  if (options.stdoutFile.empty()) {
    MakePipe(outRead, outWrite, false);
  } else {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    outWrite.h = CreateFileW(WideFromUtf8(options.stdoutFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (outWrite.h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + options.stdoutFile);
  }
  MakePipe(errRead, errWrite, false);
  if (options.stdinKind == StdinKind::Directory) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    wchar_t windowsFolder[MAX_PATH] = {};
    GetWindowsDirectoryW(windowsFolder, MAX_PATH);
    // Without FILE_FLAG_BACKUP_SEMANTICS, CreateFileW does not open a folder.
    directory.h = CreateFileW(windowsFolder, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              &inherit, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory.h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open a folder as input");
  }

  // Windows takes one command line instead of an argument array, so the path goes first, in the
  // place of argv[0], and the arguments follow with a space between them.
  std::wstring line;
  AppendQuotedArgument(line, WideFromUtf8(path));
  for (const std::string& a : options.args) {
    line += L' ';
    AppendQuotedArgument(line, WideFromUtf8(a));
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = options.stdinKind == StdinKind::Bytes      ? inRead.h
                      : options.stdinKind == StdinKind::Directory ? directory.h
                                                                  : nullptr;
  startup.hStdOutput = outWrite.h;
  startup.hStdError = errWrite.h;
  PROCESS_INFORMATION process{};
  const std::wstring program = WideFromUtf8(path);
  // CreateProcessW may write to the command line, so it gets the string's own buffer. Inheritance
  // must be on for the standard handles to reach the child.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    throw std::runtime_error("CreateProcessW failed for " + path + " (error " + std::to_string(GetLastError()) + ")");
  }
  Handle processHandle(process.hProcess), threadHandle(process.hThread);
  // Only the child holds these ends now, so its exit ends our reads.
  inRead.Close();
  outWrite.Close();
  errWrite.Close();
  directory.Close();
  if (options.closeStdoutEarly) outRead.Close();

  ProgramRun run;
  std::thread outReader, errReader, inWriter;
  // With a stdoutFile or closeStdoutEarly the read end is null here and no reader is started.
  if (outRead.h != nullptr) outReader = std::thread(Drain, outRead.h, std::ref(run.out));
  errReader = std::thread(Drain, errRead.h, std::ref(run.err));
  if (options.stdinKind == StdinKind::Bytes && !options.input.empty()) {
    inWriter = std::thread([&] {
      size_t written = 0;
      while (written < options.input.size()) {
        DWORD put = 0;
        // Chunks of at most 65536 bytes keep the cast to DWORD in range: 150000 bytes go out as
        // 65536, 65536 and 18928.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(options.input.size() - written, 1 << 16));
        if (!WriteFile(inWrite.h, options.input.data() + written, chunk, &put, nullptr)) {
          run.inputCut = true;
          break;
        }
        written += put;
      }
      // Gives the program its end of input; without it, one that reads to the end would run into
      // the time limit.
      inWrite.Close();
    });
  } else {
    inWrite.Close();
  }

  if (WaitForSingleObject(processHandle.h, static_cast<DWORD>(options.timeoutMs)) != WAIT_OBJECT_0) {
    TerminateProcess(processHandle.h, 1);
    // TerminateProcess only starts the ending, so this waits until the process is really gone.
    WaitForSingleObject(processHandle.h, INFINITE);
    run.timedOut = true;
  }
  // A writer still blocked on a full pipe is released by the child's end
  // going away with the process.
  if (inWriter.joinable()) inWriter.join();
  if (outReader.joinable()) outReader.join();
  errReader.join();
  DWORD code = 0;
  // After a timeout the code would be the 1 passed to TerminateProcess, so status stays at -1.
  if (!run.timedOut && GetExitCodeProcess(processHandle.h, &code)) run.status = static_cast<int>(code);
  return run;
}

}  // namespace varnstar::testing_support
