#pragma once
// The game's two pictures, painted from fixed seeds so every build ships the
// same images: the galaxy behind the main menu (also the program icon) and
// the homecoming fleet behind the victory screen.

#include <cstdint>

#include "tools/pictures/float_canvas.h"

namespace varnstar::pictures {

struct GalaxyLayout {
  float centreX, centreY;  // image pixels
  float radius;            // pixels to the outer end of the arms
  float rotation;          // radians of the major axis
  float squash;            // minor / major axis: how far the disc is tilted away
  float starScale;         // star counts relative to the 1024-pixel picture
  float backgroundStars;
};

void PaintGalaxy(FloatCanvas& canvas, const GalaxyLayout& layout, uint64_t seed);
void PaintHomecoming(FloatCanvas& canvas, uint64_t seed);

}  // namespace varnstar::pictures
