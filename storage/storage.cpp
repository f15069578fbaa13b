#include "storage/storage.h"

#include <fstream>
#include <random>
#include <system_error>

#include "maps/map_random.h"
#include "platform/file_replace.h"
#include "platform/paths.h"
#include "storage/storage_internal.h"

namespace varnstar {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view HexDigits = "0123456789abcdef";
constexpr std::size_t PilotKeyLength = 32;

bool IsKeyText(std::string_view text) {
  if (text.size() != PilotKeyLength) return false;
  for (char c : text) {
    if (HexDigits.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Exactly 32 hexadecimal bytes and then the end of the file: a key with a
// line end or a stray byte is somebody's edit, and we would rather go without
// a key than guess which 32 bytes were meant.
std::string ReadKeyFile(const fs::path& path) {
  // One byte more than a key, so that a longer file is seen as such.
  std::optional<std::string> key = ReadFilePrefix(path, PilotKeyLength + 1);
  if (!key || !IsKeyText(*key)) return {};
  return *key;
}

std::string MakeKey() {
  std::string key;
  key.reserve(PilotKeyLength);
  for (int i = 0; i < 16; ++i) {
    uint32_t value = SystemRandom32();
    key.push_back(HexDigits[(value >> 28) & 0xF]);
    key.push_back(HexDigits[(value >> 24) & 0xF]);
  }
  return key;
}

// The key is a credential: only the player may read it. The permissions go
// onto the temporary file before the key is written, so the key never sits
// on disk readable by others, and the hard link shares them.
void RestrictToOwner(const fs::path& path) {
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
}

}  // namespace

fs::path StoragePath(std::string_view name) {
  try {
    fs::path root = LocalDataRoot();
    if (root.empty()) return {};
    return root / "Varnstar" / fs::path(std::string(name));
  } catch (...) {
    return {};
  }
}

bool MarkerExists(const fs::path& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return fs::is_regular_file(path, ec) && !ec;
}

bool TouchMarker(const fs::path& path) {
  if (path.empty()) return false;
  try {
    if (!CreateParentFolders(path)) return false;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    return out.is_open();
  } catch (...) {
    return false;
  }
}

bool RemoveMarker(const fs::path& path) {
  if (path.empty()) return false;
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  if (status.type() == fs::file_type::not_found) return true;
  if (ec) return false;
  if (status.type() == fs::file_type::directory) return true;
  fs::remove(path, ec);
  return !ec;
}

bool PathTaken(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  return status.type() != fs::file_type::not_found;
}

bool WriteThenRename(const fs::path& temporary, const fs::path& final, std::string_view content) {
  std::error_code ec;
  try {
    bool written = false;
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      if (out) {
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.flush();
        written = static_cast<bool>(out);
      }
    }
    if (written && ReplaceFileByRename(temporary, final)) return true;
  } catch (...) {
  }
  RemoveFileRetrying(temporary);
  return false;
}

uint32_t SystemRandom32() {
  std::random_device device;
  return static_cast<uint32_t>(device());
}

fs::path TemporaryBeside(const fs::path& final) {
  std::string suffix = ".";
  suffix += std::to_string(NewMapSeed());
  suffix += ".tmp";
  fs::path temporary = final;
  temporary += suffix;
  return temporary;
}

bool CreateParentFolders(const fs::path& path) {
  fs::path parent = path.parent_path();
  if (parent.empty()) return true;
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return false;
  return fs::is_directory(parent, ec) && !ec;
}

std::string LoadPilotKey(bool create) {
  try {
    fs::path path = StoragePath("pilot.key");
    if (path.empty()) return {};
    std::error_code ec;
    fs::file_status status = fs::symlink_status(path, ec);
    bool exists = !ec && status.type() != fs::file_type::not_found;
    if (exists) return ReadKeyFile(path);
    if (!create) return {};
    if (!CreateParentFolders(path)) return {};

    const std::string key = MakeKey();
    const fs::path temporary = TemporaryBeside(path);
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      if (out) {
        RestrictToOwner(temporary);
        out.write(key.data(), static_cast<std::streamsize>(key.size()));
        out.flush();
        if (out) {
          // Fails when another copy of the game linked its key first; then
          // both read that one below.
          fs::create_hard_link(temporary, path, ec);
        }
      }
    }
    RemoveFileRetrying(temporary);
    return ReadKeyFile(path);
  } catch (...) {
    return {};
  }
}

}  // namespace varnstar
