// A copy of the game killed while it saves must never leave a file that is
// listed or loaded half-written, and must never take an earlier save with it.
// The child process below saves replays and maps in a loop and is killed
// outright at a random moment, over and over, in the same storage folder.

#include <gtest/gtest.h>

#ifndef _WIN32

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "maps/galaxy.h"
#include "maps/map_code.h"
#include "sim/match.h"
#include "sim/replay.h"
#include "storage/my_maps.h"
#include "storage/replay_files.h"
#include "storage/storage.h"
#include "tests/storage/storage_fixture.h"

namespace varnstar {
namespace {

using namespace varnstar::testing;

// Large enough (a few hundred kilobytes) that a kill often lands while the
// file is being written.
ReplayRecorder LargeRecording() {
  Match match = NewMatch(MatchMode::RealTime, GenerateGalaxy(99, 60, 0, 40, 5), Difficulty::Medium);
  ReplayRecorder recorder;
  ResetRecorder(recorder, match);
  FrameHooks hooks;
  hooks.recorderOnTicks = [&recorder](const Match& m, const std::vector<Impact>& impacts) {
    RecorderOnTicks(recorder, m, impacts);
  };
  while (match.tick < 3000 && !match.result.over) AdvanceFrame(match, 100, hooks);
  RecordKeyframe(recorder, match);
  return recorder;
}

GalaxyMap RandomMap(uint32_t seed) {
  MapSettings settings;
  settings.seed = seed;
  settings.planets = 5 + static_cast<int32_t>(seed % 40);
  return NewRandomMap(settings);
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) _exit(3);
    done += static_cast<std::size_t>(n);
  }
}

// Saves until killed; reports each save only once it has succeeded.
[[noreturn]] void SaveForever(int fd, const ReplayRecorder& recorder, uint32_t first) {
  for (uint32_t n = first;; ++n) {
    if (SaveReplay(recorder, ReplayFolder(), "crash test", std::to_string(n), false)) {
      WriteAll(fd, "R " + std::to_string(n) + "\n");
    }
    if (SaveToMyMaps(RandomMap(n))) WriteAll(fd, "M " + std::to_string(n) + "\n");
  }
}

class CrashSafety : public StorageTest {};

TEST_F(CrashSafety, KilledWhileSavingLosesNothingAndLeavesNothingHalfWritten) {
  const ReplayRecorder recorder = LargeRecording();
  ASSERT_GT(EncodeReplay(recorder, "crash test", "0", false)->size(), 100'000u);

  std::set<std::string> savedReplays;   // subtitles reported saved
  std::set<std::string> savedMaps;      // codes reported saved
  std::set<fs::path> checked;           // replay files already loaded once
  std::mt19937 random(12345);
  for (uint32_t round = 0; round < 24; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      SaveForever(fds[1], recorder, round * 1'000'000u);
    }
    close(fds[1]);
    std::string reports;
    std::thread reader([&reports, fd = fds[0]] {
      char buffer[4096];
      ssize_t n;
      while ((n = read(fd, buffer, sizeof buffer)) > 0) reports.append(buffer, static_cast<std::size_t>(n));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + random() % 40));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    reader.join();
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child must have been killed, not have stopped by itself";

    // Only complete report lines count; a kill may cut the last one.
    std::size_t pos = 0;
    for (std::size_t end; (end = reports.find('\n', pos)) != std::string::npos; pos = end + 1) {
      const std::string line = reports.substr(pos, end - pos);
      if (line[0] == 'R') savedReplays.insert(line.substr(2));
      if (line[0] == 'M') savedMaps.insert(EncodeMapCode(RandomMap(static_cast<uint32_t>(std::stoul(line.substr(2))))));
    }

    // Every replay file is whole: listed with a good header and loadable.
    const auto entries = ListReplays(ReplayFolder());
    ASSERT_TRUE(entries);
    std::size_t replayFiles = 0;
    for (const std::string& name : NamesIn(Folder() / "replays")) {
      if (name.size() > 4 && name.substr(name.size() - 4) == ".avr") ++replayFiles;
    }
    EXPECT_EQ(entries->size(), replayFiles) << "round " << round;
    std::set<std::string> listed;
    for (const ReplayEntry& entry : *entries) {
      listed.insert(entry.header.subtitle);
      if (!checked.insert(entry.path).second) continue;  // a saved file never changes
      const auto loaded = LoadReplay(entry.path);
      ASSERT_TRUE(loaded) << entry.path;
      EXPECT_EQ(loaded->recorder, recorder) << entry.path;
    }
    for (const std::string& saved : savedReplays) EXPECT_TRUE(listed.count(saved)) << "lost replay " << saved;

    // Every map file reads, and no map reported saved is missing.
    const auto maps = LoadMyMaps();
    ASSERT_TRUE(maps);
    std::set<std::string> codes;
    for (const GalaxyMap& map : *maps) codes.insert(EncodeMapCode(map));
    std::size_t mapFiles = 0;
    for (const std::string& name : NamesIn(Folder() / "maps")) {
      if (name.size() > 6 && name.substr(name.size() - 6) == ".avmap") {
        ++mapFiles;
        EXPECT_TRUE(LoadMapFile(Folder() / "maps" / name)) << "half-written map " << name;
      }
    }
    EXPECT_EQ(maps->size(), mapFiles);
    for (const std::string& saved : savedMaps) EXPECT_TRUE(codes.count(saved)) << "lost map " << saved;
  }
  int leftovers = 0;
  for (const char* folder : {"replays", "maps"}) {
    for (const std::string& name : NamesIn(Folder() / folder)) leftovers += name.ends_with(".tmp");
  }
  EXPECT_GT(savedReplays.size(), 0u);
  EXPECT_GT(savedMaps.size(), 0u);
  std::printf("crash safety: %zu replays and %zu maps saved, %d temporary files left by kills\n",
              savedReplays.size(), savedMaps.size(), leftovers);

  // The next start of the game, a while later, sweeps what the kills left
  // and nothing else.
  const std::size_t replaysBefore = ListReplays(ReplayFolder())->size();
  const std::size_t mapsBefore = LoadMyMaps()->size();
  for (const char* folder : {"replays", "maps"}) {
    for (const std::string& name : NamesIn(Folder() / folder)) Backdate(Folder() / folder / name, std::chrono::minutes(2));
  }
  EXPECT_EQ(RemoveStaleTemporaryFiles(), leftovers);
  for (const char* folder : {"replays", "maps"}) {
    for (const std::string& name : NamesIn(Folder() / folder)) EXPECT_FALSE(name.ends_with(".tmp")) << name;
  }
  EXPECT_EQ(ListReplays(ReplayFolder())->size(), replaysBefore);
  EXPECT_EQ(LoadMyMaps()->size(), mapsBefore);
}

}  // namespace
}  // namespace varnstar

#endif  // _WIN32
