/*
 * Paints a tilted two-armed spiral galaxy over a field of background stars, adding light to the
 * canvas throughout. GalaxyShape converts between pixels and the galaxy's own plane and answers
 * where arms and dust lie; the diffuse pass asks it per pixel, the star pass per star, so both
 * follow the same arms. PaintGalaxy runs background, diffuse light and galaxy stars in turn. The
 * first and last share one random generator, while the clouds and dust use fixed noise seeds and
 * do not change with the picture's seed.
 */
#include "tools/pictures/pictures.h"

#include <algorithm>
#include <cmath>

namespace varnstar::pictures {

namespace {

constexpr float Pi = 3.14159265f;
constexpr int ArmCount = 2;
// Radius where the arms leave the bar, and the spiral's pitch: tan(20 deg).
constexpr float ArmStart = 0.07f;
// An arm follows r = ArmStart * exp(ArmPitch * theta), so a full turn multiplies its radius by
// about 9.6.
constexpr float ArmPitch = 0.36f;
constexpr float ArmWidth = 0.50f;  // radians around the arm's centre line

// Brings an angle into -Pi .. Pi. fmod keeps the sign of its input, hence the correction for
// negatives: 4 becomes 7.14, then 0.86, then -2.28.
float WrapAngle(float a) {
  a = std::fmod(a + Pi, 2 * Pi);
  if (a < 0) a += 2 * Pi;
  return a - Pi;
}

// The galaxy's own plane: unit radius at the visible edge of the arms.
struct PlanePoint {
  // u and v are the position with tilt and rotation undone; r and phi are the same point in polar
  // form.
  float u, v, r, phi;
};

class GalaxyShape {
 public:
  explicit GalaxyShape(const GalaxyLayout& layout) : layout_(layout) {}

  // Undoes the rotation first, then the squash, and must stay the inverse of ToImage. With radius
  // 300, squash 0.5 and no rotation, a pixel 150 right and 75 below the centre becomes u = v =
  // 0.5. Radius and squash must not be zero.
  PlanePoint FromImage(float x, float y) const {
    float dx = x - layout_.centreX, dy = y - layout_.centreY;
    float c = std::cos(layout_.rotation), s = std::sin(layout_.rotation);
    float u = (dx * c + dy * s) / layout_.radius;
    float v = (-dx * s + dy * c) / (layout_.radius * layout_.squash);
    return {u, v, std::sqrt(u * u + v * v), std::atan2(v, u)};
  }

  Vector2 ToImage(float r, float phi) const {
    float u = r * std::cos(phi) * layout_.radius;
    float v = r * std::sin(phi) * layout_.radius * layout_.squash;
    float c = std::cos(layout_.rotation), s = std::sin(layout_.rotation);
    return {layout_.centreX + u * c - v * s, layout_.centreY + u * s + v * c};
  }

  // Signed angular distance from the nearest arm's centre line.
  float ArmOffset(float r, float phi) const {
    float best = Pi;
    // Solves the spiral for its angle at this radius: r = 0.07 gives 0, r = 0.14 gives about 1.93
    // radians. The floor on r keeps the logarithm finite at the centre.
    float base = std::log(std::max(r, 1e-3f) / ArmStart) / ArmPitch;
    for (int k = 0; k < ArmCount; ++k) {
      float d = WrapAngle(phi - base - 2 * Pi * k / ArmCount - Wobble(r, k));
      // Magnitudes are compared but the sign is kept, so callers can tell the two sides of an arm
      // apart.
      if (std::fabs(d) < std::fabs(best)) best = d;
    }
    return best;
  }

  // Real arms are not perfect spirals: they kink and bulge along their length.
  static float Wobble(float r, int arm) { return 0.55f * (Fbm2(r * 5.0f, arm * 7.3f, 3, 91) - 0.5f); }

  float ArmStrength(float r, float phi) const {
    float d = ArmOffset(r, phi);
    return std::exp(-d * d / (2 * ArmWidth * ArmWidth));
  }

