/*
 * Tests two places for a regular file, beside the program and then in the install's share folder,
 * and returns a path even when both tests fail.
 */
#include "app/game_files.h"

#include <filesystem>
#include <system_error>

#include "raylib.h"

namespace varnstar {

std::string FindGameFile(const std::string& programFolder, const std::string& name) {
  namespace fs = std::filesystem;
  fs::path folder(programFolder);
  // "games/" and "games" name the same folder.
  if (!folder.has_filename()) folder = folder.parent_path();
  const fs::path beside = folder / name;
  std::error_code error;
  if (fs::is_regular_file(beside, error)) return beside.string();
  // From "/usr/games/" this gives "/usr/share/varnstar/" and the name; with the separator left on,
  // the parent would be "/usr/games" itself.
  const fs::path shared = folder.parent_path() / "share" / "varnstar" / name;
  if (fs::is_regular_file(shared, error)) return shared.string();
  return beside.string();
}

std::string GameFilePath(const std::string& name) {
  return FindGameFile(GetApplicationDirectory(), name);
}

}  // namespace varnstar
