#pragma once
// Filled circles, ellipses and radial glows cut into as many segments as
// their size on screen needs, from one precomputed unit circle: a tiny glow
// takes eight segments, a planet at full zoom a hundred, and no vertex asks
// for a sine.

#include "raylib.h"

namespace varnstar {

// Window pixels per unit of whatever space is being drawn in now (the camera
// and every pushed matrix), read once per frame or per icon.
float PixelsPerUnit();

// How many segments a full circle of `radiusPixels` needs so that no chord
// strays more than a quarter of a pixel from the true outline: a power of two
// from 8 to 256.
int CircleSegments(float radiusPixels);

// `pixelsPerUnit` as PixelsPerUnit() gave it for the space drawn in.
void FillCircle(Vector2 centre, float radius, Color colour, float pixelsPerUnit);
void FillEllipse(Vector2 centre, float radiusX, float radiusY, Color colour, float pixelsPerUnit);
// `inner` in the centre fading linearly to `outer` at the rim.
void GradientCircle(Vector2 centre, float radius, Color inner, Color outer, float pixelsPerUnit);

}  // namespace varnstar
