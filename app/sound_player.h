#pragma once
// The game's one place for sound. Once a frame the main loop hands it the
// match screen and the presses that landed on a button; it works out what
// happened (ui/sound_cues), lets the mixer cap it and plays the voices
// through raylib's audio module. Screens never call the audio module.
//
// Without an audio device (a server, a CI machine, a desktop without sound)
// the game is silent and says so in one line of the startup log.

#include <array>
#include <string>
#include <vector>

#include "raylib.h"
#include "ui/match_session.h"
#include "ui/sound_cues.h"

namespace varnstar {

inline constexpr const char* NoAudioDeviceLine = "No audio device: the game plays without sound.";

// What the sounds of one frame are made of, besides the match itself.
struct SoundFrameInput {
  bool enabled = true;       // the "Sound" switch of Options
  int32_t buttonPresses = 0;  // presses this frame that landed on a drawn button
  // Sounds of things the match screen does not show, for example a message
  // from the online client.
  std::vector<SoundRequest> extra;
  double nowSeconds = 0.0;
};

class GameSounds {
 public:
  GameSounds() = default;
  GameSounds(const GameSounds&) = delete;
  GameSounds& operator=(const GameSounds&) = delete;
  ~GameSounds() { Close(); }

  // Opens the audio device and loads the effects from the program's folder.
  // Call once, after the window and before the first frame (its lines go to
  // the startup log). False when the game stays silent.
  bool Open();
  void Frame(const MatchSession& session, const SoundFrameInput& input);
  void Close();

  bool playing() const { return ready_; }
  // A real audio device answered (whether or not the effects then loaded):
  // what the Sound switch needs to mean anything.
  bool deviceFound() const { return deviceFound_; }
  // The voices of the last frame, played or, without a device, not.
  const std::vector<SoundCue>& lastCues() const { return lastCues_; }

 private:
  bool ready_ = false;
  bool deviceFound_ = false;
  std::array<std::array<Sound, MaxVoicesPerEffect>, SoundEffectCount> voices_{};
  std::array<bool, SoundEffectCount> loaded_{};
  SoundMixer mixer_;
  SoundView last_;
  std::vector<SoundCue> lastCues_;
};

}  // namespace varnstar
