/*
 * Checks how recorded matches are written to disk, listed, loaded and played back. Most tests
 * start from `WonRecording`, a small match driven to its end, and pass it through encoding, saving
 * and reading. Listing needs only a file's header while loading decodes all of it, so a damaged
 * file can be listed and still refuse to open. The later tests fix the size limit, which grows
 * with the number of ticks in the header, and saving to a path chosen by the caller.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "sim/match.h"
#include "sim/replay.h"
#include "sim/snapshot.h"
#include "storage/replay_files.h"
#include "storage/storage.h"
#include "tests/storage/storage_fixture.h"

namespace varnstar {
namespace {

using namespace varnstar::testing;

// A short real-time recording that ends in seat 1's victory at tick 10.
ReplayRecorder WonRecording() {
  // Seat 2 holds Antares alone, so losing it to seat 1's launch ends the match.
  Match match = NewMatch(MatchMode::RealTime,
                         {{"Sol", 0, 0, 1, 20, 1}, {"Lyra", 500, 0, 0, 5, 2}, {"Antares", 70, 0, 2, 3, 1}},
                         Difficulty::Medium);
  ReplayRecorder recorder;
  ResetRecorder(recorder, match);
  EXPECT_TRUE(LaunchFleet(match, 1, 0, 2, 10));
  // The recorder was reset before the launch and the hook runs on ticks, so the launch needs a
  // keyframe of its own at tick 0.
  RecordKeyframe(recorder, match);
  FrameHooks hooks;
  hooks.recorderOnTicks = [&recorder](const Match& m, const std::vector<Impact>& impacts) {
    RecorderOnTicks(recorder, m, impacts);
  };
  while (!match.result.over) AdvanceFrame(match, 100, hooks);
  EXPECT_EQ(match.result, (MatchResult{1, true}));
  return recorder;
}

// Takes `unsigned char` because `std::isdigit` is undefined for negative values. Empty text is not
// a number here.
bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// "<13-digit milliseconds>-<32-bit number>.avr"
bool IsReplayFileName(const std::string& name) {
  // With no dash `find` returns `npos`, which is not 13 either, so the name is refused before any
  // slicing.
  const std::size_t dash = name.find('-');
  if (dash != 13 || !name.ends_with(".avr")) return false;
  // Drops the dash and the four characters of `.avr`: `1700000000000-5.avr` has 19 characters, and
  // 19 - 13 - 1 - 4 leaves the single digit 5.
  const std::string random = name.substr(dash + 1, name.size() - dash - 1 - 4);
  // The order matters: `std::stoull` throws on text without digits and on overflow, and the checks
  // before it rule out both. Ten digits can still exceed 32 bits, hence the final comparison.
  return AllDigits(name.substr(0, dash)) && AllDigits(random) && random.size() <= 10 &&
         std::stoull(random) <= 4294967295ull;
}

class ReplayFiles : public StorageTest {
 protected:
  fs::path Replays() const { return Folder() / "replays"; }
};

TEST_F(ReplayFiles, SavedUnderTimeAndRandomNameAndListed) {
  const ReplayRecorder recorder = WonRecording();
  EXPECT_EQ(ReplayFolder(), Replays());
  ASSERT_TRUE(SaveReplay(recorder, ReplayFolder(), "Sector 0000002A", "Victory", true));

  const std::set<std::string> names = NamesIn(Replays());
  ASSERT_EQ(names.size(), 1u) << "no temporary file is left";
  const std::string name = *names.begin();
  EXPECT_TRUE(IsReplayFileName(name)) << name;
  // The file holds the encoded text and nothing else, so a saved replay can be compared byte for
  // byte.
  EXPECT_EQ(ReadBytes(Replays() / name), *EncodeReplay(recorder, "Sector 0000002A", "Victory", true));

  const auto entries = ListReplays(ReplayFolder());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  const ReplayEntry& entry = entries->front();
  EXPECT_EQ(entry.path, Replays() / name);
  EXPECT_EQ(entry.header.name, "Sector 0000002A");
  EXPECT_EQ(entry.header.subtitle, "Victory");
  EXPECT_FALSE(entry.header.turnBased);
  EXPECT_TRUE(entry.header.victory);
  EXPECT_EQ(entry.header.firstTick, 0);
  EXPECT_EQ(entry.header.lastTick, 10);

  const auto loaded = LoadReplay(entry.path);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->recorder, recorder);
}

// Both saves may fall into the same millisecond, in which case the random part of the name keeps
// the files apart.
TEST_F(ReplayFiles, SavingTwiceMakesTwoFiles) {
  const ReplayRecorder recorder = WonRecording();
  ASSERT_TRUE(SaveReplay(recorder, ReplayFolder(), "one", "", true));
  ASSERT_TRUE(SaveReplay(recorder, ReplayFolder(), "two", "", true));
  EXPECT_EQ(NamesIn(Replays()).size(), 2u);
}

TEST_F(ReplayFiles, RefusedSavesLeaveNothingBehind) {
  const ReplayRecorder recorder = WonRecording();
  // One character over the 64 that the size test below uses, then no name, blanks alone, and a
  // control character.
  for (const std::string& name : {std::string(65, 'x'), std::string(), std::string("    "), std::string("a\tb")}) {
    EXPECT_FALSE(SaveReplay(recorder, ReplayFolder(), name, "", false)) << '"' << name << '"';
  }
  EXPECT_FALSE(SaveReplay(ReplayRecorder{}, ReplayFolder(), "n", "", false));
  EXPECT_FALSE(SaveReplay(recorder, fs::path(), "n", "", false));
  // The recording and its name are checked before the folder is made, so a refused save does not
  // even leave an empty folder.
  EXPECT_FALSE(fs::exists(Replays()));

  WriteBytes(Replays(), "a file where the folder should be");
  EXPECT_FALSE(SaveReplay(recorder, ReplayFolder(), "n", "", false));
  EXPECT_FALSE(ListReplays(ReplayFolder())) << "a folder that cannot be read";
  EXPECT_FALSE(ListReplays(fs::path()));
}

// The order comes from the time in the file name, not from when the files were written: they are
// created as 0, 2, 1, 3 and listed as 3, 2, 1, 0. Another extension, another letter case and a
// folder are passed over without failing the listing.
TEST_F(ReplayFiles, ListingSkipsBadHeadersAndPutsTheNewestFirst) {
  EXPECT_EQ(ListReplays(ReplayFolder()), std::vector<ReplayEntry>{}) << "no folder yet: empty";

  const std::string good = *EncodeReplay(WonRecording(), "good", "", true);
  WriteBytes(Replays() / "1700000000000-5.avr", good);
  WriteBytes(Replays() / "1700000000002-1.avr", good);
  WriteBytes(Replays() / "1700000000001-9.avr", good);
  // Only the header is read when listing: a broken body still lists.
  WriteBytes(Replays() / "1700000000003-1.avr", good.substr(0, good.size() / 2));
  // This header does not decode, so unlike the truncated file above it is left out of the list.
  WriteBytes(Replays() / "1700000000004-1.avr", "AVR1\nname\n\n0 1 0 10 7\nEND\n");
  WriteBytes(Replays() / "1700000000005-1.AVR", good);
  WriteBytes(Replays() / "1700000000006-1.tmp", good);
  fs::create_directories(Replays() / "1700000000007-1.avr");

  const auto entries = ListReplays(ReplayFolder());
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  for (const ReplayEntry& entry : *entries) names.push_back(entry.path.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"1700000000003-1.avr", "1700000000002-1.avr", "1700000000001-9.avr",
                                             "1700000000000-5.avr"}));
  EXPECT_FALSE(LoadReplay(Replays() / "1700000000003-1.avr"));
  // The first entry is the truncated file: it was listed for its header, and opening it reads the
  // body and fails.
  EXPECT_FALSE(OpenReplay(entries->front()));
  EXPECT_TRUE(OpenReplay((*entries)[1]));
}

TEST_F(ReplayFiles, LoadingChecksTheWholeFile) {
  const std::string good = *EncodeReplay(WonRecording(), "good", "", true);
  WriteBytes(Replays() / "a.avr", good);
  EXPECT_TRUE(LoadReplay(Replays() / "a.avr"));
  // Nothing may follow the end mark, not even one more line break.
  WriteBytes(Replays() / "a.avr", good + "\n");
  EXPECT_FALSE(LoadReplay(Replays() / "a.avr")) << "an empty line after END";
  EXPECT_FALSE(LoadReplay(Replays() / "missing.avr"));
  EXPECT_FALSE(LoadReplay(Replays()));
}

// The largest keyframe and impacts one tick can hold, every number at its
// widest: the size cap must still let that file through.
TEST_F(ReplayFiles, TheLargestRecordingOfATickFitsUnderTheSizeCap) {
  constexpr int64_t tick = 2147483647;
  std::vector<Planet> planets;
  for (int i = 0; i < 60; ++i) {
    // `INT32_MIN` prints as 11 characters, one more than `INT32_MAX`, so the coordinates take the
    // negative limit.
    planets.push_back({std::string(32, 'N'), INT32_MIN, INT32_MIN, 59, INT32_MAX, INT32_MAX});
  }
  Match match = NewMatch(MatchMode::TurnBased, std::move(planets), Difficulty::Medium);
  // Set directly, since no played match would reach these values at once. This has to happen
  // before `ResetRecorder`, which takes its first keyframe from the match as it stands.
  match.tick = tick;
  match.result = {59, true};
  const Fleet fleet{59, 59, 59, INT32_MAX, tick, INT64_MAX};
  match.fleets.assign(4096, fleet);
  ReplayRecorder recorder;
  ResetRecorder(recorder, match);
  // Filled in by hand as well. These fleets arrive at the recorded tick, whereas those in the
  // match are still under way.
  recorder.impacts.assign(4096, Impact{Fleet{59, 59, 59, INT32_MAX, tick - 1, tick}, 59, false});

  const auto text = EncodeReplay(recorder, std::string(64, 'n'), std::string(128, 's'), true);
  ASSERT_TRUE(text);
  const auto header = DecodeReplayHeader(*text);
  ASSERT_TRUE(header);
  // Compared with the cap for this file's own header, the same limit that loading applies next.
  EXPECT_LE(text->size(), MaxReplayFileBytes(*header));
  WriteBytes(Replays() / "largest.avr", *text);
  const auto loaded = LoadReplay(Replays() / "largest.avr");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->recorder.impacts.size(), 4096u);
}

// Whitespace between snapshot tokens reads fine, so padding makes a file as
// large as one likes that still loads; the cap refuses it from its size.
TEST_F(ReplayFiles, AFileLargerThanItsTicksAllowIsRefused) {
  const std::string good = *EncodeReplay(WonRecording(), "good", "", true);
  // Steps over the line break, the `F` and the space, which leaves a gap between two tokens where
  // more blanks change nothing.
  const std::size_t at = good.find("\nF ") + 3;
  ASSERT_NE(at, std::string::npos);
  const auto header = DecodeReplayHeader(good);
  ASSERT_TRUE(header);
  const std::uintmax_t cap = MaxReplayFileBytes(*header);
  // Both end ticks count, so 0 to 10 is 11 ticks: 229 + 11 × 418640 = 4605269 bytes.
  EXPECT_EQ(cap, 229u + 11u * 418'640u) << "ticks 0 to 10";

  const std::string padded = good.substr(0, at) + std::string(1000, ' ') + good.substr(at);
  WriteBytes(Replays() / "padded.avr", padded);
  EXPECT_TRUE(LoadReplay(Replays() / "padded.avr")) << "a little padding is still a replay";

  // Exactly the room left under the cap, so the padded file comes to `cap` bytes and one more
  // blank takes it over.
  const std::size_t spaces = static_cast<std::size_t>(cap) - good.size();
  const std::string atCap = good.substr(0, at) + std::string(spaces, ' ') + good.substr(at);
  ASSERT_EQ(atCap.size(), cap);
  WriteBytes(Replays() / "huge.avr", atCap);
  EXPECT_TRUE(LoadReplay(Replays() / "huge.avr")) << "exactly at the cap";
  WriteBytes(Replays() / "huge.avr", good.substr(0, at) + std::string(spaces + 1, ' ') + good.substr(at));
  EXPECT_FALSE(LoadReplay(Replays() / "huge.avr")) << "one byte over";
}

// Playback starts by itself at position 0 and stops at the last tick. The match it ends with must
// encode to the same snapshot as the last recorded keyframe, so replaying arrives at the recorded
// state and not merely at the same winner.
TEST_F(ReplayFiles, OpenedReplayPlaysToTheRecordedEnd) {
  const ReplayRecorder recorder = WonRecording();
  ASSERT_TRUE(SaveReplay(recorder, ReplayFolder(), "won", "", true));
  const auto entries = ListReplays(ReplayFolder());
  ASSERT_TRUE(entries && entries->size() == 1u);
  auto player = OpenReplay(entries->front());
  ASSERT_TRUE(player);
  EXPECT_TRUE(player->playing);
  EXPECT_EQ(player->position, 0.0);
  while (player->playing) ReplayFrame(*player, 100);
  EXPECT_EQ(player->position, 10.0);
  EXPECT_EQ(player->match.result, (MatchResult{1, true}));
  EXPECT_EQ(EncodeSnapshot(player->match), recorder.keyframes.back().snapshot);
}

// The caller picks the name here, so an earlier file is replaced, where `SaveReplay` adds another
// one. Missing parent folders are created, and a folder at the target is refused without leaving a
// temporary file.
TEST_F(ReplayFiles, SaveAsWritesExactlyThatPath) {
  const ReplayRecorder recorder = WonRecording();
  const fs::path path = root_ / "out" / "match.avr";
  ASSERT_TRUE(SaveReplayAs(recorder, path, "arena", "", true));
  ASSERT_TRUE(SaveReplayAs(recorder, path, "arena again", "", true)) << "replaces an earlier file";
  EXPECT_EQ(NamesIn(root_ / "out"), std::set<std::string>{"match.avr"});
  const auto loaded = LoadReplay(path);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->header.name, "arena again");
  EXPECT_FALSE(SaveReplayAs(recorder, root_ / "out", "n", "", true)) << "a folder stands there";
  EXPECT_EQ(NamesIn(root_ / "out"), std::set<std::string>{"match.avr"});
}

#ifndef _WIN32
// Windows files carry no owner, group and other bits to keep.
TEST_F(ReplayFiles, SaveAsKeepsThePermissionsOfTheFileItReplaces) {
  const ReplayRecorder recorder = WonRecording();
  const fs::path path = root_ / "match.avr";
  ASSERT_TRUE(SaveReplayAs(recorder, path, "first", "", true));
  // Owner read and write plus group read, without access for others, differs from the usual
  // defaults, so a replacement that simply got fresh permissions would be noticed.
  const fs::perms chosen = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(path, chosen, fs::perm_options::replace);
  ASSERT_TRUE(SaveReplayAs(recorder, path, "second", "", true));
  EXPECT_EQ(fs::status(path).permissions(), chosen);
  EXPECT_EQ(LoadReplay(path)->header.name, "second");
}
#endif

}  // namespace
}  // namespace varnstar
