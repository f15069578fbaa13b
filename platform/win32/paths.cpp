/*
 * Reads the LOCALAPPDATA variable as wide text; unset or empty gives an empty path.
 */
#include "platform/paths.h"

#include <cstdlib>

namespace varnstar {

std::filesystem::path LocalDataRoot() {
  const wchar_t* value = _wgetenv(L"LOCALAPPDATA");
  if (value == nullptr || *value == L'\0') return {};
  return std::filesystem::path(value);
}

}  // namespace varnstar
