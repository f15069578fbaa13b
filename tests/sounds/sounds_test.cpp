/*
 * Runs the sound tool as a separate process into fresh folders and compares its output, byte for
 * byte, with the files in the build's app folder. Those built files are then loaded through raylib
 * and measured for format, length, loudness and quiet ends. The last test needs no files: it holds
 * the synthesiser's own maths against the C library.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>

#include "raylib.h"
#include "tools/sounds/synth.h"
#include "ui/sound_catalogue.h"

namespace varnstar {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SoundFiles : public ::testing::Test {
 protected:
  void SetUp() override { SetTraceLogLevel(LOG_WARNING); }
  static fs::path Synthesise(const std::string& name) {
    const fs::path folder = fs::path(VARNSTAR_BINARY_DIR) / "sounds-test" / name;
    // Files left by an earlier run would otherwise let a tool that wrote nothing pass.
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::string command = std::string("\"") + VARNSTAR_SOUNDS_TOOL + "\" \"" + folder.string() + "\"";
#ifdef _WIN32
    // cmd.exe takes off one pair of quotes around the whole line.
    command = "\"" + command + "\"";
#endif
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return folder;
  }
};

TEST_F(SoundFiles, EveryRunWritesTheSameBytesAsTheBuild) {
  const fs::path first = Synthesise("first");
  const fs::path second = Synthesise("second");
  const fs::path shipped = fs::path(VARNSTAR_BINARY_DIR) / "app";
  for (const SoundEntry& entry : SoundEntries) {
    const std::string a = ReadAll(first / entry.file);
    // A file that cannot be opened reads as an empty string, so without this check missing files
    // would compare equal.
    ASSERT_GT(a.size(), 44u) << entry.file;
    EXPECT_EQ(a, ReadAll(second / entry.file)) << entry.file << " differs between two runs";
    EXPECT_EQ(a, ReadAll(shipped / entry.file)) << entry.file << " differs from the one beside the game";
  }
}

TEST_F(SoundFiles, EachIsShortSoftAndStartsAndEndsInSilence) {
  const fs::path shipped = fs::path(VARNSTAR_BINARY_DIR) / "app";
  for (const SoundEntry& entry : SoundEntries) {
    const std::string path = (shipped / entry.file).string();
    Wave wave = LoadWave(path.c_str());
    ASSERT_NE(wave.data, nullptr) << entry.file;
    EXPECT_EQ(wave.sampleRate, static_cast<unsigned>(SoundSampleRate)) << entry.file;
    EXPECT_EQ(wave.sampleSize, 16u) << entry.file;
    EXPECT_EQ(wave.channels, 1u) << entry.file;
    const double seconds = static_cast<double>(wave.frameCount) / SoundSampleRate;
    EXPECT_NEAR(seconds, entry.seconds, 0.001) << entry.file << ": the mixer counts voices by the catalogue's length";
    EXPECT_LE(seconds, 2.0) << entry.file;
    // With one channel a frame is a single sample, so frameCount is also the number of values to
    // walk.
    const int16_t* samples = static_cast<const int16_t*>(wave.data);
    int peak = 0;
    double sum = 0.0;
    for (unsigned i = 0; i < wave.frameCount; ++i) {
      peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
      sum += samples[i];
    }
    // Soft: well below full scale, so several voices together do not clip;
    // but audible.
    EXPECT_LE(peak, 32767 / 2) << entry.file;
    // Integer division puts the accepted peak between 3276 and 16383.
    EXPECT_GE(peak, 32767 / 10) << entry.file;
    EXPECT_LT(std::fabs(sum / wave.frameCount), 200.0) << entry.file << " sits off the zero line";
    // No click at either end.
    EXPECT_LT(std::abs(static_cast<int>(samples[0])), 600) << entry.file;
    EXPECT_EQ(samples[wave.frameCount - 1], 0) << entry.file;
    UnloadWave(wave);
  }
}

// The synthesiser's own sine and exponential stand in for the C library's
// so the files never depend on it; they must still be right.
TEST(Synth, SineAndExpAgreeWithTheLibrary) {
  // Phase is counted in whole turns, hence the factor of two pi; the range runs just past four
  // turns each way.
  for (int i = -4000; i <= 4000; ++i) {
    const double phase = i / 997.0;
    ASSERT_NEAR(sounds::Sine(phase), std::sin(2.0 * std::numbers::pi * phase), 1e-11) << phase;
  }
  for (int i = -600; i <= 200; ++i) {
    const double x = i / 20.0;
    // Compares the ratio, not the difference: exp(-30) is about 1e-13, so an absolute tolerance of
    // 1e-11 would accept zero there.
    ASSERT_NEAR(sounds::Exp(x) / std::exp(x), 1.0, 1e-11) << x;
  }
}

}  // namespace
}  // namespace varnstar
