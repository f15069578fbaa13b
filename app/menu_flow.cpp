/*
 * Connects the menu, setup, replay, campaign, options and result screens to the match session.
 * Each screen is a Layer, built from a test that works out from session and app state whether it
 * shows, a drawing function and handlers for input. No screen keeps a "visible" flag of its own
 * beyond that state, so a handler opens or closes a screen by changing the session, the campaign
 * page or the menu records. Starting a match sets several of these fields together, because the
 * tests read them in combination. MenuFrameSteps runs once a frame for what moves on without
 * input: replay playback, the victory clock, held setup controls and the one-time recording of a
 * campaign result.
 */
#include "app/menu_flow.h"

#include "app/game_files.h"
#include "app/layers.h"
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

// PressOptions stores this text in app.optionsStatus; the overlay is told only whether that string
// is empty, as its "store failed" flag.
constexpr const char* SettingNotStored = "Could not save this setting for next time.";

// Milliseconds, with fractions, on a clock that never jumps when the system time is set. The
// starting point is arbitrary, so only differences between two readings mean anything.
double SteadyMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

MenuScreensState& Menus(const ScreenFrame& frame) { return frame.app->menus; }

// The screen value alone is not enough: the match behind the main menu runs with `present` false,
// and such a match must never count as the player's.
bool OnMatchScreen(const MatchSession& session) { return session.present && session.screen == ScreenState::Match; }

// A finished local match whose last arrivals have played out: the result
// screens may cover it now.
bool FinishedOnScreen(const MatchSession& session) {
  return OnMatchScreen(session) && MatchOverOrLost(session.match) && session.effects.empty();
}

// The campaign result layer dereferences campaignRun without a test of its own and relies on this
// condition for it. Requiring a closed campaign page lets the level list open over a finished
// level without the result showing through.
bool CampaignResultShown(const MatchSession& session, const MenuScreensState& menus) {
  return session.campaign && menus.campaignRun && menus.campaignRun->finished && FinishedOnScreen(session) &&
         menus.campaign.page == CampaignPage::Closed;
}

// The counterpart of CampaignResultShown for local matches: the two ask for opposite values of
// session.campaign, so they can never both show.
bool PlayAgainShown(const MatchSession& session, const MenuScreensState& menus) {
  return !session.campaign && CurrentOnlinePhase(session) == OnlinePhase::None && FinishedOnScreen(session) && menus.campaign.page == CampaignPage::Closed;
}

// An online room's match is finished when the room says so.
bool FinishedForReplay(const MatchSession& session) {
  // The client is dereferenced only once OnlineRoomMatch holds. No held board and no turn ticks
  // left means the last turn has played out on screen, even if the room reported "finished"
  // earlier.
  if (OnlineRoomMatch(session))
    return OnMatchScreen(session) && session.online.client->status == "finished" && session.effects.empty() &&
           !session.online.heldBoard && session.match.turnTicksLeft == 0;
  return FinishedOnScreen(session);
}

// Wider than the two result tests, since it takes in online rooms as well. The button gives way to
// Options, My Maps, the campaign pages and an open difficulty list.
bool ReplayButtonShown(const MatchSession& session, const AppState& app) {
  const MenuScreensState& m = app.menus;
  return FinishedForReplay(session) && !app.optionsOpen && !m.myMaps.open && m.campaign.page == CampaignPage::Closed &&
         !m.setup.difficultyListOpen;
}

// Drawing and hit testing both take the rectangle from here, so the button is pressed where it is
// seen. Its place depends on the kind of match and on whether the "Play again?" record carries a
// map.
Rectangle ReplayButtonRect(const MatchSession& session, const MenuScreensState& menus) {
  return FinishedMatchReplayButton(session.campaign || OnlineRoomMatch(session), menus.playAgain.map.has_value());
}

// Returns a reference into `menus`, so whatever a setup screen changes through it is kept for the
// next visit. Kinds not named here use the custom game record.
SetupRecord& RecordFor(MenuScreensState& menus, SetupKind kind) {
  switch (kind) {
    case SetupKind::PlayAgain: return menus.playAgain;
    case SetupKind::OnlineRoom: return menus.onlineRoom;
    default: return menus.customGame;
  }
}

// Points into menus.matchMap, so the result must not be held past a reset or a new match. It is
// null on a campaign level, because StartCampaignLevel clears the map.
const GalaxyMap* MapOnScreen(const MatchSession& session, const MenuScreensState& menus) {
  return OnMatchScreen(session) && menus.matchMap ? &*menus.matchMap : nullptr;
}

