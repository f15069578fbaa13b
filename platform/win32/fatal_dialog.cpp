#include "platform/fatal_dialog.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/wide_text.h"

namespace varnstar {

void ShowErrorDialog(const std::string& caption, const std::string& text) {
  // Standard error first: a game started from a console or a script leaves
  // its reason there even when nobody is at the screen to close the box.
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
  const char* quiet = std::getenv("VARNSTAR_NO_DIALOG");
  if (quiet != nullptr && std::string(quiet) == "1") return;
  MessageBoxW(nullptr, WideFromUtf8(text).c_str(), WideFromUtf8(caption).c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace varnstar
