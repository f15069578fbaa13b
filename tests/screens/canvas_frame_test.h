#pragma once
// A screen test's fixture: the test window at the canvas size, one drawn
// frame kept as a picture (PREFIX-NAME.png) and read back at canvas points.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "tests/screens/screen_harness.h"
#include "ui/canvas.h"
#include "ui/theme.h"

namespace varnstar::testing {

class CanvasFrameTest : public ::testing::Test {
 protected:
  // `countTolerance`: how far a channel may stray for Count to take a point.
  CanvasFrameTest(std::string prefix, int countTolerance)
      : prefix_(std::move(prefix)), countTolerance_(countTolerance) {}

  void SetUp() override {
    ASSERT_TRUE(OpenTestWindow(960, 540));
    camera_ = UpdateScreenCamera(960, 540);
  }
  void TearDown() override {
    if (frame_.data) UnloadImage(frame_);
  }

  void Draw(const std::string& name, const std::function<void()>& draw) {
    if (frame_.data) UnloadImage(frame_);
    frame_ = CaptureFrame(
        [&] {
          BeginMode2D(camera_);
          draw();
          EndMode2D();
        },
        Background);
    SaveFrame(frame_, prefix_ + "-" + name);
  }

  Color At(float x, float y) const { return PixelAt(frame_, camera_, x, y); }

  // How many canvas points of the rectangle (sampled every unit) show `colour`.
  int Count(Rectangle r, Color colour) const { return Count(r, colour, countTolerance_); }
  int Count(Rectangle r, Color colour, int tolerance) const {
    int n = 0;
    for (float y = r.y; y < r.y + r.height; y += 1.0f)
      for (float x = r.x; x < r.x + r.width; x += 1.0f)
        if (Near(At(x, y), colour, tolerance)) ++n;
    return n;
  }

  void ExpectColour(float x, float y, Color colour, const char* what) const {
    EXPECT_TRUE(Near(At(x, y), colour)) << what << " at (" << x << ", " << y << ") is " << Describe(At(x, y));
  }

  ScreenCamera camera_{};
  Image frame_{};

 private:
  std::string prefix_;
  int countTolerance_;
};

}  // namespace varnstar::testing
