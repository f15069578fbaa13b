/*
 * Passes a payload from one process to another through window messages. The receiving side
 * subclasses its window and marks it with a property named after the receiver. SendHandOff looks
 * through the top-level windows for that property and sends WM_COPYDATA, and the reply says
 * whether the receiver's callback took the payload. The receiver's state is global, so a process
 * has one receiver at a time.
 */
#include "platform/handoff.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <string>

namespace varnstar {

namespace {

constexpr UINT_PTR SubclassId = 1;

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// The length -1 makes the size count the closing null: "ab" gives 3 and is cut back to 2. A size
// of 1 is empty text and 0 a failure; both return an empty string.
std::string Narrow(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), size, nullptr, nullptr);
  narrow.resize(static_cast<size_t>(size - 1));
  return narrow;
}

struct Search {
  const wchar_t* property;
  HWND found;
};

// Returning FALSE stops EnumWindows at the first window that carries the property.
BOOL CALLBACK FindReceiver(HWND window, LPARAM parameter) {
  Search* search = reinterpret_cast<Search*>(parameter);
  if (GetPropW(window, search->property) != nullptr) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// The receiver's state lives as long as the window's subclass.
std::wstring receiverProperty;
// Called inside the window procedure, so the sender waits while it runs. Its payload view is valid
// only during the call; whatever is needed later must be copied.
HandOffAccept receiverAccept;
HWND receiverWindow = nullptr;

LRESULT CALLBACK ReceiveProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  if (message == WM_COPYDATA) {
    const COPYDATASTRUCT* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // Any program can send WM_COPYDATA, so tag and size are checked here as well as in the sender.
    // A refused message goes on down the chain.
    if (data != nullptr && data->dwData == HandOffIdentifier && data->lpData != nullptr &&
        data->cbData <= MaxHandOffBytes && receiverAccept) {
      const std::string_view payload(static_cast<const char*>(data->lpData), data->cbData);
      if (receiverAccept(payload)) return 1;
    }
  } else if (message == WM_NCDESTROY) {
    // WM_NCDESTROY is the last message a window gets, so the property and the subclass must be
    // removed now.
    RemovePropW(window, receiverProperty.c_str());
    RemoveWindowSubclass(window, ReceiveProc, SubclassId);
    receiverWindow = nullptr;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace

// The window property is the meeting point here, so there is no path to give.
std::filesystem::path HandOffEndpoint(const std::string&) { return {}; }

bool SendHandOff(const std::string& receiverName, std::string_view payload, int timeoutMs) {
  if (payload.size() > MaxHandOffBytes) return false;
  const std::wstring property = Wide(receiverName);
  Search search{property.c_str(), nullptr};
  EnumWindows(FindReceiver, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return false;
  COPYDATASTRUCT data{};
  data.dwData = HandOffIdentifier;
  data.cbData = static_cast<DWORD>(payload.size());
  data.lpData = const_cast<char*>(payload.data());
  DWORD_PTR result = 0;
  // Zero in sent means failure or timeout; zero in result means the receiver did not accept. Only
  // when both are nonzero is the window brought forward.
  const LRESULT sent = SendMessageTimeoutW(search.found, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                           SMTO_ABORTIFHUNG, static_cast<UINT>(timeoutMs), &result);
  if (sent == 0 || result == 0) return false;
  if (IsIconic(search.found)) ShowWindow(search.found, SW_RESTORE);
  SetForegroundWindow(search.found);
  return true;
}

bool InstallHandOffReceiver(void* nativeWindow, const std::string& receiverName, HandOffAccept accept) {
  HWND window = static_cast<HWND>(nativeWindow);
  if (window == nullptr || receiverWindow != nullptr || !accept) return false;
  receiverProperty = Wide(receiverName);
  receiverAccept = std::move(accept);
  if (!SetWindowSubclass(window, ReceiveProc, SubclassId, 0)) {
    receiverAccept = nullptr;
    return false;
  }
  receiverWindow = window;
  // Set last, so that a sender finds the window only once ReceiveProc can answer. The value just
  // has to be nonzero, as FindReceiver tests for null.
  SetPropW(window, receiverProperty.c_str(), reinterpret_cast<HANDLE>(static_cast<INT_PTR>(1)));
  return true;
}

void RemoveHandOffReceiver() {
  if (receiverWindow == nullptr) return;
  RemovePropW(receiverWindow, receiverProperty.c_str());
  RemoveWindowSubclass(receiverWindow, ReceiveProc, SubclassId);
  receiverWindow = nullptr;
  receiverAccept = nullptr;
}

// Ignores argv, which is in the process's ANSI code page, and converts the wide command line to
// UTF-8. Empty if Windows cannot split the line.
std::vector<std::string> ProgramArguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace varnstar
