#pragma once
// The fixed 960 x 540 canvas every screen is laid out on, and its mapping
// into the real window (centred, scaled uniformly, bars in Background).

#include "raylib.h"

namespace varnstar {

inline constexpr float CanvasWidth = 960.0f;
inline constexpr float CanvasHeight = 540.0f;

using ScreenCamera = Camera2D;

// Recomputed every frame before any drawing or input mapping.
ScreenCamera UpdateScreenCamera(float windowWidth, float windowHeight);

// Window pixels to canvas units. A point over a bar maps outside the canvas,
// where no widget can contain it.
Vector2 ToCanvas(Vector2 windowPoint, const ScreenCamera& camera);

// Canvas units to window pixels (for scissor rectangles).
Vector2 ToWindow(Vector2 canvasPoint, const ScreenCamera& camera);

}  // namespace varnstar
