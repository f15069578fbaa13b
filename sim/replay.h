#pragma once
// Recording a match and playing it back. The tick is deterministic, so a
// recording only needs a snapshot (a keyframe) whenever something happens
// that the simulation alone cannot predict, plus the list of Impacts; any
// moment in between is rebuilt from the keyframe before it.
//
// This file is pure: the replay text is built and read here, while saving,
// listing and loading the files belongs to storage (storage/replay_files.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace varnstar {

struct Keyframe {
  int64_t tick = 0;
  std::string snapshot;  // the match as snapshot text
  bool operator==(const Keyframe&) const = default;
};

// One per match, owned beside the match by the match screen.
struct ReplayRecorder {
  MatchMode mode = MatchMode::RealTime;
  std::vector<Keyframe> keyframes;  // strictly increasing in tick
  std::vector<Impact> impacts;      // as they happened; by arrival after loading
  bool operator==(const ReplayRecorder&) const = default;
};

// Empties the recorder and takes the match's first keyframe.
void ResetRecorder(ReplayRecorder& recorder, const Match& match);

// Takes a keyframe now; one at the same tick as the last is replaced by the
// later state, and an earlier tick than the last is ignored.
void RecordKeyframe(ReplayRecorder& recorder, const Match& match);

// Called after every chunk of AdvanceFrame that moved the clock (the
// recorderOnTicks hook). Keeps the impacts; takes a keyframe at the end of
// the match and, in real time, every 100 ticks and at every rival launch.
void RecorderOnTicks(ReplayRecorder& recorder, const Match& match, const std::vector<Impact>& impacts);

// Online, when the match screen adopts a server answer. With the previous
// board (when the answer carries it), that board is keyed and the turn is
// run from it on a copy (BeginTurn, then 20 ticks) for the Impacts of the
// landings; then the adopted board is keyed and the Impacts the server
// reported are kept.
void RecordAdoptedState(ReplayRecorder& recorder, const Match* previous, const Match& adopted,
                        const std::vector<Impact>& reported);

// What a replay file says about itself in its first four lines.
struct ReplayHeader {
  std::string name;
  std::string subtitle;
  bool turnBased = false;
  bool victory = false;
  int64_t firstTick = 0;
  int64_t lastTick = 0;
  bool operator==(const ReplayHeader&) const = default;
};

inline constexpr std::size_t MaxReplayNameBytes = 64;
inline constexpr std::size_t MaxReplaySubtitleBytes = 128;

// 1 to 64 bytes, not only spaces, no control byte and no byte 127.
bool IsValidReplayName(std::string_view name);

// The whole replay file for this recording, or nothing when it cannot be
// written as a file that reads back (no keyframe, an invalid name, a
// subtitle over 128 bytes or with a line break). Impacts that land after the
// last keyframe cannot be shown by playback and are left out, because the
// file would not load with them.
std::optional<std::string> EncodeReplay(const ReplayRecorder& recorder, std::string_view name,
                                        std::string_view subtitle, bool victory);

// Reads and checks the first four lines at the start of `text` (which may
// hold the rest of the file or just its beginning). On success, `bodyStart`
// (when given) receives the offset just after line 4.
std::optional<ReplayHeader> DecodeReplayHeader(std::string_view text, std::size_t* bodyStart = nullptr);

struct LoadedReplay {
  ReplayHeader header;
  ReplayRecorder recorder;
};

// The whole file, checked line by line; all or nothing.
std::optional<LoadedReplay> DecodeReplay(std::string_view text);

// The playback state, owned by the replay screen while it is shown.
struct ReplayPlayer {
  ReplayHeader header;               // of the recording being played
  ReplayRecorder recorder;
  Match match;                       // a remote match rebuilt from the keyframes
  int64_t cachedKeyframe = -1;       // keyframe `match` was decoded from; -1 none
  double position = 0.0;             // in ticks; the fraction places fleets between ticks
  bool playing = true;
  int32_t speed = 1;                 // 1, 2 or 4
  std::vector<ArrivalNotice> notices;
};

// Rebuilds `match` at `target` (clamped to the recording): decodes the last
// keyframe at or before it when that is another keyframe than the cached one
// or when seeking backwards, then simulates forward.
void ReplaySeek(const ReplayRecorder& recorder, Match& match, int64_t& cachedKeyframe, int64_t target);

// A player for a loaded recording, playing from its first tick, with the
// mode and ticks of the header that was loaded with it.
ReplayPlayer StartPlayback(const ReplayHeader& header, ReplayRecorder recorder);

void SeekReplay(ReplayPlayer& player, double position);

// Once per frame while the window is focused; a gap of 1000 ms or more (or a
// negative one) advances nothing. 10 ticks a second at speed 1.
void ReplayFrame(ReplayPlayer& player, double elapsedMs);

void TogglePlay(ReplayPlayer& player);
void CycleSpeed(ReplayPlayer& player);

// One turn (20 ticks) in turn-based replays, five seconds (50 ticks) in
// real-time ones; stepping stops playback.
void StepBack(ReplayPlayer& player);
void StepForward(ReplayPlayer& player);

}  // namespace varnstar
