/*
 * Carries the room client's boards into the match on screen and supplies the online pages that
 * cover it. OnlinePumpStep takes at most one update per call and hands it to ApplyOnlineUpdate,
 * which either replaces the match at once or replays the turn from its previous board while the
 * new one waits in heldBoard. The frame hooks swap that held board in when the resolution ends, so
 * the pump has to run before the match advances. The client's phase decides which page shows, and
 * session.online keeps the adopted match number, held board and display lead between frames.
 */
#include "app/online_flow.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/friends_flow.h"
#include "app/layers.h"
#include "app/menu_flow.h"
#include "net/transport.h"
#include "raylib.h"
#include "sim/replay.h"
#include "ui/hud_state.h"
#include "ui/screens/online_lobby.h"
#include "ui/widgets.h"

namespace varnstar {
namespace {

// Ticks the real-time picture may run ahead of the last board.
constexpr double MaxDisplayLead = 5.0;

// Null when the run has no online client. The layer handlers below dereference it unchecked,
// relying on being called only while their layer shows, which needs a phase that only an existing
// client has.
OnlineClient* Client(const MatchSession& session) { return session.online.client; }

// Puts the client's listed orders back, in list order, on a board that has just replaced the
// match; without this the player's orders for the turn would vanish from the screen.
void ReapplyLocalOrders(MatchSession& session) {
  const OnlineClient* client = Client(session);
  if (client == nullptr) return;
  for (const Order& order : client->localOrders) PlaceOrder(session.match, order, nullptr);
}

}  // namespace

OnlinePhase CurrentOnlinePhase(const MatchSession& session) {
  return Client(session) ? Client(session)->phase : OnlinePhase::None;
}

bool OnlineLobbyOverMatch(const MatchSession& session) {
  const OnlineClient* client = Client(session);
  if (client == nullptr || client->phase != OnlinePhase::Room) return false;
  // Until a board has been adopted the session still holds some other match, so the lobby stays up
  // even if the client already reports the match as on.
  if (!client->MatchOn() || !session.online.adopted) return true;
  // A finished match keeps the screen until its last effects, turn ticks and held board are used
  // up; otherwise the lobby would cover the deciding turn.
  return client->status == "finished" && session.effects.empty() && session.match.turnTicksLeft == 0 &&
         !session.online.heldBoard;
}

// Needs an online client. A live room shows the new board at once, a turn-based room with a
// previous board plays the turn first, and a board that comes during such a playback only updates
// what is held.
void ApplyOnlineUpdate(MatchSession& session, AppState& app, OnlineUpdate update) {
  OnlineClient& client = *Client(session);
  const bool newMatch = !session.online.adopted || session.online.matchNumber != client.matchNumber;
  // Read before anything below replaces the match, because the live branch needs the tick the
  // player was seeing under the old board.
  const double shownBefore = DisplayTick(session.match) + session.online.displayLead;
  if (newMatch) {
    BeginNewMatch(session, update.board);
    EndGestures(app.gestures);
    app.matchView.floating = !app.display.bottomBar;
    app.menus.matchMap.reset();
    app.menus.campaignRun.reset();
    session.online.adopted = true;
    session.online.matchNumber = client.matchNumber;
  }
  // Recorded before the branches below, since some of them move update.board away.
  RecordAdoptedState(session.recorder, update.previousBoard ? &*update.previousBoard : nullptr, update.board,
                     update.impacts);
  // A seat is kept only when numbering matters: two players and one AI seat make three, so the
  // client's seat is stored, while two players in seats 1 and 2 store 0.
  session.online.namesSeat = client.players + client.aiSeats > 2 || client.seat > 2 ? client.seat : 0;
  session.online.lastBoard = update.board;

  if (client.live) {
    session.match = update.board;
    // The assignment above overwrote launches shown ahead of the server, so they are put back
    // before the lead and the arrival ages are worked out.
    client.ReapplyPendingLaunches(session.match);
    // Keeps the picture from jumping back when a board is older than what was shown. With 103.5
    // shown and a board at tick 101 the lead is 2.5; a board at tick 105 gives -1.5, clamped to 0,
    // and a gap of 8 is cut to 5. A new or interrupted match starts with no lead.
    session.online.displayLead =
        update.continuing && !newMatch
            ? std::clamp(shownBefore - static_cast<double>(update.board.tick), 0.0, MaxDisplayLead)
            : 0.0;
    for (const Impact& impact : update.impacts)
      session.effects.push_back(ArrivalNotice{impact, ArrivalAge(session.match, impact)});
  } else if (update.previousBoard) {
    // The turn plays out from the board it started from; the new board
    // replaces it when the resolution ends (AddOnlineFrameHooks).
    session.match = *update.previousBoard;
    BeginTurn(session.match);
    // Held only after the turn has begun on the old board; adoptServerState takes it from here.
    session.online.heldBoard = std::move(update.board);
  } else if (session.online.heldBoard) {
    // A turn is still playing out, so the newer board replaces the waiting one and the playback
    // goes on undisturbed.
    session.online.heldBoard = std::move(update.board);
  } else {
    session.match = std::move(update.board);
    if (update.keepOrders) ReapplyLocalOrders(session);
  }
  session.screen = ScreenState::Match;
  session.present = true;
}

// The hooks keep pointers to the session and its displayLead, so the session must outlive them.
// Outside a room match they are left unset.
void AddOnlineFrameHooks(MatchSession& session, FrameHooks& hooks) {
  if (!OnlineRoomMatch(session)) return;
  MatchSession* s = &session;
  hooks.serverStateHeld = [s] { return s->online.client->live || s->online.heldBoard.has_value(); };
  hooks.interpolationTicks = &session.online.displayLead;
  hooks.adoptServerState = [s](Match& match) {
    if (!s->online.heldBoard) return;
    // Moving out of an optional leaves it engaged, so the reset below is what ends the held state.
    // The orders are then placed on session.match, so the match passed in has to be that same
    // object.
    match = std::move(*s->online.heldBoard);
    s->online.heldBoard.reset();
    ReapplyLocalOrders(*s);
  };
}

void OnlinePumpStep(const ScreenFrame& frame, int64_t nowNs) {
  MatchSession& session = *frame.session;
  OnlineClient* client = Client(session);
  if (client == nullptr) return;
  // Copies, because Pump can change the client's fields and the log lines below are written only
  // on a difference.
  const std::string codeBefore = client->roomCode;
  const std::string statusBefore = client->status;
  const std::string messageBefore = client->message;
  if (std::optional<OnlineUpdate> update = client->Pump(nowNs)) ApplyOnlineUpdate(session, *frame.app, std::move(*update));
  // The room and its changes on standard output too, for whoever runs the
  // game from a terminal (a room code is what a friend needs to join); the
  // room again once an interruption is over.
  const bool reconnected = client->message.empty() && !messageBefore.empty();
  if (!client->status.empty() && (client->roomCode != codeBefore || client->status != statusBefore || reconnected))
    TraceLog(LOG_INFO, "ONLINE: Room %s, seat %d, %s", client->roomCode.c_str(), client->seat,
             client->status.c_str());
  // Logged when the text changes, so a message that stays up for many frames gives one line.
  if (!client->message.empty() && client->message != messageBefore)
    TraceLog(LOG_INFO, "ONLINE: %s", client->message.c_str());
  // Left the room (from the lobby or the match screen): the board of that
  // room is no match to return to.
  if (session.online.adopted && client->phase != OnlinePhase::Room) {
    // Clearing the room's match here also ends this step, as the order list below belongs to a
    // room that is gone.
    StartBackgroundMatch(session, *frame.app);
    return;
  }
  if (OnlineRoomMatch(session) && !client->live) {
    // The match screen edits the client's own list, the same one ReapplyLocalOrders reads back
    // after a board change. Live rooms and local matches get no list.
    session.orders.orderList = &client->localOrders;
    session.orders.orderLimit = client->orderLimit;
  } else {
    session.orders.orderList = nullptr;
  }
}

// A notice takes all pointer input, so it is held back during online play, a match in progress, an
// open page, or a stepper or slider in use. A finished match does not block it.
bool UpdateNoticeAllowed(const ScreenFrame& frame, bool focused) {
  const MatchSession& session = *frame.session;
  const AppState& app = *frame.app;
  const MenuScreensState& m = app.menus;
  if (!focused || CurrentOnlinePhase(session) != OnlinePhase::None) return false;
  if (session.present && MatchInProgress(session)) return false;
  if (ReplayScreensOpen(app) || m.myMaps.open || app.optionsOpen || FriendsScreenOpen(app) ||
      m.campaign.page != CampaignPage::Closed)
    return false;
  return !m.setup.planetsRepeat.active && !m.setup.densityDrag;
}

namespace {

// The online menu, the quick-match choice and the room-code page replace
// every screen below them.
bool OnlineMenuShown(const ScreenFrame& frame) {
  const OnlinePhase phase = CurrentOnlinePhase(*frame.session);
  return phase == OnlinePhase::Menu || phase == OnlinePhase::QuickChoice || phase == OnlinePhase::CodeEntry;
}
void DrawOnlineMenuLayer(const ScreenFrame& frame) {
  DrawStarfieldBand(0, 540);
  DrawOnlineLobby(*Client(*frame.session), frame.session->match, frame.pointer);
}
// Serves both online layers. Moves and releases are swallowed as well as presses, and gestures
// end, so a drag begun on the match cannot go on beneath the page.
bool LobbyPointer(const ScreenFrame& frame, PointerKind kind, Vector2 point, float) {
  EndGestures(frame.app->gestures);
  if (kind == PointerKind::Press) HandleOnlineLobbyPress(*Client(*frame.session), point, "");
  return true;
}
// The room-code page takes every key: digits up to six, Backspace, Enter
// with six digits joins, Escape goes back as elsewhere.
bool OnlineMenuText(const ScreenFrame& frame, const FrameKeys& keys) {
  OnlineClient& client = *Client(*frame.session);
  if (client.phase != OnlinePhase::CodeEntry || frame.app->optionsOpen) return false;
  // Characters are handled before keys, so a sixth digit and Enter arriving in the same frame
  // still join the room.
  for (int32_t c : keys.characters) {
    if (c >= '0' && c <= '9') client.TypeDigit(static_cast<char>(c));
  }
  for (int32_t key : keys.keys) {
    if (key == KEY_BACKSPACE) client.DeleteDigit();
    if (key == KEY_ESCAPE) {
      client.BackToMenu();
      // Returning at once drops the frame's remaining keys, which were meant for the page just
      // left.
      return true;
    }
    if ((key == KEY_ENTER || key == KEY_KP_ENTER) && client.typedCode.size() == RoomCodeDigits) {
      client.StartRoom(std::string(JoinVerb), client.typedCode, "");
      return true;
    }
  }
  if (keys.backspaceRepeat) client.DeleteDigit();
  return true;
}
bool OnlineMenuEscape(const ScreenFrame& frame) {
  OnlineClient& client = *Client(*frame.session);
  if (client.phase == OnlinePhase::CodeEntry) {
    client.BackToMenu();
  } else {
    // Acts as a press on the centre of the Back button, so key and button share one path: with x
    // 20 and width 100 the press lands at x 70.
    HandleOnlineLobbyPress(client, Vector2{LobbyBack.x + LobbyBack.width / 2, LobbyBack.y + LobbyBack.height / 2}, "");
  }
  return true;
}

bool LobbyOverMatchShown(const ScreenFrame& frame) { return OnlineLobbyOverMatch(*frame.session); }
void DrawLobbyOverMatchLayer(const ScreenFrame& frame) {
  DrawOnlineLobby(*Client(*frame.session), frame.session->match, frame.pointer);
}
// Leaving a room is not a step back: Escape closes only what covers it.
bool LobbyOverMatchEscape(const ScreenFrame&) { return true; }

}  // namespace

const Layer OnlineMenuLayer{"online menu", OnlineMenuShown, true, true, DrawOnlineMenuLayer, LobbyPointer,
                            OnlineMenuText, nullptr, OnlineMenuEscape, nullptr, nullptr};
// Entries go by position, and a null one means the layer has no handler for that kind of input.
// The lobby shares its pointer handler with the online menu.
const Layer LobbyOverMatchLayer{"room lobby", LobbyOverMatchShown, false, true, DrawLobbyOverMatchLayer, LobbyPointer,
                                nullptr, nullptr, LobbyOverMatchEscape, nullptr, nullptr};

void SayGoodbyeOnline(OnlineServices& services) {
  services.handshake.SayGoodbye();
  // The longest a request can take: every stage of the transport at its limit.
  const TransportSettings limits;
  // The four limits add up because the stages follow each other: 1, 2, 3 and 4 seconds would allow
  // a wait of 10. They are the default settings, so a room client using longer ones could outlast
  // the wait.
  services.room.WaitForRequestInFlight(std::chrono::milliseconds(limits.resolveTimeoutMs + limits.connectTimeoutMs +
                                                                 limits.sendTimeoutMs + limits.receiveTimeoutMs));
}

}  // namespace varnstar
