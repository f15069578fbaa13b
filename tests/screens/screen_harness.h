#pragma once
// Screen tests: a real window on a private Xvfb display, one frame drawn,
// its pixels read back and checked at canvas coordinates.

#include <functional>
#include <string>

#include "raylib.h"

namespace varnstar::testing {

// Opens the test program's window once (reused by every test of the program).
// Returns false when no window could be opened.
bool OpenTestWindow(int width = 960, int height = 540);

// Drives the X display with one xdotool step (its arguments as shell words,
// quoted by the caller) under a time limit of VARNSTAR_DRIVE_TIMEOUT seconds
// (default 10): a stuck step fails with its name instead of waiting out the
// test's whole time limit. Returns the step's exit status (124: timed out).
int DriveInput(const std::string& xdotoolArguments);

// Resizes the window and waits until the new size has taken effect.
void ResizeTestWindow(int width, int height);

// Draws one frame with `draw` between BeginDrawing and EndDrawing (after a
// clear to `clear`) and returns the frame's pixels as the window showed them.
// The caller owns the image (UnloadImage).
Image CaptureFrame(const std::function<void()>& draw, Color clear = Color{0, 0, 0, 255});

// The colour of the window pixel that canvas point (x, y) lands on through
// `camera` (the screen camera of the frame).
Color PixelAt(const Image& frame, const Camera2D& camera, float x, float y);

// The colour of window pixel (x, y).
Color WindowPixel(const Image& frame, int x, int y);

// True when every channel of a and b is within `tolerance`.
bool Near(Color a, Color b, int tolerance = 6);

std::string Describe(Color c);

// Saves the frame as PNG under the build tree's screen-test output folder,
// so a failing test leaves a picture behind. Returns the path.
std::string SaveFrame(const Image& frame, const std::string& name);

}  // namespace varnstar::testing
