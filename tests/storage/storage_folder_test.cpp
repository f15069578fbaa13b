/*
 * Checks where the storage folder lies and the basic file operations on it: markers, the pilot
 * key, and replacing a file by way of a temporary one. The fixture points `LOCALAPPDATA` at a new
 * directory, and the tests that need other locations change the environment themselves. Reading
 * must not create anything, and writes that fail must leave the folder as it was. A file or folder
 * already standing at a name is kept, except where replacing it is the purpose of the call.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "storage/storage.h"
#include "tests/storage/storage_fixture.h"

namespace varnstar {
namespace {

using namespace varnstar::testing;

class StorageFolder : public StorageTest {};

TEST_F(StorageFolder, PathFollowsTheDataFolderVariablesInOrder) {
  // The fixture looks after `LOCALAPPDATA`; these guards put the other two variables back when the
  // test ends.
  EnvGuard xdg("XDG_DATA_HOME");
  EnvGuard home("HOME");
  struct Case {
    std::optional<std::string> localAppData, xdgDataHome, home;
    fs::path expected;
  };
#ifdef _WIN32
  // Windows names one folder for this, and nothing stands in for it.
  const Case cases[] = {
      {"C:\\Users\\p\\AppData\\Local", "C:\\b", "C:\\c",
       fs::path("C:\\Users\\p\\AppData\\Local") / "Varnstar" / "maps"},
      {std::nullopt, "C:\\b", "C:\\c", fs::path()},
      {"", "C:\\b", "C:\\c", fs::path()},
      {std::nullopt, std::nullopt, std::nullopt, fs::path()},
  };
#else
  // The first variable that is set and not empty wins. The first two name the data folder itself,
  // while `HOME` needs `.local/share` added: `/c` gives `/c/.local/share/Varnstar/maps`. With none
  // set the path is empty.
  const Case cases[] = {
      {"/a", "/b", "/c", fs::path("/a") / "Varnstar" / "maps"},
      {std::nullopt, "/b", "/c", fs::path("/b") / "Varnstar" / "maps"},
      {"", "/b", "/c", fs::path("/b") / "Varnstar" / "maps"},
      {std::nullopt, std::nullopt, "/c", fs::path("/c") / ".local" / "share" / "Varnstar" / "maps"},
      {std::nullopt, std::nullopt, std::nullopt, fs::path()},
  };
#endif
  for (const Case& c : cases) {
    SetEnv("LOCALAPPDATA", c.localAppData);
    SetEnv("XDG_DATA_HOME", c.xdgDataHome);
    SetEnv("HOME", c.home);
    EXPECT_EQ(StoragePath("maps"), c.expected) << c.expected;
  }
}

TEST_F(StorageFolder, NothingWorksAndNothingIsCreatedWithoutAFolder) {
  EnvGuard xdg("XDG_DATA_HOME");
  EnvGuard home("HOME");
  SetEnv("LOCALAPPDATA", std::nullopt);
  SetEnv("XDG_DATA_HOME", std::nullopt);
  SetEnv("HOME", std::nullopt);
  // No folder means an empty path, not a relative one, which would have put files into the working
  // directory.
  EXPECT_TRUE(StoragePath("pilot.key").empty());
  EXPECT_EQ(LoadPilotKey(true), "");
  EXPECT_FALSE(TouchMarker(StoragePath("fleet-buttons")));
  // An empty path is a failure here, although removing a marker that is merely missing succeeds.
  EXPECT_FALSE(RemoveMarker(StoragePath("fleet-buttons")));
  EXPECT_FALSE(MarkerExists(StoragePath("fleet-buttons")));
  EXPECT_TRUE(NamesIn(root_).empty());
}

TEST_F(StorageFolder, MarkersAreRegularFilesOnly) {
  const fs::path marker = StoragePath("fleet-buttons");
  EXPECT_FALSE(MarkerExists(marker));
  EXPECT_FALSE(fs::exists(Folder())) << "reading must not create the folder";

  ASSERT_TRUE(TouchMarker(marker));
  EXPECT_TRUE(MarkerExists(marker));
  EXPECT_EQ(ReadBytes(marker), "");

  ASSERT_TRUE(RemoveMarker(marker));
  EXPECT_FALSE(MarkerExists(marker));
  EXPECT_TRUE(RemoveMarker(marker)) << "a missing marker counts as removed";

  // With a folder at the name, touching fails because no marker can be made, yet removing
  // succeeds: no marker exists afterwards, and the folder stays.
  fs::create_directories(marker);
  EXPECT_FALSE(MarkerExists(marker)) << "a folder is not a marker";
  EXPECT_FALSE(TouchMarker(marker));
  EXPECT_TRUE(RemoveMarker(marker));
  EXPECT_TRUE(fs::is_directory(marker)) << "a folder of the marker's name is left alone";
}

TEST_F(StorageFolder, TouchKeepsContentAndCreatesParents) {
  // The storage folder does not exist yet either, so touching has to create two levels before the
  // file.
  const fs::path nested = StoragePath("pending-scores/1 1 1 1 1.score");
  ASSERT_TRUE(TouchMarker(nested));
  EXPECT_TRUE(MarkerExists(nested));

  const fs::path marker = StoragePath("fleet-bottom-bar");
  // Touching must not truncate: the content of an existing file survives.
  WriteBytes(marker, "keep me");
  ASSERT_TRUE(TouchMarker(marker));
  EXPECT_EQ(ReadBytes(marker), "keep me");
}

// Accepts exactly 32 characters. The ranges are spelled out because `std::isxdigit` would let
// upper case through.
bool IsLowerHex(const std::string& key) {
  if (key.size() != 32) return false;
  for (char c : key) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

TEST_F(StorageFolder, PilotKeyIsMadeOnceAndThenOnlyRead) {
  // With `false` the call only reads: no key, and no folder created in passing.
  EXPECT_EQ(LoadPilotKey(false), "");
  EXPECT_FALSE(fs::exists(Folder()));

  const std::string key = LoadPilotKey(true);
  EXPECT_TRUE(IsLowerHex(key)) << key;
  // A line end would make 33 bytes, which the loader refuses as malformed.
  EXPECT_EQ(ReadBytes(Folder() / "pilot.key"), key) << "exactly the key, no line end";
  EXPECT_EQ(NamesIn(Folder()), std::set<std::string>{"pilot.key"}) << "no temporary file is left";

  EXPECT_EQ(LoadPilotKey(false), key);
  EXPECT_EQ(LoadPilotKey(true), key);

#ifndef _WIN32
  const fs::perms perms = fs::status(Folder() / "pilot.key").permissions();
  // Reading and writing for the owner and nothing for group or others; the mask drops the special
  // bits from the comparison.
  EXPECT_EQ(perms & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST_F(StorageFolder, KeysDifferBetweenDevices) {
  const std::string first = LoadPilotKey(true);
  // Removing the file stands in for another device. A key derived from the machine or the user
  // would come out the same again.
  fs::remove(Folder() / "pilot.key");
  const std::string second = LoadPilotKey(true);
  EXPECT_TRUE(IsLowerHex(second));
  EXPECT_NE(first, second);
}

// The key is asked for with `true`, yet a file that exists but does not hold a proper key blocks
// making a new one. This covers a file with no content too, which is not treated as missing.
// Overwriting would destroy whatever could still be recovered from it.
TEST_F(StorageFolder, MalformedPilotKeyIsNeverReplaced) {
  const std::string good = "0123456789abcdef0123456789abcdef";
  const std::string bad[] = {
      good + "\n",                            // 33 bytes
      good.substr(0, 31),                     // 31 bytes
      "0123456789Abcdef0123456789abcdef",     // upper case
      "0123456789abcdeg0123456789abcdef",     // not hexadecimal
      "",
  };
  for (const std::string& content : bad) {
    WriteBytes(Folder() / "pilot.key", content);
    EXPECT_EQ(LoadPilotKey(true), "") << content;
    EXPECT_EQ(ReadBytes(Folder() / "pilot.key"), content) << "the file is left as it is";
  }
  WriteBytes(Folder() / "pilot.key", good);
  EXPECT_EQ(LoadPilotKey(false), good);
}

TEST_F(StorageFolder, FolderNamedPilotKeyGivesNoKey) {
  fs::create_directories(Folder() / "pilot.key");
  EXPECT_EQ(LoadPilotKey(true), "");
  EXPECT_TRUE(fs::is_directory(Folder() / "pilot.key"));
}

TEST_F(StorageFolder, KeyIsNotMadeWhenTheFolderCannotBeCreated) {
  WriteBytes(root_ / "Varnstar", "a file where the folder should be");
  EXPECT_EQ(LoadPilotKey(true), "");
  // The blocking file is still the only entry, so no temporary key was left beside it.
  EXPECT_EQ(NamesIn(root_), std::set<std::string>{"Varnstar"});
}

TEST_F(StorageFolder, CopiesMakingTheKeyTogetherAgree) {
  // Sized before the threads start, so each one writes to its own string and no reference is moved
  // by growth.
  std::vector<std::string> keys(8);
  std::vector<std::thread> threads;
  for (std::string& key : keys) threads.emplace_back([&key] { key = LoadPilotKey(true); });
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(IsLowerHex(keys[0]));
  // Only one key can end up in the file; a thread that loses the race has to return that key and
  // not the one it made itself.
  for (const std::string& key : keys) EXPECT_EQ(key, keys[0]);
  EXPECT_EQ(NamesIn(Folder()), std::set<std::string>{"pilot.key"});
}

TEST_F(StorageFolder, WriteThenRenameReplacesAndCleansUp) {
  fs::create_directories(Folder());
  const fs::path final = Folder() / "file.txt";
  WriteBytes(final, "old");
  // Arguments are the temporary path, the final path and the content. Both paths share a folder,
  // so the rename stays within one file system.
  ASSERT_TRUE(WriteThenRename(Folder() / "file.1.tmp", final, "new"));
  EXPECT_EQ(ReadBytes(final), "new");
  EXPECT_EQ(NamesIn(Folder()), std::set<std::string>{"file.txt"});

  // The rename cannot replace a folder: the temporary file must go anyway.
  fs::create_directories(Folder() / "taken" / "inside");
  EXPECT_FALSE(WriteThenRename(Folder() / "taken.1.tmp", Folder() / "taken", "x"));
  EXPECT_EQ(NamesIn(Folder()), (std::set<std::string>{"file.txt", "taken"}));
}

}  // namespace
}  // namespace varnstar