  // Light that gets through the dust: the lanes hug the inner edge of each
  // arm and break up into patches, as real lanes do.
  float DustTransmission(const PlanePoint& p) const {
    float lane = 0;
    float base = std::log(std::max(p.r, 1e-3f) / ArmStart) / ArmPitch;
    for (int k = 0; k < ArmCount; ++k) {
      // The same Wobble as in ArmOffset makes the lane follow the arm's kinks. The extra 0.22
      // radians puts it, at a given angle, on a smaller radius than the arm.
      float d = WrapAngle(p.phi - base - 2 * Pi * k / ArmCount - Wobble(p.r, k) - 0.22f);
      // Taking the stronger lane instead of the sum keeps overlapping lanes from darkening twice.
      lane = std::max(lane, std::exp(-d * d / (2 * 0.13f * 0.13f)));
    }
    float patch = Fbm2(p.u * 9.0f, p.v * 9.0f, 5, 77);
    float fine = Fbm2(p.u * 31.0f, p.v * 31.0f, 3, 78);
    // Fades the dust out toward the core and the rim; below 0.05 and above 1.05 nothing is
    // absorbed.
    float reach = SmoothStep(0.05f, 0.16f, p.r) * (1 - SmoothStep(0.75f, 1.05f, p.r));
    float thick = lane * SmoothStep(0.30f, 0.55f, patch) * (0.55f + 0.45f * fine);
    // A thin haze of dust all over the disc, thicker in patches.
    float haze = 0.25f * SmoothStep(0.55f, 0.8f, patch) * (1 - SmoothStep(0.5f, 0.95f, p.r));
    // Lanes take at most 0.72 and haze 0.25, so at least 0.03 of the light gets through.
    return 1 - Clamp01((0.72f * thick + haze) * reach);
  }

 private:
  GalaxyLayout layout_;
};

const Rgb BulgeColour{1.0f, 0.80f, 0.55f};
const Rgb DiscColour{0.95f, 0.84f, 0.70f};
const Rgb ArmColour{0.52f, 0.70f, 1.0f};
const Rgb NebulaPink{1.0f, 0.36f, 0.55f};

// A star colour: mostly white, some blue, some yellow and a few orange.
Rgb StarColour(Rng& rng, float blueBias) {
  // The bias widens blue at the expense of white: 0.3 gives 35.5% blue, 0.9 gives 56.5%, while
  // yellow stays at 22% and orange at 8%. This holds while the blue limit stays below 0.70.
  float t = rng.Uniform();
  if (t < 0.25f + 0.35f * blueBias) return {0.70f, 0.82f, 1.0f};
  if (t < 0.70f) return {1.0f, 0.97f, 0.92f};
  if (t < 0.92f) return {1.0f, 0.86f, 0.62f};
  return {1.0f, 0.65f, 0.42f};
}

void PaintStar(FloatCanvas& canvas, Rng& rng, float x, float y, float brightness, Rgb colour) {
  // Size stops growing at brightness 1.5; beyond that a star gains a halo and spikes instead of a
  // fatter core.
  float sigma = 0.55f + 0.35f * std::min(brightness, 1.5f);
  canvas.Splat(x, y, sigma, colour * brightness);
  if (brightness > 0.9f) canvas.Splat(x, y, sigma * 4.5f, colour * (0.05f * brightness));
  // The random draw happens just for spiked stars, so changing this threshold or a star's
  // brightness shifts the random sequence for what is painted afterwards.
  if (brightness > 2.45f) canvas.Spikes(x, y, 7.0f + 5.0f * brightness, colour * 0.35f, 0.2f + 0.1f * rng.Uniform());
}

void PaintBackground(FloatCanvas& canvas, const GalaxyLayout& layout, Rng& rng) {
  int w = canvas.Width(), h = canvas.Height();
  // Faint, far nebulosity, so the black is never dead flat.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Both coordinates are divided by the width so the noise keeps its proportions on a canvas
      // that is not square.
      float n = Fbm2(x * 3.0f / w, y * 3.0f / w, 5, 11);
      float m = Fbm2(x * 5.0f / w + 4, y * 5.0f / w, 4, 12);
      float glow = SmoothStep(0.45f, 0.85f, n) * 0.035f;
      Rgb tint = Mix(Rgb{0.20f, 0.30f, 0.65f}, Rgb{0.45f, 0.22f, 0.55f}, SmoothStep(0.3f, 0.7f, m));
      canvas.Add(x, y, tint * glow + Rgb{0.004f, 0.007f, 0.014f});
    }
  }
  int stars = int(layout.backgroundStars);
  for (int i = 0; i < stars; ++i) {
    float x = rng.Range(0, float(w)), y = rng.Range(0, float(h));
    // A power law: many faint stars, few bright ones. The median is about 0.10, roughly one in 40
    // passes the halo limit and one in 200 the spike limit. The small offset bounds the result
    // near 6.3 before the cap below.
    float b = 0.06f * std::pow(rng.Uniform() + 0.002f, -0.75f);
    PaintStar(canvas, rng, x, y, std::min(b, 3.2f), StarColour(rng, 0.3f));
  }
}

