#include "app/key_input.h"

#include "app/menu_flow.h"
#include "app/online_flow.h"
#include "raylib.h"
#include "ui/match_hud.h"

namespace varnstar {

namespace {

// The match screen is current, a match is on and nothing covers it: what
// the top bar and the fleet-size control need before they take a press.
bool MatchTakesKeys(const ScreenFrame& frame, const MatchContext& context) {
  return !MenusCoverMatch(frame) && MatchInputAllowed(*frame.session, context.covers);
}

void Zoom(const ScreenFrame& frame, float steps) {
  ReplayScreens& replays = frame.app->menus.replays;
  if (replays.page == ReplayPage::Playback) {
    const Rectangle area = replays.view.MapArea();
    ReplayWheel(replays, {area.x + area.width / 2.0f, area.y + area.height / 2.0f}, steps);
    return;
  }
  const MatchContext context = MatchContextFor(frame);
  if (!MatchTakesKeys(frame, context)) return;
  ZoomAboutCentre(context, steps > 0 ? KeyZoomFactor : 1.0f / KeyZoomFactor);
}

void Back(const ScreenFrame& frame) {
  if (MenuEscape(frame)) return;
  MatchSession& session = *frame.session;
  if (session.screen != ScreenState::Match) return;
  if (session.arrivalsPanel.expanded) {
    session.arrivalsPanel.expanded = false;  // as "Close"
    return;
  }
  // An online match is left only through "Leave room".
  if (CurrentOnlinePhase(session) != OnlinePhase::None) return;
  // Back one page from the match is the main menu, which offers the match
  // back ("Back to game"); the match waits there.
  session.screen = ScreenState::MainMenu;
  EndGestures(frame.app->gestures);
}

}  // namespace

std::vector<KeyCommand> KeyCommandsOf(const std::vector<int32_t>& keys, const std::vector<int32_t>& characters) {
  std::vector<KeyCommand> commands;
  for (int32_t key : keys) {
    switch (key) {
      case KEY_SPACE: commands.push_back(KeyCommand::TurnButton); break;
      case KEY_ESCAPE: commands.push_back(KeyCommand::Back); break;
      case KEY_ONE:
      case KEY_KP_1: commands.push_back(KeyCommand::Preset25); break;
      case KEY_TWO:
      case KEY_KP_2: commands.push_back(KeyCommand::Preset50); break;
      case KEY_THREE:
      case KEY_KP_3: commands.push_back(KeyCommand::Preset100); break;
      default: break;
    }
  }
  for (int32_t c : characters) {
    // "=" is the plus key without Shift on many keyboards.
    if (c == '+' || c == '=') commands.push_back(KeyCommand::ZoomIn);
    if (c == '-') commands.push_back(KeyCommand::ZoomOut);
  }
  return commands;
}

void ApplyKeyCommand(const ScreenFrame& frame, KeyCommand command) {
  switch (command) {
    case KeyCommand::Back: Back(frame); return;
    case KeyCommand::ZoomIn: Zoom(frame, 1.0f); return;
    case KeyCommand::ZoomOut: Zoom(frame, -1.0f); return;
    case KeyCommand::TurnButton:
      // The replay viewer's own play button comes first while it shows.
      if (ReplayPlayKey(frame.app->menus.replays)) return;
      break;
    default: break;
  }
  const MatchContext context = MatchContextFor(frame);
  if (!MatchTakesKeys(frame, context)) return;
  switch (command) {
    case KeyCommand::TurnButton: PressTurnButton(context); break;
    case KeyCommand::Preset25: ChoosePreset(context, 0); break;
    case KeyCommand::Preset50: ChoosePreset(context, 1); break;
    case KeyCommand::Preset100: ChoosePreset(context, 2); break;
    default: break;
  }
}

void KeyStep(const ScreenFrame& frame) {
  if (frame.app->menus.replays.page == ReplayPage::NameDialog) return;
  std::vector<int32_t> keys, characters;
  for (int key = GetKeyPressed(); key != 0; key = GetKeyPressed()) keys.push_back(key);
  for (int c = GetCharPressed(); c != 0; c = GetCharPressed()) characters.push_back(c);
  if (keys.empty() && characters.empty()) return;
  for (KeyCommand command : KeyCommandsOf(keys, characters)) ApplyKeyCommand(frame, command);
}

}  // namespace varnstar
