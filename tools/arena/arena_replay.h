#pragma once
// Recording an arena match with the game's own replay recorder, and saving it
// with the game's own replay writer, so a replay from the arena opens in the
// Replays screen like any other.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "sim/replay.h"
#include "tools/arena/arena_match.h"

namespace varnstar {

struct ArenaRecording {
  ReplayRecorder recorder;
  int64_t lastTick = 0;  // where the arena stops an unfinished match
};

// Hooks the recorder into the match loop: the first keyframe when the match
// is made, a keyframe after every commit or launch of seat 1, the recorder's
// own rules as the ticks pass, and a last keyframe where the arena stops a
// match that has not ended. The recording must outlive the match.
void AttachRecorder(ArenaSetup& setup, ArenaRecording& recording);

// Writes the replay under exactly `path` (replacing a file there).
bool SaveArenaReplay(const ArenaRecording& recording, const std::filesystem::path& path, std::string_view name,
                     const ArenaSetup& setup, const ArenaOutcome& outcome);

}  // namespace varnstar
