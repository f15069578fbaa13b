#include "app/main_loop.h"

#include <chrono>
#include <cstring>
#include <string>
#include <type_traits>

#include "app/menu_flow.h"
#include "app/screen_flow.h"
#include "app/startup_log.h"
#include "maps/map_random.h"
#include "platform/input_hook.h"
#include "platform/window/idle_wait.h"
#include "platform/window/window_activity.h"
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

bool FrameNeedsDrawing(const PictureInputs& in) {
  if (!in.presented || !in.lastFrameWaited || in.windowActivity || in.driven) return true;
  return in.fingerprint != in.shownFingerprint;
}

namespace {

// FNV-1a over the bytes of plain values.
class Digest {
 public:
  template <typename T>
  Digest& Add(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (unsigned char b : bytes) hash_ = (hash_ ^ b) * 0x100000001B3ull;
    return *this;
  }
  Digest& Add(const std::string& text) {
    Add(text.size());
    for (char c : text) Add(c);
    return *this;
  }
  uint64_t Value() const { return hash_; }

 private:
  uint64_t hash_ = 0xCBF29CE484222325ull;
};

void AddMatch(Digest& d, const Match& m) {
  d.Add(m.mode).Add(m.tick).Add(m.turnTicksLeft).Add(m.tickFraction).Add(m.defeated).Add(m.result.over);
  d.Add(m.result.winner).Add(m.planets.size()).Add(m.fleets.size());
  for (const Planet& p : m.planets) d.Add(p.owner).Add(p.ships).Add(p.production).Add(p.x).Add(p.y);
  for (const Fleet& f : m.fleets) d.Add(f.owner).Add(f.source).Add(f.destination).Add(f.ships).Add(f.arrivalTick);
}

}  // namespace

uint64_t PictureFingerprint(const MatchSession& session, const AppState& app, const ScreenCamera& camera,
                            Vector2 pointer, bool focused) {
  Digest d;
  d.Add(camera.offset.x).Add(camera.offset.y).Add(camera.zoom).Add(pointer.x).Add(pointer.y).Add(focused);
  AddMatch(d, session.match);
  const OrderState& orders = session.orders;
  d.Add(orders.selection.sources.size()).Add(orders.standingOrders.size()).Add(orders.status);
  for (int32_t source : orders.selection.sources) d.Add(source);
  for (const auto& [source, order] : orders.standingOrders) {
    d.Add(source).Add(order.keep).Add(order.destinations.size());
    for (int32_t destination : order.destinations) d.Add(destination);
  }
  d.Add(session.inspected.set).Add(session.inspected.planet).Add(session.pathFocus.set).Add(session.pathFocus.kind);
  d.Add(session.pathFocus.destination).Add(session.pathFocus.source).Add(session.pathFocus.page);
  d.Add(session.pathFocus.fraction).Add(session.effects.size()).Add(session.arrivalsPanel.expanded);
  d.Add(session.arrivalsPanel.page).Add(session.control.rect).Add(session.paused).Add(session.screen);
  d.Add(session.present).Add(session.quit).Add(session.campaign).Add(session.level).Add(session.replaySaved);
  d.Add(session.victoryTime).Add(session.victoryDismissed).Add(session.viewResetPending);
  d.Add(app.matchView.zoom).Add(app.matchView.centre).Add(app.matchView.floating).Add(app.display);
  d.Add(app.optionsOpen).Add(app.optionsStatus).Add(app.updateVersion).Add(app.gestures.mapDrag);
  d.Add(app.gestures.sliderDrag).Add(app.gestures.controlDrag).Add(app.gestures.pinch);
  const MenuScreensState& m = app.menus;
  d.Add(m.campaign.page).Add(m.campaign.difficulty).Add(m.campaign.universe).Add(m.campaign.listPage);
  d.Add(m.campaignRun.has_value()).Add(m.replays.page).Add(m.replays.listOffset).Add(m.replays.entries.size());
  d.Add(m.replays.statusText).Add(m.replays.nameText).Add(m.myMaps.open).Add(m.myMaps.offset);
  d.Add(m.myMaps.maps.size()).Add(m.mapSave).Add(m.setup.difficultyListOpen).Add(m.menuPicture.id);
  d.Add(m.victoryPicture.id).Add(m.matchMap.has_value());
  if (m.replays.player) {
    d.Add(m.replays.player->position).Add(m.replays.player->playing).Add(m.replays.player->speed);
    AddMatch(d, m.replays.player->match);
  }
  return d.Value();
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
  // Last of the window's callbacks, so it sees every event first.
  InstallWindowActivityWatch();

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
  int previousWaitMs = 0;
  uint64_t shownFingerprint = 0;

  while (!WindowShouldClose()) {
    ScreenFrame frame;
    frame.session = &session;
    frame.app = &app;
    frame.camera = UpdateScreenCamera(static_cast<float>(GetScreenWidth()), static_cast<float>(GetScreenHeight()));
    // Events that arrived during the last wait or poll, before this frame.
    const bool windowActivity = TakeWindowActivity();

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

    PictureInputs picture;
    picture.presented = firstFramePresented;
    picture.lastFrameWaited = previousWaitMs > 0;
    picture.windowActivity = windowActivity;
    picture.driven = driverAwake || !injected.empty() || static_cast<bool>(options.afterDraw);
    // The digest is only worth its time when nothing else asks for a picture.
    if (picture.presented && picture.lastFrameWaited && !picture.windowActivity && !picture.driven) {
      picture.fingerprint = PictureFingerprint(session, app, frame.camera, frame.pointer, focused);
      picture.shownFingerprint = shownFingerprint;
    }
    const bool draw = FrameNeedsDrawing(picture);
    if (draw) {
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
    }
    int waitMs = IdleWaitMs(!firstFramePresented, ScreenAnimating(frame) || driverAwake);
    if (const std::optional<int> menuWait = MenuIdleWaitMs(frame, focused); menuWait && firstFramePresented) {
      waitMs = driverAwake ? 0 : *menuWait;
    }
    if (draw) {
      EndDrawing();
      // Drawing may settle state (a view reset, a control's place): the
      // picture shows the state as it is after the frame. A frame that does
      // not wait is followed by a drawn one anyway.
      if (waitMs > 0) shownFingerprint = PictureFingerprint(session, app, frame.camera, frame.pointer, focused);
    } else {
      PollInputEvents();  // all that EndDrawing does besides presenting
    }
    previousWaitMs = waitMs;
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

  RemoveWindowActivityWatch();
  RemoveInputHook();
  UnloadMenuPictures(app);
  if (menuPicture.id != 0) UnloadTexture(menuPicture);
  CloseWindow();
  return 0;
}

}  // namespace varnstar
