/*
 * Feeds a match's keyframes and ticks into a replay recorder through two callbacks of the arena
 * setup, then writes the recorder out as a replay file. AttachRecorder has to run before the match
 * is played, and SaveArenaReplay after it with the same recording.
 */
#include "tools/arena/arena_replay.h"

#include <string>

#include "storage/replay_files.h"

namespace varnstar {

void AttachRecorder(ArenaSetup& setup, ArenaRecording& recording) {
  recording.lastTick = static_cast<int64_t>(TicksPerTurn) * setup.maxTurns;
  setup.onKeyframe = [&recording](const Match& match) {
    if (recording.recorder.keyframes.empty()) {
      ResetRecorder(recording.recorder, match);
    } else {
      RecordKeyframe(recording.recorder, match);
    }
  };
  setup.onTicks = [&recording](const Match& match, const std::vector<Impact>& impacts) {
    RecorderOnTicks(recording.recorder, match, impacts);
    // A match the arena cuts off has no end of its own to be keyed at.
    if (match.tick >= recording.lastTick) RecordKeyframe(recording.recorder, match);
  };
}

bool SaveArenaReplay(const ArenaRecording& recording, const std::filesystem::path& path, std::string_view name,
                     const ArenaSetup& setup, const ArenaOutcome& outcome) {
  const std::string subtitle = std::string("Arena  /  ") + DifficultyName(setup.rivals) + " rivals";
  // A match cut off at the turn limit is saved as not won, whoever was ahead.
  return SaveReplayAs(recording.recorder, path, name, subtitle, outcome.over && outcome.winner == 1);
}

}  // namespace varnstar
