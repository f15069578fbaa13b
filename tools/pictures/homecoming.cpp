#include <algorithm>
#include <cmath>

#include "tools/pictures/pictures.h"

namespace varnstar::pictures {

namespace {

constexpr float Exposure = 1.1f;  // must match the exposure main.cpp saves with

// The light that tone-maps to the given 8-bit display colour, so surfaces can
// be picked in ordinary colours and still sit in the additive buffer.
Rgb Display(float r, float g, float b) {
  auto inv = [](float v) { return -std::log(1.0f - std::min(v / 255.0f, 0.996f)) / Exposure; };
  return {inv(r), inv(g), inv(b)};
}

struct Vec3 {
  float x, y, z;
};
Vec3 Normalise(Vec3 v) {
  float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / l, v.y / l, v.z / l};
}
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The sun stands off the picture to the upper left, a little behind us.
const Vec3 SunDirection = Normalise({-0.86f, -0.42f, 0.28f});

constexpr float PlanetX = 1400, PlanetY = 1090, PlanetR = 610;
const Rgb Teal{0.36f, 0.95f, 0.86f};
const Rgb Gold{1.0f, 0.78f, 0.40f};

void PaintSpace(FloatCanvas& canvas, Rng& rng) {
  int w = canvas.Width(), h = canvas.Height();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float fx = float(x) / w, fy = float(y) / w;
      float n = Fbm2(fx * 2.6f, fy * 2.6f, 6, 201);
      float m = Fbm2(fx * 4.0f + 9, fy * 4.0f, 5, 202);
      float band = std::exp(-std::pow((fy * 1.9f - fx * 0.55f - 0.05f) / 0.22f, 2));
      float cloud = SmoothStep(0.42f, 0.8f, n) * (0.35f + 0.65f * band);
      Rgb tint = Mix(Rgb{0.10f, 0.34f, 0.52f}, Rgb{0.42f, 0.20f, 0.55f}, SmoothStep(0.35f, 0.7f, m));
      // Warm sunlight spilling in from the upper left corner.
      float sx = x + 260.0f, sy = y + 220.0f;
      float sun = std::exp(-std::sqrt(sx * sx + sy * sy) / 330.0f);
      canvas.Add(x, y, tint * (0.17f * cloud) + Rgb{0.012f, 0.020f, 0.040f} + Rgb{1.0f, 0.72f, 0.45f} * (0.55f * sun));
    }
  }
  for (int i = 0; i < 5200; ++i) {
    float x = rng.Range(0, float(w)), y = rng.Range(0, float(h));
    float b = 0.05f * std::pow(rng.Uniform() + 0.002f, -0.7f);
    b = std::min(b, 2.8f);
    float t = rng.Uniform();
    Rgb c = t < 0.35f ? Rgb{0.72f, 0.84f, 1.0f} : (t < 0.8f ? Rgb{1.0f, 0.97f, 0.93f} : Rgb{1.0f, 0.83f, 0.62f});
    canvas.Splat(x, y, 0.6f + 0.3f * std::min(b, 1.5f), c * b);
    if (b > 1.0f) canvas.Splat(x, y, 3.5f, c * (0.04f * b));
    if (b > 2.3f) canvas.Spikes(x, y, 16.0f, c * 0.4f, 0.25f);
  }
}

// Surface colour of the home world at a point of the unit sphere (in the
// planet's own turned frame): oceans, continents, ice caps.
struct Surface {
  Rgb colour;
  float ocean;  // 1 over open water: where the sun glints
  float land;   // where city lights may shine at night
};

