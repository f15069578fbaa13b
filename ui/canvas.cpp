/*
 * Fits the fixed canvas into a window with a raylib camera and converts points both ways through
 * it.
 */
#include "ui/canvas.h"

#include <algorithm>

namespace varnstar {

ScreenCamera UpdateScreenCamera(float windowWidth, float windowHeight) {
  // The smaller ratio lets the whole canvas fit: 1920 x 1200 gives 2, with 60-pixel bars above and
  // below.
  const float scale = std::min(windowHeight / CanvasHeight, windowWidth / CanvasWidth);
  ScreenCamera camera{};
  camera.offset = {(windowWidth - CanvasWidth * scale) / 2.0f, (windowHeight - CanvasHeight * scale) / 2.0f};
  camera.target = {0.0f, 0.0f};
  camera.rotation = 0.0f;
  camera.zoom = scale;
  return camera;
}

Vector2 ToCanvas(Vector2 windowPoint, const ScreenCamera& camera) {
  return GetScreenToWorld2D(windowPoint, camera);
}

Vector2 ToWindow(Vector2 canvasPoint, const ScreenCamera& camera) {
  return GetWorldToScreen2D(canvasPoint, camera);
}

}  // namespace varnstar