void StartFromRecord(const ScreenFrame& frame, SetupKind kind) {
  MatchSession& session = *frame.session;
  AppState& app = *frame.app;
  MenuScreensState& m = app.menus;
  // A copy, so the settings chosen at the press stay the same whatever the calls and assignments
  // below do to the menu state.
  const SetupRecord record = RecordFor(m, kind);
  // A room is requested from the online client instead of being started here. The early return
  // leaves the local match, its map and the "Play again?" record untouched.
  if (kind == SetupKind::OnlineRoom) {
    ResetSetupScreen(m.setup);
    session.online.client->StartRoom(std::string(CreateVerb), RoomSettingsText(RoomSettingsFromRecord(record)), "");
    return;
  }
  const GalaxyMap map = MapForMatch(record, NewMapSeed());
  StartLocalMatch(session, app, map);
  // The very map that was just started is kept, so Options can save or share the board being
  // played and not merely the settings it came from.
  m.matchMap = map;
  // A map that came from My Maps is in the collection already.
  m.mapSave = record.map ? MapSaveState::Saved : MapSaveState::NotSaved;
  // Without a run, neither the campaign result layer nor the result step in MenuFrameSteps can act
  // on the level played before.
  m.campaignRun.reset();
  // A custom game's settings become the ones "Play again?" offers. When the start came from "Play
  // again?" itself, that record already holds them.
  if (kind == SetupKind::CustomGame) m.playAgain = record;
  ResetSetupScreen(m.setup);
  app.optionsOpen = false;
}

void StartCampaignLevel(const ScreenFrame& frame, const CampaignLevel& level) {
  MatchSession& session = *frame.session;
  AppState& app = *frame.app;
  MenuScreensState& m = app.menus;
  // The campaign fields below are set after this call, so nothing it does to the session can
  // overwrite them.
  BeginNewMatch(session, StartLevel(level.universe, level.level, level.difficulty));
  // A drag or press begun on the previous board must not carry on with the planets of the new one.
  EndGestures(app.gestures);
  // The floating control is the opposite of the bottom bar switch, the same rule PressOptions
  // applies when the layout changes.
  app.matchView.floating = !app.display.bottomBar;
  session.campaign = true;
  session.universe = level.universe;
  session.level = level.level;
  m.campaignRun = NewCampaignRun(level);
  // With no map kept, MapOnScreen gives null and PlayAgainShares is false, so a campaign level is
  // not offered for saving or sharing.
  m.matchMap.reset();
  m.mapSave = MapSaveState::NotSaved;
  // An open page would cover the new level and would also hold back its result, since
  // CampaignResultShown asks for a closed page.
  m.campaign.page = CampaignPage::Closed;
  app.optionsOpen = false;
}

bool HasLeaderboard(const ScreenFrame& frame) { return frame.app->leaderboard.client != nullptr; }

