// The harness itself: a real window opens, and what is drawn at a canvas
// position is what reads back there.

#include <gtest/gtest.h>

#include "tests/screens/screen_harness.h"

namespace varnstar::testing {
namespace {

TEST(ScreenHarness, DrawnColourLandsWhereItWasDrawn) {
  ASSERT_TRUE(OpenTestWindow(960, 540));
  Camera2D camera{};
  camera.zoom = 1.0f;
  const Color marker{200, 40, 90, 255};
  Image frame = CaptureFrame([&] {
    BeginMode2D(camera);
    DrawRectangle(100, 200, 40, 30, marker);
    EndMode2D();
  });
  SaveFrame(frame, "harness");
  EXPECT_TRUE(Near(PixelAt(frame, camera, 120, 215), marker)) << Describe(PixelAt(frame, camera, 120, 215));
  EXPECT_TRUE(Near(PixelAt(frame, camera, 99, 215), Color{0, 0, 0, 255}));
  EXPECT_TRUE(Near(PixelAt(frame, camera, 141, 215), Color{0, 0, 0, 255}));
  EXPECT_TRUE(Near(PixelAt(frame, camera, 120, 231), Color{0, 0, 0, 255}));
  UnloadImage(frame);
}

TEST(ScreenHarness, CameraScaleMovesTheDrawing) {
  ASSERT_TRUE(OpenTestWindow(960, 540));
  Camera2D camera{};
  camera.zoom = 0.5f;
  camera.offset = Vector2{100, 50};
  const Color marker{30, 220, 60, 255};
  Image frame = CaptureFrame([&] {
    BeginMode2D(camera);
    DrawRectangle(400, 400, 100, 100, marker);
    EndMode2D();
  });
  // Canvas (450, 450) is window (325, 275) through this camera.
  EXPECT_TRUE(Near(WindowPixel(frame, 325, 275), marker));
  EXPECT_TRUE(Near(PixelAt(frame, camera, 450, 450), marker));
  EXPECT_TRUE(Near(WindowPixel(frame, 450, 450), Color{0, 0, 0, 255}));
  UnloadImage(frame);
}

}  // namespace
}  // namespace varnstar::testing