void PaintDiffuseLight(FloatCanvas& canvas, const GalaxyShape& shape) {
  for (int y = 0; y < canvas.Height(); ++y) {
    for (int x = 0; x < canvas.Width(); ++x) {
      PlanePoint p = shape.FromImage(x + 0.5f, y + 0.5f);
      // The arms have ended by 1.15 and the disc is down to about 0.004 here, so the cut leaves no
      // visible edge.
      if (p.r > 1.6f) continue;
      float arms = shape.ArmStrength(p.r, p.phi);
      float clump = Fbm2(p.u * 12.0f, p.v * 12.0f, 5, 31);
      // Arm light decays outward, starts outside the core and reaches zero at 1.15.
      float envelope = std::exp(-p.r / 0.42f) * SmoothStep(0.03f, 0.14f, p.r) * (1 - SmoothStep(0.80f, 1.15f, p.r));
      float armLight = 1.6f * envelope * std::pow(arms, 1.3f) * (0.35f + 1.2f * clump * clump);
      float disc = 0.45f * std::exp(-p.r / 0.24f) + 0.06f * std::exp(-p.r / 0.55f);
      float bulge = 2.6f * std::exp(-(p.r / 0.05f) * (p.r / 0.05f)) + 0.9f * std::exp(-p.r / 0.085f);
      // A short bar joins the arms to the core.
      float bar = 0.35f * std::exp(-std::pow(p.u * std::cos(0.3f) + p.v * std::sin(0.3f), 2) / 0.006f -
                                   std::pow(-p.u * std::sin(0.3f) + p.v * std::cos(0.3f), 2) / 0.0009f);
      float dust = shape.DustTransmission(p);
      Rgb light = ArmColour * armLight + DiscColour * disc + BulgeColour * (bulge + bar);
      canvas.Add(x, y, light * dust);
    }
  }
}