Surface SurfaceAt(Vec3 p) {
  float warpX = Fbm3(p.x * 2.0f, p.y * 2.0f, p.z * 2.0f, 4, 301) - 0.5f;
  float warpY = Fbm3(p.x * 2.0f + 5, p.y * 2.0f, p.z * 2.0f, 4, 302) - 0.5f;
  float h = Fbm3(p.x * 2.3f + warpX * 1.4f, p.y * 2.3f + warpY * 1.4f, p.z * 2.3f, 8, 303);
  float latitude = std::fabs(p.y);
  float iceLine = 0.88f + 0.08f * (Fbm3(p.x * 4, p.y * 4, p.z * 4, 3, 304) - 0.5f);
  Surface s{};
  if (h < 0.50f) {
    float depth = SmoothStep(0.50f, 0.40f, h);
    s.colour = Mix(Display(32, 104, 140), Display(10, 34, 82), depth);
    s.ocean = 1;
  } else {
    float height = SmoothStep(0.52f, 0.66f, h);
    float dryness = Fbm3(p.x * 3.1f, p.y * 3.1f, p.z * 3.1f, 4, 305);
    Rgb green = Mix(Display(58, 104, 56), Display(92, 118, 62), dryness);
    Rgb dry = Mix(Display(150, 126, 84), Display(176, 152, 106), dryness);
    s.colour = Mix(green, dry, SmoothStep(0.45f, 0.65f, dryness * (1 - latitude * 0.6f) + 0.1f));
    s.colour = Mix(s.colour, Display(128, 116, 104), SmoothStep(0.2f, 1.0f, height) * 0.8f);
    s.land = 1;
  }
  if (latitude > iceLine) {
    s.colour = Mix(s.colour, Display(232, 240, 246), SmoothStep(iceLine, iceLine + 0.05f, latitude));
    s.ocean = 0;
  }
  return s;
}

float CloudsAt(Vec3 p) {
  float swirl = Fbm3(p.x * 2.4f, p.y * 5.0f, p.z * 2.4f, 4, 401) - 0.5f;
  float c = Fbm3(p.x * 4.0f + swirl * 2.2f, p.y * 8.0f, p.z * 4.0f - swirl * 1.5f, 8, 402);
  return SmoothStep(0.53f, 0.66f, c) * 0.88f;
}

float CityLightsAt(Vec3 p) {
  float towns = Noise3(p.x * 90, p.y * 90, p.z * 90, 501);
  float regions = Fbm3(p.x * 9, p.y * 9, p.z * 9, 3, 502);
  return SmoothStep(0.66f, 0.80f, towns) * SmoothStep(0.50f, 0.62f, regions);
}

// Turns the visible sphere so the continents do not sit square to the view.
Vec3 PlanetFrame(Vec3 n) {
  float a = 0.45f, c = std::cos(a), s = std::sin(a);
  Vec3 r{n.x * c - n.y * s, n.x * s + n.y * c, n.z};
  float b = 0.9f, cb = std::cos(b), sb = std::sin(b);
  return {r.x * cb + r.z * sb, r.y, -r.x * sb + r.z * cb};
}

