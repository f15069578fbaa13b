/*
 * Makes repeatable noise for the painters, lays light and shapes onto a float canvas, and turns
 * the finished canvas into an 8-bit image. A noise call hashes the lattice corners around a point
 * into gradients and blends them; the fbm calls sum several such layers. The painters clip their
 * box to the canvas, weigh each pixel centre by distance or coverage and pass it to Add or Over.
 * Values may exceed 1 until ToImage squeezes them, so it belongs after the painting.
 */
#include "tools/pictures/float_canvas.h"

#include <algorithm>

namespace varnstar::pictures {

namespace {

// Unsigned arithmetic wraps by definition, so negative coordinates and overflowing products hash
// alike on every compiler.
uint32_t Hash(int32_t x, int32_t y, int32_t z, uint32_t seed) {
  uint32_t h = seed * 0x27D4EB2Du;
  h ^= uint32_t(x) * 0x85EBCA6Bu;
  h = (h << 13) | (h >> 19);
  h ^= uint32_t(y) * 0xC2B2AE35u;
  h = (h << 11) | (h >> 21);
  h ^= uint32_t(z) * 0x165667B1u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

// Gradient noise: value noise shows its lattice as blocky coastlines.
float Gradient(int32_t x, int32_t y, int32_t z, uint32_t seed, float dx, float dy, float dz) {
  // The cases are the directions from a cube's centre to its twelve edges, dotted with the offset
  // from the corner. On a lattice point that offset is zero, so Noise3 returns 0.5 there.
  switch (Hash(x, y, z, seed) % 12u) {
    case 0: return dx + dy;
    case 1: return -dx + dy;
    case 2: return dx - dy;
    case 3: return -dx - dy;
    case 4: return dx + dz;
    case 5: return -dx + dz;
    case 6: return dx - dz;
    case 7: return -dx - dz;
    case 8: return dy + dz;
    case 9: return -dy + dz;
    case 10: return dy - dz;
    default: return -dy - dz;
  }
}

// Slope and curvature are zero at 0 and 1, so neighbouring cells join without creases.
float Fade(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

float Noise2(float x, float y, uint32_t seed) { return Noise3(x, y, 0.0f, seed); }

float Noise3(float x, float y, float z, uint32_t seed) {
  // Rounding down rather than toward zero keeps the remainder in 0 .. 1 for negative input: -0.3
  // gives cell -1 and remainder 0.7.
  float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
  int32_t ix = int32_t(fx), iy = int32_t(fy), iz = int32_t(fz);
  float rx = x - fx, ry = y - fy, rz = z - fz;
  float tx = Fade(rx), ty = Fade(ry), tz = Fade(rz);
  float c[2][2][2];
  for (int dz = 0; dz < 2; ++dz)
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx)
        c[dz][dy][dx] = Gradient(ix + dx, iy + dy, iz + dz, seed, rx - dx, ry - dy, rz - dz);
  float z0 = Lerp(Lerp(c[0][0][0], c[0][0][1], tx), Lerp(c[0][1][0], c[0][1][1], tx), ty);
  float z1 = Lerp(Lerp(c[1][0][0], c[1][0][1], tx), Lerp(c[1][1][0], c[1][1][1], tx), ty);
  // Gradient noise spans about -1 .. 1; callers want 0 .. 1.
  return std::clamp(0.5f + 0.5f * Lerp(z0, z1, tz), 0.0f, 1.0f);
}

// The fixed z lies between lattice planes; on a whole z the first octave would be 0.5 at every
// whole x and y.
float Fbm2(float x, float y, int octaves, uint32_t seed) { return Fbm3(x, y, 0.37f, octaves, seed); }

// Needs at least one octave, or norm stays 0 and the final division has no result.
float Fbm3(float x, float y, float z, int octaves, uint32_t seed) {
  float sum = 0, amplitude = 0.5f, norm = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += amplitude * Noise3(x, y, z, seed + uint32_t(i) * 101u);
    norm += amplitude;
    amplitude *= 0.5f;
    // A slight rotation between octaves hides the lattice's grid.
    float nx = x * 1.6f - y * 1.2f, ny = x * 1.2f + y * 1.6f;
    // The matrix above also stretches by sqrt(1.6 * 1.6 + 1.2 * 1.2) = 2, so x and y double in
    // frequency just as z does.
    x = nx + 3.1f;
    y = ny - 1.7f;
    z = z * 2.0f + 0.9f;
  }
  // Three octaves weigh 0.5 + 0.25 + 0.125 = 0.875; dividing by that keeps the result in 0 .. 1.
  return sum / norm;
}

void FloatCanvas::Splat(float cx, float cy, float sigma, Rgb peak) {
  // At 3.2 sigma the weight has fallen to about 0.006. A blob wholly off the canvas gives an empty
  // range below and paints nothing; sigma must be above zero.
  float reach = sigma * 3.2f;
  int x0 = std::max(0, int(std::floor(cx - reach))), x1 = std::min(width_ - 1, int(std::ceil(cx + reach)));
  int y0 = std::max(0, int(std::floor(cy - reach))), y1 = std::min(height_ - 1, int(std::ceil(cy + reach)));
  float inv = 1.0f / (2 * sigma * sigma);
  for (int y = y0; y <= y1; ++y) {
    float dy = y + 0.5f - cy;
    for (int x = x0; x <= x1; ++x) {
      float dx = x + 0.5f - cx;
      float w = std::exp(-(dx * dx + dy * dy) * inv);
      if (w > 1e-4f) Add(x, y, peak * w);
    }
  }
}

void FloatCanvas::Spikes(float cx, float cy, float length, Rgb peak, float angle) {
  for (int ray = 0; ray < 4; ++ray) {
    float a = angle + ray * 1.5707963f;
    Vector2 end{cx + std::cos(a) * length, cy + std::sin(a) * length};
    GlowLine({cx, cy}, end, 0.6f, peak, Rgb{});
  }
}

void FloatCanvas::GlowLine(Vector2 a, Vector2 b, float width, Rgb ca, Rgb cb) {
  float reach = width * 3.0f + 1.0f;
  int x0 = std::max(0, int(std::floor(std::min(a.x, b.x) - reach)));
  int x1 = std::min(width_ - 1, int(std::ceil(std::max(a.x, b.x) + reach)));
  int y0 = std::max(0, int(std::floor(std::min(a.y, b.y) - reach)));
  int y1 = std::min(height_ - 1, int(std::ceil(std::max(a.y, b.y) + reach)));
  float ex = b.x - a.x, ey = b.y - a.y;
  // The floor avoids dividing by zero when a and b coincide; t is then 0 and the line becomes a
  // round blob of colour ca.
  float len2 = std::max(ex * ex + ey * ey, 1e-6f);
  float inv = 1.0f / (2 * width * width);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      float px = x + 0.5f - a.x, py = y + 0.5f - a.y;
      // Clamping measures distance to the nearer end beyond the segment, which gives the line
      // round caps.
      float t = Clamp01((px * ex + py * ey) / len2);
      float dx = px - ex * t, dy = py - ey * t;
      float w = std::exp(-(dx * dx + dy * dy) * inv);
      if (w > 1e-4f) Add(x, y, Mix(ca, cb, t) * w);
    }
  }
}

