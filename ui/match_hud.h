#pragma once
// The match screen around the galaxy view: the layout and drawing of the top
// bar, player line, bottom bar with its status lines and arrivals strip, and
// the fleet-size control; plus the pointer rules by which the player
// selects, sends, inspects and moves the map (HandleMatchInput). What the
// screen knows and the questions asked of it are ui/hud_state.h's.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/pointer_events.h"
#include "raylib.h"
#include "ui/canvas.h"
#include "ui/galaxy_view.h"
#include "ui/hud_state.h"
#include "ui/map_view.h"

namespace varnstar {

// ---- layout ---------------------------------------------------------------

inline constexpr Rectangle OptionsButton{337, 10, 111, 44};
inline constexpr Rectangle TurnButton{674, 10, 123, 44};
inline constexpr Rectangle RightButton{809, 10, 131, 44};
inline constexpr Rectangle ArrivalsStrip{12, 472, 277, 60};
inline constexpr Rectangle ClearOrdersButton{774, 69, 166, 32};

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

}  // namespace varnstar
