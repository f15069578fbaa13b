#pragma once
// The game's sound effects: one WAV file each, synthesised at build time by
// the sounds tool and put beside the game program. The tool and the player
// read the same table, so a file the game looks for is a file the build made.

#include <cstdint>

namespace varnstar {

enum class SoundEffect : int32_t {
  FleetLaunch = 0,
  ReinforcementLanding,
  Capture,
  FleetDestroyed,
  TurnCommitted,
  TurnResolved,
  Victory,
  Defeat,
  ButtonPress,
  MessageArrived,
};
inline constexpr int32_t SoundEffectCount = 10;

struct SoundEntry {
  const char* file;
  double seconds;  // length of the file; the mixer counts a voice busy this long
};

inline constexpr SoundEntry SoundEntries[SoundEffectCount] = {
    {"sound-fleet-launch.wav", 0.34},
    {"sound-reinforcement.wav", 0.30},
    {"sound-capture.wav", 0.72},
    {"sound-fleet-destroyed.wav", 0.60},
    {"sound-turn-committed.wav", 0.24},
    {"sound-turn-resolved.wav", 0.40},
    {"sound-victory.wav", 1.60},
    {"sound-defeat.wav", 1.60},
    {"sound-button.wav", 0.06},
    {"sound-message.wav", 0.46},
};

inline constexpr int32_t SoundSampleRate = 22050;

inline const SoundEntry& EntryOf(SoundEffect effect) { return SoundEntries[static_cast<int32_t>(effect)]; }

}  // namespace varnstar