void PaintPlanet(FloatCanvas& canvas) {
  const Rgb air{0.32f, 0.60f, 1.15f};
  int x0 = std::max(0, int(PlanetX - PlanetR * 1.25f)), x1 = canvas.Width() - 1;
  int y0 = std::max(0, int(PlanetY - PlanetR * 1.25f)), y1 = canvas.Height() - 1;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      float dx = (x + 0.5f - PlanetX) / PlanetR, dy = (y + 0.5f - PlanetY) / PlanetR;
      float d = std::sqrt(dx * dx + dy * dy);
      if (d > 1.25f) continue;
      // Atmosphere outside the rim: bright on the day side, gone at night.
      float limbLight = Clamp01((dx * SunDirection.x + dy * SunDirection.y) / std::max(d, 1e-3f) + 0.35f);
      if (d >= 1.0f - 1.0f / PlanetR) {
        float glow = std::exp(-(d - 1) / 0.018f) * 1.1f + std::exp(-(d - 1) / 0.07f) * 0.22f;
        canvas.Add(x, y, air * (glow * limbLight * limbLight));
      }
      float coverage = Clamp01((1 - d) * PlanetR + 0.5f);
      if (coverage <= 0) continue;
      float dd = std::min(d, 0.9999f);
      Vec3 n{dx, dy, std::sqrt(1 - dd * dd)};
      Vec3 p = PlanetFrame(n);
      float sun = Dot(n, SunDirection);
      float day = SmoothStep(-0.06f, 0.22f, sun);
      float diffuse = std::max(sun, 0.0f);

      Surface s = SurfaceAt(p);
      float cloud = CloudsAt(p);
      Rgb lit = Mix(s.colour, Display(238, 242, 246), cloud) * (0.25f + 0.95f * diffuse) * day;
      // Sun glint on open water.
      Vec3 half = Normalise({SunDirection.x, SunDirection.y, SunDirection.z + 1});
      float glint = std::pow(std::max(Dot(n, half), 0.0f), 70.0f) * s.ocean * (1 - cloud);
      lit = lit + Rgb{1.0f, 0.9f, 0.75f} * (0.9f * glint);
      // Sunset colours along the terminator.
      float dusk = std::exp(-std::pow((sun - 0.03f) / 0.05f, 2));
      lit = lit + Rgb{0.55f, 0.25f, 0.10f} * (0.10f * dusk);
      // Night side: faint moonlight, and the lights of home.
      lit = lit + s.colour * (0.06f * (1 - day));
      float night = 1 - SmoothStep(-0.12f, 0.02f, sun);
      lit = lit + Rgb{1.0f, 0.66f, 0.30f} * (0.9f * night * s.land * (1 - cloud * 0.8f) * CityLightsAt(p));
      // Scattering haze toward the limb, blue where the sun reaches it.
      float rim = std::pow(1 - n.z, 2.2f);
      lit = Mix(lit, air * (0.9f * limbLight), Clamp01(rim * (0.25f + 0.75f * limbLight)) * 0.75f);
      canvas.Over(x, y, lit, coverage);
    }
  }
}

void PaintMoon(FloatCanvas& canvas, float cx, float cy, float radius) {
  for (int y = int(cy - radius - 2); y <= int(cy + radius + 2); ++y) {
    for (int x = int(cx - radius - 2); x <= int(cx + radius + 2); ++x) {
      float dx = (x + 0.5f - cx) / radius, dy = (y + 0.5f - cy) / radius;
      float d = std::sqrt(dx * dx + dy * dy);
      float coverage = Clamp01((1 - d) * radius + 0.5f);
      if (coverage <= 0) continue;
      float dd = std::min(d, 0.9999f);
      Vec3 n{dx, dy, std::sqrt(1 - dd * dd)};
      float sun = std::max(Dot(n, SunDirection), 0.0f);
      float craters = Fbm3(n.x * 5, n.y * 5, n.z * 5, 5, 601);
      Rgb c = Mix(Display(160, 156, 150), Display(90, 86, 84), Clamp01((craters - 0.35f) * 3.0f));
      canvas.Over(x, y, c * (0.03f + sun), coverage);
    }
  }
}

