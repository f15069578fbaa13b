// Synthesises the game's sound effects into the folder given as the only
// argument, one WAV file per effect of the catalogue (the game loads them
// from its own folder). CPU only: no audio device, no window.

#include <cstdio>
#include <string>
#include <vector>

#include "raylib.h"
#include "tools/sounds/effects.h"

using namespace varnstar;
using namespace varnstar::sounds;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
    return 2;
  }
  SetTraceLogLevel(LOG_WARNING);
  const std::string folder = argv[1];
  bool ok = true;
  for (int32_t i = 0; i < SoundEffectCount; ++i) {
    const SoundEffect effect = static_cast<SoundEffect>(i);
    std::vector<int16_t> pcm = ToPcm(MakeEffect(effect));
    Wave wave{};
    wave.frameCount = static_cast<unsigned int>(pcm.size());
    wave.sampleRate = SoundSampleRate;
    wave.sampleSize = 16;
    wave.channels = 1;
    wave.data = pcm.data();
    const std::string path = folder + "/" + EntryOf(effect).file;
    if (!ExportWave(wave, path.c_str())) {
      std::fprintf(stderr, "sounds: could not write %s\n", path.c_str());
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
