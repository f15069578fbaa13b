// What a hostile or damaged storage folder, a power cut or a killed save
// must never do: hang the game, write through a link, lose a save, or leave
// litter behind for ever.

#include <gtest/gtest.h>

#ifndef _WIN32

#include <sys/stat.h>

#include <string>
#include <vector>

#include "maps/map_code.h"
#include "platform/files.h"
#include "sim/match.h"
#include "sim/replay.h"
#include "storage/my_maps.h"
#include "storage/progress.h"
#include "storage/replay_files.h"
#include "storage/storage.h"
#include "tests/storage/storage_fixture.h"

namespace varnstar {
namespace {

using namespace varnstar::testing;

constexpr const char* MapCode = "AV1-42-7-0-50-1-0-1";
constexpr const char* ValidKey = "0123456789abcdef0123456789abcdef";

ReplayRecorder ShortRecording() {
  const Match match = NewMatch(MatchMode::TurnBased, {{"Sol", 0, 0, 1, 20, 1}, {"Lyra", 500, 0, 0, 5, 2}, {"Vega", 70, 0, 2, 3, 1}},
                               Difficulty::Medium);
  ReplayRecorder recorder;
  ResetRecorder(recorder, match);
  return recorder;
}

void MakeFifo(const fs::path& path) {
  fs::create_directories(path.parent_path());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

class FileSafety : public StorageTest {
 protected:
  void TearDown() override {
    ObserveFileEvents({});
    StorageTest::TearDown();
  }
};

struct Step {
  FileEvent event;
  fs::path path;
};

// The order that survives a power cut: the new content is on the disk before
// the name points at it, and the name is on the disk before we report success.
TEST_F(FileSafety, AtomicWritesFlushTheDataThenMoveThenFlushTheFolder) {
  std::vector<Step> steps;
  ObserveFileEvents([&steps](FileEvent event, const fs::path& path) { steps.push_back({event, path}); });
  const ReplayRecorder recorder = ShortRecording();
  const struct Case {
    const char* what;
    std::function<bool()> save;
    fs::path folder;
    FileEvent placed;
  } cases[] = {
      {"My Maps", [] { return SaveToMyMaps(*DecodeMapCode(MapCode)); }, Folder() / "maps", FileEvent::Moved},
      {"replay", [&] { return SaveReplay(recorder, ReplayFolder(), "saved", "", false); }, Folder() / "replays",
       FileEvent::Moved},
      {"pilot key", [] { return !LoadPilotKey(true).empty(); }, Folder(), FileEvent::Linked},
  };
  for (const Case& c : cases) {
    steps.clear();
    ASSERT_TRUE(c.save()) << c.what;
    ASSERT_EQ(steps.size(), 3u) << c.what;
    EXPECT_EQ(steps[0].event, FileEvent::DataFlushed) << c.what;
    EXPECT_EQ(steps[0].path.parent_path(), c.folder) << c.what;
    EXPECT_TRUE(steps[0].path.filename().string().ends_with(".tmp")) << c.what << ": " << steps[0].path;
    EXPECT_EQ(steps[1].event, c.placed) << c.what;
    EXPECT_EQ(steps[1].path.parent_path(), c.folder) << c.what;
    EXPECT_TRUE(MarkerExists(steps[1].path)) << c.what << ": the final file " << steps[1].path;
    EXPECT_EQ(steps[2].event, FileEvent::FolderFlushed) << c.what;
    EXPECT_EQ(steps[2].path, c.folder) << c.what;
  }
}

// A FIFO opened for reading waits for a writer and one opened for writing
// waits for a reader: either would freeze the game at start-up.
TEST_F(FileSafety, AFifoUnderOneOfOurNamesIsRefusedWithoutWaiting) {
  const struct Case {
    const char* name;
    std::function<int()> use;  // 0 when everything refused the FIFO
  } cases[] = {
      {"fleet-buttons", [] { return SaveSwitch(SwitchFleetButtons, true) + 2 * LoadSwitch(SwitchFleetButtons); }},
      {"pilot.key", [] { return !LoadPilotKey(false).empty() + 2 * !LoadPilotKey(true).empty(); }},
      {"replays/1734567890123-1.avr",
       [] {
         const auto listed = ListReplays(ReplayFolder());
         return (!listed || !listed->empty()) + 2 * LoadReplay(StoragePath("replays/1734567890123-1.avr")).has_value();
       }},
  };
  for (const Case& c : cases) {
    MakeFifo(StoragePath(c.name));
    EXPECT_EQ(FinishesWithin(10, c.use), std::optional<int>(0)) << c.name << " (nothing: it hung)";
    EXPECT_EQ(fs::symlink_status(StoragePath(c.name)).type(), fs::file_type::fifo) << c.name << " is left alone";
  }
}

TEST_F(FileSafety, LinksUnderOurNamesAreNotFollowed) {
  const fs::path outside = root_ / "outside";
  WriteBytes(outside / "key", ValidKey);
  WriteBytes(outside / "marker", "keep me");
  WriteBytes(outside / "map.avmap", std::string(MapCode) + "\n");
  const ReplayRecorder recorder = ShortRecording();
  ASSERT_TRUE(SaveReplayAs(recorder, outside / "r.avr", "linked", "", false));
  fs::create_directories(Folder() / "maps");
  fs::create_directories(Folder() / "replays");
  fs::create_symlink(outside / "key", Folder() / "pilot.key");
  fs::create_symlink(outside / "marker", Folder() / "fleet-buttons");
  fs::create_symlink(outside / "map.avmap", Folder() / "maps" / "linked.avmap");
  fs::create_symlink(outside / "r.avr", Folder() / "replays" / "1734567890123-1.avr");

  EXPECT_EQ(LoadPilotKey(false), "");
  EXPECT_EQ(LoadPilotKey(true), "") << "a key that is a link is no key, and is not replaced";
  EXPECT_TRUE(fs::is_symlink(Folder() / "pilot.key"));
  EXPECT_FALSE(LoadSwitch(SwitchFleetButtons));
  EXPECT_FALSE(TouchMarker(Folder() / "fleet-buttons"));
  EXPECT_EQ(ReadBytes(outside / "marker"), "keep me");
  EXPECT_EQ(LoadMyMaps(), std::vector<GalaxyMap>{});
  EXPECT_EQ(ListReplays(ReplayFolder()), std::vector<ReplayEntry>{});
  EXPECT_FALSE(LoadReplay(Folder() / "replays" / "1734567890123-1.avr"));
  // A map file the player opens with the game may be a link.
  EXPECT_TRUE(LoadMapFile(Folder() / "maps" / "linked.avmap"));
}

TEST_F(FileSafety, AMapFileThatIsNotAMapIsReplacedBySavingThatMap) {
  const GalaxyMap map = *DecodeMapCode(MapCode);
  const fs::path final = Folder() / "maps" / MyMapsFileName(map);
  for (const std::string& damaged : {std::string(), std::string("AV1-42\n"), std::string(MapCode) + "\n\n"}) {
    WriteBytes(final, damaged);
    EXPECT_EQ(LoadMyMaps(), std::vector<GalaxyMap>{});
    EXPECT_TRUE(SaveToMyMaps(map)) << "over " << damaged.size() << " damaged bytes";
    EXPECT_EQ(ReadBytes(final), std::string(MapCode) + "\n");
    EXPECT_EQ(LoadMyMaps(), std::vector<GalaxyMap>{map});
  }
  // A FIFO there is no map either, and is replaced without waiting on it.
  fs::remove(final);
  MakeFifo(final);
  EXPECT_EQ(FinishesWithin(10, [&] { return SaveToMyMaps(map) ? 0 : 1; }), std::optional<int>(0));
  EXPECT_EQ(LoadMyMaps(), std::vector<GalaxyMap>{map});
}

TEST_F(FileSafety, StartUpSweepsOnlyOurOwnStaleTemporaryFiles) {
  const auto old = std::chrono::minutes(2);
  const std::vector<std::string> stale = {"pilot.key.123456.tmp", "maps/AV1-42-7-0-50-1-0-1.4294967295.tmp",
                                          "replays/1734567890123-77.tmp"};
  const std::vector<std::string> kept = {
      "maps/AV1-42-7-0-50-1-0-1.99.tmp",  // fresh: another copy may be saving it now
      "notes.tmp",                        // not a name we make
      "maps/draft.x1.tmp",
      "replays/123-x.tmp",
      "pending-scores/1003 2 41 37 180.score.1.tmp",  // not a folder we write temporary files into
  };
  for (const std::string& name : stale) {
    WriteBytes(Folder() / name, "half");
    Backdate(Folder() / name, old);
  }
  for (const std::string& name : kept) {
    WriteBytes(Folder() / name, "keep");
    if (name != kept.front()) Backdate(Folder() / name, old);
  }
  fs::create_directories(Folder() / "maps" / "folder.5.tmp");
  fs::create_symlink(root_ / "elsewhere", Folder() / "replays" / "1-2.tmp");

  EXPECT_EQ(RemoveStaleTemporaryFiles(), 3);
  for (const std::string& name : stale) EXPECT_FALSE(fs::exists(Folder() / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(Folder() / name)) << name;
  EXPECT_TRUE(fs::is_directory(Folder() / "maps" / "folder.5.tmp"));
  EXPECT_TRUE(fs::is_symlink(Folder() / "replays" / "1-2.tmp"));
  EXPECT_EQ(RemoveStaleTemporaryFiles(), 0);
}

TEST_F(FileSafety, TemporaryNamesDifferBetweenForkedCopies) {
  // Copies of the game forked from one process (as the kill test does) must
  // not draw the same temporary names from a copied generator.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The parent saves first, so whatever generator it has is already going.
  ASSERT_TRUE(SaveToMyMaps(*DecodeMapCode(MapCode)));
  fs::remove_all(Folder() / "maps");
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(FinishesWithin(10, [&] {
                std::vector<Step> steps;
                ObserveFileEvents([&steps](FileEvent event, const fs::path& path) { steps.push_back({event, path}); });
                if (!SaveToMyMaps(*DecodeMapCode(MapCode)) || steps.empty()) return 1;
                const std::string name = steps.front().path.filename().string() + "\n";
                return write(fds[1], name.data(), name.size()) == static_cast<ssize_t>(name.size()) ? 0 : 1;
              }),
              std::optional<int>(0));
    fs::remove_all(Folder() / "maps");
  }
  close(fds[1]);
  std::string text(256, '\0');
  text.resize(static_cast<std::size_t>(read(fds[0], text.data(), text.size())));
  close(fds[0]);
  const std::size_t split = text.find('\n');
  ASSERT_NE(split, std::string::npos);
  EXPECT_NE(text.substr(0, split), text.substr(split + 1)) << text;
}

}  // namespace
}  // namespace varnstar

#endif  // _WIN32
