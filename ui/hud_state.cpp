/*
 * Works out what the match HUD shows and permits from the session state. Small predicates build on
 * one another: whether the match is over and whether a turn is running decide if orders may be
 * placed, which decides if the fleet-size control is active and a send plan exists. That plan then
 * goes to the percentage and preset helpers. Status text starts from a local version that online
 * rooms may overwrite. Most functions only read; ending gestures and clearing online orders change
 * what they are given.
 */
#include "ui/hud_state.h"

#include <cmath>

#include "sim/match.h"

namespace varnstar {

// The press and last points, the grab offset and the pinch anchor keep their old values, so they
// mean nothing once the flags are down.
void EndGestures(GestureState& gestures) {
  gestures.mapDrag = false;
  gestures.mapDragMoved = false;
  gestures.sliderDrag = false;
  gestures.controlDrag = false;
  gestures.pinch = false;
  gestures.pinchDistance = 0.0f;
  gestures.candidate = {};
}

// A map drag counts only once it has moved, so a plain press on the map is not motion; the slider,
// control and pinch count from their start.
bool GestureMoving(const GestureState& gestures) {
  return gestures.pinch || gestures.sliderDrag || gestures.controlDrag || (gestures.mapDrag && gestures.mapDragMoved);
}

bool MatchOverOrLost(const Match& match) { return match.result.over || match.defeated; }

// A decided match stays in progress while arrival effects remain, so the last battle can play out.
// Orders are still refused then, because MayPlaceOrders tests the result itself.
bool MatchInProgress(const MatchSession& session) {
  if (session.screen != ScreenState::Match || !session.present) return false;
  return !MatchOverOrLost(session.match) || !session.effects.empty();
}

// Zero ticks left does not end the turn: pending effects hold it open. Real-time matches never
// count as running a turn.
bool TurnRunning(const MatchSession& session) {
  return session.match.mode == MatchMode::TurnBased &&
         (session.match.turnTicksLeft > 0 || !session.effects.empty());
}

// The room test must come first, since the client is dereferenced without a check of its own.
bool OnlineOrdersOpen(const MatchSession& session) {
  return OnlineRoomMatch(session) && session.online.client->OrdersOpen();
}

bool ClearOrdersShown(const MatchSession& session) {
  return OnlineOrdersOpen(session) && !session.online.client->live && !session.online.client->localOrders.empty();
}

TurnButtonFace TurnButtonState(const MatchSession& session) {
  const Match& match = session.match;
  const bool over = MatchOverOrLost(match);
  TurnButtonFace face;
  if (OnlineRoomMatch(session)) {
    // Live rooms have no turn to commit, so the face goes back with its default values.
    if (session.online.client->live) return face;
    const bool open = OnlineOrdersOpen(session);
    face.label = TurnRunning(session) ? "Resolving" : open ? "Commit turn" : "Waiting";
    face.enabled = !TurnRunning(session) && !over && open;
    return face;
  }
  if (match.mode == MatchMode::TurnBased) {
    face.label = TurnRunning(session) ? "Resolving" : "End turn";
  } else {
    face.label = session.paused ? "Resume" : "Pause";
  }
  face.enabled = !TurnRunning(session) && !over;
  return face;
}

// Needs a client to be set. TextFormat reuses its buffers, so returning a std::string keeps the
// text past later calls.
std::string OnlineRoomLine(const MatchSession& session) {
  const OnlineClient& client = *session.online.client;
  if (!client.active) return "Spectating";
  if (client.live) return TextFormat("%d players left", client.alive);
  return TextFormat("%d / %d ready", client.ready, client.alive);
}

void ClearOnlineOrders(MatchSession& session) {
  // Going back to the last board drops whatever changed in the local match since; with no board
  // stored, the match stays as it is.
  if (session.online.lastBoard) session.match = *session.online.lastBoard;
  session.orders.selection.sources.clear();
  if (session.online.client) session.online.client->ClearOrders();
}

// Pausing is not tested, so orders can be placed in a paused real-time match.
bool MayPlaceOrders(const MatchSession& session) {
  if (MatchOverOrLost(session.match)) return false;
  if (OnlineRoomMatch(session) && !OnlineOrdersOpen(session)) return false;
  if (session.match.mode == MatchMode::TurnBased) return !TurnRunning(session);
  return true;
}

bool ControlActive(const MatchSession& session) {
  return !session.orders.selection.sources.empty() && MayPlaceOrders(session);
}

bool MatchInputAllowed(const MatchSession& session, const MatchCovers& covers) {
  return MatchInProgress(session) && !covers.options && !covers.campaignScreen && !covers.friendsScreen &&
         !covers.updateNotice;
}

std::optional<int32_t> FocusedPlanet(const MatchSession& session) {
  const auto& sources = session.orders.selection.sources;
  // The last source in the list wins, and any source outranks an inspected planet.
  if (!sources.empty()) return sources.back();
  if (session.inspected.set) return session.inspected.planet;
  return std::nullopt;
}

std::optional<SendPlan> CurrentPlan(const MatchSession& session) {
  if (!ControlActive(session)) return std::nullopt;
  const Selection& selection = session.orders.selection;
  return SendAmounts(selection, session.match, selection.sendPercent, session.orders.standingOrders);
}

double ShownPercent(const MatchSession& session, const std::optional<SendPlan>& plan) {
  if (!plan) return session.orders.selection.sendPercent;
  // Avoids dividing by zero. Otherwise the result reflects the ships really sent: 30 of a maximum
  // 40 shows 75, whatever percentage was asked for.
  if (plan->maxGarrison == 0) return 0.0;
  return static_cast<double>(plan->amount) * 100.0 / static_cast<double>(plan->maxGarrison);
}

bool PresetSelected(int32_t preset, const MatchSession& session, const std::optional<SendPlan>& plan) {
  if (!plan) return session.orders.selection.sendPercent == static_cast<double>(preset);
  // Compares ship counts, not percentages. With a maximum of 25, preset 50 gives 12.5, which
  // lround takes to 13, so a plan of 13 matches. Small garrisons can match several presets: with a
  // maximum of 1, both 50 and 100 give 1.
  return std::lround(static_cast<double>(plan->maxGarrison) * preset / 100.0) == plan->amount;
}

namespace {

// The bottom bar's pair in an online room whose match is on and not over.
StatusLines OnlineStatus(const MatchSession& session, StatusLines lines) {
  // Later steps overwrite earlier ones, so the order below sets the priority; anything left alone
  // keeps the local text.
  const OnlineClient& client = *session.online.client;
  if (session.orders.selection.sources.empty() && !session.inspected.set && !session.pathFocus.set) {
    lines.message = client.live ? "Choose a source and destination to launch immediately."
                                : "Plan your fleets, then commit. All players reveal together.";
  }
  if (!client.OrdersOpen()) {
    if (client.active) {
      lines.heading = client.live ? "Sending fleet orders" : "Waiting for other players";
    } else {
      lines.heading = "Spectating";
      lines.message = "Your last fleet is gone. Watch the match or leave.";
    }
  }
  // The client's own message outranks even the spectating text, and hides the order-limit notice.
  if (!client.message.empty()) {
    lines.message = client.message;
  } else if (!client.live && static_cast<int32_t>(client.localOrders.size()) >= client.orderLimit) {
    lines.message = "Order limit reached. Commit or clear your orders.";
  }
  return lines;
}

// Declared early because BottomStatus calls it before its definition; both unnamed blocks are one
// namespace within this source file.
StatusLines LocalStatus(const MatchSession& session);

}  // namespace

StatusLines BottomStatus(const MatchSession& session) {
  StatusLines lines = LocalStatus(session);
  // A finished match or a running turn keeps its local text, online too.
  if (OnlineRoomMatch(session) && !MatchOverOrLost(session.match) && !TurnRunning(session)) {
    return OnlineStatus(session, lines);
  }
  return lines;
}

namespace {

// The first matching case wins, so path focus hides the paused hint.
StatusLines LocalStatus(const MatchSession& session) {
  const Match& match = session.match;
  if (MatchOverOrLost(match)) {
    // Any other outcome gets the losing text, including a defeat while the match goes on.
    if (match.result.over && match.result.winner == 1) return {"Final battle", "All rival planets and fleets are gone."};
    return {"Final battle", "You have no planets or fleets left."};
  }
  if (TurnRunning(session)) {
    return {session.effects.empty() ? "Fleets in transit" : "Resolving battles", "Orders reopen when the turn finishes."};
  }
  if (session.pathFocus.set) {
    return {"Path Focus", "Tap a ship or path to inspect arrivals, or tap empty space to clear."};
  }
  if (session.paused) return {"Select one of your planets", "You can send ships now. Fleets move when you resume."};
  return {"Select one of your planets", "Capture rival worlds and defeat their remaining fleets."};
}

}  // namespace

void DigestFields(StateDigest& d, const MapView& view) {
  // The binding must name every member, so adding a field to the struct stops the build here until
  // it is listed; it must then be passed to Add as well. The overloads below work the same way.
  const auto& [floating, zoom, bounds, centre, fitZoom] = view;
  d.Add(floating, zoom, bounds, centre, fitZoom);
}

void DigestFields(StateDigest& d, const DisplaySettings& display) {
  const auto& [presetButtons, bottomBar, hidePath, sound, audioDevice] = display;
  d.Add(presetButtons, bottomBar, hidePath, sound, audioDevice);
}

void DigestFields(StateDigest& d, const HitCandidate& candidate) {
  const auto& [kind, fleet, source, destination, route, reinforce, fraction] = candidate;
  d.Add(kind, fleet, source, destination, route, reinforce, fraction);
}

void DigestFields(StateDigest& d, const GestureState& gestures) {
  const auto& [pressPoint, lastPoint, mapDrag, mapDragMoved, sliderDrag, controlDrag, grabOffset, pinch, pinchDistance,
               pinchAnchor, candidate] = gestures;
  d.Add(pressPoint, lastPoint, mapDrag, mapDragMoved, sliderDrag, controlDrag, grabOffset, pinch, pinchDistance,
        pinchAnchor, candidate);
}

}  // namespace varnstar
