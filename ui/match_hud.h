#pragma once
// The match screen around the galaxy view: top bar, player line, bottom bar
// with its status lines and arrivals strip, and the fleet-size control; plus
// the pointer rules by which the player selects, sends, inspects and moves
// the map (HandleMatchInput).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/pointer_events.h"
#include "raylib.h"
#include "sim/orders.h"
#include "core/types.h"
#include "ui/canvas.h"
#include "ui/galaxy_view.h"
#include "ui/map_view.h"
#include "ui/match_session.h"

namespace varnstar {

// The player's switches: set in Options, kept in their markers between runs,
// and read by the match screen (and the sound player) every frame. One record
// for all of them, so a switch changed in Options is the one the game sees.
struct DisplaySettings {
  bool presetButtons = false;  // fleet-size control: preset buttons instead of the slider
  bool bottomBar = false;      // placement: the bottom bar instead of floating
  bool hidePath = false;       // trails start at the ship
  bool sound = true;           // the game plays its sound effects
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

// ---- queries --------------------------------------------------------------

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

// ---- layout ---------------------------------------------------------------

inline constexpr Rectangle OptionsButton{337, 10, 111, 44};
inline constexpr Rectangle TurnButton{674, 10, 123, 44};
inline constexpr Rectangle RightButton{809, 10, 131, 44};
inline constexpr Rectangle ArrivalsStrip{12, 472, 277, 60};
inline constexpr Rectangle ClearOrdersButton{774, 69, 166, 32};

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

// A tap this close to a planet's centre (view units, scaled by the zoom on
// the canvas) takes the planet; the fleets and paths near a planet are
// hit only outside it.
inline constexpr float PlanetTapReach = 36.0f;
// How far inside the canvas edges a dragged floating control stays.
inline constexpr float ControlDragMargin = 4.0f;

struct ControlLayout {
  bool floating = false;
  Rectangle body{};   // floating only
  Rectangle grip{};   // floating only
  Rectangle sliderArea{};
  float sliderY = 0.0f;
  Rectangle presets[3]{};
  Rectangle selectMore{};
  Rectangle reset{};
  Rectangle autoBox{};
  Rectangle sendCaption{};  // bottom bar only
  Rectangle amountBox{};    // bottom bar only
};

inline constexpr int32_t PresetPercents[3] = {25, 50, 100};

float FloatingControlWidth(const Match& match);
ControlLayout ComputeControlLayout(const MatchSession& session, bool floating);
// Where the floating control goes next to the last selected planet.
void PlaceFloatingControl(MatchSession& session, const MapView& view);

// The send plan while the control is active.
std::optional<SendPlan> CurrentPlan(const MatchSession& session);
double ShownPercent(const MatchSession& session, const std::optional<SendPlan>& plan);
bool PresetSelected(int32_t preset, const MatchSession& session, const std::optional<SendPlan>& plan);
// The slider's formula; `snap` raises values that round above 89 to 100.
double SliderSendPercent(float x, const Rectangle& area, bool snap);

// Groups of fleets heading for a planet, by arrival time and owner.
struct ArrivalGroup {
  int64_t time = 0;  // turns, or seconds in real time
  int32_t owner = 0;
  int64_t ships = 0;
};
std::vector<ArrivalGroup> IncomingGroups(const Match& match, int32_t planet, double now);

struct ArrivalsPanelLayout {
  Rectangle rect{};
  int32_t rows = 0;
  bool pager = false;
  int32_t pages = 1;
  Rectangle close{};
  Rectangle previous{};
  Rectangle next{};
};
ArrivalsPanelLayout LayoutArrivalsPanel(size_t groups);

// The status pair of the bottom bar when no planet is focused.
struct StatusLines {
  std::string heading;
  std::string message;
};
StatusLines BottomStatus(const MatchSession& session);

// ---- drawing and input ------------------------------------------------------

void DrawMatchScreen(const MatchContext& context, Vector2 pointer, const ScreenCamera& camera);

// One pointer event in canvas units. Returns true when the match screen used
// it (a press that found nothing of the match screen returns false, for the
// caller's other buttons).
bool HandleMatchInput(const MatchContext& context, PointerKind kind, Vector2 point, float value);

// What the turn button does, for a press or its key. It accepts a press
// while it is drawn enabled: the match is on, no turn is running and an
// online room takes orders.
bool TurnButtonAccepts(const MatchSession& session);
// Commits the turn (turn based, locally or to the room) or toggles the pause
// (local real time); false when the button would not accept a press.
bool PressTurnButton(const MatchContext& context);
// The fleet-size control's preset `index` (25, 50, 100 %), with or without
// a selection, as the bottom bar's preset buttons do.
void ChoosePreset(const MatchContext& context, int32_t index);
// Zooms the map by `factor` about the middle of its area.
void ZoomAboutCentre(const MatchContext& context, float factor);

// For the picture digest (ui/state_digest.h).
void DigestFields(StateDigest& d, const MapView& view);
void DigestFields(StateDigest& d, const DisplaySettings& display);
void DigestFields(StateDigest& d, const HitCandidate& candidate);
void DigestFields(StateDigest& d, const GestureState& gestures);

}  // namespace varnstar
