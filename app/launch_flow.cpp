/*
 * Carries a launch request from the holder or the received queue to whatever opens it. LaunchStep
 * fills an empty holder, asks LaunchRequestMayBeHandled, and then either puts up a waiting notice
 * or empties the holder, takes the notice down and hands the request over. The notice text is kept
 * both in LaunchTargets and in the Friends client; comparing the two shows whether the strip still
 * carries this notice or another has replaced it.
 */
#include "app/launch_flow.h"

#include <cstdint>
#include <limits>

#include "app/menu_flow.h"
#include "app/online_flow.h"
#include "raylib.h"
#include "ui/hud_state.h"

namespace varnstar {

namespace {

// Replay screens are not tested here, because LaunchRequestMayBeHandled refuses them before it
// asks.
bool GameIdle(const ScreenFrame& frame) {
  const MatchSession& session = *frame.session;
  const AppState& app = *frame.app;
  if (VictoryOnScreen(session, app) || app.optionsOpen) return false;
  if (CurrentOnlinePhase(session) != OnlinePhase::None) return false;
  return !MatchInProgress(session) || app.menus.campaign.page != CampaignPage::Closed;
}

// The notice strip of the Friends layer carries it, for as long as it waits.
void ShowWaitingNotice(const ScreenFrame& frame, const LaunchRequest& request, LaunchTargets& targets) {
  SocialClient* social = frame.app->social;
  if (social == nullptr) return;
  const std::string text = WaitingLaunchNotice(frame, request);
  // The text is written only when it changes, so a newer notice from elsewhere is not overwritten
  // on each frame of the wait.
  if (text == targets.waitingNotice) return;
  if (!targets.waitingNotice.empty() && social->noticeText == targets.waitingNotice) social->noticeText.clear();
  targets.waitingNotice = text;
  if (text.empty()) return;
  social->noticeText = text;
  // FriendsStep clears a notice once its deadline has passed; the largest value keeps time from
  // ending this one.
  social->noticeUntilNs = std::numeric_limits<int64_t>::max();
  TraceLog(LOG_INFO, "LAUNCH: %s", text.c_str());
}

// Another copy handed this over: the player is looking for this window.
void BringWindowForward() {
  if (IsWindowMinimized()) RestoreWindow();
  SetWindowFocused();
}

}  // namespace

std::string WaitingLaunchNotice(const ScreenFrame& frame, const LaunchRequest& request) {
  const MatchSession& session = *frame.session;
  std::string until;
  // The room is tested first, so a match played in a room gets the room's wording: a map named
  // Ring gives "Map Ring - opens when you leave the room".
  if (CurrentOnlinePhase(session) == OnlinePhase::Room) {
    until = " - opens when you leave the room";
  } else if (!request.IsMap() && MatchInProgress(session) && frame.app->menus.campaign.page == CampaignPage::Closed) {
    // (A map does not wait for a local match: it opens as soon as the
    // window has the focus, and asks before it replaces the match.)
    until = " - opens after this match";
  } else {
    return "";
  }
  if (request.IsMap()) return "Map " + request.Map().name + until;
  return "Invitation from friend code " + request.FriendCode() + until;
}

bool LaunchRequestMayBeHandled(const ScreenFrame& frame, const LaunchRequest& request, bool focused,
                               bool friendsScreenOpen) {
  const OnlinePhase phase = CurrentOnlinePhase(*frame.session);
  if (ReplayScreensOpen(*frame.app) || friendsScreenOpen || !frame.app->updateVersion.empty()) return false;
  if (phase == OnlinePhase::CodeEntry || phase == OnlinePhase::Room) return false;
  // Only a map with the window focused gets past this line, and it may then open over a local
  // match or the Options overlay. Everything else has to wait for GameIdle.
  if (!focused || !request.IsMap()) return GameIdle(frame);
  return true;
}

void OpenMapInSetup(const ScreenFrame& frame, const GalaxyMap& map) {
  MatchSession& session = *frame.session;
  AppState& app = *frame.app;
  if (session.online.client != nullptr && CurrentOnlinePhase(session) != OnlinePhase::None)
    session.online.client->Leave();
  app.optionsOpen = false;
  app.menus.myMaps.open = false;
  app.menus.campaign.page = CampaignPage::Closed;
  ChooseMap(app.menus.customGame, map);
  ResetSetupScreen(app.menus.setup);
  session.screen = ScreenState::Setup;
}

void HandLaunchRequest(const ScreenFrame& frame, const LaunchRequest& request, LaunchTargets& targets) {
  EndGestures(frame.app->gestures);
  if (request.IsMap()) {
    if (targets.openSharedMap) {
      targets.openSharedMap(frame, request.Map());
    } else {
      OpenMapInSetup(frame, request.Map());
      TraceLog(LOG_INFO, "LAUNCH: map %s opened in the custom game setup", EncodeMapCode(request.Map()).c_str());
    }
    return;
  }
  if (targets.openInvite) {
    targets.openInvite(frame, request.FriendCode());
  } else {
    // Kept for the Friends screen; nothing on screen can open it.
    TraceLog(LOG_INFO, "LAUNCH: invitation from friend code %s kept for the Friends screen",
             request.FriendCode().c_str());
    targets.pendingInvite = request.FriendCode();
  }
}

bool LaunchStep(const ScreenFrame& frame, std::optional<LaunchRequest>& holder, LaunchTargets& targets, bool focused,
                bool friendsScreenOpen) {
  // The queue is read only while nothing is held, so later requests wait their turn in it. The
  // window is raised on arrival, not on each frame of the wait.
  if (!holder) {
    holder = TakeReceivedRequest();
    if (holder) BringWindowForward();
  }
  if (!holder) return false;
  if (!LaunchRequestMayBeHandled(frame, *holder, focused, friendsScreenOpen)) {
    ShowWaitingNotice(frame, *holder, targets);
    return false;
  }
  // Moving from the optional leaves it engaged, so the reset is what prevents the same request
  // from being handed over again next frame.
  const LaunchRequest request = std::move(*holder);
  holder.reset();
  if (!targets.waitingNotice.empty()) {
    // A different text means another notice has taken the strip since, and that one stays.
    if (frame.app->social != nullptr && frame.app->social->noticeText == targets.waitingNotice)
      frame.app->social->noticeText.clear();
    targets.waitingNotice.clear();
  }
  HandLaunchRequest(frame, request, targets);
  return true;
}

}  // namespace varnstar
