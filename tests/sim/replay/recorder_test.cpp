/*
 * Checks which ticks a ReplayRecorder keeps as keyframes and which landings it stores.
 * ResetRecorder starts a recording with the given state. After that, keyframes come from
 * RecorderOnTicks as the match runs, from RecordKeyframe when a caller has changed the board, or
 * from RecordAdoptedState when a whole board arrives from a server. Playback can only learn of a
 * launch from a keyframe, so the main rule tested is that a launch is keyed on its own tick.
 */
#include <gtest/gtest.h>

#include <set>

#include "sim/match.h"
#include "sim/replay.h"
#include "sim/snapshot.h"
#include "tests/sim/replay/recorded_match.h"

namespace varnstar {
namespace {

using namespace varnstar::testing;

std::vector<int64_t> KeyframeTicks(const ReplayRecorder& recorder) {
  std::vector<int64_t> ticks;
  for (const Keyframe& keyframe : recorder.keyframes) ticks.push_back(keyframe.tick);
  return ticks;
}

// Nobody can launch: the rival has no ships and nothing produces.
Match QuietMatch(MatchMode mode) {
  return NewMatch(mode,
                  {{"Sol", 0, 0, 1, 10, 0}, {"Lyra", 200, 0, 0, 5, 0}, {"Antares", 400, 0, 2, 0, 0}},
                  Difficulty::Medium);
}

TEST(ReplayRecorder, RealTimeWithoutLaunchesKeysEveryHundredTicks) {
  RecordedMatch recorded;
  recorded.match = QuietMatch(MatchMode::RealTime);
  ResetRecorder(recorded.recorder, recorded.match);
  const FrameHooks hooks = RecordingHooks(recorded);
  while (recorded.match.tick < 250) AdvanceFrame(recorded.match, 100, hooks);
  // The first keyframe comes from ResetRecorder and the others from the hooks. Stopping at 250
  // adds none, since nothing here closes the recording.
  EXPECT_EQ(KeyframeTicks(recorded.recorder), (std::vector<int64_t>{0, 100, 200}));
  EXPECT_EQ(recorded.recorder.mode, MatchMode::RealTime);
  // rfind from position 0 can only match at the very start, which makes this a prefix test. The
  // text opens with the tick, 100, and its third number is the planet count, 3.
  EXPECT_EQ(recorded.recorder.keyframes[1].snapshot.rfind("100 0 3 ", 0), 0u) << recorded.recorder.keyframes[1].snapshot;
}

TEST(ReplayRecorder, RivalLaunchBetweenKeyframesIsKeyed) {
  Match match = NewMatch(MatchMode::RealTime,
                         {{"Sol", 0, 0, 1, 10, 0}, {"Lyra", 200, 0, 0, 5, 0}, {"Antares", 4000, 0, 2, 30, 0}},
                         Difficulty::Medium);
  match.remote = true;  // the launch below stands in for the rival's own move
  ReplayRecorder recorder;
  ResetRecorder(recorder, match);
  std::vector<Impact> impacts;
  while (match.tick < 150) {
    impacts.clear();
    StepTick(match, impacts);
    // The launch has to come before RecorderOnTicks in the same pass, so that the recorder sees a
    // fleet whose launch tick is the current one.
    if (match.tick == 37) {
      ASSERT_TRUE(LaunchFleet(match, 2, 2, 1, 4));
    }
    RecorderOnTicks(recorder, match, impacts);
  }
  // The extra keyframe does not shift the regular ones: after 37 the next is at 100, not at 137.
  EXPECT_EQ(KeyframeTicks(recorder), (std::vector<int64_t>{0, 37, 100}));
  EXPECT_EQ(DecodeSnapshot(recorder.keyframes[1].snapshot, 1, MatchMode::RealTime, -1).fleets.size(), 1u);
}

TEST(ReplayRecorder, SameTickCollapsesToTheLaterStateAndTimeNeverRunsBack) {
  Match match = QuietMatch(MatchMode::RealTime);
  ReplayRecorder recorder;
  ResetRecorder(recorder, match);
  ASSERT_TRUE(LaunchFleet(match, 1, 0, 1, 3));
  // The recorder already holds a keyframe for tick 0 without the fleet. This one replaces it, so
  // the count stays at 1 and the snapshot includes the launch.
  RecordKeyframe(recorder, match);
  ASSERT_EQ(recorder.keyframes.size(), 1u);
  EXPECT_EQ(recorder.keyframes[0].snapshot, EncodeSnapshot(match));

  std::vector<Impact> impacts;
  StepTick(match, impacts);
  RecordKeyframe(recorder, match);
  Match earlier = match;
  earlier.tick = 0;
  // The last keyframe is now at tick 1, so a state from tick 0 is ignored. Keyframe ticks
  // therefore always rise, whereas ResetRecorder below may go back because it drops everything
  // first.
  RecordKeyframe(recorder, earlier);
  EXPECT_EQ(KeyframeTicks(recorder), (std::vector<int64_t>{0, 1}));

  ResetRecorder(recorder, earlier);
  EXPECT_EQ(KeyframeTicks(recorder), std::vector<int64_t>{0});
  EXPECT_TRUE(recorder.impacts.empty());
}

TEST(ReplayRecorder, RealRivalsAndPlayerLaunchesAreAllKeyed) {
  const RecordedMatch recorded = RecordRealTime(11, 12, 3, 600);
  std::set<int64_t> ticks;
  for (const Keyframe& keyframe : recorded.recorder.keyframes) ticks.insert(keyframe.tick);
  int launches = 0;
  // Every fleet that ever flew was launched on a keyframe tick; otherwise the
  // playback could not know about it.
  for (const auto& [tick, text] : recorded.truth) {
    Match state = DecodeSnapshot(text, 1, MatchMode::RealTime, -1);
    for (const Fleet& fleet : state.fleets) {
      EXPECT_TRUE(ticks.count(fleet.launchTick)) << "fleet launched at " << fleet.launchTick;
      // A fleet shows up in the snapshot of every tick it flies. Counting it only where the
      // snapshot's tick is its launch tick counts it once.
      launches += fleet.launchTick == tick;
    }
  }
  // Guards against an empty pass: with no fleets in the air the checks in the loop would never
  // run.
  EXPECT_GT(launches, 3);
  for (int64_t t = 0; t <= recorded.match.tick; t += 100) EXPECT_TRUE(ticks.count(t)) << t;
}

TEST(ReplayRecorder, TurnBasedKeysTheStartEveryCommitAndTheEnd) {
  const RecordedMatch recorded = RecordTurnBased(5, 7, 1, 400);
  ASSERT_TRUE(recorded.match.result.over || recorded.match.defeated);
  std::vector<int64_t> expected;
  // The bound is strict so that the final tick is added once, by the line after the loop. A match
  // ending at 47 expects 0, 20, 40, 47 and one ending at 60 expects 0, 20, 40, 60.
  for (int64_t t = 0; t < recorded.match.tick; t += 20) expected.push_back(t);
  expected.push_back(recorded.match.tick);
  EXPECT_EQ(KeyframeTicks(recorded.recorder), expected);
  EXPECT_EQ(recorded.recorder.mode, MatchMode::TurnBased);
  EXPECT_FALSE(recorded.recorder.impacts.empty());
  for (std::size_t i = 1; i < recorded.recorder.impacts.size(); ++i) {
    EXPECT_LE(recorded.recorder.impacts[i - 1].fleet.arrivalTick, recorded.recorder.impacts[i].fleet.arrivalTick);
  }
}

TEST(ReplayRecorder, DefeatIsKeyedWhereItHappens) {
  Match match = NewMatch(MatchMode::TurnBased,
                         {{"Sol", 0, 0, 1, 0, 0}, {"Lyra", 70, 0, 3, 0, 0}, {"Antares", 140, 0, 2, 30, 0}},
                         Difficulty::Medium);
  ReplayRecorder recorder;
  ResetRecorder(recorder, match);
  // Sol is seat 1's only planet and has no ships or production, so five ships are enough to take
  // it and defeat the seat.
  ASSERT_TRUE(LaunchFleet(match, 2, 2, 0, 5));  // arrives at tick 20
  BeginTurn(match);
  std::vector<Impact> impacts;
  // The limit of 40 ticks lets the test fail at the assertion below, not loop forever, if the
  // defeat does not come.
  while (!match.defeated && match.tick < 40) {
    impacts.clear();
    StepTick(match, impacts);
    RecorderOnTicks(recorder, match, impacts);
  }
  ASSERT_TRUE(match.defeated);
  EXPECT_FALSE(match.result.over) << "seat 3 still holds a planet";
  // Nothing in this test calls RecordKeyframe, so the keyframe at 20 was made by RecorderOnTicks
  // on the tick of the defeat.
  EXPECT_EQ(KeyframeTicks(recorder), (std::vector<int64_t>{0, 20}));
  ASSERT_EQ(recorder.impacts.size(), 1u);
  EXPECT_FALSE(recorder.impacts[0].held);
}

TEST(ReplayRecorder, AdoptedServerTurnsAreKeyedWithTheirLandings) {
  // The server's board before the turn: a fleet of seat 2 lands at tick 30.
  Match before = DecodeSnapshot("20 0 3 Sol 0 0 1 10 1 Lyra 70 0 0 5 2 Antares 140 0 2 9 1 1 2 2 1 8 20 30",
                                1, MatchMode::TurnBased, -1);
  Match after = DecodeSnapshot("40 0 3 Sol 0 0 1 11 1 Lyra 70 0 2 3 2 Antares 140 0 2 10 1 0", 1,
                               MatchMode::TurnBased, -1);
  ReplayRecorder recorder;
  ResetRecorder(recorder, DecodeSnapshot("0 0 3 Sol 0 0 1 10 1 Lyra 70 0 0 5 2 Antares 140 0 2 9 1 0", 1,
                                         MatchMode::TurnBased, -1));
  // The caller reports this landing itself. The landing of seat 2's fleet is left out on purpose,
  // since the recorder has to work it out from the previous board.
  const Impact reported{{1, 0, 1, 4, 40, 50}, 2, true};
  RecordAdoptedState(recorder, &before, after, {reported});
  EXPECT_EQ(KeyframeTicks(recorder), (std::vector<int64_t>{0, 20, 40}));
  EXPECT_EQ(recorder.keyframes[1].snapshot, EncodeSnapshot(before));
  EXPECT_EQ(recorder.keyframes[2].snapshot, EncodeSnapshot(after));
  // The fleet in the earlier board is due at 30, between the boards of ticks 20 and 40, and its 8
  // ships beat the 5 on neutral Lyra, so it is stored as a capture. Arriving at 30, it goes before
  // the reported landing of tick 50.
  const Impact landing{{2, 2, 1, 8, 20, 30}, 0, false};
  EXPECT_EQ(recorder.impacts, (std::vector<Impact>{landing, reported}));

  // Without the previous board only the new one is keyed.
  Match later = after;
  later.tick = 60;
  RecordAdoptedState(recorder, nullptr, later, {});
  EXPECT_EQ(KeyframeTicks(recorder), (std::vector<int64_t>{0, 20, 40, 60}));
  EXPECT_EQ(recorder.impacts.size(), 2u);
}

}  // namespace
}  // namespace varnstar
