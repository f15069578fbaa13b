#pragma once
// A floating-point picture to paint light into. Light adds up without
// clipping (stars over stars over glow) and is only squeezed into 8 bits once,
// at the end, by a soft tone curve; that keeps dense star fields from turning
// into flat white blobs.

#include <cmath>
#include <cstdint>
#include <vector>

#include "raylib.h"

namespace varnstar::pictures {

struct Rgb {
  float r = 0, g = 0, b = 0;
};

inline Rgb operator*(Rgb c, float k) { return {c.r * k, c.g * k, c.b * k}; }
inline Rgb operator*(Rgb a, Rgb b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb Mix(Rgb a, Rgb b, float t) { return a * (1.0f - t) + b * t; }

inline float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline float SmoothStep(float e0, float e1, float x) {
  float t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

// SplitMix64: tiny, fast and the same on every compiler, unlike the standard
// distributions; the pictures must come out identical on every build.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // [0, 1)
  float Uniform() { return static_cast<float>(Next() >> 40) / 16777216.0f; }
  float Range(float lo, float hi) { return lo + (hi - lo) * Uniform(); }
  float Gauss() {
    float u1 = Uniform() + 1e-7f, u2 = Uniform();
    return std::sqrt(-2.0f * std::log(u1)) * std::cos(6.2831853f * u2);
  }

 private:
  uint64_t state_;
};

// Gradient noise mapped to 0 .. 1; fbm sums octaves of it.
float Noise2(float x, float y, uint32_t seed);
float Noise3(float x, float y, float z, uint32_t seed);
float Fbm2(float x, float y, int octaves, uint32_t seed);
float Fbm3(float x, float y, float z, int octaves, uint32_t seed);

class FloatCanvas {
 public:
  FloatCanvas(int width, int height) : width_(width), height_(height), px_(size_t(width) * height) {}

  int Width() const { return width_; }
  int Height() const { return height_; }
  Rgb& At(int x, int y) { return px_[size_t(y) * width_ + x]; }
  const Rgb& At(int x, int y) const { return px_[size_t(y) * width_ + x]; }
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

  void Add(int x, int y, Rgb c) {
    if (!Inside(x, y)) return;
    Rgb& p = At(x, y);
    p = p + c;
  }
  // Paints `c` over what is there with opacity `alpha`.
  void Over(int x, int y, Rgb c, float alpha) {
    if (!Inside(x, y)) return;
    Rgb& p = At(x, y);
    p = Mix(p, c, Clamp01(alpha));
  }

  // A round Gaussian blob of light; `peak` is its colour at the centre.
  void Splat(float cx, float cy, float sigma, Rgb peak);
  // Four thin rays through a bright star, as a lens would draw them.
  void Spikes(float cx, float cy, float length, Rgb peak, float angle);
  // An additive glowing line from a to b whose brightness runs from ca to cb.
  void GlowLine(Vector2 a, Vector2 b, float width, Rgb ca, Rgb cb);
  // A filled polygon (convex or a simple fan from its first point), with
  // edges anti-aliased by 4x4 supersampling, painted over the picture.
  void FillPolygon(const std::vector<Vector2>& points, Rgb colour, float alpha);

 private:
  int width_, height_;
  std::vector<Rgb> px_;
};

// Tone-maps into an RGBA8 raylib image: 1 - exp(-exposure * light), with a
// little dither so the wide dark gradients show no bands.
Image ToImage(const FloatCanvas& canvas, float exposure, uint64_t ditherSeed);

}  // namespace varnstar::pictures
