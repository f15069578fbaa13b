/*
 * Opens one raylib window per test process, draws single frames into it and turns the framebuffer
 * into RGBA images that tests sample by window pixel or canvas point. OpenTestWindow has to
 * succeed before the resizing, capturing or canvas sampling calls, which work on raylib's global
 * window. PixelAt maps its point through the camera and hands over to WindowPixel, which assumes
 * the four-byte layout CaptureFrame converts to. DriveInput stands apart: it runs xdotool as a
 * child process.
 */
#include "tests/screens/screen_harness.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "rlgl.h"

namespace varnstar::testing {

bool OpenTestWindow(int width, int height) {
  if (IsWindowReady()) {
    if (GetScreenWidth() != width || GetScreenHeight() != height) ResizeTestWindow(width, height);
    return true;
  }
  SetTraceLogLevel(LOG_WARNING);
  InitWindow(width, height, "Varnstar screen test");
  if (!IsWindowReady()) return false;
  SetTargetFPS(0);
  // The first frames after mapping may still be the server's blank; draw a
  // few so the window is really on screen before anything is read back.
  for (int i = 0; i < 3; ++i) {
    BeginDrawing();
    ClearBackground(BLACK);
    EndDrawing();
  }
  return true;
}

void ResizeTestWindow(int width, int height) {
  SetWindowSize(width, height);
  // EndDrawing polls window events, which is how raylib learns the new size. The wait is bounded
  // at 50 rounds of 20 ms, about a second.
  for (int i = 0; i < 50 && (GetScreenWidth() != width || GetScreenHeight() != height); ++i) {
    BeginDrawing();
    EndDrawing();
    WaitTime(0.02);
  }
}

Image CaptureFrame(const std::function<void()>& draw, Color clear) {
  BeginDrawing();
  ClearBackground(clear);
  draw();
  // raylib batches draw calls, so without this flush the read below would miss shapes still
  // waiting in the batch.
  rlDrawRenderBatchActive();
  Image frame = LoadImageFromScreen();
  EndDrawing();
  ImageFormat(&frame, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
  return frame;
}

Color WindowPixel(const Image& frame, int x, int y) {
  if (x < 0 || y < 0 || x >= frame.width || y >= frame.height) return Color{0, 0, 0, 0};
  // Rows are packed without gaps: in a 960-wide frame, pixel (120, 215) starts at byte (215 * 960
  // + 120) * 4 = 826080.
  const unsigned char* p = static_cast<const unsigned char*>(frame.data) + (static_cast<std::size_t>(y) * frame.width + x) * 4;
  return Color{p[0], p[1], p[2], p[3]};
}

Color PixelAt(const Image& frame, const Camera2D& camera, float x, float y) {
  Vector2 w = GetWorldToScreen2D(Vector2{x, y}, camera);
  // Window and framebuffer sizes agree on Xvfb; scale anyway for HiDPI.
  float sx = static_cast<float>(frame.width) / static_cast<float>(GetScreenWidth());
  float sy = static_cast<float>(frame.height) / static_cast<float>(GetScreenHeight());
  return WindowPixel(frame, static_cast<int>(w.x * sx), static_cast<int>(w.y * sy));
}

bool Near(Color a, Color b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string Describe(Color c) {
  char text[48];
  std::snprintf(text, sizeof text, "(%d, %d, %d, %d)", c.r, c.g, c.b, c.a);
  return text;
}

std::string SaveFrame(const Image& frame, const std::string& name) {
  std::filesystem::path dir = std::filesystem::path(VARNSTAR_BINARY_DIR) / "screen-output";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::string path = (dir / (name + ".png")).string();
  ExportImage(frame, path.c_str());
  return path;
}

int DriveInput(const std::string& xdotoolArguments) {
  std::string seconds = "10";
  // The value is pasted into a shell command, so anything but digits leaves the default in place.
  if (const char* limit = std::getenv("VARNSTAR_DRIVE_TIMEOUT");
      limit != nullptr && *limit != '\0' && std::string(limit).find_first_not_of("0123456789") == std::string::npos) {
    seconds = limit;
  }
  const std::string command = "timeout --kill-after=2 " + seconds + " xdotool " + xdotoolArguments;
  const int status = std::system(command.c_str());
  const int code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // 137 is 128 + 9: the step outlived the first signal and was killed two seconds later.
  if (code == 124 || code == 137) {
    std::fprintf(stderr, "input step timed out after %s s: xdotool %s\n", seconds.c_str(), xdotoolArguments.c_str());
  }
  return code;
}

}  // namespace varnstar::testing
