/*
 * Joins the match session to the layer stack and decides when the match may move. Before input,
 * the upkeep step drops selections and focus that the current board no longer supports; pointer
 * events, key commands and Escape then reach the match through its layer, which is always drawn
 * but takes input only while the match screen is current. Drawing and input each build a fresh
 * MatchContext, so both see what covers the match at that moment. View resets are requested
 * through a flag on the session and applied separately.
 */
#include "app/screen_flow.h"

#include <algorithm>

#include "app/friends_flow.h"
#include "app/key_input.h"
#include "app/layers.h"
#include "app/menu_flow.h"
#include "app/online_flow.h"
#include "sim/match.h"
#include "sim/replay.h"
#include "storage/progress.h"
#include "ui/match_hud.h"
#include "ui/screens/update_notice.h"

namespace varnstar {

DisplaySettings LoadDisplaySettings() {
  DisplaySettings display;
  display.presetButtons = LoadSwitch(SwitchFleetButtons);
  display.bottomBar = LoadSwitch(SwitchFleetBottomBar);
  display.hidePath = LoadSwitch(SwitchHidePathBehind);
  // This switch is stored as "off", the reverse of the field: a stored true gives sound false.
  display.sound = !LoadSwitch(SwitchSoundOff);
  return display;
}

MapSettings DefaultCustomGame(uint32_t seed) {
  MapSettings settings;
  settings.seed = seed;
  settings.planets = 7;
  settings.crowns = 0;
  settings.density = 50;
  settings.rivals = 1;
  settings.mode = MatchMode::TurnBased;
  settings.difficulty = Difficulty::Medium;
  return settings;
}

void StartLocalMatch(MatchSession& session, AppState& app, const GalaxyMap& map) {
  BeginNewMatch(session, NewMatch(map.mode, MapPlanets(map), map.difficulty));
  // Gestures refer to the match they began on, so a drag still under way must not carry over to
  // the new planets.
  EndGestures(app.gestures);
  app.matchView.floating = !app.display.bottomBar;
}

// The context points into the frame's session and app and must not outlive them. The covers and
// display settings are copies taken now, so a context built before a screen opens or closes is out
// of date.
MatchContext MatchContextFor(const ScreenFrame& frame) {
  MatchSession& session = *frame.session;
  AppState& app = *frame.app;
  MatchContext context;
  context.session = &session;
  context.view = &app.matchView;
  context.gestures = &app.gestures;
  context.display = app.display;
  context.covers.options = app.optionsOpen;
  context.covers.updateNotice = !app.updateVersion.empty();
  context.covers.campaignScreen = app.menus.campaign.page != CampaignPage::Closed;
  context.covers.victory = VictoryOnScreen(session, app);
  // Passed as a pointer so that the match screen can change the flag itself, unlike the copy in
  // covers.
  context.optionsOpen = &app.optionsOpen;
  // A finished match goes on through its result screen ("Play again?").
  context.newGameWhenFinished = false;
  context.recordKeyframe = [&session](const Match& match) { RecordKeyframe(session.recorder, match); };
  return context;
}

namespace {

bool MatchScreenCurrent(const MatchSession& session) { return session.screen == ScreenState::Match; }

}  // namespace

void MatchScreenUpkeep(const ScreenFrame& frame) {
  MatchSession& session = *frame.session;
  AppState& app = *frame.app;
  Match& match = session.match;

  // A focused fleet or path that no fleet matches any more is dropped.
  if (session.pathFocus.set) {
    // One matching fleet is enough to keep the focus; on a board without fleets any_of is false
    // and the focus goes.
    const bool alive = std::any_of(match.fleets.begin(), match.fleets.end(), [&](const Fleet& fleet) {
      return FleetMatchesFocus(match, fleet, session.pathFocus);
    });
    if (!alive) session.pathFocus = {};
  }

  // Planets lost since the last frame leave the selection.
  Selection& selection = session.orders.selection;
  // The size before the erase is the only sign of a loss, and the follow-up below runs only when
  // it has shrunk.
  const size_t before = selection.sources.size();
  selection.sources.erase(std::remove_if(selection.sources.begin(), selection.sources.end(),
                                         [&](int32_t planet) {
                                           // The range is tested before the index is used, since
                                           // the board may have been replaced by one with fewer
                                           // planets. On seven planets, sources 0, 3 and 9 with
                                           // planet 3 now owned by 2 shrink to just 0: 9 is out of
                                           // range and 3 is no longer owner 1's.
                                           return planet < 0 || static_cast<size_t>(planet) >= match.planets.size() ||
                                                  match.planets[static_cast<size_t>(planet)].owner != 1;
                                         }),
                          selection.sources.end());
  if (selection.sources.size() != before) {
    if (selection.sources.empty()) {
      // With no source left these modes have nothing to act on, so they end together with the
      // selection.
      selection.selectMore = false;
      selection.autoMode = false;
    } else if (!app.display.bottomBar) {
      // The floating control was placed for the old set of sources and has to be placed again for
      // those that remain.
      PlaceFloatingControl(session, app.matchView);
    }
  }

  // The panel belongs to a focused planet in a running match, so losing either closes it.
  if (!FocusedPlanet(session) || MatchOverOrLost(match)) session.arrivalsPanel.expanded = false;
}

// Does nothing without a pending request, so it can be called after each input event as well as
// once a frame. Clearing the flag at the end makes one request give one reset.
void ApplyPendingViewReset(const ScreenFrame& frame) {
  MatchSession& session = *frame.session;
  if (!session.viewResetPending) return;
  AppState& app = *frame.app;
  app.matchView.floating = !app.display.bottomBar;
  app.matchView.ResetView(session.match.planets);
  EndGestures(app.gestures);
  session.viewResetPending = false;
}

void DrawCurrentScreen(const ScreenFrame& frame) { DrawLayers(frame); }

void DispatchPointer(const ScreenFrame& frame, PointerKind kind, Vector2 point, float value) {
  // The stepper repeat follows the primary pointer whichever layer takes it.
  MenuScreensState& menus = frame.app->menus;
  // Noted before dispatch, so a release that some layer swallows still ends the repeat. Cancel
  // counts as a release; otherwise an interrupted touch would leave the stepper running.
  if (kind == PointerKind::Press) menus.pointerDown = true;
  if (kind == PointerKind::Release || kind == PointerKind::Cancel) menus.pointerDown = false;
  DispatchLayerPointer(frame, kind, point, value);
}

namespace {

// The update notice takes every press while it shows.
bool UpdateNoticeShown(const ScreenFrame& frame) { return !frame.app->updateVersion.empty(); }
void DrawUpdateNoticeLayer(const ScreenFrame& frame) { DrawUpdateNotice(frame.app->updateVersion, frame.pointer); }
// Takes moves and releases too and ends gestures, so nothing begun on the match continues under
// the notice; only a press can act on it.
bool UpdateNoticePointer(const ScreenFrame& frame, PointerKind kind, Vector2 point, float) {
  EndGestures(frame.app->gestures);
  if (kind == PointerKind::Press) HandleUpdateNoticePress(frame.app->updateVersion, point);
  return true;
}
bool UpdateNoticeEscape(const ScreenFrame& frame) {
  // An empty version is the whole closed state, since UpdateNoticeShown tests nothing else.
  frame.app->updateVersion.clear();  // as "Later"
  return true;
}

// The match is always at the bottom: the background match behind the
// campaign pages, or the match screen itself, which takes input only while
// it is current.
bool MatchShown(const ScreenFrame&) { return true; }
void DrawMatchLayer(const ScreenFrame& frame) { DrawMatchScreen(MatchContextFor(frame), frame.pointer, frame.camera); }
bool MatchPointer(const ScreenFrame& frame, PointerKind kind, Vector2 point, float value) {
  // Behind the menu the match is only a backdrop, so the event is reported as not taken.
  if (!MatchScreenCurrent(*frame.session)) return false;
  HandleMatchInput(MatchContextFor(frame), kind, point, value);
  // Applied straight after the input that may have asked for it, so the next event in the same
  // frame already meets the new view.
  ApplyPendingViewReset(frame);
  return true;
}
// The turn button, the presets and zoom, where the match's own buttons
// would take a press.
bool MatchCommand(const ScreenFrame& frame, KeyCommand command) {
  const MatchSession& session = *frame.session;
  const MatchContext context = MatchContextFor(frame);
  // A command that is not allowed is still reported as handled; the keys obey the same covers as
  // the match's own buttons.
  if (!session.present || !MatchScreenCurrent(session) || !MatchInputAllowed(session, context.covers)) return true;
  switch (command) {
    case KeyCommand::TurnButton: PressTurnButton(context); break;
    case KeyCommand::Preset25: ChoosePreset(context, 0); break;
    case KeyCommand::Preset50: ChoosePreset(context, 1); break;
    case KeyCommand::Preset100: ChoosePreset(context, 2); break;
    case KeyCommand::ZoomIn: ZoomAboutCentre(context, KeyZoomFactor); break;
    // The reciprocal makes one step out undo one step in: a factor of 1.25 would be answered by
    // 0.8.
    case KeyCommand::ZoomOut: ZoomAboutCentre(context, 1.0f / KeyZoomFactor); break;
    case KeyCommand::Back: break;
  }
  return true;
}
// Undoes one thing at a time: an expanded arrivals panel closes first, and only a further Escape
// leaves the match. In online play that further Escape is swallowed.
bool MatchEscape(const ScreenFrame& frame) {
  MatchSession& session = *frame.session;
  if (!MatchScreenCurrent(session)) return false;
  if (session.arrivalsPanel.expanded) {
    session.arrivalsPanel.expanded = false;  // as "Close"
    return true;
  }
  // An online match is left only through "Leave room".
  if (CurrentOnlinePhase(session) != OnlinePhase::None) return true;
  // Back one page from the match is the main menu, which offers the match
  // back ("Back to game"); the match waits there.
  session.screen = ScreenState::MainMenu;
  // The match is kept while the menu shows, but a drag in progress would lose its release to the
  // menu, so it ends here.
  EndGestures(frame.app->gestures);
  return true;
}

}  // namespace

const Layer UpdateNoticeLayer{"update notice", UpdateNoticeShown, false, true, DrawUpdateNoticeLayer,
                              UpdateNoticePointer, nullptr, nullptr, UpdateNoticeEscape, nullptr, nullptr};
// Entries go by position; the null after the pointer handler means the match takes no typed text,
// only commands.
const Layer MatchLayer{"match", MatchShown, true, false, DrawMatchLayer, MatchPointer, nullptr, MatchCommand,
                       MatchEscape, nullptr, nullptr};

// The previous frame's focus counts because the first frame after a return still carries the time
// spent away. A gap of 999 ms passes and 1000 ms does not; such a frame is dropped whole, not
// shortened.
bool LocalMatchAdvances(const FrameGate& gate) {
  return gate.focused && gate.wasFocused && gate.onMatch && !gate.covered && !gate.paused && gate.elapsedMs < 1000;
}

bool ScreenAnimating(const ScreenFrame& frame) {
  const MatchSession& session = *frame.session;
  const AppState& app = *frame.app;
  // Checked before the screen tests, because a moving gesture or a quit must not wait for input on
  // any screen.
  if (session.quit || GestureMoving(app.gestures)) return true;
  if (!MatchScreenCurrent(session) || session.paused || app.optionsOpen || FriendsScreenOpen(app)) return false;
  const Match& match = session.match;
  // A turn-based match moves only during a resolution: with 12 ticks left the frames keep coming,
  // while at 0 and with no effects the loop may wait for input.
  if (match.mode == MatchMode::TurnBased && match.turnTicksLeft > 0) return true;
  if (!session.effects.empty()) return true;
  // Real time moves by itself until the match is over or lost; a paused one has already returned
  // false above.
  return match.mode == MatchMode::RealTime && !MatchOverOrLost(match);
}

}  // namespace varnstar
