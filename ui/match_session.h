#pragma once
// The match together with everything the match screen keeps about it: the
// player's selection and standing orders, what is inspected or focused, the
// arrival effects still playing, the floating control's place, the pause.
// One lives for the whole run; a new match replaces its contents.

#include <cstdint>
#include <vector>

#include <optional>

#include "net/online_client.h"
#include "raylib.h"
#include "sim/orders.h"
#include "sim/replay.h"
#include "core/types.h"
#include "ui/state_digest.h"

namespace varnstar {

// Match screen states: what the screen flow shows around the match.
enum class ScreenState : int32_t { MainMenu = 0, Setup = 1, Match = 2 };

// A planet looked at without being a source.
struct InspectedPlanet {
  bool set = false;
  int32_t planet = 0;
  bool operator==(const InspectedPlanet&) const = default;
};

enum class FocusKind : int32_t { Fleet, Path };

// The fleets heading for one planet that share their relation to its owner
// (reinforcing or attacking): one fleet, or everything along a path.
struct PathFocus {
  bool set = false;
  FocusKind kind = FocusKind::Fleet;
  int32_t destination = 0;
  bool reinforce = false;
  Fleet fleet{};            // the single fleet (kind Fleet)
  int32_t source = 0;       // the tapped line's source (kind Path)
  bool route = false;       // the tapped line was a standing route, not a trail
  float fraction = 0.0f;    // where along that line it was tapped
  int32_t page = 1;         // page of its arrivals panel
};

struct ArrivalsPanelState {
  bool expanded = false;
  int32_t page = 1;
};

struct FloatingControlState {
  Rectangle rect{4, 6, 332, 52};
  bool placedByHand = false;
};

// The online side of the match on screen. The client is the run's room
// client (null in programs without online play); a board is "adopted" once
// the first server state of a room's match has replaced the local match.
struct OnlineMatch {
  OnlineClient* client = nullptr;
  bool adopted = false;
  int32_t matchNumber = 0;         // of the adopted board
  std::optional<Match> heldBoard;  // turn based: the new board, while the resolution plays from the previous one
  std::optional<Match> lastBoard;  // the last server board, for "Clear orders"
  double displayLead = 0.0;        // real time: ticks the picture runs ahead of the last board
  int32_t namesSeat = 0;           // the local seat shown after planet names; 0 shows none
};

struct MatchSession {
  Match match;
  OrderState orders;  // selection, standing orders, the online order list
  InspectedPlanet inspected;
  PathFocus pathFocus;
  std::vector<ArrivalNotice> effects;  // arrival effects still playing, with their age
  ArrivalsPanelState arrivalsPanel;
  FloatingControlState control;
  bool paused = false;  // real time only
  // A tap that would have chosen a source while the turn resolved: the
  // screen says when orders reopen, so the tap is not lost without a word.
  // Cleared when the next turn is committed.
  bool ordersRefused = false;
  ReplayRecorder recorder;

  ScreenState screen = ScreenState::Match;
  bool present = false;  // a real match has been started this run
  bool quit = false;

  // What kind of match this is, for the player line and the result screens.
  bool campaign = false;
  int32_t universe = 0;
  int32_t level = 0;
  bool campaignResultRecorded = false;
  bool replaySaved = false;

  double victoryTime = 0.0;  // seconds of the victory animation
  bool victoryDismissed = false;

  bool viewResetPending = false;

  OnlineMatch online;
};

// The match on screen belongs to the online room the player is in.
bool OnlineRoomMatch(const MatchSession& session);

// Clears the screen state of the previous match and takes the new one over.
void BeginNewMatch(MatchSession& session, Match match);

// What the match screen draws from, for the picture digest (ui/state_digest.h).
void DigestFields(StateDigest& d, const Planet& planet);
void DigestFields(StateDigest& d, const Fleet& fleet);
void DigestFields(StateDigest& d, const Impact& impact);
void DigestFields(StateDigest& d, const MatchResult& result);
void DigestFields(StateDigest& d, const Match& match);
void DigestFields(StateDigest& d, const Order& order);
void DigestFields(StateDigest& d, const AutoOrder& order);
void DigestFields(StateDigest& d, const ArrivalNotice& notice);
void DigestFields(StateDigest& d, const Selection& selection);
void DigestFields(StateDigest& d, const OrderState& orders);
void DigestFields(StateDigest& d, const ReplayRecorder& recorder);
void DigestFields(StateDigest& d, const InspectedPlanet& inspected);
void DigestFields(StateDigest& d, const PathFocus& focus);
void DigestFields(StateDigest& d, const ArrivalsPanelState& panel);
void DigestFields(StateDigest& d, const FloatingControlState& control);
void DigestFields(StateDigest& d, const OnlineClient& client);
void DigestFields(StateDigest& d, const OnlineMatch& online);
void DigestFields(StateDigest& d, const MatchSession& session);

}  // namespace varnstar
