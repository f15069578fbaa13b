#include "app/main_loop.h"

#include <chrono>
#include <string>

#include "app/menu_flow.h"
#include "app/screen_flow.h"
#include "app/startup_log.h"
#include "maps/map_random.h"
#include "platform/window/idle_wait.h"
#include "raylib.h"
#include "sim/match.h"
#include "sim/orders.h"
#include "sim/replay.h"
#include "ui/theme.h"

namespace varnstar {

namespace {

// Idle frames wake at least twice a second.
constexpr int IdleWaitLimitMs = 500;

int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Texture2D LoadPicture(const char* name) {
  const std::string path = std::string(GetApplicationDirectory()) + name;
  Texture2D texture{};
  if (!FileExists(path.c_str())) return texture;
  texture = LoadTexture(path.c_str());
  if (texture.id != 0) SetTextureFilter(texture, TEXTURE_FILTER_BILINEAR);
  return texture;
}

void AdvanceLocalMatch(MatchSession& session, int64_t elapsedMs) {
  FrameHooks hooks;
  hooks.recorderOnTicks = [&session](const Match& match, const std::vector<Impact>& impacts) {
    RecorderOnTicks(session.recorder, match, impacts);
  };
  hooks.standingOrders = &session.orders.standingOrders;
  hooks.arrivals = &session.effects;
  AdvanceFrame(session.match, elapsedMs, hooks);
}

// Frame-based pointer input, for when the hook could not be installed.
void PollFrameInput(const ScreenFrame& frame) {
  const Vector2 mouse = frame.pointer;
  const float wheel = GetMouseWheelMove();
  if (wheel != 0.0f) {
    DispatchPointer(frame, PointerKind::Wheel, mouse, wheel);
  } else if (IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) {
    DispatchPointer(frame, PointerKind::Press, mouse, 0.0f);
  } else {
    const GestureState& g = frame.app->gestures;
    const bool active = g.mapDrag || g.sliderDrag || g.controlDrag;
    if (active) {
      DispatchPointer(frame, IsMouseButtonDown(MOUSE_BUTTON_LEFT) ? PointerKind::Move : PointerKind::Release, mouse,
                      0.0f);
    }
  }
}

void DispatchQueued(const ScreenFrame& frame, const InputEvent& event) {
  const Vector2 window{event.x * static_cast<float>(GetScreenWidth()), event.y * static_cast<float>(GetScreenHeight())};
  DispatchPointer(frame, event.kind, ToCanvas(window, frame.camera), event.value);
}

}  // namespace

int IdleWaitMs(bool firstFrame, bool animating) {
  if (firstFrame || animating) return 0;
  return IdleWaitLimitMs;
}

int RunMainLoop() { return RunMainLoop(MainLoopOptions{}); }

int RunMainLoop(const MainLoopOptions& options) {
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

  const bool hookInstalled = InstallInputHook();
  if (!hookInstalled) TraceLog(LOG_WARNING, "Window input hook unavailable, using frame-based mouse input.");

  SetTargetFPS(60);
  // raylib closes the window on Escape by default, which would throw away a
  // running match without a word; the game ends only through its window,
  // "Exit" or "No".
  SetExitKey(KEY_NULL);
  Texture2D menuPicture = LoadPicture("galaxy-icon.png");

  // The game opens on the main menu with a background match behind it; a
  // driver's first map opens straight into that match instead.
  MatchSession session;
  AppState app;
  app.menus.menuPicture = menuPicture;
  app.display = options.display ? *options.display : LoadDisplaySettings();
  if (options.firstMap) {
    StartLocalMatch(session, app, *options.firstMap);
    app.menus.matchMap = *options.firstMap;
  } else {
    StartBackgroundMatch(session, app);
  }

  int64_t previousMs = SteadyMs();
  bool wasFocused = IsWindowFocused();
  bool firstFramePresented = false;
  int64_t frameNumber = 0;
  std::vector<InputEvent> injected;

  while (!WindowShouldClose()) {
    ScreenFrame frame;
    frame.session = &session;
    frame.app = &app;
    frame.camera = UpdateScreenCamera(static_cast<float>(GetScreenWidth()), static_cast<float>(GetScreenHeight()));

    const int64_t nowMs = SteadyMs();
    const bool focused = IsWindowFocused();
    const int64_t elapsedMs = nowMs - previousMs;
    previousMs = nowMs;

    const bool onMatch = session.present && session.screen == ScreenState::Match;
    FrameGate gate;
    gate.focused = focused;
    gate.wasFocused = wasFocused;
    gate.onMatch = onMatch;
    gate.covered = app.optionsOpen || ReplayScreensOpen(app);
    gate.paused = session.paused;
    gate.elapsedMs = elapsedMs;
    if (LocalMatchAdvances(gate)) AdvanceLocalMatch(session, elapsedMs);
    if (onMatch) RunAutoOrders(session.orders, session.match, nullptr, static_cast<int32_t>(MaxOrderList));

    frame.pointer = ToCanvas(GetTouchPointCount() > 0 ? GetTouchPosition(0) : GetMousePosition(), frame.camera);
    MatchScreenUpkeep(frame);
    ApplyPendingViewReset(frame);
    MenuFrameSteps(frame, MenuFrameInput{nowMs, elapsedMs, focused, wasFocused});

    injected.clear();
    bool driverAwake = false;
    if (options.beforeInput) {
      MainLoopProbe probe{session, app, frame.camera, frameNumber, hookInstalled};
      options.beforeInput(probe, injected);
      driverAwake = probe.keepAwake;
    }
    if (hookInstalled) {
      while (std::optional<InputEvent> event = PollInputEvent()) DispatchQueued(frame, *event);
    } else {
      PollFrameInput(frame);
    }
    for (const InputEvent& event : injected) DispatchQueued(frame, event);
    if (!focused) EndGestures(app.gestures);

    BeginDrawing();
    ClearBackground(Background);
    BeginMode2D(frame.camera);
    ApplyPendingViewReset(frame);
    DrawCurrentScreen(frame);
    EndMode2D();
    if (options.afterDraw) {
      MainLoopProbe probe{session, app, frame.camera, frameNumber, hookInstalled};
      options.afterDraw(probe);
    }
    int waitMs = IdleWaitMs(!firstFramePresented, ScreenAnimating(frame) || driverAwake);
    if (const std::optional<int> menuWait = MenuIdleWaitMs(frame, focused); menuWait && firstFramePresented) {
      waitMs = driverAwake ? 0 : *menuWait;
    }
    EndDrawing();
    if (!firstFramePresented) {
      firstFramePresented = true;
      MarkFirstFrameDisplayed();
      SetTraceLogCallback(nullptr);
    }
    wasFocused = focused;
    ++frameNumber;
    if (session.quit) break;
    WaitForWindowEvents(waitMs);
  }

  RemoveInputHook();
  UnloadMenuPictures(app);
  if (menuPicture.id != 0) UnloadTexture(menuPicture);
  CloseWindow();
  return 0;
}

}  // namespace varnstar