void ApplyCampaignAction(const ScreenFrame& frame, const CampaignAction& action) {
  switch (action.kind) {
    case CampaignActionKind::StartLevel: StartCampaignLevel(frame, action.level); break;
    case CampaignActionKind::OpenLeaderboard:
      // The board screen starts from its default state, so nothing from an earlier visit carries
      // over; then the board for the action's universe and difficulty is selected.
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
  // OptionsPress works on this small local state, and the lines after it write the outcome back.
  // The earlier failure goes in as a flag, so the message stays or disappears according to how
  // OptionsPress leaves storeFailed.
  OptionsState state{app.optionsOpen, !app.optionsStatus.empty()};
  const OptionsAction action =
      OptionsPress(state, app.display, MapOnScreen(session, m), m.mapSave, point, DefaultOptionsStorage());
  app.optionsOpen = state.open;
  app.optionsStatus = state.storeFailed ? SettingNotStored : "";
  Selection& selection = session.orders.selection;
  switch (action) {
    case OptionsAction::FleetStyleChanged:
      // Only turning presets on needs work: the percentage moves to the nearest preset first, and
      // SetAutoKeep then works from the new value. Turning them off keeps the percentage as it is.
      if (app.display.presetButtons) {
        selection.sendPercent = NearestPreset(selection.sendPercent);
        SetAutoKeep(selection, session.match, selection.sendPercent, session.orders.standingOrders);
      }
      break;
    case OptionsAction::LayoutChanged:
      // The new layout goes in before the floating control is placed. Placing is needed only when
      // that control is in use and planets are already selected; otherwise there is nothing to
      // attach it to.
      app.matchView.SetLayout(!app.display.bottomBar, session.match.planets);
      if (!app.display.bottomBar && !selection.sources.empty()) PlaceFloatingControl(session, app.matchView);
      break;
    case OptionsAction::ShareMap:
      // OpenFriends takes its time as a whole number, here milliseconds times a million, which
      // makes nanoseconds: 1500 ms becomes 1500000000.
      if (app.social != nullptr) app.social->OpenFriends(*MapOnScreen(session, m), static_cast<int64_t>(SteadyMs() * 1e6));
      break;
    default: break;
  }
}

void PressMainMenu(const ScreenFrame& frame, Vector2 point) {
  MatchSession& session = *frame.session;
  AppState& app = *frame.app;
  MenuScreensState& m = app.menus;
  // Built from the same values as in DrawMainMenuLayer, so a press is tested against the menu the
  // player sees. A change to one has to be made in the other.
  MainMenuView view{&m.menuPicture, session.present, session.online.client != nullptr, VARNSTAR_VERSION};
  switch (MainMenuPress(view, point)) {
    case MenuAction::CustomGame:
      ResetSetupScreen(m.setup);
      session.screen = ScreenState::Setup;
      break;
    case MenuAction::Campaign: OpenCampaign(m.campaign); break;
    case MenuAction::Replays: OpenReplayList(m.replays, DefaultReplayStorage()); break;
    case MenuAction::Options: app.optionsOpen = true; break;
    // Only the screen changes: the match stayed in the session while the menu was up.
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
  // The three setup screens share one m.setup for passing state such as an open list or a drag,
  // but each edits its own record.
  SetupRecord& record = RecordFor(m, kind);
  switch (pointer) {
    case PointerKind::Press:
      // Tested before SetupPress, and the break keeps the same press from reaching the setup
      // controls too. PlayAgainShares has already made sure that both the map and the Friends
      // client exist.
      if (kind == SetupKind::PlayAgain && PlayAgainShares(frame) && Pressed(SetupShareButton(record.map.has_value()), point)) {
        frame.app->social->OpenFriends(*m.matchMap, static_cast<int64_t>(SteadyMs() * 1e6));
        break;
      }
      // The press time must come from the clock MenuFrameSteps passes to UpdateSetupRepeat, or a
      // held stepper could not be timed.
      switch (SetupPress(m.setup, record, kind, point, SteadyMs())) {
        case SetupAction::Start: StartFromRecord(frame, kind); break;
        case SetupAction::Back:
          // Cleared on the way out because m.setup is shared: an open list or unfinished drag
          // would otherwise turn up on the next setup screen.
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
          // The kind goes along so that the My Maps layer, which finds its record through
          // myMaps.record, can return to the setup it was opened from.
          OpenMyMaps(m.myMaps, kind);
          break;
        case SetupAction::None: break;
      }
      break;
    case PointerKind::Move: SetupPointerMove(m.setup, record, point); break;
    case PointerKind::Release:
    // A cancelled pointer ends a hold or drag just as a release does; otherwise a stepper could go
    // on repeating with nothing pressed.
    case PointerKind::Cancel: SetupPointerRelease(m.setup); break;
    default: break;
  }
}

void PressReplayButton(const ScreenFrame& frame) {
  MatchSession& session = *frame.session;
  MenuScreensState& m = Menus(frame);
  // One button with two roles: once this match's replay is saved it opens the list, so the save
  // dialog is not offered again.
  if (session.replaySaved) {
    OpenReplayList(m.replays, DefaultReplayStorage());
    return;
  }
  FinishedMatch finished;
  // The match and the recorder are passed as pointers into the session, not as copies.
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
      // Saving can finish by pointer here or by keyboard in ReplaysText. Both set replaySaved,
      // which switches the finished match's button from saving to viewing.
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

// Collects plain values so that VictoryShown can decide without knowing the session or the app.
VictoryConditions ConditionsFor(const MatchSession& session, const AppState& app) {
  VictoryConditions c;
  c.matchPresent = session.present;
  c.onMatchScreen = session.screen == ScreenState::Match;
  c.dismissed = session.victoryDismissed;
  c.result = session.match.result;
  c.effectsLeft = !session.effects.empty();
  c.turnRunning = session.match.turnTicksLeft > 0;
  c.inOnlineRoom = CurrentOnlinePhase(session) == OnlinePhase::Room;
  // The room test comes first, so the client is read only while the session is in a room.
  c.roomFinished = c.inOnlineRoom && session.online.client->status == "finished";
  c.replayScreenOpen = ReplayScreensOpen(app);
  c.optionsOpen = app.optionsOpen;
  // A non-empty version string stands for an open update notice.
  c.updateNoticeOpen = !app.updateVersion.empty();
  return c;
}

}  // namespace

void StartBackgroundMatch(MatchSession& session, AppState& app) {
  // The lines below come after the start so that they hold whatever StartLocalMatch sets. With
  // `present` false the board is only a backdrop: Escape on the main menu does not lead into it,
  // and its map is not offered for saving or sharing.
  StartLocalMatch(session, app, NewRandomMap(DefaultCustomGame(NewMapSeed())));
  session.screen = ScreenState::MainMenu;
  session.present = false;
  app.menus.matchMap.reset();
}

bool VictoryOnScreen(const MatchSession& session, const AppState& app) {
  return VictoryShown(ConditionsFor(session, app));
}

bool ReplayScreensOpen(const AppState& app) { return app.menus.replays.page != ReplayPage::Closed; }

namespace {

// Lets Escape act as a press in the middle of a button, so key and pointer share one path. A
// rectangle at (100, 200), 60 wide and 40 high, gives (130, 220).
Vector2 Centre(Rectangle r) { return Vector2{r.x + r.width / 2.0f, r.y + r.height / 2.0f}; }

// A held stepper or a dragged slider of the setup on screen animates it.
std::optional<int> SetupHeldWaitMs(const ScreenFrame& frame, bool) {
  const SetupScreenState& setup = Menus(frame).setup;
  // Zero keeps frames coming while a control is held, because the repeat advances in
  // MenuFrameSteps and holding still sends no events. No value means this screen asks for no
  // particular wait.
  if (setup.planetsRepeat.active || setup.densityDrag) return 0;
  return std::nullopt;
}

// Escape on a setup screen: the open difficulty list closes, else "Back".
bool SetupEscape(const ScreenFrame& frame, SetupKind kind) {
  MenuScreensState& m = Menus(frame);
  if (m.setup.difficultyListOpen) {
    m.setup.difficultyListOpen = false;
  } else {
    // The button's place depends on whether the record has a map, so it is worked out at the key
    // press. Going through SetupPointer also keeps the different ways back for a room and a custom
    // game.
    SetupPointer(frame, kind, PointerKind::Press, Centre(SetupBackButton(kind, RecordFor(m, kind).map.has_value())));
  }
  return true;
}

// The victory screen takes the whole canvas and every pointer event.
bool VictoryShownNow(const ScreenFrame& frame) { return VictoryOnScreen(*frame.session, *frame.app); }
void DrawVictoryLayer(const ScreenFrame& frame) {
  DrawVictory(frame.session->victoryTime, &Menus(frame).victoryPicture, &DrawShipIcon);
}
bool VictoryPointer(const ScreenFrame& frame, PointerKind kind, Vector2 point, float) {
  // Runs on each event, so a drag begun on the board before the screen appeared cannot go on
  // beneath it.
  EndGestures(frame.app->gestures);
  if (kind == PointerKind::Press && VictoryPress(point)) frame.session->victoryDismissed = true;
  return true;
}
bool VictoryEscape(const ScreenFrame& frame) {
  frame.session->victoryDismissed = true;  // as "Yay!"
  return true;
}
std::optional<int> VictoryWaitMs(const ScreenFrame& frame, bool focused) {
  // Frames follow without a wait only while the animation is unfinished and the window has focus.
  // In every other case, including an unfinished animation in an unfocused window, the wait is 500
  // ms.
  return frame.session->victoryTime < VictoryAnimationSeconds && focused ? 0 : 500;
}

bool ReplaysShown(const ScreenFrame& frame) { return ReplayScreensOpen(*frame.app); }
void DrawReplaysLayer(const ScreenFrame& frame) {
  DrawReplayScreens(Menus(frame).replays, frame.pointer, frame.camera);
}
bool ReplaysPointer(const ScreenFrame& frame, PointerKind kind, Vector2 point, float value) {
  ReplayPointer(frame, kind, point, value);
  return true;
}
// The name dialog takes every key while it is open, Escape included.
bool ReplaysText(const ScreenFrame& frame, const FrameKeys& keys) {
  ReplayScreens& replays = Menus(frame).replays;
  // On the other replay pages the keys are left for the command and Escape handlers.
  if (replays.page != ReplayPage::NameDialog) return false;
  ReplayKeys typed;
  typed.characters = keys.characters;
  bool escape = false;
  for (int32_t key : keys.keys) {
    // Backspaces are counted, not just noted, so fast typing loses none: two presses in one frame
    // plus an automatic repeat below make three.
    if (key == KEY_BACKSPACE) ++typed.backspaces;
    if (key == KEY_ENTER || key == KEY_KP_ENTER) typed.enter = true;
    if (key == KEY_ESCAPE) escape = true;
  }
  if (keys.backspaceRepeat) ++typed.backspaces;
  // Escape wins over anything else typed in the same frame: the dialog closes and neither the
  // characters nor an Enter is applied.
  if (escape) {
    CloseReplayScreens(replays);  // as "Cancel"
  } else if (ReplayKeyboard(replays, typed, std::nullopt, DefaultReplayStorage()) == ReplayAction::MarkSaved) {
    frame.session->replaySaved = true;
  }
  return true;
}
// Space is the viewer's own play button; plus and minus zoom the playback
// map about its centre.
bool ReplaysCommand(const ScreenFrame& frame, KeyCommand command) {
  ReplayScreens& replays = Menus(frame).replays;
  // Offered on whichever replay page is open; ReplayPlayKey's answer tells whether the key was
  // used.
  if (command == KeyCommand::TurnButton) return ReplayPlayKey(replays);
  if (replays.page != ReplayPage::Playback) return false;
  if (command != KeyCommand::ZoomIn && command != KeyCommand::ZoomOut) return false;
  // Sent as one wheel step of plus or minus 1, so the keys and the wheel share the same zoom code.
  ReplayWheel(replays, Centre(replays.view.MapArea()), command == KeyCommand::ZoomIn ? 1.0f : -1.0f);
  return true;
}
bool ReplaysEscape(const ScreenFrame& frame) {
  ReplayScreens& replays = Menus(frame).replays;
  switch (replays.page) {
    case ReplayPage::NameDialog: CloseReplayScreens(replays); break;
    // This page and the next leave by a press on their own Back button, so Escape does whatever
    // that button does.
    case ReplayPage::List: ReplayPointer(frame, PointerKind::Press, Centre(ReplayListBack), 0.0f); break;
    case ReplayPage::Playback: ReplayPointer(frame, PointerKind::Press, Centre(ReplayPlaybackBack), 0.0f); break;
    case ReplayPage::Closed: break;
  }
  return true;
}
std::optional<int> ReplaysWaitMs(const ScreenFrame& frame, bool) {
  // No wait while something moves, otherwise 150 ms.
  return ReplayAnimating(Menus(frame).replays) ? 0 : 150;
}

bool MyMapsShown(const ScreenFrame& frame) { return Menus(frame).myMaps.open; }
void DrawMyMapsLayer(const ScreenFrame& frame) {
  MenuScreensState& m = Menus(frame);
  // My Maps works on the record of the setup named by myMaps.record, looked up afresh each time,
  // so no reference to it is kept between frames.
  DrawMyMaps(m.myMaps, RecordFor(m, m.myMaps.record), frame.pointer);
}
bool MyMapsPointer(const ScreenFrame& frame, PointerKind kind, Vector2 point, float) {
  MenuScreensState& m = Menus(frame);
  if (kind == PointerKind::Press) MyMapsPress(m.myMaps, RecordFor(m, m.myMaps.record), point);
  return true;
}
bool MyMapsEscape(const ScreenFrame& frame) { return MyMapsPointer(frame, PointerKind::Press, Centre(MyMapsBack), 0.0f); }

// The room setup and the custom game setup: full-canvas pages over the
// starfield, each with its own record.
template <SetupKind Kind>
void DrawFullSetup(const ScreenFrame& frame) {
  // Layer handlers receive only the frame and the event, so the setup they belong to is fixed by
  // the template argument.
  MenuScreensState& m = Menus(frame);
  DrawStarfieldBand(0, 540);
  DrawSetupScreen(RecordFor(m, Kind), m.setup, SetupView{Kind, false}, frame.pointer);
}
template <SetupKind Kind>
bool FullSetupPointer(const ScreenFrame& frame, PointerKind kind, Vector2 point, float) {
  SetupPointer(frame, Kind, kind, point);
  return true;
}
template <SetupKind Kind>
bool FullSetupEscape(const ScreenFrame& frame) {
  return SetupEscape(frame, Kind);
}

bool RoomSetupShown(const ScreenFrame& frame) {
  // Follows the online phase alone. The custom game setup asks for no online phase, so the two
  // cannot show together.
  return CurrentOnlinePhase(*frame.session) == OnlinePhase::PrivateSetup;
}
bool CustomSetupShown(const ScreenFrame& frame) {
  return CurrentOnlinePhase(*frame.session) == OnlinePhase::None && frame.session->screen == ScreenState::Setup;
}

// Over the main menu or the match; "Save map" and "Share map" only with a
// local match on screen that has a map.
bool OptionsShown(const ScreenFrame& frame) { return frame.app->optionsOpen; }
void DrawOptionsLayer(const ScreenFrame& frame) {
  const AppState& app = *frame.app;
  // "Open" is simply true here, because the layer shows only while optionsOpen is set.
  DrawOptionsOverlay(OptionsState{true, !app.optionsStatus.empty()}, app.display,
                     MapOnScreen(*frame.session, app.menus), app.menus.mapSave, frame.pointer);
}
bool OptionsPointer(const ScreenFrame& frame, PointerKind kind, Vector2 point, float) {
  // Other pointer events are swallowed, so moves and releases do not reach the screen under the
  // overlay.
  if (kind == PointerKind::Press) PressOptions(frame, point);
  return true;
}
bool OptionsEscape(const ScreenFrame& frame) {
  frame.app->optionsOpen = false;  // as "Done"
  return true;
}

bool MainMenuShown(const ScreenFrame& frame) {
  const MatchSession& session = *frame.session;
  // Opening the campaign from the menu leaves the screen value at MainMenu, so the page has to be
  // checked as well or both would show.
  return CurrentOnlinePhase(session) == OnlinePhase::None && session.screen == ScreenState::MainMenu &&
         Menus(frame).campaign.page == CampaignPage::Closed;
}
void DrawMainMenuLayer(const ScreenFrame& frame) {
  MenuScreensState& m = Menus(frame);
  const MatchSession& session = *frame.session;
  DrawMainMenu(MainMenuView{&m.menuPicture, session.present, session.online.client != nullptr, VARNSTAR_VERSION},
               frame.pointer);
}
bool MainMenuPointer(const ScreenFrame& frame, PointerKind kind, Vector2 point, float) {
  if (kind == PointerKind::Press) PressMainMenu(frame, point);
  return true;
}
bool MainMenuEscape(const ScreenFrame& frame) {
  // With only the background match there is no game to return to; the key is still taken and does
  // nothing.
  if (frame.session->present) frame.session->screen = ScreenState::Match;  // as "Back to game"
  return true;
}

// The "Save replay" / "View replays" button of a finished match takes
// only the presses on it.
bool ReplayButtonShownNow(const ScreenFrame& frame) { return ReplayButtonShown(*frame.session, *frame.app); }
void DrawReplayButtonLayer(const ScreenFrame& frame) {
  const MatchSession& session = *frame.session;
  DrawFinishedMatchReplayButton(ReplayButtonRect(session, Menus(frame)), session.replaySaved, frame.pointer);
}
bool ReplayButtonPointer(const ScreenFrame& frame, PointerKind kind, Vector2 point, float) {
  // Moves, releases and presses beside the button are refused, which leaves the finished board
  // underneath usable.
  if (kind != PointerKind::Press || !Pressed(ReplayButtonRect(*frame.session, Menus(frame)), point)) return false;
  PressReplayButton(frame);
  return true;
}

bool LeaderboardShownNow(const ScreenFrame& frame) { return LeaderboardShown(*frame.app); }
void DrawLeaderboardLayer(const ScreenFrame& frame) {
  DimCanvas(0.87f);
  DrawLeaderboard(*frame.app->leaderboard.client, frame.pointer);
}
bool LeaderboardPointer(const ScreenFrame& frame, PointerKind kind, Vector2 point, float value) {
  AppState& app = *frame.app;
  EndGestures(app.gestures);
  if (HandleLeaderboardInput(*app.leaderboard.client, app.leaderboard.screen, kind, point, value) ==
      LeaderboardAction::Back) {
    // Leads to the universe page, not to Closed: LeaderboardShown turns false and CampaignShown
    // turns true, so the campaign pages take over at once.
    app.menus.campaign.page = CampaignPage::Universe;
  }
  return true;
}
bool LeaderboardEscape(const ScreenFrame& frame) {
  Menus(frame).campaign.page = CampaignPage::Universe;  // as "Back"
  return true;
}
// Boards arrive without any window event.
bool LeaderboardAwaits(const ScreenFrame& frame) { return frame.app->leaderboard.client->BoardPending(); }

// The campaign pages (difficulty, universe, levels), over the match or the
// background match; the Leaderboard page is a layer of its own.
bool CampaignShown(const ScreenFrame& frame) {
  return Menus(frame).campaign.page != CampaignPage::Closed && !LeaderboardShown(*frame.app);
}
void DrawCampaignLayer(const ScreenFrame& frame) {
  DrawCampaignScreen(Menus(frame).campaign, frame.pointer, HasLeaderboard(frame));
}
bool CampaignPointer(const ScreenFrame& frame, PointerKind kind, Vector2 point, float) {
  EndGestures(frame.app->gestures);
  if (kind == PointerKind::Press) {
    // CampaignPress is given the campaign state to work on; the action it returns is for what
    // reaches beyond those pages, such as starting a level or leaving for the main menu.
    ApplyCampaignAction(frame, CampaignPress(Menus(frame).campaign, point, HasLeaderboard(frame)));
  }
  return true;
}
bool CampaignEscape(const ScreenFrame& frame) {
  // If this closes the pages over a finished level, ApplyCampaignAction goes on to the main menu,
  // the same as for a press on the button.
  ApplyCampaignAction(frame, CampaignPress(Menus(frame).campaign, Centre(CampaignBack), HasLeaderboard(frame)));
  return true;
}

bool CampaignResultShownNow(const ScreenFrame& frame) { return CampaignResultShown(*frame.session, Menus(frame)); }
void DrawCampaignResultLayer(const ScreenFrame& frame) { DrawCampaignResult(*Menus(frame).campaignRun, frame.pointer); }
bool CampaignResultPointer(const ScreenFrame& frame, PointerKind kind, Vector2 point, float) {
  MenuScreensState& m = Menus(frame);
  if (kind == PointerKind::Press) ApplyCampaignAction(frame, CampaignResultPress(m.campaign, *m.campaignRun, point));
  return true;
}
// "Main menu" or "Levels": the way out of the result, never a new match.
bool CampaignResultEscape(const ScreenFrame& frame) {
  return CampaignResultPointer(frame, PointerKind::Press, Centre(CampaignResultSecondary), 0.0f);
}

bool PlayAgainShownNow(const ScreenFrame& frame) { return PlayAgainShown(*frame.session, Menus(frame)); }
void DrawPlayAgainLayer(const ScreenFrame& frame) {
  const MatchSession& session = *frame.session;
  MenuScreensState& m = Menus(frame);
  DimCanvas(0.83f);
  // A victory needs both a result that is over and winner 1; any other finish is drawn without it.
  const bool victory = session.match.result.over && session.match.result.winner == 1;
  DrawSetupScreen(m.playAgain, m.setup, SetupView{SetupKind::PlayAgain, victory, PlayAgainShares(frame)},
                  frame.pointer);
}
bool PlayAgainPointer(const ScreenFrame& frame, PointerKind kind, Vector2 point, float) {
  SetupPointer(frame, SetupKind::PlayAgain, kind, point);
  return true;
}
// Back one page is the main menu, not "No" (which quits).
bool PlayAgainEscape(const ScreenFrame& frame) {
  MenuScreensState& m = Menus(frame);
  if (m.setup.difficultyListOpen) {
    m.setup.difficultyListOpen = false;
  } else {
    // Clears the shared setup state before leaving, as "Back" does on the other setup screens.
    ResetSetupScreen(m.setup);
    frame.session->screen = ScreenState::MainMenu;
  }
  return true;
}

}  // namespace

// Their places in the precedence are app/layers.cpp's.
const Layer VictoryLayer{"victory", VictoryShownNow, true, true, DrawVictoryLayer, VictoryPointer, nullptr, nullptr,
                         VictoryEscape, VictoryWaitMs, nullptr};
// The entries run: name, shown test, two flags, drawing, pointer, text, command, Escape, idle wait
// and a test for awaited data. A nullptr marks a handler the layer does without. This is the one
// layer here that takes text and commands.
const Layer ReplaysLayer{"replays", ReplaysShown, true, true, DrawReplaysLayer, ReplaysPointer, ReplaysText,
                         ReplaysCommand, ReplaysEscape, ReplaysWaitMs, nullptr};
const Layer MyMapsLayer{"My Maps", MyMapsShown, true, true, DrawMyMapsLayer, MyMapsPointer, nullptr, nullptr,
                        MyMapsEscape, nullptr, nullptr};
// SetupHeldWaitMs is shared by the three setup layers, which works because they share m.setup.
const Layer RoomSetupLayer{"room setup", RoomSetupShown, true, true, DrawFullSetup<SetupKind::OnlineRoom>,
                           FullSetupPointer<SetupKind::OnlineRoom>, nullptr, nullptr,
                           FullSetupEscape<SetupKind::OnlineRoom>, SetupHeldWaitMs, nullptr};
const Layer CustomSetupLayer{"custom game setup", CustomSetupShown, true, true, DrawFullSetup<SetupKind::CustomGame>,
                             FullSetupPointer<SetupKind::CustomGame>, nullptr, nullptr,
                             FullSetupEscape<SetupKind::CustomGame>, SetupHeldWaitMs, nullptr};
const Layer OptionsLayer{"Options", OptionsShown, false, true, DrawOptionsLayer, OptionsPointer, nullptr, nullptr,
                         OptionsEscape, nullptr, nullptr};
const Layer MainMenuLayer{"main menu", MainMenuShown, true, true, DrawMainMenuLayer, MainMenuPointer, nullptr,
                          nullptr, MainMenuEscape, nullptr, nullptr};
// There is no Escape handler, since the button is not a page to leave.
const Layer ReplayButtonLayer{"replay button", ReplayButtonShownNow, false, false, DrawReplayButtonLayer,
                              ReplayButtonPointer, nullptr, nullptr, nullptr, nullptr, nullptr};
// The last entry reports a board still on its way, which would otherwise arrive without anything
// waking the loop.
const Layer LeaderboardLayer{"leaderboard", LeaderboardShownNow, false, true, DrawLeaderboardLayer,
                             LeaderboardPointer, nullptr, nullptr, LeaderboardEscape, nullptr, LeaderboardAwaits};
const Layer CampaignLayer{"campaign", CampaignShown, false, true, DrawCampaignLayer, CampaignPointer, nullptr,
                          nullptr, CampaignEscape, nullptr, nullptr};
const Layer CampaignResultLayer{"campaign result", CampaignResultShownNow, false, true, DrawCampaignResultLayer,
                                CampaignResultPointer, nullptr, nullptr, CampaignResultEscape, nullptr, nullptr};
const Layer PlayAgainLayer{"play again", PlayAgainShownNow, false, true, DrawPlayAgainLayer, PlayAgainPointer,
                           nullptr, nullptr, PlayAgainEscape, SetupHeldWaitMs, nullptr};
void MenuFrameSteps(const ScreenFrame& frame, const MenuFrameInput& input) {
  MatchSession& session = *frame.session;
  AppState& app = *frame.app;
  MenuScreensState& m = app.menus;
  // Time counts only across two focused frames less than a second apart. A 16 ms step advances the
  // playback; a gap of 1000 ms or more, or a return from another window, is dropped so that the
  // replay does not leap ahead.
  const bool steady = input.focused && input.wasFocused && input.elapsedMs >= 0 && input.elapsedMs < 1000;

  if (steady) ReplayScreensFrame(m.replays, static_cast<double>(input.elapsedMs));

  // A campaign level's result is kept once, the moment the match ends.
  if (session.campaign && m.campaignRun && !session.campaignResultRecorded && MatchOverOrLost(session.match)) {
    // The score goes to the leaderboard's upload queue (and to disk).
    ScoreSink addScore = StorePendingScore;
    if (LeaderboardClient* leaderboard = app.leaderboard.client) {
      // Captures the pointer by value, since the variable `leaderboard` ends with this block while
      // the sink is called after it.
      addScore = [leaderboard](const PendingScore& score) { return leaderboard->AddScore(score); };
    }
    FinishLevel(*m.campaignRun, session.match, m.campaign.progress, addScore);
    // The match stays over on the frames that follow, so without this flag the level would be
    // finished, and its score added, once per frame.
    session.campaignResultRecorded = true;
  }

  if (VictoryOnScreen(session, app)) {
    if (!m.victoryPictureTried) {
      // Set before loading, so a missing or unreadable picture is not looked for again on each
      // frame; the texture then keeps id 0.
      m.victoryPictureTried = true;
      const std::string path = GameFilePath("victory-homecoming.png");
      if (FileExists(path.c_str())) {
        m.victoryPicture = LoadTexture(path.c_str());
        if (m.victoryPicture.id != 0) SetTextureFilter(m.victoryPicture, TEXTURE_FILTER_BILINEAR);
      }
    }
    // The clock moves only while the victory screen shows, and VictoryWaitMs reads it to tell when
    // the animation is done.
    AdvanceVictoryTime(session.victoryTime, static_cast<double>(input.elapsedMs), input.focused, input.wasFocused);
  }

  // At most one record is updated per frame, as the held control belongs to the shared m.setup.
  // The online phase is tested first because the room setup shows whatever the session's screen
  // value is.
  if (CurrentOnlinePhase(session) == OnlinePhase::PrivateSetup) {
    UpdateSetupRepeat(m.setup, m.onlineRoom, frame.pointer, m.pointerDown, input.focused, SteadyMs());
  } else if (session.screen == ScreenState::Setup) {
    UpdateSetupRepeat(m.setup, m.customGame, frame.pointer, m.pointerDown, input.focused, SteadyMs());
  } else if (PlayAgainShown(session, m)) {
    UpdateSetupRepeat(m.setup, m.playAgain, frame.pointer, m.pointerDown, input.focused, SteadyMs());
  }
}

bool LeaderboardShown(const AppState& app) {
  // Without a client the Leaderboard page does not count as shown, and CampaignShown then keeps
  // the campaign layer up for it.
  return app.leaderboard.client != nullptr && app.menus.campaign.page == CampaignPage::Leaderboard;
}

void UnloadMenuPictures(AppState& app) {
  if (app.menus.victoryPicture.id != 0) UnloadTexture(app.menus.victoryPicture);
  // Resetting to id 0, which means no texture, makes a second call harmless. Call this while the
  // window is still open, because unloading needs its graphics context.
  app.menus.victoryPicture = Texture2D{};
}

}  // namespace varnstar
