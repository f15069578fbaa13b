/*
 * Runs a program with its standard input and output on pipes, and with whatever it starts tied to
 * one job object. Start makes the pipes, creates the child suspended, puts it in the job and only
 * then lets it run. Exchange moves bytes both ways on the caller's thread, Ended and Ending report
 * the exit, and Kill, which the destructor also calls, takes everything down. They share one Body,
 * where a null handle means closed or not started. Nothing here locks, so calls on one object must
 * not overlap.
 */
#include "platform/child_process.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/win32/wide_text.h"

namespace varnstar {

struct ChildProcess::Body {
  HANDLE process = nullptr;
  HANDLE job = nullptr;     // the child and all it starts, ended together
  HANDLE input = nullptr;   // our end of the child's standard input
  HANDLE output = nullptr;  // our end of the child's standard output
  // Set once the exit code has been read. Until then exitCode means nothing and Ending stays
  // empty.
  bool reaped = false;
  DWORD exitCode = 0;
};

namespace {

// Nulls the caller's handle, so closing twice does nothing. INVALID_HANDLE_VALUE is skipped too,
// because that is what CreateFileW returns on failure.
void CloseOne(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

// The error is passed in, not read here, because callers close handles first and that can
// overwrite GetLastError.
std::string Why(const char* what, DWORD error) {
  return std::string(what) + " failed (error " + std::to_string(error) + ")";
}

}  // namespace

ChildProcess::ChildProcess() : body(std::make_unique<Body>()) {}

// Kill may wait up to five seconds for the child to end, so destruction can block that long.
ChildProcess::~ChildProcess() { Kill(); }

// Returns an empty string on success and otherwise the reason, with the handles opened so far
// closed again.
std::string ChildProcess::Start(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return "no program given";
  if (body->process != nullptr) return "already started";
  std::wstring line;
  for (const std::string& a : argv) {
    if (!line.empty()) line += L' ';
    // CreateProcessW takes one command line, so each argument is quoted by itself: the arguments
    // tool and a b become tool "a b".
    AppendQuotedArgument(line, WideFromUtf8(a));
  }
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE childIn = nullptr, childOut = nullptr, childErr = nullptr, ourIn = nullptr, ourOut = nullptr;
  auto closeAll = [&] {
    CloseOne(childIn);
    CloseOne(childOut);
    CloseOne(childErr);
    CloseOne(ourIn);
    CloseOne(ourOut);
  };
  // The pipes run in opposite directions: the child reads childIn and writes childOut. If the
  // second cannot be made, closeAll closes the first as well.
  if (!CreatePipe(&childIn, &ourIn, &inheritable, 0) || !CreatePipe(&ourOut, &childOut, &inheritable, 0)) {
    const DWORD error = GetLastError();
    closeAll();
    return Why("CreatePipe", error);
  }
  // Our ends stay here; the child's are handed over by name below, so a
  // child started on another thread at the same time never inherits them.
  SetHandleInformation(ourIn, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(ourOut, HANDLE_FLAG_INHERIT, 0);
  // The child writes its errors where ours go, through an inheritable duplicate. A program without
  // a standard error gives it the NUL device instead.
  const HANDLE ourErr = GetStdHandle(STD_ERROR_HANDLE);
  if (ourErr == nullptr || ourErr == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), ourErr, GetCurrentProcess(), &childErr, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    childErr = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                           nullptr);
  }
  // Writes that never wait: a child that stops reading cannot hold us.
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  SetNamedPipeHandleState(ourIn, &mode, nullptr, nullptr);

  // The attribute list keeps a pointer to this array, so it must live until
  // DeleteProcThreadAttributeList. Only these three handles are inherited, although CreateProcessW
  // is told to inherit.
  HANDLE handed[3] = {childIn, childOut, childErr};
  SIZE_T size = 0;
  // This call is expected to fail; it only reports how many bytes the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string attributeBytes(size, '\0');
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBytes.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
      !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed, sizeof handed, nullptr,
                                 nullptr)) {
    const DWORD error = GetLastError();
    closeAll();
    return Why("UpdateProcThreadAttribute", error);
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = childIn;
  startup.StartupInfo.hStdOutput = childOut;
  startup.StartupInfo.hStdError = childErr;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION started{};
  // CreateProcessW may write into the command line, hence the mutable line.data().
  const BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                 EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, nullptr,
                                 nullptr, &startup.StartupInfo, &started);
  // Read before the cleanup below can change it; it has a meaning only when ok is false.
  const DWORD error = GetLastError();
  DeleteProcThreadAttributeList(attributes);
  // Our copies of the child's ends must go. While childOut stayed open here, the output pipe would
  // never count as broken, and Exchange would not notice that the child had closed it.
  CloseOne(childIn);
  CloseOne(childOut);
  CloseOne(childErr);
  if (!ok) {
    closeAll();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "No such file or directory"
                                                                            : Why("CreateProcessW", error);
  }
  // In a job of its own before it runs, so that ending it ends whatever it
  // starts too, and nothing outlives us if we go first.
  body->job = CreateJobObjectW(nullptr, nullptr);
  // Without a job the child still runs, but Kill can then end only the child itself.
  if (body->job != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(body->job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    AssignProcessToJobObject(body->job, started.hProcess);
  }
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  body->process = started.hProcess;
  body->input = ourIn;
  body->output = ourOut;
  return {};
}

