/*
 * Hands a payload to a window of another process in the same session. The receiving side
 * subclasses its window and marks it with a named property; the sending side searches the
 * top-level windows for that property and sends WM_COPYDATA, which ReceiveProc checks and passes
 * to the accept callback. The receiver's state is file-wide, so a process has at most one receiver
 * at a time.
 */
#include "platform/handoff.h"

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "platform/win32/wide_text.h"

namespace varnstar {

namespace {

constexpr UINT_PTR SubclassId = 1;

struct Search {
  const wchar_t* property;
  HWND found;
};

BOOL CALLBACK FindReceiver(HWND window, LPARAM parameter) {
  Search* search = reinterpret_cast<Search*>(parameter);
  if (GetPropW(window, search->property) != nullptr) {
    search->found = window;
    // FALSE ends the enumeration, so the first marked window wins.
    return FALSE;
  }
  return TRUE;
}

// The receiver's state lives as long as the window's subclass.
std::wstring receiverProperty;
HandOffAccept receiverAccept;
HWND receiverWindow = nullptr;

LRESULT CALLBACK ReceiveProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  if (message == WM_COPYDATA) {
    const COPYDATASTRUCT* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // Other programs can send WM_COPYDATA too, so identifier, pointer and size are checked before
    // the bytes are read.
    if (data != nullptr && data->dwData == HandOffIdentifier && data->lpData != nullptr &&
        data->cbData <= MaxHandOffBytes && receiverAccept) {
      // The view is valid only while this message is handled; the callback must copy what it
      // keeps.
      const std::string_view payload(static_cast<const char*>(data->lpData), data->cbData);
      if (receiverAccept(payload)) return 1;
    }
  } else if (message == WM_NCDESTROY) {
    // The property has to go before the window does, and clearing receiverWindow lets a later
    // install succeed.
    RemovePropW(window, receiverProperty.c_str());
    RemoveWindowSubclass(window, ReceiveProc, SubclassId);
    receiverWindow = nullptr;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

HWND FindReceiverWindow(const std::string& receiverName) {
  const std::wstring property = WideFromUtf8(receiverName);
  Search search{property.c_str(), nullptr};
  EnumWindows(FindReceiver, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void BringForward(HWND window) {
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

}  // namespace

// Windows are found by property, so there is no path to give.
std::filesystem::path HandOffEndpoint(const std::string&) { return {}; }

bool TakeInstanceLock(const std::string& receiverName) {
  // Per session, as the windows a hand-off can reach are. Never closed: the
  // system releases it when this process ends, however it ends.
  const std::wstring name = L"Local\\" + WideFromUtf8(receiverName) + L".Instance";
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  // Without a mutex nothing can be told about other copies, so this one counts as the first.
  if (mutex == nullptr) return true;
  // An existing mutex still yields a valid handle; only the last error tells the two cases apart.
  return GetLastError() != ERROR_ALREADY_EXISTS;
}

bool WaitForReceiver(const std::string& receiverName, int timeoutMs) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    if (HWND window = FindReceiverWindow(receiverName)) {
      BringForward(window);
      return true;
    }
    // Tested after the search, so a timeout of 0 still looks once.
    if (GetTickCount64() - start >= static_cast<ULONGLONG>(timeoutMs)) return false;
    Sleep(20);
  }
}

bool SendHandOff(const std::string& receiverName, std::string_view payload, int timeoutMs) {
  if (payload.size() > MaxHandOffBytes) return false;
  const HWND found = FindReceiverWindow(receiverName);
  if (found == nullptr) return false;
  COPYDATASTRUCT data{};
  data.dwData = HandOffIdentifier;
  data.cbData = static_cast<DWORD>(payload.size());
  data.lpData = const_cast<char*>(payload.data());
  DWORD_PTR result = 0;
  const LRESULT sent = SendMessageTimeoutW(found, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                           SMTO_ABORTIFHUNG, static_cast<UINT>(timeoutMs), &result);
  // Zero in `sent` means a timeout or failure, zero in `result` that the receiver did not accept.
  if (sent == 0 || result == 0) return false;
  BringForward(found);
  return true;
}

bool InstallHandOffReceiver(void* nativeWindow, const std::string& receiverName, HandOffAccept accept) {
  HWND window = static_cast<HWND>(nativeWindow);
  if (window == nullptr || receiverWindow != nullptr || !accept) return false;
  receiverProperty = WideFromUtf8(receiverName);
  // Set before subclassing, so ReceiveProc finds its callback from the first message on.
  receiverAccept = std::move(accept);
  if (!SetWindowSubclass(window, ReceiveProc, SubclassId, 0)) {
    receiverAccept = nullptr;
    return false;
  }
  receiverWindow = window;
  // Marked last, when the window can already answer. The value only has to be non-null for
  // FindReceiver.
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

}  // namespace varnstar
