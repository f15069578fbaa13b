/*
 * Places planets in view units and keeps a camera over them, whose zoom and centre decide which
 * part of the galaxy lands in the map area. ComputeBounds derives the bounds and the lowest zoom,
 * fitZoom, from the planets; ResetView and SetLayout run it before they settle zoom and centre.
 * ResetView, ZoomAt and SetLayout end in Clamp, so the view stays within the bounds. The
 * conversions between view and canvas read the same zoom, centre and layout flag.
 */
#include "ui/map_view.h"

#include <algorithm>
#include <cmath>

#include "ui/canvas.h"

namespace varnstar {

// The floating layout stretches y by 1.04 about map y 76, which lands on 192; the other only
// shifts. Map (100, 176) becomes (180, 296) or (180, 248).
Vector2 MapToView(float mapX, float mapY, bool floating) {
  if (floating) return {mapX + 80.0f, (mapY - 76.0f) * 1.04f + 192.0f};
  return {mapX + 80.0f, mapY + 72.0f};
}

// Inverts the y of MapToView for the same layout, so the two must change together.
float ViewToMapY(float viewY, bool floating) {
  if (floating) return (viewY - 192.0f) / 1.04f + 76.0f;
  return viewY - 72.0f;
}

Vector2 PlanetViewPosition(const Planet& planet, bool floating) {
  return MapToView(static_cast<float>(planet.x), static_cast<float>(planet.y), floating);
}

float PlanetRadius(const Planet& planet) { return static_cast<float>(planet.production) * 2.0f + 16.0f; }

void MapView::ComputeBounds(const std::vector<Planet>& planets) {
  // The margins around the planets leave room for their rings and texts.
  const float side = 74.0f, above = floating ? 90.0f : 46.0f, below = floating ? 96.0f : 74.0f;
  const float baseTop = MapAreaTop, baseBottom = floating ? CanvasHeight : BottomBarTop;
  // Starting from the plain map area keeps fitZoom at 1 or below, however close together the
  // planets lie.
  float left = 0.0f, right = 960.0f, top = baseTop, bottom = baseBottom;
  float x0 = 0.0f, x1 = 0.0f, y0 = 0.0f, y1 = 0.0f;  // the planets' own extent
  for (size_t i = 0; i < planets.size(); ++i) {
    const Vector2 v = PlanetViewPosition(planets[i], floating);
    x0 = i == 0 ? v.x : std::min(x0, v.x);
    x1 = i == 0 ? v.x : std::max(x1, v.x);
    y0 = i == 0 ? v.y : std::min(y0, v.y);
    y1 = i == 0 ? v.y : std::max(y1, v.y);
  }
  if (!planets.empty()) {
    left = std::min(left, x0 - side);
    right = std::max(right, x1 + side);
    top = std::min(top, y0 - above);
    bottom = std::max(bottom, y1 + below);
  }
  bounds = {left, top, right - left, bottom - top};
  fitZoom = std::min(AreaHeight() / bounds.height, 960.0f / bounds.width);
  // Where that fit would shrink the planets below their smallest size they
  // are drawn enlarged, and so are the margins their texts need: fit the
  // planets' extent into what the enlarged margins leave of the map area.
  const float enlargedZoom = SmallestPlanetOnCanvas / 16.0f;
  if (planets.empty() || fitZoom >= enlargedZoom) return;
  const float width = std::max(x1 - x0, 1.0f), height = std::max(y1 - y0, 1.0f);
  // At zoom 0.25 the side margins take 18.5 canvas units each, leaving 923. An extent 9230 wide
  // gives fit 0.1 and k 2.5, so a margin of 185 view units, again 18.5 once drawn.
  const float zoomX = (960.0f - 2.0f * side * enlargedZoom) / width;
  const float zoomY = (AreaHeight() - (above + below) * enlargedZoom) / height;
  const float fit = std::min(zoomX, zoomY);
  if (!(fit > 0.0f) || fit >= enlargedZoom) return;
  const float k = enlargedZoom / fit;  // the margins as drawn, in view units
  left = std::min(0.0f, x0 - side * k);
  right = std::max(960.0f, x1 + side * k);
  top = std::min(baseTop, y0 - above * k);
  bottom = std::max(baseBottom, y1 + below * k);
  bounds = {left, top, right - left, bottom - top};
  fitZoom = std::min(AreaHeight() / bounds.height, 960.0f / bounds.width);
}

void MapView::ResetView(const std::vector<Planet>& planets) {
  ComputeBounds(planets);
  zoom = fitZoom;
  centre = {bounds.x + bounds.width / 2.0f, bounds.y + bounds.height / 2.0f};
  if (planets.size() >= 16) {
    zoom = 1.0f;
    // Large maps open close up on the player's home rather than as a crowd.
    for (const Planet& planet : planets) {
      if (planet.owner == 1) {
        centre = PlanetViewPosition(planet, floating);
        break;
      }
    }
  }
  Clamp();
}

void MapView::Clamp() {
  const float halfWidth = 480.0f / zoom;
  // Bounds narrower than the view are centred; this also keeps std::clamp from being given crossed
  // limits.
  if (bounds.width <= 960.0f / zoom) {
    centre.x = bounds.x + bounds.width / 2.0f;
  } else {
    centre.x = std::clamp(centre.x, bounds.x + halfWidth, bounds.x + bounds.width - halfWidth);
  }
  const float halfHeight = AreaHeight() / 2.0f / zoom;
  if (bounds.height <= AreaHeight() / zoom) {
    centre.y = bounds.y + bounds.height / 2.0f;
  } else {
    centre.y = std::clamp(centre.y, bounds.y + halfHeight, bounds.y + bounds.height - halfHeight);
  }
}

void MapView::ZoomAt(Vector2 from, Vector2 to, float factor) {
  const float oldZoom = zoom;
  const float newZoom = std::min(MaxMapZoom, std::max(fitZoom, zoom * factor));
  const float middleY = AreaHeight() / 2.0f + MapAreaTop;
  // The view point under `from` ends up under `to`, unless Clamp moves it. With both at x 720,
  // going from zoom 1 to 2 shifts the centre by 240 - 120 = 120. Equal zooms make it a plain pan.
  centre.x += (from.x - 480.0f) / oldZoom - (to.x - 480.0f) / newZoom;
  centre.y += (from.y - middleY) / oldZoom - (to.y - middleY) / newZoom;
  zoom = newZoom;
  Clamp();
}

void MapView::SetLayout(bool toFloating, const std::vector<Planet>& planets) {
  const float oldFit = fitZoom;
  // The centre must pass through map units before the flag flips, since the layouts differ in y.
  // Their x is the same.
  const float mapY = ViewToMapY(centre.y, floating);
  floating = toFloating;
  centre.y = MapToView(0.0f, mapY, floating).y;
  ComputeBounds(planets);
  // A view that showed the whole map keeps doing so under the new fit.
  if (std::fabs(zoom - oldFit) <= 0.001f) {
    zoom = fitZoom;
    centre = {bounds.x + bounds.width / 2.0f, bounds.y + bounds.height / 2.0f};
  } else {
    zoom = std::max(zoom, fitZoom);
  }
  Clamp();
}

Vector2 MapView::ViewToCanvas(Vector2 view) const {
  return {zoom * view.x + 480.0f - zoom * centre.x, zoom * view.y + AreaHeight() / 2.0f + MapAreaTop - zoom * centre.y};
}

Vector2 MapView::CanvasToView(Vector2 canvas) const {
  return {(canvas.x - 480.0f) / zoom + centre.x, (canvas.y - AreaHeight() / 2.0f - MapAreaTop) / zoom + centre.y};
}

Vector2 MapView::PlanetOnCanvas(const Planet& planet) const {
  return ViewToCanvas(PlanetViewPosition(planet, floating));
}

float MapView::PlanetScale() const {
  constexpr float SmallestRadius = 16.0f;  // a planet of no production
  // At zoom 0.1 the smallest disc would be 1.6 units, so the scale is 2.5; from 0.25 up it is 1.
  return std::max(1.0f, SmallestPlanetOnCanvas / (SmallestRadius * zoom));
}

Rectangle MapView::VisibleRect() const {
  const float width = 960.0f / zoom;
  const float height = AreaHeight() / zoom;
  return {centre.x - width / 2.0f, centre.y - height / 2.0f, width, height};
}

}  // namespace varnstar
