/*
 * Mixes decaying tones and filtered noise into one buffer of doubles, then levels it and converts
 * it to 16-bit integers. Tone and Hiss add to what the buffer already holds, so sounds may
 * overlap; Finish rescales the whole mix and belongs after the last of them.
 */
#include "tools/sounds/synth.h"

#include <algorithm>

#include "ui/sound_catalogue.h"

namespace varnstar::sounds {

namespace {

constexpr double Pi = 3.14159265358979323846;

// sin(x) for |x| <= pi/2 by its series; the terms left out are below 1e-13.
double SineNear(double x) {
  const double x2 = x * x;
  double term = x, sum = x;
  // Each term comes from the one before: n = 1 multiplies x by -x²/(2·3), giving -x³/6.
  for (int n = 1; n <= 8; ++n) {
    term = -term * x2 / static_cast<double>((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

}  // namespace

double Sine(double phase) {
  // Whole turns do not matter; fold the rest into the first quarter.
  double p = phase - static_cast<double>(static_cast<int64_t>(phase));
  // The cast truncates towards zero, so a negative phase leaves a negative rest: -0.25 becomes
  // 0.75 here.
  if (p < 0.0) p += 1.0;
  if (p < 0.25) return SineNear(2.0 * Pi * p);
  // Uses sin(pi - x) = sin(x): p = 0.6 becomes -0.1 of a turn, back inside the range SineNear
  // needs.
  if (p < 0.75) return SineNear(2.0 * Pi * (0.5 - p));
  return SineNear(2.0 * Pi * (p - 1.0));
}

double Exp(double x) {
  // Halve until small, sum the series, square back up.
  int halvings = 0;
  // For x = 3 this halves three times to 0.375; squaring that result three times gives e^3 again.
  while (x > 0.5 || x < -0.5) {
    x /= 2.0;
    ++halvings;
  }
  double term = 1.0, sum = 1.0;
  for (int n = 1; n <= 16; ++n) {
    term = term * x / static_cast<double>(n);
    sum += term;
  }
  for (int i = 0; i < halvings; ++i) sum *= sum;
  return sum;
}

double Noise::Next() {
  // A zero state would stay zero for ever, hence the constructor's `| 1`. It also makes an even
  // seed and the next odd one give the same noise.
  state_ ^= state_ << 13;
  state_ ^= state_ >> 7;
  state_ ^= state_ << 17;
  // The top 53 bits over 2^52 lie in [0, 2), so the result can be -1 but never 1.
  return static_cast<double>(state_ >> 11) / static_cast<double>(uint64_t{1} << 52) - 1.0;
}

Track::Track(double seconds)
    : samples_(static_cast<size_t>(seconds * static_cast<double>(SoundSampleRate)), 0.0) {}

namespace {

constexpr double Rate = static_cast<double>(SoundSampleRate);

// The level of a sound `t` seconds after its start.
double Envelope(double t, double attack, double decay) {
  // With an attack of 0 this branch is never taken, which also avoids dividing by zero.
  if (t < attack) return t / attack;
  return Exp(-(t - attack) / decay);
}

}  // namespace

void Track::Tone(double start, double length, double from, double to, double level, double attack, double decay,
                 double overtones) {
  const size_t first = static_cast<size_t>(start * Rate);
  const size_t count = static_cast<size_t>(length * Rate);
  double phase = 0.0;
  // A sound running past the end of the track is cut off; the buffer never grows.
  for (size_t i = 0; i < count && first + i < samples_.size(); ++i) {
    const double t = static_cast<double>(i) / Rate;
    const double frequency = from + (to - from) * (t / length);
    // Summing the phase step by step keeps the wave continuous while the frequency glides.
    phase += frequency / Rate;
    if (phase >= 1.0) phase -= 1.0;
    double wave = Sine(phase);
    if (overtones > 0.0) wave += overtones * (0.6 * Sine(2.0 * phase) + 0.3 * Sine(3.0 * phase));
    samples_[first + i] += level * Envelope(t, attack, decay) * wave;
  }
}

void Track::Hiss(double start, double length, double fromHz, double toHz, double level, double attack, double decay,
                 uint64_t seed) {
  Noise noise(seed);
  const size_t first = static_cast<size_t>(start * Rate);
  const size_t count = static_cast<size_t>(length * Rate);
  double low = 0.0;
  for (size_t i = 0; i < count && first + i < samples_.size(); ++i) {
    const double t = static_cast<double>(i) / Rate;
    const double corner = fromHz + (toHz - fromHz) * (t / length);
    // One-pole smoothing factor for the corner frequency (1 - e^(-2 pi f / rate)).
    const double k = 1.0 - Exp(-2.0 * Pi * corner / Rate);
    // `low` carries the filter's state between samples: a small k follows the noise slowly and
    // sounds duller.
    low += k * (noise.Next() - low);
    samples_[first + i] += level * Envelope(t, attack, decay) * low;
  }
}

void Track::Finish(double peak, double fadeOut) {
  double loudest = 0.0;
  for (double s : samples_) loudest = std::max(loudest, s < 0.0 ? -s : s);
  // A silent track gets gain 0 instead of a division by zero.
  const double gain = loudest > 0.0 ? peak / loudest : 0.0;
  const size_t fade = std::min(samples_.size(), static_cast<size_t>(fadeOut * Rate));
  for (size_t i = 0; i < samples_.size(); ++i) {
    double s = samples_[i] * gain;
    const size_t left = samples_.size() - i;
    // `left` is 1 at the last sample, so the track ends on exactly 0: a fade of 4 samples scales
    // by 3/4, 2/4, 1/4, 0. With no fade the branch is never entered.
    if (left <= fade) s *= static_cast<double>(left - 1) / static_cast<double>(fade);
    samples_[i] = s;
  }
}

std::vector<int16_t> ToPcm(const Track& track) {
  std::vector<int16_t> pcm;
  pcm.reserve(track.samples().size());
  for (double s : track.samples()) {
    // Scaling by 32767 on both sides keeps the rounded value within 16 bits; -32768 is never
    // produced.
    const double scaled = std::clamp(s, -1.0, 1.0) * 32767.0;
    // Round half away from zero by hand: no rounding mode can differ.
    pcm.push_back(static_cast<int16_t>(scaled < 0.0 ? scaled - 0.5 : scaled + 0.5));
  }
  return pcm;
}

}  // namespace varnstar::sounds
