#pragma once
// What the match screen knows and asks, apart from how it is drawn: the
// player's display switches, the pointer gestures, what covers the match,
// the context the screen works in, and the questions the rest of the game
// asks of a match on screen (is it in progress, may the player send, what
// the turn button and the status lines say). No drawing and no layout.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "raylib.h"
#include "sim/orders.h"
#include "ui/map_view.h"
#include "ui/match_session.h"
#include "ui/state_digest.h"

namespace varnstar {

// The player's switches: set in Options, kept in their markers between runs,
// and read by the match screen (and the sound player) every frame. One record
// for all of them, so a switch changed in Options is the one the game sees.
struct DisplaySettings {
  bool presetButtons = false;  // fleet-size control: preset buttons instead of the slider
  bool bottomBar = false;      // placement: the bottom bar instead of floating
  bool hidePath = false;       // trails start at the ship
  bool sound = true;           // the game plays its sound effects
  // An audio device was opened at start; without one the Sound switch can
  // change nothing, and says so.
  bool audioDevice = true;
};

// What a press found under the pointer, kept until the release decides
// whether it was a tap.
struct HitCandidate {
  enum class Kind { None, Fleet, Path } kind = Kind::None;
  Fleet fleet{};
  int32_t source = 0;
  int32_t destination = 0;
  bool route = false;
  bool reinforce = false;
  float fraction = 0.0f;
};

// Pointer gestures of the match screen; they end on focus loss, on a view
// reset and whenever a screen takes the pointer away.
struct GestureState {
  Vector2 pressPoint{};
  Vector2 lastPoint{};
  bool mapDrag = false;
  bool mapDragMoved = false;
  bool sliderDrag = false;
  bool controlDrag = false;
  Vector2 grabOffset{};
  bool pinch = false;
  float pinchDistance = 0.0f;
  Vector2 pinchAnchor{};
  HitCandidate candidate;
};

void EndGestures(GestureState& gestures);
bool GestureMoving(const GestureState& gestures);

// What covers the match screen this frame (set by the screen flow).
struct MatchCovers {
  bool options = false;
  bool campaignScreen = false;
  bool friendsScreen = false;
  bool updateNotice = false;
  bool victory = false;
};

// Everything the match screen reads and changes, gathered by the caller.
struct MatchContext {
  MatchSession* session = nullptr;
  MapView* view = nullptr;
  GestureState* gestures = nullptr;
  DisplaySettings display;
  MatchCovers covers;
  bool* optionsOpen = nullptr;
  // Local matches: "New game" also works on a finished match while no
  // result dialog exists to start the next one.
  bool newGameWhenFinished = false;
  // Called after every local real-time launch and every turn commit, so the
  // replay recorder can take a keyframe. May be empty.
  std::function<void(const Match&)> recordKeyframe;
};

bool MatchOverOrLost(const Match& match);
// A match is in progress on the match screen while it is neither over nor
// lost, or while its arrival effects still play.
bool MatchInProgress(const MatchSession& session);
// A turn-based turn is running, or its arrival effects still play.
bool TurnRunning(const MatchSession& session);
// The player may send now.
bool MayPlaceOrders(const MatchSession& session);
bool ControlActive(const MatchSession& session);
bool MatchInputAllowed(const MatchSession& session, const MatchCovers& covers);
// The last selected source, else the inspected planet.
std::optional<int32_t> FocusedPlanet(const MatchSession& session);

// Online rooms: the room accepts orders from this player now.
bool OnlineOrdersOpen(const MatchSession& session);
// The "Clear orders" button shows: a turn's order list to drop.
bool ClearOrdersShown(const MatchSession& session);
// The turn button's label and whether it acts; hidden (empty label) in
// online real-time rooms.
struct TurnButtonFace {
  std::string label;
  bool enabled = false;
};
TurnButtonFace TurnButtonState(const MatchSession& session);
// The line at x = 480 of an online room's player line.
std::string OnlineRoomLine(const MatchSession& session);
// Drops the local orders of an online turn: the last server board again, no
// selection, an empty order list.
void ClearOnlineOrders(MatchSession& session);

// The send plan while the control is active.
std::optional<SendPlan> CurrentPlan(const MatchSession& session);
double ShownPercent(const MatchSession& session, const std::optional<SendPlan>& plan);
bool PresetSelected(int32_t preset, const MatchSession& session, const std::optional<SendPlan>& plan);
// The status pair of the bottom bar when no planet is focused.
struct StatusLines {
  std::string heading;
  std::string message;
};
StatusLines BottomStatus(const MatchSession& session);

// For the picture digest (ui/state_digest.h).
void DigestFields(StateDigest& d, const MapView& view);
void DigestFields(StateDigest& d, const DisplaySettings& display);
void DigestFields(StateDigest& d, const HitCandidate& candidate);
void DigestFields(StateDigest& d, const GestureState& gestures);

}  // namespace varnstar
