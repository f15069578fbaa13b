// The match screen as drawn: the bars and buttons, planets of a known map at
// their view positions in both layouts, the selection ring, the floating
// control, and the canvas letterboxed into a square window.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "sim/match.h"
#include "tests/screens/screen_harness.h"
#include "tests/ui/crowded_match.h"
#include "tests/ui/far_corners_map.h"
#include "tests/ui/four_planet_map.h"
#include "tests/ui/owner_palette.h"
#include "ui/canvas.h"
#include "ui/galaxy_view.h"
#include "ui/match_hud.h"
#include "ui/sprite_sheet.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace varnstar {
namespace {

using testing::CaptureFrame;
using testing::Describe;
using testing::Near;
using testing::OpenTestWindow;
using testing::PixelAt;
using testing::SaveFrame;
using testing::WindowPixel;

struct Screen {
  MatchSession session;
  MapView view;
  GestureState gestures;
  bool optionsOpen = false;
  DisplaySettings display;

  Screen(bool bottomBar, MatchMode mode = MatchMode::TurnBased)
      : Screen(bottomBar, NewMatch(mode, test::FourPlanetMap(), Difficulty::Medium)) {}
  Screen(bool bottomBar, Match match) {
    display.bottomBar = bottomBar;
    BeginNewMatch(session, std::move(match));
    view.floating = !bottomBar;
    view.ResetView(session.match.planets);
  }
  MatchContext Context() {
    MatchContext c;
    c.session = &session;
    c.view = &view;
    c.gestures = &gestures;
    c.display = display;
    c.optionsOpen = &optionsOpen;
    return c;
  }
  Image Draw(Vector2 pointer = {-100, -100}) {
    const ScreenCamera camera = UpdateScreenCamera(static_cast<float>(GetScreenWidth()),
                                                   static_cast<float>(GetScreenHeight()));
    return CaptureFrame(
        [&] {
          BeginMode2D(camera);
          DrawMatchScreen(Context(), pointer, camera);
          EndMode2D();
        },
        Background);
  }
  ScreenCamera Camera() const {
    return UpdateScreenCamera(static_cast<float>(GetScreenWidth()), static_cast<float>(GetScreenHeight()));
  }
};

// Inside the shade disc, below and left of the garrison number.
Vector2 ShadeSpot(const MapView& view, const Planet& planet) {
  const Vector2 c = view.PlanetOnCanvas(planet);
  const float r = PlanetRadius(planet) * view.zoom;
  return {c.x - 0.55f * r, c.y + 0.45f * r};
}

TEST(MatchScreen, TopBarButtonsAndHover) {
  ASSERT_TRUE(OpenTestWindow(960, 540));
  Screen s(true);
  const ScreenCamera camera = s.Camera();
  Image frame = s.Draw();
  SaveFrame(frame, "match-top-bar");
  EXPECT_TRUE(Near(PixelAt(frame, camera, 600, 5), ButtonFill)) << Describe(PixelAt(frame, camera, 600, 5));
  EXPECT_TRUE(Near(PixelAt(frame, camera, 600, 64), ButtonHover)) << Describe(PixelAt(frame, camera, 600, 64));
  EXPECT_TRUE(Near(PixelAt(frame, camera, 340, 14), ButtonFill));  // Options face, not hovered
  EXPECT_TRUE(Near(PixelAt(frame, camera, 337, 30), ButtonHover));  // its outline
  EXPECT_TRUE(Near(PixelAt(frame, camera, 600, 500), ButtonFill));  // the bottom bar
  UnloadImage(frame);
  frame = s.Draw({345, 20});
  EXPECT_TRUE(Near(PixelAt(frame, camera, 340, 14), ButtonHover)) << Describe(PixelAt(frame, camera, 340, 14));
  // The turn button is disabled while a turn runs: no hover face.
  s.session.match.turnTicksLeft = 10;
  UnloadImage(frame);
  frame = s.Draw({700, 20});
  EXPECT_TRUE(Near(PixelAt(frame, camera, 678, 14), ButtonFill)) << Describe(PixelAt(frame, camera, 678, 14));
  UnloadImage(frame);
}

TEST(MatchScreen, PlanetsStandAtTheirViewPositionsInBothLayouts) {
  ASSERT_TRUE(OpenTestWindow(960, 540));
  for (bool bottomBar : {true, false}) {
    Screen s(bottomBar);
    const ScreenCamera camera = s.Camera();
    Image frame = s.Draw();
    SaveFrame(frame, bottomBar ? "match-planets-bottom-bar" : "match-planets-floating");
    for (const Planet& planet : s.session.match.planets) {
      const Vector2 view = PlanetViewPosition(planet, s.view.floating);
      const Vector2 canvas = s.view.PlanetOnCanvas(planet);
      // At this map's fit zoom of 1 the view position is the canvas position.
      EXPECT_NEAR(canvas.x, view.x, 0.01);
      EXPECT_NEAR(canvas.y, view.y, 0.01);
      const Vector2 spot = ShadeSpot(s.view, planet);
      const Color want = ColorLerp(ButtonFill, test::PaletteColour(planet.owner), 0.27f);
      const Color got = PixelAt(frame, camera, spot.x, spot.y);
      EXPECT_TRUE(Near(got, want, 8)) << planet.name << (bottomBar ? " bottom bar " : " floating ")
                                      << Describe(got) << " want " << Describe(want);
    }
    // The layouts really differ: Deneb sits lower in the floating layout.
    if (!bottomBar) {
      EXPECT_GT(s.view.PlanetOnCanvas(s.session.match.planets[3]).y, 372.0f + 40.0f);
    }
    UnloadImage(frame);
  }
}

TEST(MatchScreen, SelectedPlanetGetsItsRingAndTheFloatingControlAppears) {
  ASSERT_TRUE(OpenTestWindow(960, 540));
  Screen s(false);
  const Planet& sol = s.session.match.planets[0];
  const Vector2 c = s.view.PlanetOnCanvas(sol);
  const float ring = PlanetRadius(sol) + 8.0f;
  const ScreenCamera camera = s.Camera();
  Image before = s.Draw();
  const Color k = test::PlayerColour;
  EXPECT_FALSE(Near(PixelAt(before, camera, c.x + ring, c.y), k, 20));
  UnloadImage(before);

  HandleMatchInput(s.Context(), PointerKind::Press, c, 0);
  HandleMatchInput(s.Context(), PointerKind::Release, c, 0);
  ASSERT_EQ(s.session.orders.selection.sources.size(), 1u);
  Image frame = s.Draw();
  SaveFrame(frame, "match-selection");
  EXPECT_TRUE(Near(PixelAt(frame, camera, c.x + ring, c.y), k, 12)) << Describe(PixelAt(frame, camera, c.x + ring, c.y));
  EXPECT_TRUE(Near(PixelAt(frame, camera, c.x, c.y - ring), k, 12));
  // The floating control's body, away from its slider and icons.
  const Rectangle body = s.session.control.rect;
  const Color face = PixelAt(frame, camera, body.x + 50, body.y + 3);
  EXPECT_TRUE(Near(face, ButtonFill)) << Describe(face);
  // With a plan the garrison shows what would stay: 40 - 20.
  EXPECT_EQ(CurrentPlan(s.session)->perPlanet[0], 20);
  UnloadImage(frame);
}

// The fleet icon in every heading and size it is drawn at: the light body,
// the hull in the owner's shade and the clear space around it must land
// where the icon's own coordinates put them.
TEST(MatchScreen, ShipIconShowsItsHullAndBodyTurnedAndScaled) {
  ASSERT_TRUE(OpenTestWindow(960, 540));
  const ScreenCamera camera = UpdateScreenCamera(960, 540);
  const Color owner = test::PlayerColour;
  const Color metal{188, 210, 220, 255};
  const Color hull = ColorLerp(Color{33, 48, 65, 255}, owner, 0.48f);
  const Color shade = ColorLerp(Color{33, 48, 65, 255}, owner, 0.38f);
  struct Case {
    Vector2 direction;
    float scale;
  };
  const Case cases[] = {{{1, 0}, 2.0f}, {{0, 1}, 3.0f}, {{-1, -1}, 2.5f}, {{1, -0.17f}, 4.0f}};
  const Vector2 at{480, 300};
  for (const Case& c : cases) {
    Image frame = CaptureFrame(
        [&] {
          BeginMode2D(camera);
          DrawShipIcon(at, c.direction, owner, c.scale, 0.0f, WHITE);
          EndMode2D();
        },
        Background);
    const float angle = std::atan2(c.direction.y, c.direction.x);
    auto point = [&](float x, float y) {
      const float cs = std::cos(angle), sn = std::sin(angle);
      return PixelAt(frame, camera, at.x + c.scale * (x * cs - y * sn), at.y + c.scale * (x * sn + y * cs));
    };
    const std::string where = "heading " + std::to_string(angle) + ", scale " + std::to_string(c.scale);
    EXPECT_TRUE(Near(point(-2, -2), metal, 12)) << "body, " << where << ": " << Describe(point(-2, -2));
    EXPECT_TRUE(Near(point(-2, 2.1f), shade, 12)) << "shaded lower body, " << where;
    EXPECT_TRUE(Near(point(-8, -8.1f), hull, 12)) << "hull, " << where << ": " << Describe(point(-8, -8.1f));
    EXPECT_TRUE(Near(point(-8, 8.1f), hull, 12)) << "hull, lower half, " << where;
    EXPECT_TRUE(Near(point(21, 0), Background)) << "beyond the nose, " << where;
    EXPECT_TRUE(Near(point(0, 12), Background)) << "beside the wings, " << where;
    if (::testing::Test::HasFailure()) SaveFrame(frame, "ship-icon");
    UnloadImage(frame);
  }
}

// The ships of the match screen are pictures of the icon: in every heading
// and at the sizes zooming gives, the light body, the hull in the owner's
// shade and the clear space beside the wings land where the icon's own
// coordinates put them, as when the icon is drawn shape by shape.
TEST(MatchScreen, FleetShipsShowTheIconTurnedAlongTheirPaths) {
  ASSERT_TRUE(OpenTestWindow(960, 540));
  const Color metal{188, 210, 220, 255};
  for (const float notches : {0.0f, 3.0f, 6.0f}) {
    Screen s(true, MatchMode::RealTime);
    // Just launched (no flicker yet), east, south and west.
    for (const auto& [from, to] : {std::pair{0, 1}, std::pair{1, 3}, std::pair{2, 0}}) {
      Fleet fleet;
      fleet.owner = s.session.match.planets[static_cast<size_t>(from)].owner == 2 ? 2 : 1;
      fleet.source = static_cast<uint64_t>(from);
      fleet.destination = static_cast<uint64_t>(to);
      fleet.ships = 5;
      fleet.launchTick = s.session.match.tick;
      fleet.arrivalTick = fleet.launchTick + 100;
      s.session.match.fleets.push_back(fleet);
    }
    auto pathOf = [&](const Fleet& fleet) {
      return ComputeFleetPath(s.session.match, fleet, false, GalaxyNow(s.session.match, 0.0), false,
                              s.session.orders.standingOrders);
    };
    // Zoomed in on the ship of the middle fleet, which stays where it was.
    const Vector2 middle = s.view.ViewToCanvas(pathOf(s.session.match.fleets[1]).position);
    if (notches != 0.0f) s.view.ZoomAt(middle, middle, std::pow(1.25f, notches));
    Image frame = s.Draw();
    const ScreenCamera camera = s.Camera();
    int looked = 0;
    for (const Fleet& fleet : s.session.match.fleets) {
      const FleetPath path = pathOf(fleet);
      const Vector2 onCanvas = s.view.ViewToCanvas(path.position);
      const Rectangle area = s.view.MapArea();
      if (!CheckCollisionPointRec(onCanvas, {area.x + 70, area.y + 70, area.width - 140, area.height - 140})) continue;
      ++looked;
      const Color owner = OwnerColour(fleet.owner);
      const Color hull = ColorLerp(Color{33, 48, 65, 255}, owner, 0.48f);
      const Vector2 d = path.direction;
      auto point = [&](float x, float y) {
        const Vector2 v{path.position.x + x * d.x - y * d.y, path.position.y + x * d.y + y * d.x};
        const Vector2 c = s.view.ViewToCanvas(v);
        return PixelAt(frame, camera, c.x, c.y);
      };
      const std::string where = "zoom " + std::to_string(s.view.zoom) + ", heading " + std::to_string(d.x) + " " +
                                std::to_string(d.y);
      EXPECT_TRUE(Near(point(-2, -2), metal, 20)) << "body, " << where << ": " << Describe(point(-2, -2));
      if (s.view.zoom > 2.5f) {  // the hull shows as a rim one unit wide beyond the wing strips
        EXPECT_TRUE(Near(point(-8, -8.5f), hull, 20)) << "hull, " << where << ": " << Describe(point(-8, -8.5f));
        EXPECT_TRUE(Near(point(-8, 8.5f), hull, 20)) << "hull, lower half, " << where << ": "
                                                     << Describe(point(-8, 8.5f));
      }
      EXPECT_TRUE(Near(point(0, 12), Background, 20)) << "beside the wings, " << where << ": "
                                                      << Describe(point(0, 12));
    }
    EXPECT_GE(looked, notches == 0.0f ? 3 : 1);
    if (::testing::Test::HasFailure()) SaveFrame(frame, "fleet-ships");
    UnloadImage(frame);
  }
}

// A picture painted into the sheet and drawn as one quad blends over what is
// below exactly as its shapes drawn one by one: overlapping translucent
// parts included (the sheet holds premultiplied colour).
TEST(SpriteSheet, PicturesBlendAsTheirShapesDrawnDirectly) {
  ASSERT_TRUE(OpenTestWindow(960, 540));
  const Color below{50, 60, 70, 255};
  const Color red{255, 40, 0, 128}, blue{0, 80, 255, 160};
  auto shapes = [&](float x, float y) {
    DrawRectangleRec({x, y, 20, 20}, red);
    DrawRectangleRec({x + 10, y, 20, 20}, blue);
  };
  SpriteSheet sheet;
  Image frame = CaptureFrame(
      [&] {
        sheet.BeginFrame(1.0f);
        const int sprite = sheet.Sprite(1, 0, 30, 0, 20, [&] { shapes(0, 0); });
        ASSERT_GE(sprite, 0);
        sheet.PaintPending();
        sheet.BeginQuads();
        sheet.Quad(sprite, {100, 100});
        sheet.EndQuads();
        shapes(100, 200);
      },
      below);
  for (const float x : {105.0f, 115.0f, 125.0f}) {  // red alone, both, blue alone
    const Color sprite = WindowPixel(frame, static_cast<int>(x), 110);
    const Color direct = WindowPixel(frame, static_cast<int>(x), 210);
    EXPECT_TRUE(Near(sprite, direct, 3)) << "at " << x << ": " << Describe(sprite) << " for " << Describe(direct);
    EXPECT_FALSE(Near(direct, below, 20)) << "at " << x;
  }
  if (::testing::Test::HasFailure()) SaveFrame(frame, "sprite-sheet");
  UnloadImage(frame);
  sheet.Release();
}

// A sheet too small for what a frame asks keeps what it holds (the rest is
// drawn directly by the caller) and starts afresh only now and then.
TEST(SpriteSheet, AFullSheetKeepsItsPicturesForAWhileThenStartsAgain) {
  ASSERT_TRUE(OpenTestWindow(960, 540));
  SpriteSheet sheet;
  auto none = [] {};
  sheet.BeginFrame(8.0f);  // pictures of 120 units: four fill the sheet
  std::vector<int> sprites;
  for (uint64_t key = 1; key <= 5; ++key) sprites.push_back(sheet.Sprite(key, 60, 60, 60, 60, none));
  EXPECT_GE(sprites[3], 0);
  EXPECT_EQ(sprites[4], -1);
  int frames = 1;
  for (; frames < 200; ++frames) {
    sheet.BeginFrame(8.0f);
    if (sheet.Sprite(4, 60, 60, 60, 60, none) != sprites[3]) break;  // started again
    ASSERT_EQ(sheet.Sprite(5, 60, 60, 60, 60, none), -1) << "frame " << frames;
  }
  EXPECT_GE(sheet.Sprite(5, 60, 60, 60, 60, none), 0);  // room for it now
  EXPECT_GE(frames, 60);   // not every frame
  EXPECT_LT(frames, 200);  // but at last
  sheet.Release();
}

// Planets at the corners of the widest map: the first frame, at the fit
// zoom, shows every planet's disc in its colours, not a dot lost in the stars.
TEST(MatchScreen, FarApartPlanetsShowInTheFirstFrame) {
  ASSERT_TRUE(OpenTestWindow(960, 540));
  Screen s(false, NewMatch(MatchMode::RealTime, test::FarCornersMap(), Difficulty::Hard));
  ASSERT_EQ(s.session.match.planets.size(), 4u);
  Image frame = s.Draw();
  const ScreenCamera camera = s.Camera();
  for (const Planet& planet : s.session.match.planets) {
    const Vector2 c = s.view.PlanetOnCanvas(planet);
    const float r = PlanetRadius(planet) * s.view.zoom * s.view.PlanetScale();
    const Color k = OwnerColour(planet.owner);
    const Color shade = ColorLerp(ButtonFill, k, 0.27f);
    // Beside and below the garrison number, inside the shade disc.
    for (const Vector2 offset : {Vector2{0.75f, 0}, Vector2{-0.75f, 0}, Vector2{0, 0.75f}}) {
      const Color got = PixelAt(frame, camera, c.x + offset.x * r, c.y + offset.y * r);
      EXPECT_TRUE(Near(got, shade, 24)) << planet.name << " at " << offset.x << " " << offset.y << ": "
                                        << Describe(got) << ", radius on the canvas " << r;
    }
  }
  if (::testing::Test::HasFailure()) SaveFrame(frame, "far-apart-planets");
  UnloadImage(frame);
}

// A crowd of labels around every planet: every pixel of a planet's name and
// production text that the frame without fleets shows is still the
// planet's colour once thousands of fleets and their labels are drawn.
TEST(MatchScreen, CrowdedFrameLeavesEveryPlanetNameAndProductionReadable) {
  ASSERT_TRUE(OpenTestWindow(960, 540));
  // The opening view, and the whole map in view, where labels crowd most.
  for (const bool whole : {false, true}) {
    Screen crowd(false, test::CrowdedMatch(4096));
    Screen empty(false, test::CrowdedMatch(0));
    if (whole) {
      crowd.view.ZoomAt({480, 321}, {480, 321}, 0.01f);
      empty.view.ZoomAt({480, 321}, {480, 321}, 0.01f);
    }
    ASSERT_FLOAT_EQ(crowd.view.zoom, empty.view.zoom);
    SCOPED_TRACE("zoom " + std::to_string(crowd.view.zoom));
    Image with = crowd.Draw();
    Image without = empty.Draw();
    const ScreenCamera camera = crowd.Camera();
    const Rectangle area = crowd.view.MapArea();
    int checked = 0;
    for (const Planet& planet : crowd.session.match.planets) {
      const Color k = OwnerColour(planet.owner);
      for (const Rectangle text : {PlanetNameRect(crowd.session.match, planet, true, 0, &MeasureLabel),
                                   PlanetProductionRect(crowd.session.match, planet, true, &MeasureLabel)}) {
        if (text.width <= 0) continue;
        const Vector2 a = crowd.view.ViewToCanvas({text.x, text.y});
        const Vector2 b = crowd.view.ViewToCanvas({text.x + text.width, text.y + text.height});
        if (a.x < area.x || a.y < area.y || b.x > area.x + area.width || b.y > area.y + area.height) continue;
        int covered = 0;
        for (float y = a.y + 0.5f; y < b.y; y += 1.0f) {
          for (float x = a.x + 0.5f; x < b.x; x += 1.0f) {
            if (!Near(PixelAt(without, camera, x, y), k, 8)) continue;  // not a letter's pixel
            ++checked;
            if (!Near(PixelAt(with, camera, x, y), k, 24)) ++covered;
          }
        }
        EXPECT_EQ(covered, 0) << planet.name << ": " << covered << " pixels of its text covered, in (" << a.x
                              << ", " << a.y << ") to (" << b.x << ", " << b.y << ")";
      }
    }
    EXPECT_GT(checked, 500);  // the texts were really found and looked at
    if (::testing::Test::HasFailure()) {
      SaveFrame(with, whole ? "crowded-names-whole-map" : "crowded-names");
      SaveFrame(without, whole ? "crowded-names-whole-map-empty" : "crowded-names-empty");
    }
    UnloadImage(with);
    UnloadImage(without);
  }
}

TEST(MatchScreen, SquareWindowLetterboxesTheCanvas) {
  ASSERT_TRUE(OpenTestWindow(1000, 1000));
  ASSERT_EQ(GetScreenWidth(), 1000);
  Screen s(true);
  const ScreenCamera camera = s.Camera();
  EXPECT_NEAR(camera.zoom, 1000.0f / 960.0f, 1e-4);
  EXPECT_NEAR(camera.offset.y, 218.75f, 1e-3);
  Image frame = s.Draw();
  SaveFrame(frame, "match-letterbox");
  // Bars above and below in Background; the top bar starts right under the upper one.
  EXPECT_TRUE(Near(WindowPixel(frame, 500, 100), Background)) << Describe(WindowPixel(frame, 500, 100));
  EXPECT_TRUE(Near(WindowPixel(frame, 500, 900), Background));
  EXPECT_TRUE(Near(WindowPixel(frame, 600, 225), ButtonFill)) << Describe(WindowPixel(frame, 600, 225));
  EXPECT_TRUE(Near(WindowPixel(frame, 600, 214), Background));
  EXPECT_TRUE(Near(PixelAt(frame, camera, 600, 5), ButtonFill));
  // A planet lands where the camera puts its canvas position.
  const Planet& rigel = s.session.match.planets[2];
  const Vector2 spot = ShadeSpot(s.view, rigel);
  EXPECT_TRUE(Near(PixelAt(frame, camera, spot.x, spot.y), ColorLerp(ButtonFill, test::OrangeColour, 0.27f), 8));
  UnloadImage(frame);
  OpenTestWindow(960, 540);
}

}  // namespace
}  // namespace varnstar
