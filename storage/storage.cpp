#include "storage/storage.h"

#include <chrono>
#include <system_error>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/random.h"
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
  std::optional<std::string> key = ReadRegularFile(path, PilotKeyLength);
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

// The key is a credential: only the player may read it. The temporary file
// is created with these permissions, so the key never sits on disk readable
// by others, and the hard link shares them.
constexpr fs::perms OwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The two shapes our temporary files take: "<name>.<number>.tmp" beside a
// final name, and "<milliseconds>-<number>.tmp" for replays.
bool IsOurTemporaryName(std::string_view name) {
  constexpr std::string_view Suffix = ".tmp";
  if (name.size() <= Suffix.size() || name.substr(name.size() - Suffix.size()) != Suffix) return false;
  const std::string_view stem = name.substr(0, name.size() - Suffix.size());
  const std::size_t dot = stem.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && AllDigits(stem.substr(dot + 1))) return true;
  const std::size_t dash = stem.find('-');
  return dash != std::string_view::npos && AllDigits(stem.substr(0, dash)) && AllDigits(stem.substr(dash + 1));
}

constexpr auto StaleAfter = std::chrono::minutes(1);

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
  const fs::file_status status = fs::symlink_status(path, ec);
  return !ec && status.type() == fs::file_type::regular;
}

bool TouchMarker(const fs::path& path) {
  if (path.empty()) return false;
  try {
    if (!CreateParentFolders(path)) return false;
    return TouchRegularFile(path);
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
  return RemoveRegularFile(path);
}

bool PathTaken(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  return status.type() != fs::file_type::not_found;
}

bool WriteThenRename(const fs::path& temporary, const fs::path& final, std::string_view content,
                     std::optional<fs::perms> permissions) {
  try {
    if (WriteNewFile(temporary, content, permissions) && MoveIntoPlace(temporary, final)) return true;
  } catch (...) {
  }
  std::error_code ec;
  fs::remove(temporary, ec);
  return false;
}

int RemoveStaleTemporaryFiles() {
  int removed = 0;
  try {
    const fs::path root = StoragePath("");
    if (root.empty()) return 0;
    const auto cutoff = fs::file_time_type::clock::now() - StaleAfter;
    for (const fs::path& folder : {root, root / "maps", root / "replays"}) {
      std::error_code ec;
      fs::directory_iterator it(folder, ec);
      for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        try {
          if (!IsOurTemporaryName(it->path().filename().string())) continue;
          std::error_code fileError;
          // symlink_status: a link under such a name is not ours to judge.
          if (it->symlink_status(fileError).type() != fs::file_type::regular || fileError) continue;
          const fs::file_time_type written = it->last_write_time(fileError);
          if (fileError || written > cutoff) continue;
          if (fs::remove(it->path(), fileError) && !fileError) ++removed;
        } catch (...) {
          // A name the platform cannot express as text is left alone.
        }
      }
    }
  } catch (...) {
  }
  return removed;
}

fs::path TemporaryBeside(const fs::path& final) {
  std::string suffix = ".";
  suffix += std::to_string(SystemRandom32());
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
    // The link fails when another copy of the game linked its key first;
    // then both read that one below.
    if (WriteNewFile(temporary, key, OwnerOnly)) LinkNewName(temporary, path);
    fs::remove(temporary, ec);
    return ReadKeyFile(path);
  } catch (...) {
    return {};
  }
}

}  // namespace varnstar
