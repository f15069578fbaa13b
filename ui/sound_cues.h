#pragma once
// What the game should sound like this frame, worked out from what already
// happens on screen: the match as it was at the end of the previous frame
// and as it is now (launches, landings, arrival effects, turns, the
// result), plus the presses that hit a button. No screen asks for a sound
// itself, and nothing here touches the audio device: the mixer hands out
// cues and the player (app/) plays them.

#include <array>
#include <cstdint>
#include <vector>

#include "core/types.h"
#include "ui/match_session.h"
#include "ui/sound_catalogue.h"

namespace varnstar {

// A wish for one effect this frame, before the mixer's caps.
struct SoundRequest {
  SoundEffect effect = SoundEffect::ButtonPress;
  float volume = 1.0f;
  bool operator==(const SoundRequest&) const = default;
};

// The part of the match screen that makes sounds.
struct SoundView {
  bool watching = false;  // a real match is on the match screen
  int64_t tick = 0;
  std::vector<Fleet> fleets;
  std::vector<int32_t> owners;  // per planet
  std::vector<Impact> impacts;  // of the arrival effects still playing
  std::vector<double> impactAges;
  bool turnRunning = false;
  bool resultShown = false;  // over or lost, and the last arrival effect has played
  bool victory = false;
};

SoundView ViewForSound(const MatchSession& session);

// The sounds of the change from `before` to `after`. Nothing while either
// frame was not watching a match, or when `after` is a new match.
std::vector<SoundRequest> MatchSounds(const SoundView& before, const SoundView& after);

// One voice to start now.
struct SoundCue {
  SoundEffect effect = SoundEffect::ButtonPress;
  float volume = 1.0f;
  float pitch = 1.0f;
};

// Caps that keep a crowded real-time match from turning into noise.
inline constexpr int32_t MaxVoicesPerEffect = 3;  // playing at once, per effect
inline constexpr int32_t MaxCuesPerFrame = 4;     // started in one frame, all effects together
inline constexpr double RetriggerSeconds = 0.06;  // the same effect starts again no sooner

// Turns the frame's requests into voices: one voice per effect and frame at
// the loudest requested volume (quieter the more voices already sound; the
// victory and defeat motifs always at full volume), none when that effect
// already plays its
// maximum or started a moment ago, the most important effects first when a
// frame asks for more than its share, and a gentle pitch variation that
// follows from how often the effect has played (the same game sounds the
// same every time).
class SoundMixer {
 public:
  std::vector<SoundCue> Mix(const std::vector<SoundRequest>& requests, double nowSeconds);

  // Voices of `effect` still sounding at `nowSeconds`.
  int32_t Playing(SoundEffect effect, double nowSeconds) const;

 private:
  std::array<std::vector<double>, SoundEffectCount> voiceEnds_{};  // when each voice falls silent
  std::array<double, SoundEffectCount> lastStart_{};
  std::array<bool, SoundEffectCount> started_{};
  std::array<uint32_t, SoundEffectCount> played_{};
};

// The volume factor of a voice that starts while `sounding` others play:
// 1 alone, a half with four others, a third with eight.
float CrowdGain(int32_t sounding);

// The pitch factor of the effect's `n`th voice: within 6 % of 1 (2 % for
// the button tick), and exactly 1 for the victory and defeat motifs.
float VoicePitch(SoundEffect effect, uint32_t n);

}  // namespace varnstar
