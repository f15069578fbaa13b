#pragma once
// The map camera of the match screen (and of the replay viewer): which part of
// the galaxy is shown in the map area, at what zoom.
//
// Three coordinate spaces meet here: map units (planet positions as stored),
// view units (map units shifted into the layout of the match screen) and canvas
// units (the 960 x 540 canvas, after zoom and pan).

#include <vector>

#include "raylib.h"
#include "core/types.h"

namespace varnstar {

inline constexpr float MapAreaTop = 102.0f;
inline constexpr float BottomBarTop = 464.0f;
inline constexpr float MaxMapZoom = 3.0f;
// The smallest planet is never drawn smaller than this on the canvas: a map
// whose planets lie far apart fits only at a zoom where they would vanish.
// Every generated map fits at a zoom where planets keep their own size.
inline constexpr float SmallestPlanetOnCanvas = 4.0f;

// Where a planet at map position (x, y) stands in view units.
Vector2 PlanetViewPosition(const Planet& planet, bool floating);
Vector2 MapToView(float mapX, float mapY, bool floating);
float ViewToMapY(float viewY, bool floating);

float PlanetRadius(const Planet& planet);

struct MapView {
  bool floating = true;
  float zoom = 1.0f;
  Rectangle bounds{0, 0, 960, 438};
  Vector2 centre{480, 321};
  float fitZoom = 1.0f;

  float AreaHeight() const { return floating ? 438.0f : 362.0f; }
  Rectangle MapArea() const { return {0.0f, MapAreaTop, 960.0f, AreaHeight()}; }

  void ResetView(const std::vector<Planet>& planets);
  void ComputeBounds(const std::vector<Planet>& planets);
  void ZoomAt(Vector2 from, Vector2 to, float factor);
  void Clamp();
  void SetLayout(bool toFloating, const std::vector<Planet>& planets);

  Vector2 ViewToCanvas(Vector2 view) const;
  Vector2 CanvasToView(Vector2 canvas) const;
  Vector2 PlanetOnCanvas(const Planet& planet) const;
  // The part of the view space the map area shows right now.
  Rectangle VisibleRect() const;
  // How much planets (disc, texts and the reach of a tap) are enlarged about
  // their centres at this zoom: 1 unless the smallest would fall below
  // SmallestPlanetOnCanvas.
  float PlanetScale() const;
};

}  // namespace varnstar