// Sent bytes are erased from the front of toChild and received ones appended to fromChild. It
// returns after the first round that moves anything, so a call carries at most 65536 bytes each
// way: 100000 queued bytes need at least two calls. The deadline is checked after a round, so a
// timeout of zero or less still tries once.
ChildIo ChildProcess::Exchange(std::string& toChild, std::string& fromChild, int timeoutMs, std::size_t maxBytes) {
  // Anonymous pipes cannot be waited on together, so this looks at both
  // every millisecond until something moves or the time is up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  ChildIo io;
  for (;;) {
    bool moved = false;
    if (body->input != nullptr && !toChild.empty()) {
      DWORD wrote = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(toChild.size(), 65536));
      // A full pipe in no-wait mode reports success with zero bytes written, so the data stays
      // queued for the next round. An error other than ERROR_IO_PENDING closes our end.
      if (WriteFile(body->input, toChild.data(), want, &wrote, nullptr)) {
        if (wrote > 0) {
          toChild.erase(0, wrote);
          moved = true;
        }
      } else if (GetLastError() != ERROR_IO_PENDING) {
        CloseOne(body->input);
      }
    }
    if (body->output != nullptr && maxBytes > 0) {
      DWORD ready = 0;
      // ReadFile would block on an empty pipe, past the deadline, so it is called only when bytes
      // are waiting. The peek fails once the pipe is empty and its writers are gone.
      if (!PeekNamedPipe(body->output, nullptr, 0, nullptr, &ready, nullptr)) {
        CloseOne(body->output);
      } else if (ready > 0) {
        char buffer[65536];
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>({ready, maxBytes, sizeof buffer}));
        DWORD got = 0;
        if (ReadFile(body->output, buffer, want, &got, nullptr) && got > 0) {
          fromChild.append(buffer, got);
          moved = true;
        } else {
          CloseOne(body->output);
        }
      }
    }
    io.inputClosed = body->input == nullptr;
    io.outputClosed = body->output == nullptr;
    // With nothing to send and no output wanted or possible, there is no reason to sleep out the
    // timeout.
    const bool waiting = (body->input != nullptr && !toChild.empty()) || (body->output != nullptr && maxBytes > 0);
    if (moved || !waiting || std::chrono::steady_clock::now() >= deadline) return io;
    Sleep(1);
  }
}

// The child reads end of file after it has taken what is still in the pipe.
void ChildProcess::CloseInput() { CloseOne(body->input); }

// Also true when nothing was started. The first wait that succeeds stores the exit code, and later
// calls answer from reaped.
bool ChildProcess::Ended(int timeoutMs) {
  if (body->process == nullptr || body->reaped) return true;
  if (WaitForSingleObject(body->process, static_cast<DWORD>(std::max(timeoutMs, 0))) != WAIT_OBJECT_0) return false;
  GetExitCodeProcess(body->process, &body->exitCode);
  body->reaped = true;
  return true;
}

std::string ChildProcess::Ending() const {
  if (!body->reaped) return {};
  return "exit status " + std::to_string(body->exitCode);
}

// Calling it again does nothing, as the handles are null by then.
void ChildProcess::Kill() {
  CloseOne(body->input);
  CloseOne(body->output);
  if (body->process == nullptr) return;
  // The job is ended even if the child was already reaped, because programs it started may still
  // be running.
  if (body->job != nullptr) {
    TerminateJobObject(body->job, 1);
  } else if (!body->reaped) {
    TerminateProcess(body->process, 1);
  }
  // Termination finishes after the call returns, so wait for it, but not forever. A child ended
  // above reports exit code 1.
  if (!body->reaped && WaitForSingleObject(body->process, 5000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(body->process, &body->exitCode);
    body->reaped = true;
  }
  CloseOne(body->job);
  CloseOne(body->process);
}

}  // namespace varnstar
