#pragma once
// Matches played with the recorder attached the way the game attaches it,
// remembering the true state at every tick so playback can be compared.

#include <map>
#include <string>
#include <vector>

#include "maps/galaxy.h"
#include "sim/match.h"
#include "sim/orders.h"
#include "sim/replay.h"
#include "sim/rivals.h"
#include "sim/snapshot.h"

namespace varnstar::testing {

struct RecordedMatch {
  Match match;
  ReplayRecorder recorder;
  std::map<int64_t, std::string> truth;  // tick -> snapshot after that tick's last change
};

inline FrameHooks RecordingHooks(RecordedMatch& recorded) {
  FrameHooks hooks;
  hooks.recorderOnTicks = [&recorded](const Match& match, const std::vector<Impact>& impacts) {
    RecorderOnTicks(recorded.recorder, match, impacts);
  };
  return hooks;
}

// A real-time match of computer rivals on a generated map. Seat 1 is played
// by a Medium rival's move every 25 ticks, recorded as a player's launches
// are. Runs in 100 ms frames until it ends or `ticks` have passed.
inline RecordedMatch RecordRealTime(uint32_t seed, int32_t planets, int32_t rivals, int64_t ticks) {
  RecordedMatch recorded;
  recorded.match = NewMatch(MatchMode::RealTime, GenerateGalaxy(seed, planets, 0, 60, rivals), Difficulty::Easy);
  ResetRecorder(recorded.recorder, recorded.match);
  recorded.truth[0] = EncodeSnapshot(recorded.match);
  const FrameHooks hooks = RecordingHooks(recorded);
  Match& match = recorded.match;
  while (match.tick < ticks && !match.result.over && !match.defeated) {
    AdvanceFrame(match, 100, hooks);
    if (match.tick % 25 == 0 && !match.result.over && !match.defeated) {
      const std::size_t fleets = match.fleets.size();
      match.difficulty = Difficulty::Medium;
      RivalMove(match, 1);
      match.difficulty = Difficulty::Easy;
      if (match.fleets.size() != fleets) RecordKeyframe(recorded.recorder, match);
    }
    recorded.truth[match.tick] = EncodeSnapshot(match);
  }
  // A match stopped before its end is keyed where it stopped, as a saved
  // recording of it would be; a finished one already is.
  if (!match.result.over && !match.defeated) RecordKeyframe(recorded.recorder, match);
  return recorded;
}

// A turn-based match: every turn seat 1 places the orders an Easy rival
// would, the turn is committed (the rivals add theirs) and a keyframe taken,
// then the turn plays out one tick per frame.
inline RecordedMatch RecordTurnBased(uint32_t seed, int32_t planets, int32_t rivals, int32_t turns) {
  RecordedMatch recorded;
  recorded.match = NewMatch(MatchMode::TurnBased, GenerateGalaxy(seed, planets, 1, 40, rivals), Difficulty::Medium);
  ResetRecorder(recorded.recorder, recorded.match);
  const FrameHooks hooks = RecordingHooks(recorded);
  Match& match = recorded.match;
  for (int32_t turn = 0; turn < turns && !match.result.over && !match.defeated; ++turn) {
    Match copy = match;
    copy.difficulty = Difficulty::Easy;
    for (const Fleet& f : RivalTurnOrders(copy, 1, {})) {
      PlaceOrder(match, Order{static_cast<int32_t>(f.source), static_cast<int32_t>(f.destination), f.ships});
    }
    ResolveTurn(match);
    RecordKeyframe(recorded.recorder, match);
    recorded.truth[match.tick] = EncodeSnapshot(match);
    while (match.turnTicksLeft > 0 && !match.result.over && !match.defeated) {
      AdvanceFrame(match, 50, hooks);
      recorded.truth[match.tick] = EncodeSnapshot(match);
    }
  }
  if (!match.result.over && !match.defeated) RecordKeyframe(recorded.recorder, match);
  return recorded;
}

}  // namespace varnstar::testing
