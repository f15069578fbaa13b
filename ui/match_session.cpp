/*
 * Starts a session on a new match and feeds the session's state, piece by piece, into a
 * StateDigest. BeginNewMatch returns the screen state to its starting values but carries over what
 * outlives a match, such as the online client. The DigestFields overloads follow the nesting of
 * the data: a session hands on its match, orders and online side, a match its planets and fleets,
 * an impact its fleet. Where a record is bound, the number of names must equal the number of
 * members, so a new field stops the build until someone decides here whether it is digested.
 */
#include "ui/match_session.h"

#include <utility>

namespace varnstar {

bool OnlineRoomMatch(const MatchSession& session) {
  // The null test has to come first, as the last test reads through the pointer. With the client
  // already in Room but no board adopted, the answer is still false, because the match on screen
  // is then a local one.
  return session.online.client != nullptr && session.online.adopted &&
         session.online.client->phase == OnlinePhase::Room;
}

void BeginNewMatch(MatchSession& session, Match match) {
  session.match = std::move(match);
  session.orders = OrderState{};
  // Must follow the move above: the recorder is reset from session.match, which held the previous
  // match until then.
  ResetRecorder(session.recorder, session.match);
  session.inspected = {};
  session.pathFocus = {};
  session.effects.clear();
  session.arrivalsPanel = {};
  // Only the mark is dropped. The rectangle keeps its last value, so until something places the
  // control anew it stays where it was.
  session.control.placedByHand = false;
  session.paused = false;
  session.ordersRefused = false;
  // Every match starts out as a non-campaign one. A caller that begins a campaign level has to set
  // campaign, universe and level after this call, or they are wiped here.
  session.campaign = false;
  session.universe = 0;
  session.level = 0;
  session.campaignResultRecorded = false;
  session.replaySaved = false;
  session.victoryTime = 0.0;
  session.victoryDismissed = false;
  session.viewResetPending = true;
  session.screen = ScreenState::Match;
  session.present = true;
  // The client pointer is held aside because assigning {} would null it. The rest of the online
  // side is meant to go: with adopted false again, OnlineRoomMatch answers false until a board is
  // adopted.
  OnlineClient* client = session.online.client;
  session.online = {};
  session.online.client = client;
}

void DigestFields(StateDigest& d, const Planet& planet) {
  // Bindings go by position, not by name, so the names here and in the overloads below must keep
  // the order in which the members are declared.
  const auto& [name, x, y, owner, ships, production] = planet;
  d.Add(name, x, y, owner, ships, production);
}

void DigestFields(StateDigest& d, const Fleet& fleet) {
  const auto& [owner, source, destination, ships, launchTick, arrivalTick] = fleet;
  d.Add(owner, source, destination, ships, launchTick, arrivalTick);
}

void DigestFields(StateDigest& d, const Impact& impact) {
  const auto& [fleet, defender, held] = impact;
  d.Add(fleet, defender, held);
}

void DigestFields(StateDigest& d, const MatchResult& result) {
  const auto& [winner, over] = result;
  d.Add(winner, over);
}

void DigestFields(StateDigest& d, const Match& match) {
  const auto& [mode, difficulty, remote, rivalCount, defeated, tick, turnTicksLeft, tickFraction, planets, fleets,
               result] = match;
  d.Add(mode, difficulty, remote, rivalCount, defeated, tick, turnTicksLeft, tickFraction, planets, fleets, result);
}

void DigestFields(StateDigest& d, const Order& order) {
  const auto& [source, destination, ships] = order;
  d.Add(source, destination, ships);
}

void DigestFields(StateDigest& d, const AutoOrder& order) {
  const auto& [keep, peak, destinations] = order;
  d.Add(keep, peak, destinations);
}

void DigestFields(StateDigest& d, const ArrivalNotice& notice) {
  const auto& [impact, age] = notice;
  d.Add(impact, age);
}

void DigestFields(StateDigest& d, const Selection& selection) {
  const auto& [sources, sendPercent, selectMore, autoMode] = selection;
  d.Add(sources, sendPercent, selectMore, autoMode);
}

void DigestFields(StateDigest& d, const OrderState& orders) {
  const auto& [selection, standingOrders, lastAutoTick, orderList, orderLimit, status] = orders;
  d.Add(selection, standingOrders, lastAutoTick, orderList, orderLimit, status);
}

// A recording is never drawn, and it only grows with the match, which is
// digested; leaving it out keeps the digest cheap in long matches.
void DigestFields(StateDigest&, const ReplayRecorder&) {}

void DigestFields(StateDigest& d, const InspectedPlanet& inspected) {
  const auto& [set, planet] = inspected;
  d.Add(set, planet);
}

void DigestFields(StateDigest& d, const PathFocus& focus) {
  const auto& [set, kind, destination, reinforce, fleet, source, route, fraction, page] = focus;
  d.Add(set, kind, destination, reinforce, fleet, source, route, fraction, page);
}

void DigestFields(StateDigest& d, const ArrivalsPanelState& panel) {
  const auto& [expanded, page] = panel;
  d.Add(expanded, page);
}

void DigestFields(StateDigest& d, const FloatingControlState& control) {
  const auto& [rect, placedByHand] = control;
  d.Add(rect, placedByHand);
}

// The room client's open record, bound whole.
void DigestFields(StateDigest& d, const OnlineClient& client) {
  const auto& [pilotName, phase, typedCode, roomCode, message, status, matchNumber, turnNumber, mine, active, seat,
               players, seats, alive, ready, rosterPage, names, aiSeats, quick, live, orderLimit, localOrders,
               roomToken, currentRequest, outgoing, pendingLaunches, nextLaunchId, lastTickSeen, launchFailureUntilNs,
               nextRequestNs, commandPending, resyncRequested] = static_cast<const OnlineClientState&>(client);
  d.Add(phase, typedCode, roomCode, message, status, matchNumber, turnNumber, mine, active);
  d.Add(seat, players, seats, alive, ready, rosterPage, names, aiSeats, quick, live);
  // Only the number of pending launches goes in, so exchanging one launch for another leaves this
  // part unchanged.
  d.Add(orderLimit, localOrders, pendingLaunches.size(), commandPending, resyncRequested);
  // Set aside, as no picture shows them: the pilot name (the Friends record
  // holds the one shown), the room token, the requests queued and in flight,
  // the launch numbering, the last tick seen and the two clocks; what they
  // lead to reaches the fields above first.
}

void DigestFields(StateDigest& d, const OnlineMatch& online) {
  const auto& [client, adopted, matchNumber, heldBoard, lastBoard, displayLead, namesSeat] = online;
  d.Add(client, adopted, matchNumber, heldBoard, lastBoard, displayLead, namesSeat);
}

void DigestFields(StateDigest& d, const MatchSession& session) {
  const auto& [match, orders, inspected, pathFocus, effects, arrivalsPanel, control, paused, ordersRefused, recorder,
               screen, present, quit, campaign, universe, level, campaignResultRecorded, replaySaved, victoryTime, victoryDismissed,
               viewResetPending, online] = session;
  // The recorder is passed along with the rest, but its overload above adds nothing.
  d.Add(match, orders, inspected, pathFocus, effects, arrivalsPanel, control, paused, ordersRefused, recorder, screen,
        present, quit);
  d.Add(campaign, universe, level, campaignResultRecorded, replaySaved, victoryTime, victoryDismissed,
        viewResetPending, online);
}

}  // namespace varnstar
