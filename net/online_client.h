#pragma once
// The game's side of an online room: which online page the player is on,
// one request at a time on its way to the server, the room's state from each
// answer, the player's launches and turn commits, and the boards handed to
// the match screen. It never advances a match itself: boards come from the
// server, and only the player's own unacknowledged launches are predicted.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "net/background.h"
#include "core/types.h"

namespace varnstar {

enum class OnlinePhase : int32_t { None = 0, Menu = 1, PrivateSetup = 2, QuickChoice = 3, CodeEntry = 4, Room = 5 };

struct PendingLaunch {
  int32_t id = 0;
  int32_t source = 0;
  int32_t destination = 0;
  int32_t ships = 0;
  bool operator==(const PendingLaunch&) const = default;
};

// A board from the server, for the match screen.
struct OnlineUpdate {
  Match board;                         // seen from this player's seat (always seat 1 here)
  std::optional<Match> previousBoard;  // turn based: the board the resolved turn started from
  std::vector<Impact> impacts;         // real time: arrivals newer than the last board
  bool continuing = false;             // real time: the same match goes on
  bool keepOrders = false;             // turn based: the local orders are still valid
};

inline constexpr const char* ConnectionInterruptedMessage = "Connection interrupted. Retrying...";
inline constexpr const char* RoomClosedMessage = "The room closed or expired.";
inline constexpr const char* LaunchRefusedMessage = "Fleet could not launch. Check the source garrison.";
inline constexpr int32_t RosterPageSize = 6;

// What the online client holds in the open: the screens read it, and apart
// from the pilot name only OnlineClient's operations change it. The redraw
// digest binds it whole, so a field added here must be digested or set aside
// there.
struct OnlineClientState {
  // The pilot name CREATE and JOIN carry when the caller names none; kept
  // current by the Friends client (empty while this device has no name).
  std::string pilotName;

  OnlinePhase phase = OnlinePhase::None;
  std::string typedCode;
  std::string roomCode;
  std::string message;
  std::string status;
  int32_t matchNumber = 0;
  int32_t turnNumber = 0;
  bool mine = false;
  bool active = true;
  int32_t seat = 0;
  int32_t players = 0;
  int32_t seats = 0;
  int32_t alive = 0;
  int32_t ready = 0;
  int32_t rosterPage = 0;
  std::vector<std::string> names;  // empty text: a player without a name
  int32_t aiSeats = 0;
  bool quick = false;
  bool live = false;
  int32_t orderLimit = 32;
  std::vector<Order> localOrders;
  std::string roomToken;
  std::string currentRequest;
  std::deque<std::string> outgoing;
  std::deque<PendingLaunch> pendingLaunches;
  int32_t nextLaunchId = 1;
  int64_t lastTickSeen = -1;
  int64_t launchFailureUntilNs = 0;
  int64_t nextRequestNs = 0;
  bool commandPending = false;
  bool resyncRequested = false;
};

class OnlineClient : public OnlineClientState {
 public:
  // `serverName` is what "Connecting to ..." names; by default the host of
  // the transport's current mode.
  explicit OnlineClient(RequestStarter starter = BackgroundStarter(DefaultPost()), std::string serverName = {});

  // Pages.
  void OpenMenu();
  void OpenPrivateSetup();
  void OpenQuickChoice();
  void OpenCodeEntry();
  void BackToMenu();
  void TypeDigit(char digit);
  void DeleteDigit();

  // Player actions.
  void StartRoom(const std::string& verb, const std::string& argument, const std::string& pilotName);
  void Start();
  void VoteRematch();
  void LaunchNow(const std::vector<Order>& orders);
  void CommitTurn();
  void ClearOrders();
  void Leave();
  void ShowRosterPage(int32_t page);

  // Once per frame, before the match advances; `nowNs` is monotonic.
  std::optional<OnlineUpdate> Pump(int64_t nowNs);

  // Launches every pending launch again, oldest first, for seat 1.
  void ReapplyPendingLaunches(Match& match) const;

  // At exit: waits at most `limit` for the request in flight.
  void WaitForRequestInFlight(std::chrono::milliseconds limit) const;

  bool MatchOn() const;
  bool OrdersOpen() const;
  bool CanStart() const;
  bool CanVoteRematch() const;
  bool RequestInFlight() const { return inFlight_.Running(); }

 private:
  std::optional<OnlineUpdate> ApplyAnswer(const std::string& answer, int64_t nowNs);

  RequestStarter starter_;
  std::string serverName_;
  BackgroundRequest inFlight_;
};

}  // namespace varnstar