void PaintGalaxyStars(FloatCanvas& canvas, const GalaxyLayout& layout, const GalaxyShape& shape, Rng& rng) {
  // Stars are dimmed by the same dust as the diffuse light, so the lanes stay dark through both
  // layers.
  auto dustAt = [&](Vector2 at) { return shape.DustTransmission(shape.FromImage(at.x, at.y)); };
  // Spiral angles for radii 0.08 and 1.02, about 0.37 and 7.44, so each arm winds a little over
  // one turn.
  float thetaMin = std::log(0.08f / ArmStart) / ArmPitch, thetaMax = std::log(1.02f / ArmStart) / ArmPitch;

  int armStars = int(16000 * layout.starScale);
  for (int i = 0; i < armStars; ++i) {
    int k = int(rng.Uniform() * ArmCount);
    float theta = rng.Range(thetaMin, thetaMax);
    float r = ArmStart * std::exp(ArmPitch * theta) * (1 + 0.05f * rng.Gauss());
    // Adding the Wobble that ArmOffset subtracts sets the stars on the glowing arms; without it
    // they would drift off the light.
    float phi = theta + 2 * Pi * k / ArmCount + GalaxyShape::Wobble(r, k) + rng.Gauss() * ArmWidth * 0.75f;
    Vector2 at = shape.ToImage(r, phi);
    float b = 0.09f * std::pow(rng.Uniform() + 0.003f, -0.55f) * (1.2f - 0.6f * r);
    PaintStar(canvas, rng, at.x, at.y, std::min(b, 2.6f) * dustAt(at), StarColour(rng, 0.9f));
  }

  // Star-forming knots: pink glows in small clusters strung along the arms.
  int knots = int(90 * layout.starScale);
  for (int i = 0; i < knots; ++i) {
    int k = int(rng.Uniform() * ArmCount);
    // The margins keep knots between radii of about 0.11 and 0.92, clear of the bar and the arm
    // tips.
    float theta = rng.Range(thetaMin + 0.8f, thetaMax - 0.3f);
    float r = ArmStart * std::exp(ArmPitch * theta);
    float phi = theta + 2 * Pi * k / ArmCount + GalaxyShape::Wobble(r, k) + rng.Gauss() * ArmWidth * 0.35f;
    int members = 2 + int(rng.Uniform() * 5);
    for (int m = 0; m < members; ++m) {
      Vector2 at = shape.ToImage(r * (1 + 0.02f * rng.Gauss()), phi + 0.04f * rng.Gauss());
      // Scales with the galaxy so knots keep their proportions: 0.9 to 2.4 pixels at radius 300.
      float size = rng.Range(0.9f, 2.4f) * layout.radius / 300.0f;
      float d = dustAt(at);
      canvas.Splat(at.x, at.y, size, NebulaPink * (rng.Range(0.10f, 0.28f) * d));
      if (rng.Uniform() < 0.5f) canvas.Splat(at.x, at.y, 0.8f, Rgb{0.75f, 0.85f, 1.0f} * (0.9f * d));
    }
  }

  int discStars = int(9000 * layout.starScale);
  for (int i = 0; i < discStars; ++i) {
    // Inverts an exponential falloff: a draw of 0.5 lands at about 0.18. The offset keeps the
    // logarithm finite, and the few stars beyond 1.3 are dropped, not redrawn.
    float r = -0.26f * std::log(rng.Uniform() + 1e-4f);
    if (r > 1.3f) continue;
    Vector2 at = shape.ToImage(r, rng.Range(0, 2 * Pi));
    float b = 0.05f * std::pow(rng.Uniform() + 0.004f, -0.45f);
    PaintStar(canvas, rng, at.x, at.y, std::min(b, 1.2f) * dustAt(at), StarColour(rng, 0.1f));
  }

  int bulgeStars = int(3500 * layout.starScale);
  for (int i = 0; i < bulgeStars; ++i) {
    // Folding the Gauss value to positive packs the stars toward the centre. They skip the dust
    // and PaintStar, so they get no halo or spikes.
    float r = 0.075f * std::fabs(rng.Gauss());
    Vector2 at = shape.ToImage(r, rng.Range(0, 2 * Pi));
    canvas.Splat(at.x, at.y, 0.7f, Rgb{1.0f, 0.85f, 0.62f} * rng.Range(0.08f, 0.35f));
  }
}

}  // namespace

void PaintGalaxy(FloatCanvas& canvas, const GalaxyLayout& layout, uint64_t seed) {
  Rng rng(seed);
  GalaxyShape shape(layout);
  PaintBackground(canvas, layout, rng);
  PaintDiffuseLight(canvas, shape);
  PaintGalaxyStars(canvas, layout, shape, rng);
}

}  // namespace varnstar::pictures
