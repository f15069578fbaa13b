/*
 * Drives one online room: player actions queue request texts, and Pump sends them one at a time,
 * falling back to a poll when the queue is empty. ApplyAnswer turns an answer into the public
 * state fields and, when a new board came, an OnlineUpdate for the caller. StartRoom makes the
 * roomToken that ties requests to their room; an answer whose request lacks the current token is
 * dropped. Actions set nextRequestNs to 0 so that Pump sends as soon as nothing is in flight.
 */
#include "net/online_client.h"

#include <algorithm>
#include <utility>

#include "net/transport.h"
#include "platform/random.h"
#include "protocol/handshake.h"
#include "protocol/messages.h"
#include "protocol/requests.h"
#include "protocol/room_answer.h"
#include "sim/match.h"
#include "sim/snapshot.h"

namespace varnstar {
namespace {

// Pump waits this long after a failure; after a good answer the next poll waits PollNs, or
// LivePollNs while a real-time match is being played.
constexpr int64_t RetryNs = 2'000'000'000;
constexpr int64_t PollNs = 1'000'000'000;
constexpr int64_t LivePollNs = 250'000'000;
// ApplyAnswer rewrites the message on each answer, so a refused launch is remembered as a deadline
// to stay readable across several polls.
constexpr int64_t LaunchFailureNs = 2'000'000'000;

bool StartsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// The added space keeps a longer verb with the same beginning from matching. Polls are not queued
// again after a failure, as Pump can build a new one.
bool IsPoll(const std::string& request) { return StartsWith(request, std::string(PollVerb) + " "); }

bool BoardStatus(std::string_view status) { return status == PlayingStatus || status == FinishedStatus; }

}  // namespace

OnlineClient::OnlineClient(RequestStarter starter, std::string serverName)
    : starter_(std::move(starter)), serverName_(std::move(serverName)) {}

void OnlineClient::OpenMenu() { phase = OnlinePhase::Menu; }

void OnlineClient::OpenPrivateSetup() { phase = OnlinePhase::PrivateSetup; }

void OnlineClient::OpenQuickChoice() { phase = OnlinePhase::QuickChoice; }

void OnlineClient::OpenCodeEntry() {
  typedCode.clear();
  phase = OnlinePhase::CodeEntry;
}

void OnlineClient::BackToMenu() {
  phase = OnlinePhase::Menu;
  typedCode.clear();
  message.clear();
}

void OnlineClient::TypeDigit(char digit) {
  if (digit >= '0' && digit <= '9' && typedCode.size() < RoomCodeDigits) typedCode += digit;
}

void OnlineClient::DeleteDigit() {
  if (!typedCode.empty()) typedCode.pop_back();
}

// Leaves outgoing as it is, so a leave request still queued for the previous room goes out before
// this room's first request.
void OnlineClient::StartRoom(const std::string& verb, const std::string& argument, const std::string& pilotName) {
  std::string token;
  try {
    token = RandomHexId();
  } catch (const std::exception&) {
    // Without a token no request can be told apart from another room's.
    phase = OnlinePhase::Room;
    status = std::string(ClosedStatus);
    message = std::string(RoomErrorMessage("", false, verb == QuickVerb));
    return;
  }
  outgoing.push_back(BuildRoomStartRequest(verb, token, argument, pilotName.empty() ? this->pilotName : pilotName));
  roomToken = token;
  phase = OnlinePhase::Room;
  quick = verb == QuickVerb;
  live = false;
  pendingLaunches.clear();
  lastTickSeen = -1;
  nextLaunchId = 1;
  launchFailureUntilNs = 0;
  status = std::string(ConnectingStatus);
  message = "Connecting to " + (serverName_.empty() ? CurrentTransportSettings().host : serverName_);
  roomCode.clear();
  localOrders.clear();
  commandPending = false;
  resyncRequested = false;
  mine = false;
  active = true;
  seat = players = seats = alive = ready = rosterPage = aiSeats = matchNumber = turnNumber = 0;
  names.clear();
  nextRequestNs = 0;
}

void OnlineClient::Start() {
  if (!CanStart()) return;
  // Keeps CanStart false until an answer clears it, so a second press cannot queue another start
  // request.
  commandPending = true;
  outgoing.push_back(BuildStartRequest(roomToken));
  nextRequestNs = 0;
}

void OnlineClient::VoteRematch() {
  if (!CanVoteRematch()) return;
  commandPending = true;
  outgoing.push_back(BuildAgainRequest(roomToken, matchNumber));
  nextRequestNs = 0;
}

void OnlineClient::LaunchNow(const std::vector<Order>& orders) {
  if (!live || !OrdersOpen()) return;
  for (const Order& order : orders) {
    const int32_t id = nextLaunchId++;
    const PendingLaunch launch{id, static_cast<int32_t>(order.source), static_cast<int32_t>(order.destination),
                               static_cast<int32_t>(order.ships)};
    pendingLaunches.push_back(launch);
    outgoing.push_back(
        BuildLaunchRequest(roomToken, matchNumber, id, launch.source, launch.destination, launch.ships));
  }
  nextRequestNs = 0;
}

// The orders stay in localOrders after the commit; ApplyAnswer clears them when it takes a board
// that does not keep them.
void OnlineClient::CommitTurn() {
  if (live || !OrdersOpen()) return;
  commandPending = true;
  outgoing.push_back(BuildTurnRequest(roomToken, matchNumber, turnNumber, localOrders));
  nextRequestNs = 0;
}

void OnlineClient::ClearOrders() { localOrders.clear(); }

void OnlineClient::Leave() {
  // The leave request already contains the token, so it can still be sent after roomToken is
  // cleared. Clearing the token also makes Pump ignore the answer to whatever is in flight and
  // stop polling.
  if (!roomToken.empty()) {
    outgoing.clear();
    outgoing.push_back(BuildLeaveRequest(roomToken));
  }
  roomToken.clear();
  status.clear();
  localOrders.clear();
  pendingLaunches.clear();
  live = false;
  phase = OnlinePhase::None;
  nextRequestNs = 0;
}

void OnlineClient::ShowRosterPage(int32_t page) {
  // Pages count from 0: 13 players give (13 - 1) / 6 = 2, the third page. An empty roster has only
  // page 0.
  const int32_t last = players > 0 ? (players - 1) / RosterPageSize : 0;
  rosterPage = std::clamp(page, 0, last);
}

bool OnlineClient::MatchOn() const { return phase == OnlinePhase::Room && BoardStatus(status); }

bool OnlineClient::OrdersOpen() const {
  if (status != PlayingStatus || !active) return false;
  if (live) return pendingLaunches.size() < static_cast<std::size_t>(MaxPendingLaunches);
  return !mine && !commandPending;
}

bool OnlineClient::CanStart() const {
  return status == WaitingStatus && !quick && seat == 1 && players > 1 && !commandPending;
}

bool OnlineClient::CanVoteRematch() const {
  return status == FinishedStatus && players > 1 && !commandPending && !mine;
}

std::optional<OnlineUpdate> OnlineClient::Pump(int64_t nowNs) {
  std::optional<OnlineUpdate> update;
  if (inFlight_.Running()) {
    if (!inFlight_.Ready()) return std::nullopt;
    // An empty token would be found in any request, so it is ruled out first.
    const bool relevant = !roomToken.empty() && currentRequest.find(roomToken) != std::string::npos;
    try {
      const std::string answer = inFlight_.Take();
      if (relevant) update = ApplyAnswer(answer, nowNs);
      if (!outgoing.empty()) {
        nextRequestNs = nowNs;
      } else if (live && status == PlayingStatus) {
        nextRequestNs = nowNs + LivePollNs;
      } else {
        nextRequestNs = nowNs + PollNs;
      }
    } catch (const std::exception&) {
      if (relevant) {
        message = ConnectionInterruptedMessage;
        // Back to the front, so commands keep the order they were given in. An exception from
        // ApplyAnswer ends here too, so a command with an unreadable answer is also sent again.
        if (!IsPoll(currentRequest)) outgoing.push_front(currentRequest);
      }
      nextRequestNs = nowNs + RetryNs;
      return update;
    }
  }
  if (nowNs >= nextRequestNs && !inFlight_.Running()) {
    if (!outgoing.empty()) {
      currentRequest = outgoing.front();
      outgoing.pop_front();
    } else if (phase == OnlinePhase::Room && status != ClosedStatus && !roomToken.empty()) {
      currentRequest = BuildPollRequest(roomToken);
    } else {
      return update;
    }
    try {
      inFlight_ = starter_(currentRequest);
    } catch (const std::exception&) {
      // No thread to run it on: the same rule as a failed request.
      if (!IsPoll(currentRequest)) outgoing.push_front(currentRequest);
      nextRequestNs = nowNs + RetryNs;
    }
  }
  return update;
}

std::optional<OnlineUpdate> OnlineClient::ApplyAnswer(const std::string& answer, int64_t nowNs) {
  const bool wasConnecting = status == ConnectingStatus;
  // Everything is read before anything changes: a bad answer leaves the room as it was.
  const RoomAnswer read = ParseRoomAnswer(answer, quick, status);
  if (read.error) {
    commandPending = false;
    message = std::string(RoomErrorMessage(read.errorCode, wasConnecting, quick));
    if (read.errorCode == IllegalOrdersError || read.errorCode == AlreadyCommittedError) {
      // Makes the next turn-based board be taken even if nothing in it looks new, and drops the
      // local orders that the server did not accept.
      resyncRequested = true;
    } else if (RoomErrorCloses(read.errorCode)) {
      status = std::string(ClosedStatus);
    }
    return std::nullopt;
  }

  std::optional<OnlineUpdate> update;
  bool clearOrders = false;
  bool boardTaken = false;
  if (read.live && BoardStatus(read.status)) {
    // The fields still describe the previous answer here; they are overwritten only further down,
    // after the comparisons that need them.
    const bool continuing = live && matchNumber == read.matchNumber;
    OnlineUpdate made;
    made.board = DecodeSnapshot(read.board, read.seat, MatchMode::RealTime, -1);
    made.impacts = DecodeImpacts(read.lastLine, made.board, read.seat, continuing ? lastTickSeen : -1);
    made.continuing = continuing;
    lastTickSeen = made.board.tick;
    if (!continuing) {
      pendingLaunches.clear();
      // Ids go on from the last one the server acknowledged: after ackId 7 the next launch is 8.
      nextLaunchId = read.ackId + 1;
      launchFailureUntilNs = 0;
    }
    // An acknowledgement covers its id and all older ones, but the refusal flag speaks for ackId
    // alone. With 4, 5 and 6 pending and ackId 5 refused, 4 and 5 go, the failure notice starts
    // for 5, and 6 stays.
    while (!pendingLaunches.empty() && pendingLaunches.front().id <= read.ackId) {
      if (!read.ackAccepted && pendingLaunches.front().id == read.ackId)
        launchFailureUntilNs = nowNs + LaunchFailureNs;
      pendingLaunches.pop_front();
    }
    if (read.status == FinishedStatus) pendingLaunches.clear();
    update = std::move(made);
  } else if (!read.live && BoardStatus(read.status)) {
    // Polls repeat the same board while a turn is open; skipping it gives the caller no update and
    // leaves the local orders alone.
    const bool unchanged = !resyncRequested && read.matchNumber == matchNumber && read.turnNumber == turnNumber &&
                           read.roster.players == players && read.status == status;
    if (!unchanged) {
      OnlineUpdate made;
      made.board = DecodeSnapshot(read.board, read.seat, MatchMode::TurnBased, -1);
      const bool sameMatch = read.matchNumber == matchNumber;
      // If only the player count changed during a turn, the new board is taken but the orders
      // survive.
      made.keepOrders = !resyncRequested && sameMatch && read.turnNumber == turnNumber && read.status == PlayingStatus;
      // Only a step of exactly one turn has a usable starting board: going from turn 4 to 5 sets
      // previousBoard, going from 4 to 6 does not.
      if (sameMatch && read.turnNumber == turnNumber + 1 && read.lastLine != NoPreviousBoardWord)
        made.previousBoard = DecodeSnapshot(read.lastLine, read.seat, MatchMode::TurnBased, -1);
      clearOrders = !made.keepOrders;
      boardTaken = true;
      update = std::move(made);
    }
  }
  if (clearOrders) localOrders.clear();
  if (boardTaken) {
    commandPending = false;
    resyncRequested = false;
  }

  roomCode = read.roomCode;
  live = read.live;
  matchNumber = read.matchNumber;
  turnNumber = read.turnNumber;
  status = read.status;
  mine = read.mine != 0;
  seat = read.seat;
  players = read.roster.players;
  seats = read.roster.seats;
  alive = read.roster.alive;
  ready = read.roster.ready;
  active = read.roster.active != 0;
  orderLimit = read.orderLimit;
  aiSeats = read.aiSeats;
  names = read.names;
  rosterPage = std::min(rosterPage, (players - 1) / RosterPageSize);

  // A poll may have been under way when the command was queued, so its answer says nothing about
  // the command.
  if (!IsPoll(currentRequest)) commandPending = false;
  message = status == ClosedStatus ? RoomClosedMessage : "";
  if (status == PlayingStatus && live && nowNs < launchFailureUntilNs) message = LaunchRefusedMessage;
  return update;
}

// ApplyAnswer has already removed the launches its answer acknowledged, so running the rest on the
// board it returned counts none of them twice.
void OnlineClient::ReapplyPendingLaunches(Match& match) const {
  for (const PendingLaunch& launch : pendingLaunches)
    LaunchFleet(match, 1, static_cast<uint64_t>(launch.source), static_cast<uint64_t>(launch.destination),
                launch.ships);
}

void OnlineClient::WaitForRequestInFlight(std::chrono::milliseconds limit) const { inFlight_.WaitFor(limit); }

}  // namespace varnstar
