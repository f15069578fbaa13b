#include "app/main_loop.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "app/friends_flow.h"
#include "app/game_files.h"
#include "app/key_input.h"
#include "app/launch_flow.h"
#include "app/layers.h"
#include "app/menu_flow.h"
#include "app/online_flow.h"
#include "app/screen_flow.h"
#include "app/sound_player.h"
#include "app/startup_log.h"
#include "platform/input_hook.h"
#include "platform/window/idle_wait.h"
#include "platform/window/window_activity.h"
#include "raylib.h"
#include "sim/match.h"
#include "sim/orders.h"
#include "sim/replay.h"
#include "storage/storage.h"
#include "ui/galaxy_view.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace varnstar {

namespace {

// Idle frames wake at least twice a second.
constexpr int IdleWaitLimitMs = 500;
constexpr int OnlineIdleWaitMs = 100;

int64_t SteadyNs() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Texture2D LoadPicture(const char* name) {
  const std::string path = GameFilePath(name);
  Texture2D texture{};
  if (!FileExists(path.c_str())) return texture;
  texture = LoadTexture(path.c_str());
  if (texture.id != 0) SetTextureFilter(texture, TEXTURE_FILTER_BILINEAR);
  return texture;
}

void AdvanceLocalMatch(MatchSession& session, int64_t elapsedMs) {
  FrameHooks hooks;
  if (OnlineRoomMatch(session)) {
    // Online the recording is made of the boards the server sends.
    AddOnlineFrameHooks(session, hooks);
  } else {
    hooks.recorderOnTicks = [&session](const Match& match, const std::vector<Impact>& impacts) {
      RecorderOnTicks(session.recorder, match, impacts);
    };
  }
  hooks.standingOrders = &session.orders.standingOrders;
  hooks.arrivals = &session.effects;
  AdvanceFrame(session.match, elapsedMs, hooks);
}

// A press on a button of the picture on screen sounds a tick.
void DispatchCounted(const ScreenFrame& frame, PointerKind kind, Vector2 point, float value, int32_t& buttonPresses) {
  if (kind == PointerKind::Press && OnDrawnButton(point)) ++buttonPresses;
  DispatchPointer(frame, kind, point, value);
}

// Frame-based pointer input, for when the hook could not be installed.
void PollFrameInput(const ScreenFrame& frame, int32_t& buttonPresses) {
  const Vector2 mouse = frame.pointer;
  const float wheel = GetMouseWheelMove();
  if (wheel != 0.0f) {
    DispatchPointer(frame, PointerKind::Wheel, mouse, wheel);
  } else if (IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) {
    DispatchCounted(frame, PointerKind::Press, mouse, 0.0f, buttonPresses);
  } else {
    const GestureState& g = frame.app->gestures;
    const bool active = g.mapDrag || g.sliderDrag || g.controlDrag;
    if (active) {
      DispatchPointer(frame, IsMouseButtonDown(MOUSE_BUTTON_LEFT) ? PointerKind::Move : PointerKind::Release, mouse,
                      0.0f);
    }
  }
}

void DispatchQueued(const ScreenFrame& frame, const InputEvent& event, int32_t& buttonPresses) {
  const Vector2 window{event.x * static_cast<float>(GetScreenWidth()), event.y * static_cast<float>(GetScreenHeight())};
  DispatchCounted(frame, event.kind, ToCanvas(window, frame.camera), event.value, buttonPresses);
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

void DigestFields(StateDigest& d, const MenuScreensState& menus) {
  const auto& [customGame, playAgain, onlineRoom, setup, campaign, campaignRun, replays, myMaps, matchMap, mapSave,
               menuPicture, victoryPicture, victoryPictureTried, pointerDown] = menus;
  d.Add(customGame, playAgain, onlineRoom, setup, campaign, campaignRun, replays, myMaps, matchMap, mapSave, menuPicture);
  d.Add(victoryPicture, victoryPictureTried, pointerDown);
}

void DigestFields(StateDigest& d, const AppState& app) {
  const auto& [matchView, display, gestures, optionsOpen, optionsStatus, updateVersion, menus, leaderboard, social] =
      app;
  d.Add(matchView, display, gestures, optionsOpen, optionsStatus, updateVersion, menus, leaderboard, social);
}

uint64_t PictureFingerprint(const MatchSession& session, const AppState& app, const ScreenCamera& camera,
                            Vector2 pointer, bool focused) {
  StateDigest d;
  d.Add(camera, pointer, focused, session, app);
  return d.Value();
}

namespace {

// What the loop carries from one frame to the next.
struct LoopState {
  bool hookInstalled = false;
  int64_t previousMs = 0;
  bool wasFocused = false;
  bool firstFramePresented = false;
  int64_t frameNumber = 0;
  std::vector<InputEvent> injected;  // the driver's events of this frame
  int previousWaitMs = 0;
  uint64_t shownFingerprint = 0;
  int32_t buttonPresses = 0;  // this frame's presses on a drawn button
  GameSounds sounds;
  int64_t longestOnlineFrameMs = 0;  // work of one frame (not its idle wait) during online play
  int64_t longestOnlineStepMs = 0;   // of that, the clients' own step
  bool receiverInstalled = false;
  std::optional<LaunchRequest> launchHolder;  // waiting until the game may act on it
  LaunchTargets launchTargets;
};

// The clock and focus of one frame.
struct FrameTime {
  int64_t nowMs = 0;
  int64_t elapsedMs = 0;
  bool focused = false;
  bool windowActivity = false;  // events arrived during the last wait or poll
};

bool OpenGameWindow() {
  SetTraceLogCallback(TraceToStartupLog);
  SetConfigFlags(FLAG_WINDOW_RESIZABLE | FLAG_MSAA_4X_HINT);
  InitWindow(960, 540, "Varnstar");
  if (!IsWindowReady()) {
    SetTraceLogCallback(nullptr);
    return false;
  }
  SetWindowMinSize(640, 360);
  SetWindowState(FLAG_BORDERLESS_WINDOWED_MODE);
  ClearWindowState(FLAG_WINDOW_TOPMOST);
  SetTargetFPS(60);
  // raylib closes the window on Escape by default, which would throw away a
  // running match without a word; the game ends only through its window,
  // "Exit" or "No".
  SetExitKey(KEY_NULL);
  return true;
}

// Returns whether the input hook is in; without it pointer input is read
// frame by frame.
bool InstallWindowInput() {
  const bool hookInstalled = InstallInputHook();
  if (!hookInstalled) TraceLog(LOG_WARNING, "Window input hook unavailable, using frame-based mouse input.");
  // Last of the window's callbacks, so it sees every event first.
  InstallWindowActivityWatch();
  return hookInstalled;
}

// The game opens on the main menu with a background match behind it; a
// driver's first map opens straight into that match instead.
void StartFirstMatch(MatchSession& session, AppState& app, const MainLoopOptions& options) {
  app.display = options.display ? *options.display : LoadDisplaySettings();
  if (options.firstMap) {
    StartLocalMatch(session, app, *options.firstMap);
    app.menus.matchMap = *options.firstMap;
  } else {
    StartBackgroundMatch(session, app);
  }
}

FrameTime ReadFrameTime(LoopState& loop) {
  FrameTime time;
  time.windowActivity = TakeWindowActivity();
  time.nowMs = SteadyMs();
  time.focused = IsWindowFocused();
  time.elapsedMs = time.nowMs - loop.previousMs;
  loop.previousMs = time.nowMs;
  return time;
}

// The local match's clock and the standing orders of the match on screen.
void AdvanceMatchStep(const ScreenFrame& frame, const FrameTime& time, bool wasFocused) {
  MatchSession& session = *frame.session;
  const AppState& app = *frame.app;
  const bool onMatch = session.present && session.screen == ScreenState::Match;
  FrameGate gate;
  gate.focused = time.focused;
  gate.wasFocused = wasFocused;
  gate.onMatch = onMatch;
  // An online match goes on whatever covers it.
  gate.covered = (app.optionsOpen || ReplayScreensOpen(app) || FriendsScreenOpen(app)) &&
                 CurrentOnlinePhase(session) == OnlinePhase::None;
  gate.paused = session.paused;
  gate.elapsedMs = time.elapsedMs;
  if (LocalMatchAdvances(gate)) AdvanceLocalMatch(session, time.elapsedMs);
  if (!onMatch) return;
  if (OnlineRoomMatch(session)) {
    if (session.orders.orderList != nullptr && MayPlaceOrders(session))
      RunAutoOrders(session.orders, session.match, session.orders.orderList, session.orders.orderLimit);
  } else {
    RunAutoOrders(session.orders, session.match, nullptr, static_cast<int32_t>(MaxOrderList));
  }
}

// The handshake and the room client, before the match advances.
void OnlineStep(const ScreenFrame& frame, OnlineServices& services) {
  const int64_t nowNs = SteadyNs();
  services.handshake.Tick(nowNs, services.social.pilotKey);
  OnlinePumpStep(frame, nowNs);
}

// Score uploads run whatever is shown; boards only while their screen is.
void LeaderboardStep(const ScreenFrame& frame) {
  if (LeaderboardClient* client = frame.app->leaderboard.client) client->Pump(SteadyNs(), LeaderboardShown(*frame.app));
}

// A newer version announced by the server shows once the game is idle.
void UpdateNoticeStep(const ScreenFrame& frame, OnlineServices& services, bool focused) {
  if (!frame.app->updateVersion.empty()) return;
  std::string version = services.handshake.TakeUpdateNotice(UpdateNoticeAllowed(frame, focused));
  if (!version.empty()) frame.app->updateVersion = std::move(version);
}

// The screens' own per-frame rules, before input.
void ScreenUpkeepStep(ScreenFrame& frame, const FrameTime& time, bool wasFocused) {
  frame.pointer = ToCanvas(GetTouchPointCount() > 0 ? GetTouchPosition(0) : GetMousePosition(), frame.camera);
  MatchScreenUpkeep(frame);
  ApplyPendingViewReset(frame);
  MenuFrameSteps(frame, MenuFrameInput{time.nowMs, time.elapsedMs, time.focused, wasFocused});
}

// The driver's turn, then the window's pointer events and the driver's.
// Returns whether the driver asked to stay awake.
bool InputStep(const ScreenFrame& frame, LoopState& loop, const MainLoopOptions& options, bool focused) {
  loop.injected.clear();
  bool driverAwake = false;
  if (options.beforeInput) {
    MainLoopProbe probe{*frame.session, *frame.app, frame.camera, loop.frameNumber, loop.hookInstalled};
    options.beforeInput(probe, loop.injected);
    driverAwake = probe.keepAwake;
  }
  if (loop.hookInstalled) {
    while (std::optional<InputEvent> event = PollInputEvent()) DispatchQueued(frame, *event, loop.buttonPresses);
  } else {
    PollFrameInput(frame, loop.buttonPresses);
  }
  for (const InputEvent& event : loop.injected) DispatchQueued(frame, event, loop.buttonPresses);
  if (!focused) EndGestures(frame.app->gestures);
  return driverAwake;
}

// What this frame's changes sound like: the match since the last frame and
// the presses on buttons.
void SoundStep(const ScreenFrame& frame, LoopState& loop, const FrameTime& time) {
  SoundFrameInput input;
  input.enabled = frame.app->display.sound;
  input.buttonPresses = loop.buttonPresses;
  input.nowSeconds = static_cast<double>(time.nowMs) / 1000.0;
  loop.sounds.Frame(*frame.session, input);
  loop.buttonPresses = 0;
}

bool PictureNeeded(const ScreenFrame& frame, const LoopState& loop, const MainLoopOptions& options,
                   const FrameTime& time, bool driverAwake) {
  PictureInputs picture;
  picture.presented = loop.firstFramePresented;
  picture.lastFrameWaited = loop.previousWaitMs > 0;
  picture.windowActivity = time.windowActivity;
  picture.driven = driverAwake || !loop.injected.empty() || static_cast<bool>(options.afterDraw);
  // The digest is only worth its time when nothing else asks for a picture.
  if (picture.presented && picture.lastFrameWaited && !picture.windowActivity && !picture.driven) {
    picture.fingerprint = PictureFingerprint(*frame.session, *frame.app, frame.camera, frame.pointer, time.focused);
    picture.shownFingerprint = loop.shownFingerprint;
  }
  return FrameNeedsDrawing(picture);
}

// Draws the frame without presenting it; the driver looks at it last.
void DrawFrame(const ScreenFrame& frame, const LoopState& loop, const MainLoopOptions& options) {
  BeginDrawing();
  ClearBackground(Background);
  BeginMode2D(frame.camera);
  ApplyPendingViewReset(frame);
  ForgetDrawnButtons();
  DrawCurrentScreen(frame);
  EndMode2D();
  if (options.afterDraw) {
    MainLoopProbe probe{*frame.session, *frame.app, frame.camera, loop.frameNumber, loop.hookInstalled};
    probe.sounds = &loop.sounds.lastCues();
    options.afterDraw(probe);
  }
}

int NextWaitMs(const ScreenFrame& frame, const LoopState& loop, bool focused, bool driverAwake) {
  int waitMs = IdleWaitMs(!loop.firstFramePresented, ScreenAnimating(frame) || driverAwake);
  if (const std::optional<int> layerWait = LayersIdleWaitMs(frame, focused); layerWait && loop.firstFramePresented) {
    waitMs = driverAwake ? 0 : *layerWait;
  }
  // Online answers arrive without any window event: look at least ten times a second.
  if (CurrentOnlinePhase(*frame.session) != OnlinePhase::None || LayersAwaitAnswers(frame)) {
    waitMs = std::min(waitMs, OnlineIdleWaitMs);
  }
  return waitMs;
}

void PresentFrame(const ScreenFrame& frame, LoopState& loop, bool drawn, int waitMs, bool focused) {
  if (drawn) {
    EndDrawing();
    // Drawing may settle state (a view reset, a control's place): the
    // picture shows the state as it is after the frame. A frame that does
    // not wait is followed by a drawn one anyway.
    if (waitMs > 0) {
      loop.shownFingerprint = PictureFingerprint(*frame.session, *frame.app, frame.camera, frame.pointer, focused);
    }
  } else {
    PollInputEvents();  // all that EndDrawing does besides presenting
  }
}

void EndFrame(LoopState& loop, int waitMs, bool focused) {
  loop.previousWaitMs = waitMs;
  if (!loop.firstFramePresented) {
    loop.firstFramePresented = true;
    MarkFirstFrameDisplayed();
    SetTraceLogCallback(nullptr);
  }
  loop.wasFocused = focused;
  ++loop.frameNumber;
}

// One frame; false when the player has quit.
bool RunFrame(MatchSession& session, AppState& app, LoopState& loop, OnlineServices& services,
              const MainLoopOptions& options) {
  ScreenFrame frame;
  frame.session = &session;
  frame.app = &app;
  frame.camera = UpdateScreenCamera(static_cast<float>(GetScreenWidth()), static_cast<float>(GetScreenHeight()));
  const FrameTime time = ReadFrameTime(loop);
  const int64_t workStartNs = SteadyNs();

  // Whatever changes what the screens show happens in the steps before the
  // picture check, so the check sees it: a client that collects answers in
  // the background belongs among them, and its records among those the
  // picture digest takes (AppState's DigestFields will not build without).
  LaunchStep(frame, loop.launchHolder, loop.launchTargets, time.focused, FriendsScreenOpen(app));
  FriendsStep(frame, time.focused, SteadyNs());
  OnlineStep(frame, services);
  const int64_t onlineStepNs = SteadyNs() - workStartNs;
  LeaderboardStep(frame);
  AdvanceMatchStep(frame, time, loop.wasFocused);
  ScreenUpkeepStep(frame, time, loop.wasFocused);
  const bool driverAwake = InputStep(frame, loop, options, time.focused);
  KeyStep(frame);
  SoundStep(frame, loop, time);
  UpdateNoticeStep(frame, services, time.focused);

  const bool draw = PictureNeeded(frame, loop, options, time, driverAwake);
  if (draw) DrawFrame(frame, loop, options);
  const int waitMs = NextWaitMs(frame, loop, time.focused, driverAwake);
  PresentFrame(frame, loop, draw, waitMs, time.focused);
  EndFrame(loop, waitMs, time.focused);
  if (CurrentOnlinePhase(session) == OnlinePhase::Room) {
    loop.longestOnlineFrameMs = std::max(loop.longestOnlineFrameMs, (SteadyNs() - workStartNs) / 1'000'000);
    loop.longestOnlineStepMs = std::max(loop.longestOnlineStepMs, onlineStepNs / 1'000'000);
  }
  if (session.quit) return false;
  WaitForWindowEvents(waitMs);
  return true;
}

void CloseGameWindow(AppState& app, Texture2D menuPicture) {
  RemoveReceiver();
  RemoveWindowActivityWatch();
  RemoveInputHook();
  UnloadMenuPictures(app);
  if (menuPicture.id != 0) UnloadTexture(menuPicture);
  ReleaseGalaxyPictures();
  CloseWindow();
}

}  // namespace

int RunMainLoop() { return RunMainLoop(MainLoopOptions{}); }

int RunMainLoop(const MainLoopOptions& options) {
  if (!OpenGameWindow()) return ShowFatalError("The game could not open its window.");
  LoopState loop;
  loop.hookInstalled = InstallWindowInput();
  // Other copies hand their links to this one from now on.
  loop.receiverInstalled = InstallReceiver(GetWindowHandle());
  loop.sounds.Open();
  Texture2D menuPicture = LoadPicture("galaxy-icon.png");

  MatchSession session;
  AppState app;
  app.menus.menuPicture = menuPicture;
  OnlineServices services(VARNSTAR_VERSION);
  LeaderboardClient leaderboard;
  app.leaderboard.client = &leaderboard;
  session.online.client = &services.room;
  app.social = &services.social;
  // Received maps and invitations open the Friends screen's pages.
  loop.launchTargets.openSharedMap = [](const ScreenFrame& frame, const GalaxyMap& map) {
    frame.app->social->TakeLaunchRequest(map);
    TraceLog(LOG_INFO, "LAUNCH: map %s opened on the shared-map page", EncodeMapCode(map).c_str());
  };
  loop.launchTargets.openInvite = [](const ScreenFrame& frame, const std::string& code) {
    frame.app->social->TakeLaunchRequest(code);
    TraceLog(LOG_INFO, "LAUNCH: invitation from friend code %s opened on the Invite page", code.c_str());
  };
  StartFirstMatch(session, app, options);
  app.display.audioDevice = loop.sounds.deviceFound();
  if (options.launch) {
    ScreenFrame frame;
    frame.session = &session;
    frame.app = &app;
    HandLaunchRequest(frame, *options.launch, loop.launchTargets);
  }

  loop.previousMs = SteadyMs();
  loop.wasFocused = IsWindowFocused();
  while (!WindowShouldClose()) {
    if (!RunFrame(session, app, loop, services, options)) break;
  }
  loop.sounds.Close();
  if (loop.longestOnlineFrameMs > 0)
    TraceLog(LOG_INFO, "ONLINE: longest frame in a room: %d ms (online clients' step at most %d ms)",
             static_cast<int>(loop.longestOnlineFrameMs), static_cast<int>(loop.longestOnlineStepMs));
  SayGoodbyeOnline(services);
  CloseGameWindow(app, menuPicture);
  return 0;
}

}  // namespace varnstar
