#include "platform/paths.h"

#include <cstdlib>

namespace varnstar {

namespace {

std::filesystem::path FromEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return {};
  return std::filesystem::path(value);
}

}  // namespace

// LOCALAPPDATA first, so that a player (and the tests) can point the game at
// any folder the same way on every platform; then the desktop's data folder.
std::filesystem::path LocalDataRoot() {
  if (auto p = FromEnv("LOCALAPPDATA"); !p.empty()) return p;
  if (auto p = FromEnv("XDG_DATA_HOME"); !p.empty()) return p;
  if (auto home = FromEnv("HOME"); !home.empty()) return home / ".local" / "share";
  return {};
}

}  // namespace varnstar
