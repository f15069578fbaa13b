#pragma once
// A tiny synthesiser for the game's sound effects. Everything is computed
// with plain arithmetic and our own sine and exponential, never the C
// library's, so a build gives the same samples on every machine and every
// run; the noise comes from a fixed-seed generator.

#include <cstdint>
#include <vector>

namespace varnstar::sounds {

// sin(2 pi phase) for any phase.
double Sine(double phase);
// e^x for |x| below a few hundred.
double Exp(double x);

// Deterministic white noise in [-1, 1].
class Noise {
 public:
  explicit Noise(uint64_t seed) : state_(seed | 1) {}
  double Next();

 private:
  uint64_t state_;
};

// A mono buffer of samples in [-1, 1] at the game's sample rate.
class Track {
 public:
  explicit Track(double seconds);

  // A tone from `start` seconds: the frequency glides from `from` to `to`
  // Hz over `length` seconds, rises over `attack` seconds and then decays
  // with time constant `decay`. `overtones` adds the second and third
  // harmonics at that share of the level, for a rounder, bell-like sound.
  void Tone(double start, double length, double from, double to, double level, double attack, double decay,
            double overtones = 0.0);
  // Noise through a one-pole low-pass whose corner glides from `fromHz` to
  // `toHz`, shaped like a tone.
  void Hiss(double start, double length, double fromHz, double toHz, double level, double attack, double decay,
            uint64_t seed);

  // Scales the whole track so its loudest sample is `peak`, then fades the
  // last `fadeOut` seconds to silence so it never ends in a click.
  void Finish(double peak, double fadeOut);

  const std::vector<double>& samples() const { return samples_; }

 private:
  std::vector<double> samples_;
};

// 16-bit PCM, the sample rate of the catalogue.
std::vector<int16_t> ToPcm(const Track& track);

}  // namespace varnstar::sounds
