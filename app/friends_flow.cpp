/*
 * Ties the Friends client to the frame loop and to the screen's layers. FriendsStep hands the
 * client a map to share, pumps it, copies the pilot name to the online client, logs what changed
 * and, last, starts a map the player chose to play. The layer functions further down work on the
 * same client, reached through AppState, where it may be null; drawing and input use it unchecked
 * because the shown-tests have already required it. The layers read the steady clock themselves,
 * so the time passed to FriendsStep must come from that clock too, or notice deadlines would not
 * agree.
 */
#include "app/friends_flow.h"

#include <chrono>

#include "app/launch_request.h"
#include "app/layers.h"
#include "app/menu_flow.h"
#include "app/online_flow.h"
#include "platform/random.h"
#include "protocol/handshake.h"
#include "raylib.h"
#include "storage/my_maps.h"
#include "ui/hud_state.h"
#include "ui/screens/friends_screen.h"
#include "ui/screens/setup_record.h"

namespace varnstar {

namespace {

SocialClient* Social(const ScreenFrame& frame) { return frame.app->social; }

bool MatchBusy(const ScreenFrame& frame) {
  return MatchInProgress(*frame.session) && frame.app->menus.campaign.page == CampaignPage::Closed;
}

// Counts from the steady clock's own epoch, so the value serves for deadlines and differences but
// not as a time of day.
int64_t SteadyNs() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

FriendsFrame FrameFor(const ScreenFrame& frame, int64_t nowNs) {
  // Built on the first call and kept for the run, because the returned frame carries only a
  // pointer to it.
  static const FriendsServices services = DefaultFriendsServices();
  FriendsFrame f;
  f.client = Social(frame);
  f.matchInProgress = MatchInProgress(*frame.session);
  f.nowNs = nowNs;
  f.services = &services;
  return f;
}

bool Typing(FriendsPage page) { return page == FriendsPage::FriendCodeEntry || page == FriendsPage::NameEntry; }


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
  // Static, so that each frame is compared with the one before it.
  static FriendsLogged logged;
  int32_t requests = 0;
  for (const FriendEntry& entry : client.friends) requests += entry.kind == FriendKind::Request ? 1 : 0;
  std::string summary;
  if (!client.ownCode.empty()) {
    // A friend Bo and a request from Cy, with no mail, give "Pilot 12345678 Ann, 2 entries, 1
    // requests, 0 mails, friend Bo, request from Cy". Without an own code the summary stays empty
    // and nothing is logged.
    summary = "Pilot " + client.ownCode + " " + client.ownName + ", " + std::to_string(client.friends.size()) +
              " entries, " + std::to_string(requests) + " requests, " + std::to_string(client.inbox.size()) + " mails";
    for (const FriendEntry& entry : client.friends) {
      summary += std::string(entry.kind == FriendKind::Friend ? ", friend " : entry.kind == FriendKind::Request
                                                                                  ? ", request from "
                                                                                  : ", requested ") +
                 entry.name;
    }
  }
  // An empty text is recorded but not logged, so a text that goes away and later returns is logged
  // again. The status, inviter and notice below follow the same rule.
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
  // No notice counts as the empty string, so the end of a notice is noted without a log line.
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
  // A reference to the field itself, so that the reset clears the request in the menus' state.
  // Moving the map out leaves the optional engaged; without the reset the next frame would open
  // the page again with a moved-from map.
  if (std::optional<GalaxyMap>& shared = frame.app->menus.myMaps.toShare; shared) {
    client->OpenFriends(std::move(*shared), nowNs);
    shared.reset();
  }
  client->Pump(nowNs, focused && PlayerIdle(frame));
  // An expired notice leaves the state, so the picture is redrawn without it.
  if (!client->noticeText.empty() && nowNs >= client->noticeUntilNs) client->noticeText.clear();
  // Set anew each frame: a name that fails IsPilotName is replaced by an empty one, so no earlier
  // name lingers in the online client.
  if (OnlineClient* room = frame.session->online.client) {
    room->pilotName = IsPilotName(client->ownName) ? client->ownName : std::string();
  }
  LogFriendsChanges(*client, nowNs);
  // Comes last because PlayReceivedMap replaces the match and closes screens that the idle test
  // above has just read.
  if (std::optional<GalaxyMap> map = client->TakeMapToPlay()) {
    TraceLog(LOG_INFO, "FRIENDS: playing %s", map->name.c_str());
    PlayReceivedMap(frame, *map);
  }
}

void PlayReceivedMap(const ScreenFrame& frame, const GalaxyMap& map) {
  MatchSession& session = *frame.session;
  AppState& app = *frame.app;
  MenuScreensState& m = app.menus;
  // Any online phase is left first, since what follows starts a local match in the same session.
  if (OnlineClient* room = session.online.client; room != nullptr && room->phase != OnlinePhase::None) room->Leave();
  app.optionsOpen = false;
  m.myMaps.open = false;
  // PlayerIdle does not count a match as busy while a campaign page is open, so a page left open
  // here would keep the Friends buttons and active polling on during the new match.
  m.campaign.page = CampaignPage::Closed;
  // The map goes into the "Play again" record first and the match is built from that record with a
  // fresh seed. matchMap then keeps the map really played, not the one received.
  ChooseMap(m.playAgain, map);
  const GalaxyMap played = MapForMatch(m.playAgain, NewMapSeed());
  StartLocalMatch(session, app, played);
  m.matchMap = played;
  // The save mark and the campaign run describe the match before this one, and would otherwise be
  // carried over to the new map.
  m.mapSave = MapSaveState::NotSaved;
  m.campaignRun.reset();
}

namespace {

// The Friends screen comes over every screen and takes every pointer event
// and the whole keyboard while it shows.
bool FriendsScreenShown(const ScreenFrame& frame) { return FriendsScreenOpen(*frame.app); }
void DrawFriendsScreenLayer(const ScreenFrame& frame) { DrawFriendsScreen(FrameFor(frame, SteadyNs()), frame.pointer); }
// Only a press acts on the screen, but each event ends the map gestures, so a drag begun before
// the screen opened does not go on beneath it.
bool FriendsScreenPointer(const ScreenFrame& frame, PointerKind kind, Vector2 point, float) {
  EndGestures(frame.app->gestures);
  if (kind == PointerKind::Press) HandleFriendsPress(FrameFor(frame, SteadyNs()), point);
  return true;
}
// The entry pages take characters and Backspace, Escape closes the screen,
// and nothing reaches the keys of the screens below.
bool FriendsScreenText(const ScreenFrame& frame, const FrameKeys& keys) {
  SocialClient& client = *Social(frame);
  // Characters are delivered before Escape is looked at, so text typed in the same frame still
  // reaches the entry page before it closes.
  if (Typing(client.page)) client.TypeText(keys.characters, keys.Has(KEY_BACKSPACE));
  if (keys.Has(KEY_ESCAPE)) client.page = FriendsPage::Closed;
  return true;
}
bool FriendsScreenEscape(const ScreenFrame& frame) {
  Social(frame)->page = FriendsPage::Closed;
  return true;
}
// The client's answers arrive without any window event.
bool FriendsScreenAwaits(const ScreenFrame&) { return true; }

// The social notice strip, unless the Friends screen or the victory screen
// shows.
bool NoticeStripShown(const ScreenFrame& frame) {
  // The null test stands first, since the tests after it read through the pointer.
  const SocialClient* client = Social(frame);
  return client != nullptr && client->page == FriendsPage::Closed && client->NoticeText(SteadyNs()).has_value() &&
         !VictoryOnScreen(*frame.session, *frame.app);
}
void DrawNoticeStripLayer(const ScreenFrame& frame) {
  // Asked again with a later clock reading: the notice may have run out since the layer was found
  // to be shown.
  const std::optional<std::string> notice = Social(frame)->NoticeText(SteadyNs());
  if (!notice) return;
  const MatchSession& session = *frame.session;
  const bool overMatch = session.present && session.screen == ScreenState::Match && !LayersCoverMatch(frame);
  DrawFriendsNotice(*notice, overMatch ? NoticePlace::OverMatch : NoticePlace::UnderMenus);
}

// The Friends and Pilot buttons while the player is idle; they take only
// the presses on them.
bool FriendsButtonsShown(const ScreenFrame& frame) { return Social(frame) != nullptr && PlayerIdle(frame); }
void DrawFriendsButtonsLayer(const ScreenFrame& frame) { DrawFriendsButtons(*Social(frame), frame.pointer); }
bool FriendsButtonsPointer(const ScreenFrame& frame, PointerKind kind, Vector2 point, float) {
  // FriendsButtonsPress runs only for a press. When it hits no button the answer is false and the
  // gestures are left alone, so a drag on the map is not cut short.
  if (kind != PointerKind::Press || !FriendsButtonsPress(*Social(frame), point, SteadyNs())) return false;
  EndGestures(frame.app->gestures);
  return true;
}

}  // namespace

// The initializers go by position, so nullptr has to hold the place of each handler a layer does
// without.
const Layer FriendsScreenLayer{"Friends screen", FriendsScreenShown, false, true, DrawFriendsScreenLayer,
                               FriendsScreenPointer, FriendsScreenText, nullptr, FriendsScreenEscape, nullptr,
                               FriendsScreenAwaits};
const Layer NoticeStripLayer{"notice strip", NoticeStripShown, false, false, DrawNoticeStripLayer, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr};
const Layer FriendsButtonsLayer{"Friends and Pilot buttons", FriendsButtonsShown, false, false,
                                DrawFriendsButtonsLayer, FriendsButtonsPointer, nullptr, nullptr, nullptr, nullptr,
                                nullptr};

}  // namespace varnstar
