#include "app/launch_flow.h"

#include "app/menu_flow.h"
#include "app/online_flow.h"
#include "raylib.h"
#include "ui/hud_state.h"

namespace varnstar {

namespace {

bool GameIdle(const ScreenFrame& frame) {
  const MatchSession& session = *frame.session;
  const AppState& app = *frame.app;
  if (VictoryOnScreen(session, app) || app.optionsOpen) return false;
  if (CurrentOnlinePhase(session) != OnlinePhase::None) return false;
  return !MatchInProgress(session) || app.menus.campaign.page != CampaignPage::Closed;
}

// Another copy handed this over: the player is looking for this window.
void BringWindowForward() {
  if (IsWindowMinimized()) RestoreWindow();
  SetWindowFocused();
}

}  // namespace

bool LaunchRequestMayBeHandled(const ScreenFrame& frame, const LaunchRequest& request, bool focused,
                               bool friendsScreenOpen) {
  const OnlinePhase phase = CurrentOnlinePhase(*frame.session);
  if (ReplayScreensOpen(*frame.app) || friendsScreenOpen || !frame.app->updateVersion.empty()) return false;
  if (phase == OnlinePhase::CodeEntry || phase == OnlinePhase::Room) return false;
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
  if (!holder) {
    holder = TakeReceivedRequest();
    if (holder) BringWindowForward();
  }
  if (!holder || !LaunchRequestMayBeHandled(frame, *holder, focused, friendsScreenOpen)) return false;
  const LaunchRequest request = std::move(*holder);
  holder.reset();
  HandLaunchRequest(frame, request, targets);
  return true;
}

}  // namespace varnstar
