#include "platform/fatal_dialog.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace varnstar {

namespace {

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

}  // namespace

void ShowErrorDialog(const std::string& caption, const std::string& text) {
  // Standard error first: a game started from a console or a script leaves
  // its reason there even when nobody is at the screen to close the box.
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
  const char* quiet = std::getenv("VARNSTAR_NO_DIALOG");
  if (quiet != nullptr && std::string(quiet) == "1") return;
  MessageBoxW(nullptr, Widen(text).c_str(), Widen(caption).c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace varnstar
