/*
 * Checks playback against matches whose true state was saved at each tick they reached. A
 * recording goes either straight to ReplaySeek, which moves a bare Match to a tick, or through
 * StartPlayback into a ReplayPlayer, whose frames, steps and seeks change a fractional position.
 * Both paths are judged by comparing EncodeSnapshot of the playback with the saved text for that
 * tick. ReplaySeek carries the index of its current keyframe between calls, so the order of seeks
 * within a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "sim/match.h"
#include "sim/replay.h"
#include "sim/snapshot.h"
#include "tests/sim/replay/recorded_match.h"

namespace varnstar {
namespace {

using namespace varnstar::testing;

// Needs a recorder with at least one keyframe, because the tick range is read from the first and
// the last of them. The fields not set here keep their defaults.
ReplayHeader EntryFor(const ReplayRecorder& recorder) {
  ReplayHeader header;
  header.name = "test";
  header.turnBased = recorder.mode == MatchMode::TurnBased;
  header.firstTick = recorder.keyframes.front().tick;
  header.lastTick = recorder.keyframes.back().tick;
  return header;
}

// The whole recording, seeked tick by tick forwards, then backwards, then in
// big jumps: every state must be the one the match really had.
void ExpectPlaybackMatchesTruth(const RecordedMatch& recorded) {
  const ReplayRecorder& recorder = recorded.recorder;
  // The match starts with no planets at all, so whatever the comparisons find on the board has
  // come out of the recording.
  Match playback = NewMatch(recorder.mode, {}, Difficulty::Medium);
  // -1 stands for no keyframe decoded yet. ReplaySeek updates the index, and all three loops share
  // it, so each loop starts from where the one before it stopped.
  int64_t cached = -1;
  const int64_t last = recorder.keyframes.back().tick;
  // The last keyframe has to sit on the match's final tick, or the loops below would end early and
  // leave the tail of the match unchecked.
  ASSERT_EQ(last, recorded.match.tick);
  for (int64_t t = 0; t <= last; ++t) {
    ReplaySeek(recorder, playback, cached, t);
    ASSERT_EQ(EncodeSnapshot(playback), recorded.truth.at(t)) << "forward to " << t;
  }
  // A stride of 7 does not divide the 100-tick or 20-tick keyframe spacing, so the seeks land at
  // varying distances behind a keyframe. From 900 they run 900, 893, 886 and so on down to 4.
  for (int64_t t = last; t >= 0; t -= 7) {
    ReplaySeek(recorder, playback, cached, t);
    ASSERT_EQ(EncodeSnapshot(playback), recorded.truth.at(t)) << "back to " << t;
  }
  // With a last tick of 900 the jumps go to 900, 0, 450, 300 and 900. Ending on the last tick also
  // sets up the result check below.
  for (int64_t t : {last, int64_t{0}, last / 2, last / 3, last}) {
    ReplaySeek(recorder, playback, cached, t);
    ASSERT_EQ(EncodeSnapshot(playback), recorded.truth.at(t)) << "jump to " << t;
  }
  EXPECT_EQ(playback.result, recorded.match.result);
}

TEST(ReplaySeek, RealTimePlaybackIsTheMatchItself) {
  const RecordedMatch recorded = RecordRealTime(11, 12, 3, 900);
  ExpectPlaybackMatchesTruth(recorded);
}

TEST(ReplaySeek, TurnBasedPlaybackIsTheMatchItself) {
  const RecordedMatch recorded = RecordTurnBased(5, 9, 2, 400);
  // The match has to finish within its 400 turns, so that the comparison includes an ending and
  // not just a recording that was cut off.
  ASSERT_TRUE(recorded.match.result.over || recorded.match.defeated);
  ExpectPlaybackMatchesTruth(recorded);
}

TEST(ReplaySeek, TargetsAreClampedToTheRecording) {
  const RecordedMatch recorded = RecordRealTime(3, 8, 1, 250);
  Match playback = NewMatch(MatchMode::RealTime, {}, Difficulty::Medium);
  int64_t cached = -1;
  ReplaySeek(recorded.recorder, playback, cached, -50);
  EXPECT_EQ(playback.tick, 0);
  EXPECT_EQ(cached, 0);
  ReplaySeek(recorded.recorder, playback, cached, 1'000'000);
  EXPECT_EQ(EncodeSnapshot(playback), recorded.truth.at(recorded.match.tick));
  // The cached value is an index into keyframes, not a tick. The last keyframe is on the last
  // tick, so a seek clamped to the end must select it.
  EXPECT_EQ(cached, static_cast<int64_t>(recorded.recorder.keyframes.size()) - 1);
}

TEST(ReplaySeek, ForwardContinuesBackwardDecodesAgain) {
  const RecordedMatch recorded = RecordRealTime(3, 8, 1, 250);
  Match playback = NewMatch(MatchMode::RealTime, {}, Difficulty::Medium);
  int64_t cached = -1;
  ReplaySeek(recorded.recorder, playback, cached, 10);
  ASSERT_EQ(cached, 0) << "no keyframe between 0 and 10 in this recording";
  // Ticks 10, 20 and 15 must all lie in the span of keyframe 0. A keyframe at or before 20 would
  // be decoded on the way forward and wipe the mark for a legitimate reason.
  ASSERT_EQ(recorded.recorder.keyframes[1].tick > 20, true);
  // A mark only the running playback carries: a fresh decode drops it.
  playback.planets[2].name = "Marked";
  ReplaySeek(recorded.recorder, playback, cached, 20);
  EXPECT_EQ(playback.tick, 20);
  EXPECT_EQ(playback.planets[2].name, "Marked") << "forward inside the span must not decode";
  ReplaySeek(recorded.recorder, playback, cached, 15);
  EXPECT_EQ(playback.tick, 15);
  EXPECT_NE(playback.planets[2].name, "Marked") << "backward must decode the keyframe again";
}

TEST(ReplayPlayer, StartsPlayingAtTheFirstTick) {
  const RecordedMatch recorded = RecordRealTime(3, 8, 1, 400);
  ReplayPlayer player = StartPlayback(EntryFor(recorded.recorder), recorded.recorder);
  EXPECT_TRUE(player.playing);
  EXPECT_EQ(player.speed, 1);
  EXPECT_EQ(player.position, 0.0);
  EXPECT_EQ(player.cachedKeyframe, 0);
  EXPECT_TRUE(player.match.remote);
  EXPECT_EQ(EncodeSnapshot(player.match), recorded.truth.at(0));
}

TEST(ReplayPlayer, FramesAdvanceTenTicksASecondTimesSpeed) {
  const RecordedMatch recorded = RecordRealTime(3, 8, 1, 400);
  ReplayPlayer player = StartPlayback(EntryFor(recorded.recorder), recorded.recorder);
  // At speed 1, 250 ms is 0.25 s times 10 ticks, so the position is 2.5. The match itself holds
  // whole ticks and stays at 2.
  ReplayFrame(player, 250);
  EXPECT_DOUBLE_EQ(player.position, 2.5);
  EXPECT_EQ(player.match.tick, 2);
  EXPECT_DOUBLE_EQ(DisplayTick(player.match), 2.5) << "the fraction places fleets between ticks";

  CycleSpeed(player);
  EXPECT_EQ(player.speed, 2);
  CycleSpeed(player);
  EXPECT_EQ(player.speed, 4);
  ReplayFrame(player, 500);
  EXPECT_DOUBLE_EQ(player.position, 22.5) << "speed 4 over 500 ms is 20 ticks";
  EXPECT_EQ(EncodeSnapshot(player.match), recorded.truth.at(22));
  CycleSpeed(player);
  EXPECT_EQ(player.speed, 1);

  // At speed 4 a counted second would have added 40 ticks, and at the present speed 1 it would add
  // 10. Frames of 500 ms above and 600 ms in the notices test do count, so the cut-off lies above
  // 600.
  ReplayFrame(player, 1000);  // a stalled frame moves nothing
  ReplayFrame(player, -5);
  EXPECT_DOUBLE_EQ(player.position, 22.5);
}

TEST(ReplayPlayer, PlayingStopsAtTheEndAndRestartsFromTheStart) {
  const RecordedMatch recorded = RecordRealTime(3, 8, 1, 120);
  ReplayPlayer player = StartPlayback(EntryFor(recorded.recorder), recorded.recorder);
  const auto last = static_cast<double>(player.header.lastTick);
  while (player.playing) ReplayFrame(player, 400);
  // Each frame is worth 4 ticks. The comparison is exact because the position must stop on the
  // last tick and not run past it, and reaching it must clear playing, which is what ends the
  // loop.
  EXPECT_EQ(player.position, last);
  EXPECT_EQ(EncodeSnapshot(player.match), recorded.truth.at(recorded.match.tick));

  TogglePlay(player);
  EXPECT_TRUE(player.playing);
  EXPECT_EQ(player.position, 0.0);
  TogglePlay(player);
  EXPECT_FALSE(player.playing);
}

TEST(ReplayPlayer, StepsAreATurnOrFiveSecondsAndStayInside) {
  const RecordedMatch realTime = RecordRealTime(3, 8, 1, 300);
  ReplayPlayer player = StartPlayback(EntryFor(realTime.recorder), realTime.recorder);
  // Stepping pauses the player even when there is nowhere to go: the position is already 0 and
  // stays there.
  StepBack(player);
  EXPECT_FALSE(player.playing);
  EXPECT_EQ(player.position, 0.0);
  StepForward(player);
  // Five seconds at ten ticks a second is 50 ticks.
  EXPECT_EQ(player.position, 50.0);
  StepForward(player);
  StepBack(player);
  EXPECT_EQ(player.position, 50.0);
  SeekReplay(player, static_cast<double>(player.header.lastTick));
  StepForward(player);
  EXPECT_EQ(player.position, static_cast<double>(player.header.lastTick));

  const RecordedMatch turnBased = RecordTurnBased(5, 7, 1, 10);
  ReplayPlayer turns = StartPlayback(EntryFor(turnBased.recorder), turnBased.recorder);
  StepForward(turns);
  EXPECT_EQ(turns.position, 20.0);
  // Tick 20 is both the end of the first turn and the commit of the second. The saved state is the
  // later one, so the step must show the new orders already placed.
  EXPECT_EQ(EncodeSnapshot(turns.match), turnBased.truth.at(20));
  StepForward(turns);
  StepBack(turns);
  EXPECT_EQ(turns.position, 20.0);
}

TEST(ReplayPlayer, NoticesShowRecentArrivalsForTheirTime) {
  ReplayRecorder recorder;
  Match match = NewMatch(MatchMode::RealTime,
                         {{"Sol", 0, 0, 1, 50, 0}, {"Lyra", 70, 0, 0, 5, 0}, {"Antares", 5000, 0, 2, 50, 0}},
                         Difficulty::Medium);
  // Keeps seat 2 from launching its own 50 ships, which could add landings beyond the two this
  // test counts.
  match.remote = true;
  ResetRecorder(recorder, match);
  ASSERT_TRUE(LaunchFleet(match, 1, 0, 1, 3));  // held at tick 10
  RecordKeyframe(recorder, match);
  std::vector<Impact> impacts;
  while (match.tick < 10) {
    impacts.clear();
    StepTick(match, impacts);
    RecorderOnTicks(recorder, match, impacts);
  }
  ASSERT_TRUE(LaunchFleet(match, 1, 0, 1, 10));  // captures at tick 20
  // RecorderOnTicks has already seen tick 10 when this fleet is launched, so the launch is keyed
  // by hand. Without that the playback would not know of the fleet.
  RecordKeyframe(recorder, match);
  // Running on to tick 100 gives the recording a closing keyframe there, which puts every position
  // used below inside its range.
  while (match.tick < 100) {
    impacts.clear();
    StepTick(match, impacts);
    RecorderOnTicks(recorder, match, impacts);
  }
  ASSERT_EQ(recorder.impacts.size(), 2u);
  ASSERT_TRUE(recorder.impacts[0].held);
  ASSERT_FALSE(recorder.impacts[1].held);

  ReplayPlayer player = StartPlayback(EntryFor(recorder), recorder);
  struct Case {
    double position;
    std::vector<double> ages;  // of the notices shown, in arrival order
  };
  const Case cases[] = {
      {9.5, {}},
      {10.0, {0.0}},
      {25.0, {1.5, 0.5}},
      {31.9, {2.19, 1.19}},
      {32.0, {1.2}},     // the held one goes at 2.2 s
      {47.9, {2.79}},
      {48.0, {}},        // the capture at 2.8 s
      {12.0, {0.2}},     // and back again
  };
  // One player serves all the cases, so the notices must follow from the position alone. An age is
  // the distance to the arrival divided by ten: at 25.0 the landings of ticks 10 and 20 are 1.5 s
  // and 0.5 s old.
  for (const Case& c : cases) {
    SeekReplay(player, c.position);
    ASSERT_EQ(player.notices.size(), c.ages.size()) << c.position;
    for (std::size_t i = 0; i < c.ages.size(); ++i) EXPECT_NEAR(player.notices[i].age, c.ages[i], 1e-9) << c.position;
  }

  // At the end, stopped, the notices still fade with the frames.
  SeekReplay(player, 21.0);
  // Shortening the header makes 21 the end of the playback, so the player can be stopped there
  // while both notices are still showing.
  player.header.lastTick = 21;
  SeekReplay(player, 21.0);
  ASSERT_FALSE(player.playing);
  ASSERT_EQ(player.notices.size(), 2u);
  // The ages start at 1.1 and 0.1 s and gain 1.2 s over the two frames. The held one reaches 2.3,
  // past its 2.2 s, and the capture reaches 1.3, while the position stays put.
  ReplayFrame(player, 600);
  ReplayFrame(player, 600);
  ASSERT_EQ(player.notices.size(), 1u) << "the held one fades first";
  EXPECT_NEAR(player.notices[0].age, 1.3, 1e-9);
  EXPECT_EQ(player.position, 21.0);
}

}  // namespace
}  // namespace varnstar