void FloatCanvas::FillPolygon(const std::vector<Vector2>& points, Rgb colour, float alpha) {
  if (points.size() < 3) return;
  float minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
  for (const Vector2& p : points) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  int x0 = std::max(0, int(std::floor(minX))), x1 = std::min(width_ - 1, int(std::ceil(maxX)));
  int y0 = std::max(0, int(std::floor(minY))), y1 = std::min(height_ - 1, int(std::ceil(maxY)));
  auto inside = [&](float x, float y) {
    bool in = false;
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
      const Vector2& a = points[i];
      const Vector2& b = points[j];
      // Each edge crossed to the right flips the state. Comparing both ends with the same strict
      // test skips horizontal edges, so the division never sees zero, and counts a shared vertex
      // once.
      if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
  };
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
          if (inside(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4)) ++hits;
      // Coverage scales opacity: 8 of 16 hits at alpha 0.85 paint with 0.425.
      if (hits) Over(x, y, colour, alpha * hits / 16.0f);
    }
  }
}

// The caller owns the returned image and releases it with UnloadImage.
Image ToImage(const FloatCanvas& canvas, float exposure, uint64_t ditherSeed) {
  Image image = GenImageColor(canvas.Width(), canvas.Height(), BLACK);
  auto* out = static_cast<unsigned char*>(image.data);
  Rng dither(ditherSeed);
  for (int y = 0; y < canvas.Height(); ++y) {
    for (int x = 0; x < canvas.Width(); ++x) {
      const Rgb& p = canvas.At(x, y);
      unsigned char* o = out + (size_t(y) * canvas.Width() + x) * 4;
      float channels[3] = {p.r, p.g, p.b};
      for (int c = 0; c < 3; ++c) {
        float v = 1.0f - std::exp(-exposure * std::max(channels[c], 0.0f));
        v = v * 255.0f + dither.Uniform() - 0.5f;
        // The two halves cancel, leaving truncation of value plus 0 .. 1 noise: 100.3 becomes 101
        // about three times in ten, else 100. The clamp keeps the cast in range.
        o[c] = static_cast<unsigned char>(std::clamp(v + 0.5f, 0.0f, 255.0f));
      }
      o[3] = 255;
    }
  }
  return image;
}

}  // namespace varnstar::pictures
