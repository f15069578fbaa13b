#include "ui/shapes.h"

#include <array>
#include <cmath>

#include "rlgl.h"

namespace varnstar {

namespace {

constexpr int UnitSteps = 256;

struct UnitCircle {
  std::array<float, UnitSteps + 1> cosine{};
  std::array<float, UnitSteps + 1> sine{};
  UnitCircle() {
    for (int i = 0; i <= UnitSteps; ++i) {
      const double angle = 2.0 * 3.14159265358979323846 * i / UnitSteps;
      cosine[static_cast<size_t>(i)] = static_cast<float>(std::cos(angle));
      sine[static_cast<size_t>(i)] = static_cast<float>(std::sin(angle));
    }
  }
};

const UnitCircle& Unit() {
  static const UnitCircle circle;
  return circle;
}

// A fan of quads, two segments each, in the order raylib's own circles use
// (so the batch's face culling keeps them). `inner` at the centre, `outer`
// on the outline; the shapes texture's white spot keeps them in one batch
// with text.
void Fan(Vector2 centre, float radiusX, float radiusY, Color inner, Color outer, float pixelsPerUnit) {
  if (!(radiusX > 0.0f) || !(radiusY > 0.0f)) return;
  const int segments = CircleSegments(std::fmax(radiusX, radiusY) * pixelsPerUnit);
  const int step = UnitSteps / segments;
  const UnitCircle& unit = Unit();
  const Texture2D texture = GetShapesTexture();
  const Rectangle spot = GetShapesTextureRectangle();
  const float u0 = spot.x / static_cast<float>(texture.width), v0 = spot.y / static_cast<float>(texture.height);
  const float u1 = (spot.x + spot.width) / static_cast<float>(texture.width);
  const float v1 = (spot.y + spot.height) / static_cast<float>(texture.height);
  auto rim = [&](int i) {
    rlVertex2f(centre.x + unit.cosine[static_cast<size_t>(i)] * radiusX,
               centre.y + unit.sine[static_cast<size_t>(i)] * radiusY);
  };
  rlSetTexture(texture.id);
  rlBegin(RL_QUADS);
  for (int i = 0; i < UnitSteps; i += 2 * step) {
    rlColor4ub(inner.r, inner.g, inner.b, inner.a);
    rlTexCoord2f(u0, v0);
    rlVertex2f(centre.x, centre.y);
    rlColor4ub(outer.r, outer.g, outer.b, outer.a);
    rlTexCoord2f(u1, v0);
    rim(i + 2 * step);
    rlTexCoord2f(u1, v1);
    rim(i + step);
    rlTexCoord2f(u0, v1);
    rim(i);
  }
  rlEnd();
  rlSetTexture(0);
}

}  // namespace

float PixelsPerUnit() {
  const Matrix t = rlGetMatrixTransform();
  const Matrix m = rlGetMatrixModelview();
  // The x axis through both matrices: the drawing is never sheared, so its
  // length is the scale whatever the rotation.
  const float x = m.m0 * t.m0 + m.m4 * t.m1, y = m.m1 * t.m0 + m.m5 * t.m1;
  return std::sqrt(x * x + y * y);
}

int CircleSegments(float radiusPixels) {
  // A chord over angle a strays r (1 - cos(a/2)) from the outline, about
  // r a^2 / 8: a quarter pixel allows a = sqrt(2 / r).
  int segments = 8;
  if (radiusPixels > 0.0f) {
    const float needed = 2.0f * 3.14159265f / std::sqrt(2.0f / radiusPixels);
    while (segments < UnitSteps && static_cast<float>(segments) < needed) segments *= 2;
  }
  return segments;
}

void FillCircle(Vector2 centre, float radius, Color colour, float pixelsPerUnit) {
  Fan(centre, radius, radius, colour, colour, pixelsPerUnit);
}

void FillEllipse(Vector2 centre, float radiusX, float radiusY, Color colour, float pixelsPerUnit) {
  Fan(centre, radiusX, radiusY, colour, colour, pixelsPerUnit);
}

void GradientCircle(Vector2 centre, float radius, Color inner, Color outer, float pixelsPerUnit) {
  Fan(centre, radius, radius, inner, outer, pixelsPerUnit);
}

}  // namespace varnstar
