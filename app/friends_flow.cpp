#include "app/friends_flow.h"

#include <chrono>

#include "app/launch_request.h"
#include "app/menu_flow.h"
#include "app/online_flow.h"
#include "platform/random.h"
#include "protocol/handshake.h"
#include "raylib.h"
#include "storage/my_maps.h"
#include "ui/match_hud.h"
#include "ui/screens/friends_screen.h"
#include "ui/screens/setup_record.h"

namespace varnstar {

namespace {

SocialClient* Social(const ScreenFrame& frame) { return frame.app->social; }

bool MatchBusy(const ScreenFrame& frame) {
  return MatchInProgress(*frame.session) && frame.app->menus.campaign.page == CampaignPage::Closed;
}

int64_t SteadyNs() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

FriendsFrame FrameFor(const ScreenFrame& frame, int64_t nowNs) {
  static const FriendsServices services = DefaultFriendsServices();
  FriendsFrame f;
  f.client = Social(frame);
  f.matchInProgress = MatchInProgress(*frame.session);
  f.nowNs = nowNs;
  f.services = &services;
  return f;
}

bool Typing(FriendsPage page) { return page == FriendsPage::FriendCodeEntry || page == FriendsPage::NameEntry; }

// The Friends screen has the keyboard while it shows: the entry pages take
// characters and Backspace, Escape closes the screen, and nothing reaches
// the keys of the screens below.
void FriendsKeys(SocialClient& client) {
  std::vector<int32_t> characters;
  for (int c = GetCharPressed(); c != 0; c = GetCharPressed()) characters.push_back(c);
  bool backspace = false;
  bool escape = false;
  for (int key = GetKeyPressed(); key != 0; key = GetKeyPressed()) {
    backspace = backspace || key == KEY_BACKSPACE;
    escape = escape || key == KEY_ESCAPE;
  }
  if (Typing(client.page)) client.TypeText(characters, backspace);
  if (escape) client.page = FriendsPage::Closed;
}

// What the log last said of the Friends client, so each change is logged
// once (the run has one client). The pilot key never appears in it.
struct FriendsLogged {
  std::string summary;
  std::string status;
  std::string inviter;
  std::string notice;
  FriendsPage page = FriendsPage::Closed;
};

void LogFriendsChanges(const SocialClient& client, int64_t nowNs) {
  static FriendsLogged logged;
  int32_t requests = 0;
  for (const FriendEntry& entry : client.friends) requests += entry.kind == FriendKind::Request ? 1 : 0;
  std::string summary;
  if (!client.ownCode.empty()) {
    summary = "Pilot " + client.ownCode + " " + client.ownName + ", " + std::to_string(client.friends.size()) +
              " entries, " + std::to_string(requests) + " requests, " + std::to_string(client.inbox.size()) + " mails";
    for (const FriendEntry& entry : client.friends) {
      summary += std::string(entry.kind == FriendKind::Friend ? ", friend " : entry.kind == FriendKind::Request
                                                                                  ? ", request from "
                                                                                  : ", requested ") +
                 entry.name;
    }
  }
  if (summary != logged.summary && !summary.empty()) TraceLog(LOG_INFO, "FRIENDS: %s", summary.c_str());
  logged.summary = summary;
  const std::string status = client.StatusText();
  if (status != logged.status && !status.empty()) TraceLog(LOG_INFO, "FRIENDS: %s", status.c_str());
  logged.status = status;
  if (client.page != logged.page) TraceLog(LOG_INFO, "FRIENDS: page %d", static_cast<int>(client.page));
  logged.page = client.page;
  if (client.inviterName != logged.inviter && !client.inviterName.empty()) {
    TraceLog(LOG_INFO, "FRIENDS: Invite %s from %s", client.inviteCode.c_str(), client.inviterName.c_str());
  }
  logged.inviter = client.inviterName;
  const std::string notice = client.NoticeText(nowNs).value_or("");
  if (notice != logged.notice && !notice.empty()) TraceLog(LOG_INFO, "FRIENDS: notice %s", notice.c_str());
  logged.notice = notice;
}

}  // namespace

FriendsServices DefaultFriendsServices() {
  FriendsServices services;
  services.readClipboard = ReadClipboardText;
  services.copyLink = CopyLinkToClipboard;
  services.saveMap = [](const GalaxyMap& map) { return SaveToMyMaps(map); };
  services.parseInvite = ParseFriendInvite;
  services.inviteLink = BuildInviteLink;
  return services;
}

bool PlayerIdle(const ScreenFrame& frame) {
  const AppState& app = *frame.app;
  return !VictoryOnScreen(*frame.session, app) && !ReplayScreensOpen(app) && !app.optionsOpen &&
         CurrentOnlinePhase(*frame.session) == OnlinePhase::None && !MatchBusy(frame);
}

bool FriendsScreenOpen(const AppState& app) { return app.social != nullptr && app.social->page != FriendsPage::Closed; }

void FriendsStep(const ScreenFrame& frame, bool focused, int64_t nowNs) {
  SocialClient* client = Social(frame);
  if (client == nullptr) return;
  if (std::optional<GalaxyMap>& shared = frame.app->menus.myMaps.toShare; shared) {
    client->OpenFriends(std::move(*shared), nowNs);
    shared.reset();
  }
  client->Pump(nowNs, focused && PlayerIdle(frame));
  if (client->page != FriendsPage::Closed) FriendsKeys(*client);
  // An expired notice leaves the state, so the picture is redrawn without it.
  if (!client->noticeText.empty() && nowNs >= client->noticeUntilNs) client->noticeText.clear();
  if (OnlineClient* room = frame.session->online.client) {
    room->pilotName = IsPilotName(client->ownName) ? client->ownName : std::string();
  }
  LogFriendsChanges(*client, nowNs);
  if (std::optional<GalaxyMap> map = client->TakeMapToPlay()) {
    TraceLog(LOG_INFO, "FRIENDS: playing %s", map->name.c_str());
    PlayReceivedMap(frame, *map);
  }
}

void PlayReceivedMap(const ScreenFrame& frame, const GalaxyMap& map) {
  MatchSession& session = *frame.session;
  AppState& app = *frame.app;
  MenuScreensState& m = app.menus;
  if (OnlineClient* room = session.online.client; room != nullptr && room->phase != OnlinePhase::None) room->Leave();
  app.optionsOpen = false;
  m.myMaps.open = false;
  m.campaign.page = CampaignPage::Closed;
  ChooseMap(m.playAgain, map);
  const GalaxyMap played = MapForMatch(m.playAgain, NewMapSeed());
  StartLocalMatch(session, app, played);
  m.matchMap = played;
  m.mapSave = MapSaveState::NotSaved;
  m.campaignRun.reset();
}

void DrawFriendsLayer(const ScreenFrame& frame) {
  const int64_t nowNs = SteadyNs();
  SocialClient* client = Social(frame);
  if (client == nullptr) return;
  if (PlayerIdle(frame)) DrawFriendsButtons(*client, frame.pointer);
  if (client->page != FriendsPage::Closed) {
    DrawFriendsScreen(FrameFor(frame, nowNs), frame.pointer);
  } else if (std::optional<std::string> notice = client->NoticeText(nowNs);
             notice && !VictoryOnScreen(*frame.session, *frame.app)) {
    DrawFriendsNotice(*notice);
  }
}

bool DispatchFriendsPointer(const ScreenFrame& frame, PointerKind kind, Vector2 point) {
  const int64_t nowNs = SteadyNs();
  SocialClient* client = Social(frame);
  if (client == nullptr) return false;
  if (client->page != FriendsPage::Closed) {
    EndGestures(frame.app->gestures);
    if (kind == PointerKind::Press) HandleFriendsPress(FrameFor(frame, nowNs), point);
    return true;
  }
  if (kind == PointerKind::Press && PlayerIdle(frame) && FriendsButtonsPress(*client, point, nowNs)) {
    EndGestures(frame.app->gestures);
    return true;
  }
  return false;
}

}  // namespace varnstar
