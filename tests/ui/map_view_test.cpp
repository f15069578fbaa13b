#include <gtest/gtest.h>

#include <vector>

#include "maps/galaxy.h"
#include "tests/ui/far_corners_map.h"
#include "ui/map_view.h"

namespace varnstar {
namespace {

Planet At(int x, int y, int owner = 0, int production = 3) {
  Planet p;
  p.name = "P";
  p.x = x;
  p.y = y;
  p.owner = owner;
  p.production = production;
  return p;
}

// A row of planets wider than the map area, so the fit zoom is below 1.
std::vector<Planet> WideMap(int count) {
  std::vector<Planet> planets;
  for (int i = 0; i < count; ++i) planets.push_back(At(i * 120, 40 + (i % 3) * 90, i == 5 ? 1 : 0));
  return planets;
}

TEST(MapView, LayoutsPlacePlanetsAsTheMatchScreenExpects) {
  const Planet p = At(100, 200);
  const Vector2 bottom = PlanetViewPosition(p, false);
  EXPECT_FLOAT_EQ(bottom.x, 180.0f);
  EXPECT_FLOAT_EQ(bottom.y, 272.0f);
  const Vector2 floating = PlanetViewPosition(p, true);
  EXPECT_FLOAT_EQ(floating.x, 180.0f);
  EXPECT_FLOAT_EQ(floating.y, (200.0f - 76.0f) * 1.04f + 192.0f);
  EXPECT_FLOAT_EQ(ViewToMapY(floating.y, true), 200.0f);
  EXPECT_FLOAT_EQ(PlanetRadius(At(0, 0, 0, 7)), 30.0f);
}

TEST(MapView, SmallMapOpensAtFitZoomCentredOnItsBounds) {
  // Seven planets inside the default canvas: bounds are the map area itself.
  std::vector<Planet> planets;
  for (int i = 0; i < 7; ++i) planets.push_back(At(100 + i * 100, 150, i == 0 ? 1 : 0));
  MapView view;
  view.floating = false;
  view.ResetView(planets);
  EXPECT_FLOAT_EQ(view.fitZoom, 1.0f);
  EXPECT_FLOAT_EQ(view.zoom, 1.0f);
  EXPECT_FLOAT_EQ(view.centre.x, 480.0f);
  EXPECT_FLOAT_EQ(view.centre.y, 102.0f + 362.0f / 2.0f);
  // At zoom 1 on the default bounds, view and canvas agree.
  const Vector2 c = view.PlanetOnCanvas(planets[0]);
  EXPECT_FLOAT_EQ(c.x, 180.0f);
  EXPECT_FLOAT_EQ(c.y, 222.0f);
}

TEST(MapView, LargeMapOpensAtZoomOneOnThePlayersFirstPlanet) {
  const std::vector<Planet> planets = WideMap(20);
  MapView view;
  view.ResetView(planets);
  EXPECT_LT(view.fitZoom, 1.0f);
  EXPECT_FLOAT_EQ(view.zoom, 1.0f);
  const Vector2 home = PlanetViewPosition(planets[5], true);
  EXPECT_FLOAT_EQ(view.centre.x, home.x);
  // Vertically the content is shorter than the area at zoom 1... or clamped.
  const Rectangle visible = view.VisibleRect();
  EXPECT_GE(visible.y + 0.001f, view.bounds.y);
  EXPECT_LE(visible.y + visible.height, view.bounds.y + view.bounds.height + 0.001f);
}

TEST(MapView, ZoomStaysBetweenFitAndThree) {
  const std::vector<Planet> planets = WideMap(20);
  MapView view;
  view.ResetView(planets);
  const Vector2 p{300, 250};
  for (int i = 0; i < 20; ++i) view.ZoomAt(p, p, 1.25f);
  EXPECT_FLOAT_EQ(view.zoom, 3.0f);
  for (int i = 0; i < 40; ++i) view.ZoomAt(p, p, 1.0f / 1.25f);
  EXPECT_FLOAT_EQ(view.zoom, view.fitZoom);
}

TEST(MapView, ZoomKeepsThePointUnderThePointerAndPanningStopsAtTheBounds) {
  const std::vector<Planet> planets = WideMap(20);
  MapView view;
  view.ResetView(planets);
  const Vector2 p{500, 300};
  const Vector2 before = view.CanvasToView(p);
  view.ZoomAt(p, p, 1.25f);
  const Vector2 after = view.CanvasToView(p);
  EXPECT_NEAR(before.x, after.x, 1e-3);
  EXPECT_NEAR(before.y, after.y, 1e-3);
  // Drag far to the right: the view stops with the left bound at the edge.
  for (int i = 0; i < 50; ++i) view.ZoomAt({100, 300}, {900, 300}, 1.0f);
  EXPECT_NEAR(view.VisibleRect().x, view.bounds.x, 1e-3);
  for (int i = 0; i < 50; ++i) view.ZoomAt({900, 300}, {100, 300}, 1.0f);
  EXPECT_NEAR(view.VisibleRect().x + view.VisibleRect().width, view.bounds.x + view.bounds.width, 1e-2);
}

TEST(MapView, CanvasAndViewRoundTrip) {
  MapView view;
  view.ResetView(WideMap(20));
  view.ZoomAt({200, 200}, {260, 240}, 1.7f);
  const Vector2 c{123.0f, 456.0f};
  const Vector2 back = view.ViewToCanvas(view.CanvasToView(c));
  EXPECT_NEAR(back.x, c.x, 1e-3);
  EXPECT_NEAR(back.y, c.y, 1e-3);
}

TEST(MapView, SwitchingLayoutAtFitZoomTakesTheNewFit) {
  std::vector<Planet> planets = WideMap(12);  // below 16: opens at fit zoom
  MapView view;
  view.floating = true;
  view.ResetView(planets);
  view.SetLayout(false, planets);
  MapView fresh;
  fresh.floating = false;
  fresh.ResetView(planets);
  EXPECT_FLOAT_EQ(view.zoom, fresh.zoom);
  EXPECT_FLOAT_EQ(view.centre.x, fresh.centre.x);
  EXPECT_FLOAT_EQ(view.centre.y, fresh.centre.y);
}

TEST(MapView, SwitchingLayoutWhenZoomedInKeepsTheMapPointAtTheCentre) {
  std::vector<Planet> planets = WideMap(20);
  MapView view;
  view.floating = true;
  view.ResetView(planets);
  view.ZoomAt({480, 321}, {480, 321}, 2.0f);
  const float zoom = view.zoom;
  const float mapY = ViewToMapY(view.centre.y, true);
  const float centreX = view.centre.x;
  view.SetLayout(false, planets);
  EXPECT_FALSE(view.floating);
  EXPECT_FLOAT_EQ(view.zoom, zoom);
  EXPECT_FLOAT_EQ(view.centre.x, centreX);
  // The same map row stays in the middle unless the clamp had to move it.
  EXPECT_NEAR(ViewToMapY(view.centre.y, false), mapY, 1.0f);
}

// Planets at opposite corners of the widest map: the fitted view still shows
// every planet at a size that can be seen and tapped, wheel steps towards one
// keep it in view, and the zoom reaches its full three.
TEST(MapView, FarApartPlanetsStayVisibleAtTheFitZoomAndTheWheelReachesThem) {
  const std::vector<Planet> planets = test::FarCornersMap();
  ASSERT_EQ(planets.size(), 4u);
  for (const bool floating : {true, false}) {
    MapView view;
    view.floating = floating;
    view.ResetView(planets);
    ASSERT_LT(view.zoom, 0.05f);  // the whole map in view
    for (const Planet& planet : planets) {
      // The disc as drawn and the name under it (at most 9 + 19 units) lie
      // wholly inside the map area.
      const Vector2 c = view.PlanetOnCanvas(planet);
      const float scale = view.zoom * view.PlanetScale();
      const float r = PlanetRadius(planet) * scale;
      EXPECT_GE(r, SmallestPlanetOnCanvas - 1e-3f) << planet.name;
      const Rectangle area = view.MapArea();
      EXPECT_GE(c.x - r, area.x) << planet.name;
      EXPECT_LE(c.x + r, area.x + area.width) << planet.name;
      EXPECT_GE(c.y - r, area.y) << planet.name;
      EXPECT_LE(c.y + r + 28.0f * scale, area.y + area.height) << planet.name;
    }
    const Planet& sol = planets[0];
    for (int step = 1; step <= 40; ++step) {
      const Vector2 at = view.PlanetOnCanvas(sol);
      view.ZoomAt(at, at, 1.25f);
      const Vector2 now = view.PlanetOnCanvas(sol);
      ASSERT_TRUE(CheckCollisionPointRec(now, view.MapArea())) << "step " << step;
      ASSERT_GE(PlanetRadius(sol) * view.zoom * view.PlanetScale(), SmallestPlanetOnCanvas - 1e-3f) << step;
    }
    EXPECT_FLOAT_EQ(view.zoom, MaxMapZoom);
    EXPECT_FLOAT_EQ(view.PlanetScale(), 1.0f);
  }
}

TEST(MapView, GeneratedMapsKeepTheirPlanetsOwnSizeEvenWhollyInView) {
  // Only maps spread wider than any the generator lays out are enlarged.
  for (const int32_t count : {3, 15, 16, 60}) {
    for (const int32_t density : {0, 50, 100}) {
      for (uint32_t seed = 1; seed <= 5; ++seed) {
        for (const bool floating : {true, false}) {
          MapView view;
          view.floating = floating;
          view.ResetView(GenerateGalaxy(seed, count, 2, density, 2));
          view.ZoomAt({480, 300}, {480, 300}, 0.0f);  // out to the fit zoom
          EXPECT_FLOAT_EQ(view.PlanetScale(), 1.0f)
              << count << " planets, density " << density << ", zoom " << view.zoom;
        }
      }
    }
  }
  MapView view;
  view.zoom = 0.1f;
  EXPECT_FLOAT_EQ(view.PlanetScale(), SmallestPlanetOnCanvas / 1.6f);
}

}  // namespace
}  // namespace varnstar
