#include "app/main_loop.h"

#include "app/startup_log.h"
#include "platform/window/idle_wait.h"
#include "raylib.h"

namespace varnstar {

namespace {

constexpr Color BackgroundColour{8, 16, 29, 255};

// Idle frames wake at least twice a second; the first frame never waits.
constexpr int IdleWaitMs = 500;

}  // namespace

int RunMainLoop() {
  SetTraceLogCallback(TraceToStartupLog);
  SetConfigFlags(FLAG_WINDOW_RESIZABLE | FLAG_MSAA_4X_HINT);
  InitWindow(960, 540, "Varnstar");
  if (!IsWindowReady()) {
    SetTraceLogCallback(nullptr);
    return ShowFatalError("The game could not open its window.");
  }
  SetWindowMinSize(640, 360);
  SetWindowState(FLAG_BORDERLESS_WINDOWED_MODE);
  ClearWindowState(FLAG_WINDOW_TOPMOST);
  SetTargetFPS(60);

  bool firstFramePresented = false;
  while (!WindowShouldClose()) {
    BeginDrawing();
    ClearBackground(BackgroundColour);
    EndDrawing();
    if (!firstFramePresented) {
      firstFramePresented = true;
      MarkFirstFrameDisplayed();
      SetTraceLogCallback(nullptr);
    } else {
      WaitForWindowEvents(IdleWaitMs);
    }
  }
  CloseWindow();
  return 0;
}

}  // namespace varnstar
