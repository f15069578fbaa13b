#pragma once
// Draws a match: planets, fleets along their paths, standing routes, labels,
// the selection and focus highlights, and the arrival animations. Reads the
// match and the order state; never changes them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "raylib.h"
#include "sim/orders.h"
#include "core/types.h"
#include "ui/canvas.h"
#include "ui/label_placement.h"
#include "ui/map_view.h"
#include "ui/match_session.h"

namespace varnstar {

// Measures text at a size; the drawing code passes the real font, tests and
// benchmarks a stand-in, so the layout rules run without a window.
using TextMeasure = float (*)(const char* text, float size);

// Where one fleet is drawn this frame, in view units.
struct FleetPath {
  Vector2 start{};       // S: just outside the source
  Vector2 end{};         // E: just outside the destination
  Vector2 position{};    // P: the ship
  Vector2 trailStart{};  // T: S, or P when paths hide behind ships
  Vector2 direction{1, 0};
  float progress = 0.0f;
};

FleetPath ComputeFleetPath(const Match& match, const Fleet& fleet, bool floating, double now, bool hidePath,
                           const StandingOrders& standingOrders);

// The moment fleets are drawn at: the display tick plus an online lead.
double GalaxyNow(const Match& match, double displayLead);

// Highlight rules: without any focus everything is highlighted.
bool FocusActive(const Selection& selection, const InspectedPlanet& inspected, const PathFocus& focus);
bool FleetMatchesFocus(const Match& match, const Fleet& fleet, const PathFocus& focus);
bool FleetHighlighted(const Match& match, const Fleet& fleet, const Selection& selection,
                      const InspectedPlanet& inspected, const PathFocus& focus);
bool RouteHighlighted(int32_t source, int32_t destination, const Selection& selection,
                      const InspectedPlanet& inspected, const PathFocus& focus);

// Remaining time as shown on labels and panels: turns in turn-based matches,
// whole seconds (rounded up) in real time.
int64_t RemainingTime(const Match& match, int64_t arrivalTick, double now);

struct FleetLabel {
  LabelRequest request;
  char text[24] = {};  // the number and its suffix: a frame builds thousands, none allocates
  Color colour{};
  bool highlighted = false;
};

// The labels of one frame in placement order: highlighted first.
// A ship's label sits at the ship, wherever its path's line is drawn from.
void BuildFleetLabels(const Match& match, const MapView& view, const Selection& selection,
                      const InspectedPlanet& inspected, const PathFocus& focus, double now, TextMeasure measure,
                      std::vector<FleetLabel>& out);
// A planet's name as drawn under it: online, owned planets add their seat
// ("Pavo P2"), with the local player's seat swap; `namesSeat` 0 adds none.
std::string PlanetName(const Planet& planet, int32_t namesSeat);
// Where a planet's name and production text stand, in view units (the
// production rect is empty for neutral planets).
Rectangle PlanetNameRect(const Match& match, const Planet& planet, bool floating, int32_t namesSeat,
                         TextMeasure measure);
Rectangle PlanetProductionRect(const Match& match, const Planet& planet, bool floating, TextMeasure measure);
// The planets with their discs, names and production texts, as labels must
// avoid them; `planetScale` enlarges each about its centre as drawn, and the
// texts keep `textMargin` clear all round.
std::vector<PlanetObstacle> PlanetObstacles(const Match& match, bool floating, TextMeasure measure,
                                            int32_t namesSeat = 0, float planetScale = 1.0f, float textMargin = 0.0f);

// The arrivals panel of a path focus, in canvas units.
struct PathPanel {
  bool shown = false;
  Rectangle rect{};
  Vector2 anchor{};
  std::vector<std::string> lines;  // the current page
  int32_t page = 1;
  int32_t pages = 1;
  bool pager = false;
  Rectangle pagerRect{};
  float rowsTop = 0.0f;
};
std::vector<std::string> PathFocusLines(const Match& match, const PathFocus& focus, double now);
std::optional<Vector2> PathFocusAnchor(const Match& match, const PathFocus& focus, const MapView& view, double now,
                                       bool hidePath, const StandingOrders& standingOrders);
PathPanel LayoutPathPanel(const Match& match, const PathFocus& focus, const MapView& view, double now, bool hidePath,
                          const StandingOrders& standingOrders, TextMeasure measure);

// The effect randomness: a pure function of the impact, so nothing but the
// age is kept per effect and every frame looks the same.
uint32_t EffectSeed(const Impact& impact);
float EffectFraction(uint32_t seed, uint32_t particle, uint32_t salt);
double EffectLifetime(const Impact& impact);

// The ship icon that flies along every fleet path, pointing along
// `direction` (any length). `scale` grows or shrinks it about `at`; `phase`
// (radians) drives the engine flames' flicker, so a caller animates it by
// moving the phase; every colour is tinted by `tint`.
void DrawShipIcon(Vector2 at, Vector2 direction, Color owner, float scale, float phase, Color tint);

struct GalaxyScene {
  const Match* match = nullptr;
  const OrderState* orders = nullptr;
  const MapView* view = nullptr;
  const InspectedPlanet* inspected = nullptr;
  const PathFocus* pathFocus = nullptr;
  const std::vector<ArrivalNotice>* effects = nullptr;
  const SendPlan* plan = nullptr;  // while the fleet-size control is shown
  bool hidePath = false;
  double displayLead = 0.0;
  bool online = false;
  int32_t namesSeat = 0;  // online: the local seat shown after planet names; 0 shows none
  ScreenCamera camera{};
};

void DrawGalaxy(const GalaxyScene& scene);
// Gives back the texture the galaxy view keeps its ship and label pictures
// in; the next frame paints them afresh. Call before the window closes.
void ReleaseGalaxyPictures();

}  // namespace varnstar
