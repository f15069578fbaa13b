#include "app/sound_player.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "app/game_files.h"
#include "app/startup_log.h"

namespace varnstar {

namespace {

// What the audio module says while the device opens, held back until it is
// known whether there is a device: without one the log gets a single line.
// A missing sound card is no graphics problem either, so none of it may
// become the first problem a fatal message box would show.
std::vector<std::string>* gAudioLines = nullptr;

void TraceAudioStart(int level, const char* format, va_list args) {
  (void)level;
  char text[2048];
  std::vsnprintf(text, sizeof text, format, args);
  if (gAudioLines != nullptr) gAudioLines->push_back(text);
}

// The stand-in backend the library falls back to plays into nothing.
bool NullBackend(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (line.find("Backend:") != std::string::npos && line.find("Null") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool GameSounds::Open() {
  if (ready_) return true;
  std::vector<std::string> lines;
  gAudioLines = &lines;
  SetTraceLogCallback(TraceAudioStart);
  InitAudioDevice();
  SetTraceLogCallback(TraceToStartupLog);
  gAudioLines = nullptr;
  if (!IsAudioDeviceReady() || NullBackend(lines)) {
    if (IsAudioDeviceReady()) CloseAudioDevice();  // do not keep the stand-in's thread
    WriteStartupLine(NoAudioDeviceLine);
    return false;
  }
  deviceFound_ = true;
  for (const std::string& line : lines) WriteStartupLine(line);
  int32_t missing = 0;
  for (int32_t i = 0; i < SoundEffectCount; ++i) {
    const std::string path = GameFilePath(SoundEntries[i].file);
    if (!FileExists(path.c_str())) {
      ++missing;
      continue;
    }
    Sound sound = LoadSound(path.c_str());
    if (sound.frameCount == 0) {
      ++missing;
      continue;
    }
    auto& voices = voices_[static_cast<size_t>(i)];
    voices[0] = sound;
    for (size_t v = 1; v < voices.size(); ++v) voices[v] = LoadSoundAlias(sound);
    loaded_[static_cast<size_t>(i)] = true;
  }
  if (missing == SoundEffectCount) {
    CloseAudioDevice();
    WriteStartupLine("The sound files are missing: the game plays without sound.");
    return false;
  }
  if (missing > 0) WriteStartupLine(std::to_string(missing) + " sound files are missing; those effects stay silent.");
  WriteStartupLine("Sound effects ready: " + std::to_string(SoundEffectCount - missing) + ".");
  ready_ = true;
  return true;
}

void GameSounds::Frame(const MatchSession& session, const SoundFrameInput& input) {
  SoundView now = ViewForSound(session);
  std::vector<SoundRequest> requests = MatchSounds(last_, now);
  last_ = std::move(now);
  for (int32_t i = 0; i < input.buttonPresses; ++i) requests.push_back({SoundEffect::ButtonPress, 1.0f});
  requests.insert(requests.end(), input.extra.begin(), input.extra.end());
  // The switch silences; the match is still followed, so turning sound back
  // on never replays what happened meanwhile.
  lastCues_.clear();
  if (!input.enabled || requests.empty()) return;
  lastCues_ = mixer_.Mix(requests, input.nowSeconds);
  if (!ready_) return;
  for (const SoundCue& cue : lastCues_) {
    const size_t i = static_cast<size_t>(cue.effect);
    if (!loaded_[i]) continue;
    for (Sound& voice : voices_[i]) {
      if (IsSoundPlaying(voice)) continue;
      SetSoundVolume(voice, cue.volume);
      SetSoundPitch(voice, cue.pitch);
      PlaySound(voice);
      break;
    }
  }
}

void GameSounds::Close() {
  if (!ready_) return;
  for (size_t i = 0; i < voices_.size(); ++i) {
    if (!loaded_[i]) continue;
    for (size_t v = voices_[i].size(); v-- > 1;) UnloadSoundAlias(voices_[i][v]);
    UnloadSound(voices_[i][0]);
    loaded_[i] = false;
  }
  CloseAudioDevice();
  ready_ = false;
}

}  // namespace varnstar
