#include "app/menu_flow.h"

#include "app/online_flow.h"

#include <chrono>
#include <string>
#include <vector>

#include "platform/random.h"
#include "sim/campaign.h"
#include "sim/match.h"
#include "storage/campaign_progress.h"
#include "ui/galaxy_view.h"
#include "ui/match_hud.h"
#include "ui/screens/main_menu.h"
#include "protocol/messages.h"
#include "ui/screens/online_lobby.h"
#include "ui/screens/screen_widgets.h"
#include "ui/screens/victory_screen.h"
#include "ui/widgets.h"

#ifndef VARNSTAR_VERSION
#error "the game's version comes from the build (app/CMakeLists.txt)"
#endif

namespace varnstar {

namespace {

constexpr const char* SettingNotStored = "Could not save this setting for next time.";

double SteadyMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

MenuScreensState& Menus(const ScreenFrame& frame) { return frame.app->menus; }

bool OnMatchScreen(const MatchSession& session) { return session.present && session.screen == ScreenState::Match; }

// A finished local match whose last arrivals have played out: the result
// screens may cover it now.
bool FinishedOnScreen(const MatchSession& session) {
  return OnMatchScreen(session) && MatchOverOrLost(session.match) && session.effects.empty();
}

bool CampaignResultShown(const MatchSession& session, const MenuScreensState& menus) {
  return session.campaign && menus.campaignRun && menus.campaignRun->finished && FinishedOnScreen(session) &&
         menus.campaign.page == CampaignPage::Closed;
}

bool PlayAgainShown(const MatchSession& session, const MenuScreensState& menus) {
  return !session.campaign && CurrentOnlinePhase(session) == OnlinePhase::None && FinishedOnScreen(session) && menus.campaign.page == CampaignPage::Closed;
}

// An online room's match is finished when the room says so.
bool FinishedForReplay(const MatchSession& session) {
  if (OnlineRoomMatch(session))
    return OnMatchScreen(session) && session.online.client->status == "finished" && session.effects.empty() &&
           !session.online.heldBoard && session.match.turnTicksLeft == 0;
  return FinishedOnScreen(session);
}

bool ReplayButtonShown(const MatchSession& session, const AppState& app) {
  const MenuScreensState& m = app.menus;
  return FinishedForReplay(session) && !app.optionsOpen && !m.myMaps.open && m.campaign.page == CampaignPage::Closed &&
         !m.setup.difficultyListOpen;
}

Rectangle ReplayButtonRect(const MatchSession& session, const MenuScreensState& menus) {
  return FinishedMatchReplayButton(session.campaign || OnlineRoomMatch(session), menus.playAgain.map.has_value());
}

SetupRecord& RecordFor(MenuScreensState& menus, SetupKind kind) {
  switch (kind) {
    case SetupKind::PlayAgain: return menus.playAgain;
    case SetupKind::OnlineRoom: return menus.onlineRoom;
    default: return menus.customGame;
  }
}

const GalaxyMap* MapOnScreen(const MatchSession& session, const MenuScreensState& menus) {
  return OnMatchScreen(session) && menus.matchMap ? &*menus.matchMap : nullptr;
}

void StartFromRecord(const ScreenFrame& frame, SetupKind kind) {
  MatchSession& session = *frame.session;
  AppState& app = *frame.app;
  MenuScreensState& m = app.menus;
  const SetupRecord record = RecordFor(m, kind);
  if (kind == SetupKind::OnlineRoom) {
    ResetSetupScreen(m.setup);
    session.online.client->StartRoom(std::string(CreateVerb), RoomSettingsText(RoomSettingsFromRecord(record)), "");
    return;
  }
  const GalaxyMap map = MapForMatch(record, NewMapSeed());
  StartLocalMatch(session, app, map);
  m.matchMap = map;
  // A map that came from My Maps is in the collection already.
  m.mapSave = record.map ? MapSaveState::Saved : MapSaveState::NotSaved;
  m.campaignRun.reset();
  if (kind == SetupKind::CustomGame) m.playAgain = record;
  ResetSetupScreen(m.setup);
  app.optionsOpen = false;
}

void StartCampaignLevel(const ScreenFrame& frame, const CampaignLevel& level) {
  MatchSession& session = *frame.session;
  AppState& app = *frame.app;
  MenuScreensState& m = app.menus;
  BeginNewMatch(session, StartLevel(level.universe, level.level, level.difficulty));
  EndGestures(app.gestures);
  app.matchView.floating = !app.display.bottomBar;
  session.campaign = true;
  session.universe = level.universe;
  session.level = level.level;
  m.campaignRun = NewCampaignRun(level);
  m.matchMap.reset();
  m.mapSave = MapSaveState::NotSaved;
  m.campaign.page = CampaignPage::Closed;
  app.optionsOpen = false;
}

bool HasLeaderboard(const ScreenFrame& frame) { return frame.app->leaderboard.client != nullptr; }

void ApplyCampaignAction(const ScreenFrame& frame, const CampaignAction& action) {
  switch (action.kind) {
    case CampaignActionKind::StartLevel: StartCampaignLevel(frame, action.level); break;
    case CampaignActionKind::OpenLeaderboard:
      frame.app->leaderboard.screen = {};
      frame.app->leaderboard.client->SelectBoard(action.level.universe, static_cast<int32_t>(action.level.difficulty),
                                                 false);
      break;
    case CampaignActionKind::MainMenu: frame.session->screen = ScreenState::MainMenu; break;
    case CampaignActionKind::Closed:
      // Leaving the campaign pages over a finished level would only bring
      // its result back; the player wants out, to the main menu.
      if (frame.session->campaign && FinishedOnScreen(*frame.session)) frame.session->screen = ScreenState::MainMenu;
      break;
    default: break;
  }
}

void PressOptions(const ScreenFrame& frame, Vector2 point) {
  MatchSession& session = *frame.session;
  AppState& app = *frame.app;
  MenuScreensState& m = app.menus;
  OptionsState state{app.optionsOpen, !app.optionsStatus.empty()};
  const OptionsAction action =
      OptionsPress(state, app.display, MapOnScreen(session, m), m.mapSave, point, DefaultOptionsStorage());
  app.optionsOpen = state.open;
  app.optionsStatus = state.storeFailed ? SettingNotStored : "";
  Selection& selection = session.orders.selection;
  switch (action) {
    case OptionsAction::FleetStyleChanged:
      if (app.display.presetButtons) {
        selection.sendPercent = NearestPreset(selection.sendPercent);
        SetAutoKeep(selection, session.match, selection.sendPercent, session.orders.standingOrders);
      }
      break;
    case OptionsAction::LayoutChanged:
      app.matchView.SetLayout(!app.display.bottomBar, session.match.planets);
      if (!app.display.bottomBar && !selection.sources.empty()) PlaceFloatingControl(session, app.matchView);
      break;
    case OptionsAction::ShareMap:
      if (app.social != nullptr) app.social->OpenFriends(*MapOnScreen(session, m), static_cast<int64_t>(SteadyMs() * 1e6));
      break;
    default: break;
  }
}

void PressMainMenu(const ScreenFrame& frame, Vector2 point) {
  MatchSession& session = *frame.session;
  AppState& app = *frame.app;
  MenuScreensState& m = app.menus;
  MainMenuView view{&m.menuPicture, session.present, session.online.client != nullptr, VARNSTAR_VERSION};
  switch (MainMenuPress(view, point)) {
    case MenuAction::CustomGame:
      ResetSetupScreen(m.setup);
      session.screen = ScreenState::Setup;
      break;
    case MenuAction::Campaign: OpenCampaign(m.campaign); break;
    case MenuAction::Replays: OpenReplayList(m.replays, DefaultReplayStorage()); break;
    case MenuAction::Options: app.optionsOpen = true; break;
    case MenuAction::BackToGame: session.screen = ScreenState::Match; break;
    case MenuAction::Exit: session.quit = true; break;
    case MenuAction::Online: session.online.client->OpenMenu(); break;
    case MenuAction::None: break;
  }
}

// "Play again?" offers "Share map" when the finished match had a map and
// the run has a Friends client to send it with.
bool PlayAgainShares(const ScreenFrame& frame) {
  return frame.app->menus.matchMap.has_value() && frame.app->social != nullptr;
}

// The setup screen of `kind` takes every pointer event while it shows.
void SetupPointer(const ScreenFrame& frame, SetupKind kind, PointerKind pointer, Vector2 point) {
  MatchSession& session = *frame.session;
  MenuScreensState& m = Menus(frame);
  SetupRecord& record = RecordFor(m, kind);
  switch (pointer) {
    case PointerKind::Press:
      if (kind == SetupKind::PlayAgain && PlayAgainShares(frame) && Pressed(SetupShareButton(record.map.has_value()), point)) {
        frame.app->social->OpenFriends(*m.matchMap, static_cast<int64_t>(SteadyMs() * 1e6));
        break;
      }
      switch (SetupPress(m.setup, record, kind, point, SteadyMs())) {
        case SetupAction::Start: StartFromRecord(frame, kind); break;
        case SetupAction::Back:
          ResetSetupScreen(m.setup);
          if (kind == SetupKind::OnlineRoom) {
            session.online.client->BackToMenu();
          } else {
            session.screen = ScreenState::MainMenu;
          }
          break;
        case SetupAction::Quit: session.quit = true; break;
        case SetupAction::OpenMyMaps:
          ResetSetupScreen(m.setup);
          OpenMyMaps(m.myMaps, kind);
          break;
        case SetupAction::None: break;
      }
      break;
    case PointerKind::Move: SetupPointerMove(m.setup, record, point); break;
    case PointerKind::Release:
    case PointerKind::Cancel: SetupPointerRelease(m.setup); break;
    default: break;
  }
}

void PressReplayButton(const ScreenFrame& frame) {
  MatchSession& session = *frame.session;
  MenuScreensState& m = Menus(frame);
  if (session.replaySaved) {
    OpenReplayList(m.replays, DefaultReplayStorage());
    return;
  }
  FinishedMatch finished;
  finished.match = &session.match;
  finished.recorder = &session.recorder;
  finished.campaign = session.campaign;
  finished.universe = session.universe;
  finished.level = session.level;
  OpenSaveDialog(m.replays, finished);
}

void ReplayPointer(const ScreenFrame& frame, PointerKind kind, Vector2 point, float value) {
  ReplayScreens& replays = Menus(frame).replays;
  switch (kind) {
    case PointerKind::Press:
      if (ReplayPress(replays, point, std::nullopt, DefaultReplayStorage()) == ReplayAction::MarkSaved) {
        frame.session->replaySaved = true;
      }
      break;
    case PointerKind::Move: ReplayPointerMove(replays, point); break;
    case PointerKind::Release:
    case PointerKind::Cancel: ReplayPointerRelease(replays); break;
    case PointerKind::Wheel: ReplayWheel(replays, point, value); break;
    default: break;
  }
}

// Keys typed into the replay name this frame, from raylib's queues (a press
// and its release can both fall inside one idle wait). The dialog takes
// every key while it is open, Escape included.
ReplayKeys ReadReplayKeys(bool& escape) {
  ReplayKeys keys;
  for (int c = GetCharPressed(); c != 0; c = GetCharPressed()) keys.characters.push_back(c);
  for (int key = GetKeyPressed(); key != 0; key = GetKeyPressed()) {
    if (key == KEY_BACKSPACE) ++keys.backspaces;
    if (key == KEY_ENTER || key == KEY_KP_ENTER) keys.enter = true;
    if (key == KEY_ESCAPE) escape = true;
  }
  if (IsKeyPressedRepeat(KEY_BACKSPACE)) ++keys.backspaces;
  return keys;
}

VictoryConditions ConditionsFor(const MatchSession& session, const AppState& app) {
  VictoryConditions c;
  c.matchPresent = session.present;
  c.onMatchScreen = session.screen == ScreenState::Match;
  c.dismissed = session.victoryDismissed;
  c.result = session.match.result;
  c.effectsLeft = !session.effects.empty();
  c.turnRunning = session.match.turnTicksLeft > 0;
  c.inOnlineRoom = CurrentOnlinePhase(session) == OnlinePhase::Room;
  c.roomFinished = c.inOnlineRoom && session.online.client->status == "finished";
  c.replayScreenOpen = ReplayScreensOpen(app);
  c.optionsOpen = app.optionsOpen;
  c.updateNoticeOpen = !app.updateVersion.empty();
  return c;
}

}  // namespace

void StartBackgroundMatch(MatchSession& session, AppState& app) {
  StartLocalMatch(session, app, NewRandomMap(DefaultCustomGame(NewMapSeed())));
  session.screen = ScreenState::MainMenu;
  session.present = false;
  app.menus.matchMap.reset();
}

bool VictoryOnScreen(const MatchSession& session, const AppState& app) {
  return VictoryShown(ConditionsFor(session, app));
}

bool ReplayScreensOpen(const AppState& app) { return app.menus.replays.page != ReplayPage::Closed; }

bool DrawMenuScreen(const ScreenFrame& frame) {
  MatchSession& session = *frame.session;
  AppState& app = *frame.app;
  MenuScreensState& m = app.menus;
  if (VictoryOnScreen(session, app)) {
    DrawVictory(session.victoryTime, &m.victoryPicture, &DrawShipIcon);
    return true;
  }
  if (ReplayScreensOpen(app)) {
    DrawReplayScreens(m.replays, frame.pointer, frame.camera);
    return true;
  }
  if (m.myMaps.open) {
    DrawMyMaps(m.myMaps, RecordFor(m, m.myMaps.record), frame.pointer);
    return true;
  }
  const OnlinePhase phase = CurrentOnlinePhase(session);
  if (phase == OnlinePhase::PrivateSetup) {
    DrawStarfieldBand(0, 540);
    DrawSetupScreen(m.onlineRoom, m.setup, SetupView{SetupKind::OnlineRoom, false}, frame.pointer);
    return true;
  }
  if (phase != OnlinePhase::None) return DrawOnlineMenuScreen(frame);
  if (session.screen == ScreenState::Setup) {
    DrawStarfieldBand(0, 540);
    DrawSetupScreen(m.customGame, m.setup, SetupView{SetupKind::CustomGame, false}, frame.pointer);
    return true;
  }
  if (session.screen == ScreenState::MainMenu && m.campaign.page == CampaignPage::Closed) {
    DrawMainMenu(MainMenuView{&m.menuPicture, session.present, session.online.client != nullptr, VARNSTAR_VERSION},
                 frame.pointer);
    if (app.optionsOpen) {
      DrawOptionsOverlay(OptionsState{true, !app.optionsStatus.empty()}, app.display, nullptr, m.mapSave,
                         frame.pointer);
    }
    return true;
  }
  return false;
}

void DrawMenuOverlays(const ScreenFrame& frame) {
  MatchSession& session = *frame.session;
  AppState& app = *frame.app;
  MenuScreensState& m = app.menus;
  if (LeaderboardShown(app)) {
    DimCanvas(0.87f);
    DrawLeaderboard(*app.leaderboard.client, frame.pointer);
  } else if (m.campaign.page != CampaignPage::Closed) {
    DrawCampaignScreen(m.campaign, frame.pointer, HasLeaderboard(frame));
  } else if (CampaignResultShown(session, m)) {
    DrawCampaignResult(*m.campaignRun, frame.pointer);
  } else if (PlayAgainShown(session, m)) {
    DimCanvas(0.83f);
    const bool victory = session.match.result.over && session.match.result.winner == 1;
    DrawSetupScreen(m.playAgain, m.setup, SetupView{SetupKind::PlayAgain, victory, PlayAgainShares(frame)},
                    frame.pointer);
  } else if (OnlineLobbyOverMatch(session)) {
    DrawOnlineLobby(*session.online.client, session.match, frame.pointer);
  }
  if (ReplayButtonShown(session, app)) {
    DrawFinishedMatchReplayButton(ReplayButtonRect(session, m), session.replaySaved, frame.pointer);
  }
  if (app.optionsOpen) {
    DrawOptionsOverlay(OptionsState{true, !app.optionsStatus.empty()}, app.display, MapOnScreen(session, m),
                       m.mapSave, frame.pointer);
  }
}

bool DispatchMenuPointer(const ScreenFrame& frame, PointerKind kind, Vector2 point, float value) {
  MatchSession& session = *frame.session;
  AppState& app = *frame.app;
  MenuScreensState& m = app.menus;
  if (kind == PointerKind::Press) m.pointerDown = true;
  if (kind == PointerKind::Release || kind == PointerKind::Cancel) m.pointerDown = false;
  const bool press = kind == PointerKind::Press;

  if (VictoryOnScreen(session, app)) {
    EndGestures(app.gestures);
    if (press && VictoryPress(point)) session.victoryDismissed = true;
    return true;
  }
  if (ReplayScreensOpen(app)) {
    ReplayPointer(frame, kind, point, value);
    return true;
  }
  if (m.myMaps.open) {
    if (press) MyMapsPress(m.myMaps, RecordFor(m, m.myMaps.record), point);
    return true;
  }
  const OnlinePhase phase = CurrentOnlinePhase(session);
  if (phase == OnlinePhase::PrivateSetup) {
    SetupPointer(frame, SetupKind::OnlineRoom, kind, point);
    return true;
  }
  if (phase == OnlinePhase::Menu || phase == OnlinePhase::QuickChoice || phase == OnlinePhase::CodeEntry) {
    return DispatchOnlineMenuPointer(frame, kind, point);
  }
  if (phase == OnlinePhase::None && session.screen == ScreenState::Setup) {
    SetupPointer(frame, SetupKind::CustomGame, kind, point);
    return true;
  }
  if (phase == OnlinePhase::None && session.screen == ScreenState::MainMenu &&
      m.campaign.page == CampaignPage::Closed) {
    if (press && app.optionsOpen) {
      PressOptions(frame, point);
    } else if (press) {
      PressMainMenu(frame, point);
    }
    return true;
  }

  // Over the match screen (or the background match behind the campaign).
  if (LeaderboardShown(app)) {
    EndGestures(app.gestures);
    if (HandleLeaderboardInput(*app.leaderboard.client, app.leaderboard.screen, kind, point, value) ==
        LeaderboardAction::Back) {
      m.campaign.page = CampaignPage::Universe;
    }
    return true;
  }
  if (m.campaign.page != CampaignPage::Closed) {
    EndGestures(app.gestures);
    if (press) ApplyCampaignAction(frame, CampaignPress(m.campaign, point, HasLeaderboard(frame)));
    return true;
  }
  if (press && ReplayButtonShown(session, app) && Pressed(ReplayButtonRect(session, m), point)) {
    PressReplayButton(frame);
    return true;
  }
  if (DispatchOnlineMenuPointer(frame, kind, point)) return true;
  if (app.optionsOpen && OnMatchScreen(session)) {
    if (press) PressOptions(frame, point);
    return true;
  }
  if (CampaignResultShown(session, m)) {
    if (press) ApplyCampaignAction(frame, CampaignResultPress(m.campaign, *m.campaignRun, point));
    return true;
  }
  if (PlayAgainShown(session, m)) {
    SetupPointer(frame, SetupKind::PlayAgain, kind, point);
    return true;
  }
  return false;
}

bool MenuEscape(const ScreenFrame& frame) {
  MatchSession& session = *frame.session;
  AppState& app = *frame.app;
  MenuScreensState& m = app.menus;
  auto centre = [](Rectangle r) { return Vector2{r.x + r.width / 2.0f, r.y + r.height / 2.0f}; };

  if (!app.updateVersion.empty()) {
    app.updateVersion.clear();  // as "Later"
    return true;
  }
  if (VictoryOnScreen(session, app)) {
    session.victoryDismissed = true;  // as "Yay!"
    return true;
  }
  switch (m.replays.page) {
    case ReplayPage::NameDialog: CloseReplayScreens(m.replays); return true;
    case ReplayPage::List: ReplayPointer(frame, PointerKind::Press, centre(ReplayListBack), 0.0f); return true;
    case ReplayPage::Playback: ReplayPointer(frame, PointerKind::Press, centre(ReplayPlaybackBack), 0.0f); return true;
    case ReplayPage::Closed: break;
  }
  if (m.myMaps.open) {
    MyMapsPress(m.myMaps, RecordFor(m, m.myMaps.record), centre(MyMapsBack));
    return true;
  }
  const OnlinePhase phase = CurrentOnlinePhase(session);
  if (phase == OnlinePhase::Menu || phase == OnlinePhase::QuickChoice) {
    HandleOnlineLobbyPress(*session.online.client, centre(LobbyBack), "");
    return true;
  }
  if (phase == OnlinePhase::CodeEntry) {
    session.online.client->BackToMenu();
    return true;
  }
  if (phase == OnlinePhase::PrivateSetup || (phase == OnlinePhase::None && session.screen == ScreenState::Setup)) {
    if (m.setup.difficultyListOpen) {
      m.setup.difficultyListOpen = false;
    } else {
      const SetupKind kind = phase == OnlinePhase::PrivateSetup ? SetupKind::OnlineRoom : SetupKind::CustomGame;
      const bool chosen = RecordFor(m, kind).map.has_value();
      SetupPointer(frame, kind, PointerKind::Press, centre(SetupBackButton(kind, chosen)));
    }
    return true;
  }
  if (phase == OnlinePhase::Room) {
    // Leaving a room is not a step back: only what covers the room closes.
    if (app.optionsOpen) {
      app.optionsOpen = false;
      return true;
    }
    return OnlineLobbyOverMatch(session);
  }
  if (session.screen == ScreenState::MainMenu && m.campaign.page == CampaignPage::Closed) {
    if (app.optionsOpen) {
      app.optionsOpen = false;  // as "Done"
    } else if (session.present) {
      session.screen = ScreenState::Match;  // as "Back to game"
    }
    return true;
  }
  if (LeaderboardShown(app)) {
    m.campaign.page = CampaignPage::Universe;  // as "Back"
    return true;
  }
  if (m.campaign.page != CampaignPage::Closed) {
    ApplyCampaignAction(frame, CampaignPress(m.campaign, centre(CampaignBack), HasLeaderboard(frame)));
    return true;
  }
  if (app.optionsOpen && OnMatchScreen(session)) {
    app.optionsOpen = false;
    return true;
  }
  if (CampaignResultShown(session, m)) {
    // "Main menu" or "Levels": the way out of the result, never a new match.
    ApplyCampaignAction(frame, CampaignResultPress(m.campaign, *m.campaignRun, centre(CampaignResultSecondary)));
    return true;
  }
  if (PlayAgainShown(session, m)) {
    // Back one page is the main menu, not "No" (which quits).
    if (m.setup.difficultyListOpen) {
      m.setup.difficultyListOpen = false;
    } else {
      ResetSetupScreen(m.setup);
      session.screen = ScreenState::MainMenu;
    }
    return true;
  }
  return false;
}

bool MenusCoverMatch(const ScreenFrame& frame) {
  const MatchSession& session = *frame.session;
  const AppState& app = *frame.app;
  const MenuScreensState& m = app.menus;
  const OnlinePhase phase = CurrentOnlinePhase(session);
  if (phase != OnlinePhase::None && (phase != OnlinePhase::Room || OnlineLobbyOverMatch(session))) return true;
  return !OnMatchScreen(session) || VictoryOnScreen(session, app) || ReplayScreensOpen(app) || m.myMaps.open ||
         m.campaign.page != CampaignPage::Closed || CampaignResultShown(session, m) || PlayAgainShown(session, m);
}

void MenuFrameSteps(const ScreenFrame& frame, const MenuFrameInput& input) {
  MatchSession& session = *frame.session;
  AppState& app = *frame.app;
  MenuScreensState& m = app.menus;
  const bool steady = input.focused && input.wasFocused && input.elapsedMs >= 0 && input.elapsedMs < 1000;

  if (m.replays.page == ReplayPage::NameDialog) {
    bool escape = false;
    const ReplayKeys keys = ReadReplayKeys(escape);
    if (escape) {
      CloseReplayScreens(m.replays);  // as "Cancel"
    } else if (ReplayKeyboard(m.replays, keys, std::nullopt, DefaultReplayStorage()) == ReplayAction::MarkSaved) {
      session.replaySaved = true;
    }
  }
  if (steady) ReplayScreensFrame(m.replays, static_cast<double>(input.elapsedMs));

  // A campaign level's result is kept once, the moment the match ends.
  if (session.campaign && m.campaignRun && !session.campaignResultRecorded && MatchOverOrLost(session.match)) {
    // The score goes to the leaderboard's upload queue (and to disk).
    ScoreSink addScore = StorePendingScore;
    if (LeaderboardClient* leaderboard = app.leaderboard.client) {
      addScore = [leaderboard](const PendingScore& score) { return leaderboard->AddScore(score); };
    }
    FinishLevel(*m.campaignRun, session.match, m.campaign.progress, addScore);
    session.campaignResultRecorded = true;
  }

  if (VictoryOnScreen(session, app)) {
    if (!m.victoryPictureTried) {
      m.victoryPictureTried = true;
      const std::string path = std::string(GetApplicationDirectory()) + "victory-homecoming.png";
      if (FileExists(path.c_str())) {
        m.victoryPicture = LoadTexture(path.c_str());
        if (m.victoryPicture.id != 0) SetTextureFilter(m.victoryPicture, TEXTURE_FILTER_BILINEAR);
      }
    }
    AdvanceVictoryTime(session.victoryTime, static_cast<double>(input.elapsedMs), input.focused, input.wasFocused);
  }

  if (CurrentOnlinePhase(session) == OnlinePhase::PrivateSetup) {
    UpdateSetupRepeat(m.setup, m.onlineRoom, frame.pointer, m.pointerDown, input.focused, SteadyMs());
  } else if (session.screen == ScreenState::Setup) {
    UpdateSetupRepeat(m.setup, m.customGame, frame.pointer, m.pointerDown, input.focused, SteadyMs());
  } else if (PlayAgainShown(session, m)) {
    UpdateSetupRepeat(m.setup, m.playAgain, frame.pointer, m.pointerDown, input.focused, SteadyMs());
  }
}

std::optional<int> MenuIdleWaitMs(const ScreenFrame& frame, bool focused) {
  const MatchSession& session = *frame.session;
  const AppState& app = *frame.app;
  const MenuScreensState& m = app.menus;
  if (VictoryOnScreen(session, app)) {
    return session.victoryTime < VictoryAnimationSeconds && focused ? 0 : 500;
  }
  if (ReplayScreensOpen(app)) return ReplayAnimating(m.replays) ? 0 : 150;
  if (m.setup.planetsRepeat.active || m.setup.densityDrag) return 0;
  return std::nullopt;
}

bool LeaderboardShown(const AppState& app) {
  return app.leaderboard.client != nullptr && app.menus.campaign.page == CampaignPage::Leaderboard;
}

bool LeaderboardAwaitsBoard(const AppState& app) {
  return LeaderboardShown(app) && app.leaderboard.client->BoardPending();
}

void UnloadMenuPictures(AppState& app) {
  if (app.menus.victoryPicture.id != 0) UnloadTexture(app.menus.victoryPicture);
  app.menus.victoryPicture = Texture2D{};
}

}  // namespace varnstar
