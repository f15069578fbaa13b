/*
 * Rebuilds the arguments as UTF-8 from the process's wide command line, ignoring the ones passed
 * in.
 */
#include "platform/arguments.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/wide_text.h"

namespace varnstar {

std::vector<std::string> ProgramArguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
  // One block holds the array and its strings, so it goes after the copying.
  LocalFree(wide);
  return arguments;
}

}  // namespace varnstar
