/*
 * Checks interface helpers by calling them directly: the letterbox camera and its conversions,
 * text fitting, slider percentages, and owner colours and names. The canvas measures 960 by 540
 * units, and one camera carries points from window pixels to canvas units and back. The expected
 * numbers are worked out by hand, apart from the owner colours, which come from a shared table.
 */
#include <gtest/gtest.h>

#include "tests/ui/owner_palette.h"
#include "ui/canvas.h"
#include "ui/widgets.h"

namespace varnstar {
namespace {

struct CameraCase {
  float width, height, scale, offsetX, offsetY;
};

TEST(ScreenCamera, LetterboxesTheCanvasIntoAnyWindow) {
  // The scale is the smaller of width / 960 and height / 540, and the spare space is split evenly.
  // For 1000x1000 that is 1000 / 960, so the canvas is 562.5 pixels high and (1000 - 562.5) / 2 =
  // 218.75 lies above it.
  const CameraCase cases[] = {
      {1920, 1080, 2.0f, 0.0f, 0.0f},
      {1000, 1000, 1000.0f / 960.0f, 0.0f, 218.75f},
      {640, 360, 2.0f / 3.0f, 0.0f, 0.0f},
      {1200, 540, 1.0f, 120.0f, 0.0f},
  };
  for (const CameraCase& c : cases) {
    const ScreenCamera camera = UpdateScreenCamera(c.width, c.height);
    EXPECT_NEAR(camera.zoom, c.scale, 1e-5) << c.width << "x" << c.height;
    EXPECT_NEAR(camera.offset.x, c.offsetX, 1e-3) << c.width << "x" << c.height;
    EXPECT_NEAR(camera.offset.y, c.offsetY, 1e-3) << c.width << "x" << c.height;
    EXPECT_EQ(camera.target.x, 0.0f);
    EXPECT_EQ(camera.rotation, 0.0f);
  }
}

TEST(ScreenCamera, MapsWindowPixelsToCanvasAndBack) {
  const ScreenCamera camera = UpdateScreenCamera(1000, 1000);
  const Vector2 centre = ToCanvas({500, 500}, camera);
  EXPECT_NEAR(centre.x, 480.0f, 1e-3);
  EXPECT_NEAR(centre.y, 270.0f, 1e-3);
  // The bar above the canvas lies outside it, so no widget can be hit there.
  const Vector2 bar = ToCanvas({500, 100}, camera);
  EXPECT_LT(bar.y, 0.0f);
  // The far corner lands at 540 * 1000 / 960 + 218.75 = 781.25, the top of the lower bar.
  const Vector2 back = ToWindow({960, 540}, camera);
  EXPECT_NEAR(back.x, 1000.0f, 1e-2);
  EXPECT_NEAR(back.y, 781.25f, 1e-2);
}

TEST(Widgets, FittedTextShrinksByTheWholeNumberRule) {
  EXPECT_EQ(FittedTextSize(100.0f, 200.0f, 20.0f), 20.0f);  // fits: max size
  EXPECT_EQ(FittedTextSize(300.0f, 200.0f, 20.0f), 13.0f);  // floor(200*20/300) = 13
  EXPECT_EQ(FittedTextSize(0.0f, 200.0f, 20.0f), 20.0f);    // empty text keeps the maximum
  // 10 * 16 / 400 = 0.4 rounds down to 0, so a very narrow box yields size zero.
  EXPECT_EQ(FittedTextSize(400.0f, 10.0f, 16.0f), 0.0f);
}

TEST(Widgets, SliderPercentClampsAndRounds) {
  EXPECT_EQ(SliderPercent(-50.0f, 10.0f, 110.0f), 0);
  EXPECT_EQ(SliderPercent(500.0f, 10.0f, 110.0f), 100);
  EXPECT_EQ(SliderPercent(60.0f, 10.0f, 110.0f), 50);
  // 50.6 percent gives 51, which tells rounding from truncation.
  EXPECT_EQ(SliderPercent(60.6f, 10.0f, 110.0f), 51);
}

bool SameColour(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

TEST(Owners, ColoursFollowTheTableThenTheGoldenAngle) {
  for (const test::OwnerRgba& entry : test::OwnerPalette) {
    const Color got = OwnerColour(entry.owner);
    // The channels are widened to int because a stream would print them as characters.
    EXPECT_TRUE(SameColour(got, entry.colour)) << "owner " << entry.owner << ": " << int{got.r} << ", " << int{got.g}
                                               << ", " << int{got.b} << ", " << int{got.a};
  }
  EXPECT_TRUE(SameColour(OwnerColour(1), Accent));  // the player's colour is the theme's accent
}

TEST(Owners, NamesOfflineOnlineAndAboveTheTable) {
  EXPECT_EQ(OwnerName(1, false), "You");
  EXPECT_EQ(OwnerName(0, true), "Neutral");
  EXPECT_EQ(OwnerName(2, false), "Orange");
  EXPECT_EQ(OwnerName(6, false), "Blue");
  EXPECT_EQ(OwnerName(7, false), "P7");
  EXPECT_EQ(OwnerName(3, true, 1), "P3");
  // Online, the player who really sits in seat 1 is stored under our seat.
  EXPECT_EQ(OwnerName(4, true, 4), "P1");
  // With local seat 4, owners 1 and 4 trade places: owner 1 is still "You", and owner 4 is shown
  // as P1.
  EXPECT_EQ(OwnerName(1, true, 4), "You");
}

}  // namespace
}  // namespace varnstar
