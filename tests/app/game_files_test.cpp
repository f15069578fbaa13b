#include "app/game_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/storage/storage_fixture.h"

namespace varnstar {
namespace {

using testing::StorageTest;
namespace fs = std::filesystem;

class GameFiles : public StorageTest {
 protected:
  void Put(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  }
  // The program folder as raylib gives it: with a separator at the end.
  std::string Folder(const fs::path& folder) const { return (folder / "").string(); }
};

TEST_F(GameFiles, FindsTheFilesBesideTheProgramThenInItsSharedFolder) {
  const fs::path build = root_ / "build" / "app";
  const fs::path games = root_ / "usr" / "games";
  const fs::path bin = root_ / "opt" / "bin";
  Put(build / "galaxy-icon.png");
  Put(root_ / "usr" / "share" / "varnstar" / "galaxy-icon.png");
  Put(root_ / "opt" / "share" / "varnstar" / "sound-button.wav");
  Put(bin / "sound-button.wav");  // beside the program wins over the shared folder

  struct Case {
    fs::path folder;
    std::string name;
    fs::path expected;
  };
  const std::vector<Case> cases = {
      {build, "galaxy-icon.png", build / "galaxy-icon.png"},
      {games, "galaxy-icon.png", root_ / "usr" / "share" / "varnstar" / "galaxy-icon.png"},
      {bin, "sound-button.wav", bin / "sound-button.wav"},
      // Found nowhere: the place beside the program, for the caller's message.
      {games, "sound-victory.wav", games / "sound-victory.wav"},
      {build, "sound-button.wav", build / "sound-button.wav"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fs::path(FindGameFile(Folder(c.folder), c.name)), c.expected) << c.folder << " " << c.name;
    // The same without the separator at the end.
    EXPECT_EQ(fs::path(FindGameFile(c.folder.string(), c.name)), c.expected) << c.folder << " " << c.name;
  }
}

TEST_F(GameFiles, TakesOnlyFilesNotFolders) {
  const fs::path games = root_ / "usr" / "games";
  fs::create_directories(games / "galaxy-icon.png");
  Put(root_ / "usr" / "share" / "varnstar" / "galaxy-icon.png");
  EXPECT_EQ(fs::path(FindGameFile(Folder(games), "galaxy-icon.png")),
            root_ / "usr" / "share" / "varnstar" / "galaxy-icon.png");
}

}  // namespace
}  // namespace varnstar