// One ship in the shape the game draws, nose along `heading`, `scale` pixels
// per ship unit; `colour` is the owner colour of its engines and stripes.
void PaintShip(FloatCanvas& canvas, Vector2 at, float heading, float scale, Rgb colour, float trail) {
  float c = std::cos(heading), s = std::sin(heading);
  auto place = [&](float x, float y) { return Vector2{at.x + (x * c - y * s) * scale, at.y + (x * s + y * c) * scale}; };
  auto poly = [&](std::initializer_list<Vector2> local) {
    std::vector<Vector2> out;
    for (Vector2 p : local) out.push_back(place(p.x, p.y));
    return out;
  };
  // Engine trails first, so the hull covers their root.
  for (float side : {-6.0f, 6.0f}) {
    Vector2 root = place(-12, side);
    Vector2 end = place(-12 - trail, side * 0.6f);
    canvas.GlowLine(root, end, 0.45f * scale, colour * 0.6f, Rgb{});
    canvas.GlowLine(root, end, 1.5f * scale, colour * 0.08f, Rgb{});
  }
  Rgb hull = Mix(Display(66, 88, 106), colour * 0.5f, 0.35f);
  Rgb body = Display(196, 214, 224);
  Rgb shadow = Display(70, 86, 100);
  canvas.FillPolygon(poly({{8, 0}, {-6, -9}, {-12, -9}, {-8, 0}, {-12, 9}, {-6, 9}}), hull, 1);
  canvas.FillPolygon(poly({{-11, -7}, {0, -7}, {0, -4}, {-11, -4}}), Display(170, 190, 200), 1);
  canvas.FillPolygon(poly({{-11, 5}, {0, 5}, {0, 8}, {-11, 8}}), Display(120, 138, 150), 1);
  canvas.FillPolygon(poly({{-9, -7}, {-6, -7}, {-6, -4}, {-9, -4}}), colour * 0.8f, 1);
  canvas.FillPolygon(poly({{-9, 5}, {-6, 5}, {-6, 8}, {-9, 8}}), colour * 0.8f, 1);
  canvas.FillPolygon(poly({{17, 0}, {7, -3.5f}, {-5, -4}, {-11, -2}, {-11, 2}, {-5, 4}, {7, 3.5f}}), body, 1);
  canvas.FillPolygon(poly({{17, 0}, {-10, 0}, {-5, 4}}), shadow, 0.85f);
  canvas.FillPolygon(poly({{9, 0}, {2, -2.3f}, {-1, 0}}), colour * 0.9f, 1);
  // Engine glow at the tail, and a glint of sunlight on the nose.
  for (float side : {-6.0f, 6.0f}) {
    Vector2 e = place(-13, side);
    canvas.Splat(e.x, e.y, 2.6f * scale, colour * 0.35f);
    canvas.Splat(e.x, e.y, 0.9f * scale, Rgb{1.4f, 1.5f, 1.5f});
  }
  Vector2 glint = place(9, -1.5f);
  canvas.Splat(glint.x, glint.y, 0.8f * scale, Rgb{0.5f, 0.45f, 0.38f});
}

void PaintFleet(FloatCanvas& canvas) {
  // Heading for the planet's day side, slightly downwards.
  float heading = 0.28f;
  float c = std::cos(heading), s = std::sin(heading);
  struct Slot {
    float back, side, scale;
    bool leader;
  };
  // An arrowhead: the leader in front, two wings trailing back; ships further
  // back are nearer to us and so a little larger.
  const Slot slots[] = {
      {0, 0, 1.9f, true},      {70, -52, 2.0f, false},  {70, 52, 2.0f, false},   {140, -104, 2.15f, false},
      {140, 104, 2.15f, false}, {210, -156, 2.3f, false}, {210, 156, 2.3f, false}, {280, -208, 2.45f, false},
      {280, 208, 2.45f, false},
  };
  Vector2 lead{880, 650};
  for (const Slot& slot : slots) {
    float back = slot.back * 1.05f;
    Vector2 at{lead.x - back * c - slot.side * s, lead.y - back * s + slot.side * c};
    PaintShip(canvas, at, heading, slot.scale, slot.leader ? Gold : Teal, 34 + slot.back * 0.05f);
  }
  // Two ships already far ahead, small against the planet, on the way down.
  PaintShip(canvas, {1180, 780}, 0.40f, 1.0f, Teal, 44);
  PaintShip(canvas, {1250, 742}, 0.38f, 0.85f, Teal, 40);
}

}  // namespace

void PaintHomecoming(FloatCanvas& canvas, uint64_t seed) {
  Rng rng(seed);
  PaintSpace(canvas, rng);
  PaintMoon(canvas, 1700, 250, 42);
  PaintPlanet(canvas);
  PaintFleet(canvas);
}

}  // namespace varnstar::pictures
