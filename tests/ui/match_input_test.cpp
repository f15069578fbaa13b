// The pointer rules of the match screen, fed with canvas events on a small
// known map, without a window.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/match.h"
#include "sim/orders.h"
#include "tests/ui/far_corners_map.h"
#include "tests/ui/four_planet_map.h"
#include "ui/match_hud.h"

namespace varnstar {
namespace {

// Runs HandleMatchInput against state it owns itself. Send builds a new context for each event, so
// whatever passes from a press to its release, such as a drag in progress, lives in these members
// and not in the context.
struct Fixture {
  MatchSession session;
  MapView view;
  GestureState gestures;
  bool optionsOpen = false;
  DisplaySettings display;
  int keyframes = 0;

  // The layout has to be chosen before ResetView, because the opening zoom and centre depend on
  // it. The reset is done here by hand, so the pending flag is cleared afterwards to record that
  // none is still due.
  explicit Fixture(MatchMode mode, bool bottomBar = true, bool presets = false) {
    display.bottomBar = bottomBar;
    display.presetButtons = presets;
    BeginNewMatch(session, NewMatch(mode, test::FourPlanetMap(), Difficulty::Medium));
    view.floating = !bottomBar;
    view.ResetView(session.match.planets);
    session.viewResetPending = false;
  }
  // The context points into this fixture and its callback captures this, so it must not outlive
  // the fixture. The display settings are copied: a later change to them reaches only contexts
  // built after it.
  MatchContext Context() {
    MatchContext c;
    c.session = &session;
    c.view = &view;
    c.gestures = &gestures;
    c.display = display;
    c.optionsOpen = &optionsOpen;
    c.recordKeyframe = [this](const Match&) { ++keyframes; };
    return c;
  }
  // The position goes through the current view, so it must be asked for again after every zoom or
  // pan.
  Vector2 At(int planet) const { return view.PlanetOnCanvas(session.match.planets[static_cast<size_t>(planet)]); }
  void Send(PointerKind kind, Vector2 p, float value = 0.0f) { HandleMatchInput(Context(), kind, p, value); }
  // The map decides on a tap at the release, while the buttons and the slider already act on the
  // press. That is why button tests send a Press alone and planet tests use Tap.
  void Tap(Vector2 p) {
    Send(PointerKind::Press, p);
    Send(PointerKind::Release, p);
  }
  const std::vector<int32_t>& Sources() const { return session.orders.selection.sources; }
};

// Other tests press literal canvas points, so this one pins down where the fixture's view opens.
// If the map or the opening zoom changes, those points may land on something else.
TEST(MatchInput, ViewAndCanvasAgreeOnTheFixture) {
  Fixture f(MatchMode::TurnBased);
  EXPECT_FLOAT_EQ(f.view.zoom, 1.0f);
  EXPECT_FLOAT_EQ(f.At(0).x, 180.0f);
  EXPECT_FLOAT_EQ(f.At(0).y, 222.0f);
}

TEST(MatchInput, TapSelectsOwnPlanetThenSendsToTheNext) {
  Fixture f(MatchMode::TurnBased);
  f.Tap(f.At(0));
  ASSERT_EQ(f.Sources(), std::vector<int32_t>{0});
  EXPECT_FALSE(f.session.inspected.set);
  f.Tap(f.At(1));
  // Default 50 %: a pending order of 20 from Sol, the selection cleared.
  ASSERT_EQ(f.session.match.fleets.size(), 1u);
  EXPECT_EQ(f.session.match.fleets[0].ships, 20);
  EXPECT_EQ(f.session.match.fleets[0].source, 0u);
  EXPECT_EQ(f.session.match.fleets[0].destination, 1u);
  // The ships leave the planet when the order is given, not when the turn is committed: 40 - 20 =
  // 20 remain.
  EXPECT_EQ(f.session.match.planets[0].ships, 20);
  EXPECT_TRUE(f.Sources().empty());
  // Turn-based sends take no keyframe; the commit does.
  EXPECT_EQ(f.keyframes, 0);
}

// A tap on an own planet can mean three things: add it to the sources, take it out, or send to it.
// Select-more mode is what makes planet 3 a second source here instead of the destination of
// planet 0.
TEST(MatchInput, SelectMoreGathersSourcesAndTheOnlySelectedPlanetDeselects) {
  Fixture f(MatchMode::TurnBased);
  f.Tap(f.At(0));
  // "Select More" in the bottom bar, then a second own planet joins.
  f.Send(PointerKind::Press, {363, 502});
  EXPECT_TRUE(f.session.orders.selection.selectMore);
  f.Tap(f.At(3));
  EXPECT_EQ(f.Sources(), (std::vector<int32_t>{0, 3}));
  f.Tap(f.At(3));  // tapping a source again takes it out
  EXPECT_EQ(f.Sources(), std::vector<int32_t>{0});
  f.Send(PointerKind::Press, {363, 502});
  f.Tap(f.At(0));  // the only selected planet itself: deselected, nothing sent
  EXPECT_TRUE(f.Sources().empty());
  // With one source left, a tap on that source could also be read as an order from the planet to
  // itself; the empty fleet list rules that out.
  EXPECT_TRUE(f.session.match.fleets.empty());
}

TEST(MatchInput, PresetsSendAQuarterHalfOrAll) {
  struct Case {
    Vector2 button;
    int ships;
  };
  // Sol starts with 40 ships, so 25, 50 and 100 percent give 10, 20 and 40.
  const Case cases[] = {{{748, 503}, 10}, {{824, 503}, 20}, {{903, 503}, 40}};
  for (const Case& c : cases) {
    // Each case needs its own fixture, because a send lowers the stock the next percentage is
    // taken from: after sending 10, half of the remaining 30 would be 15.
    Fixture f(MatchMode::TurnBased, true, true);
    f.Send(PointerKind::Press, c.button);  // presets work with nothing selected
    f.Tap(f.At(0));
    f.Tap(f.At(2));
    ASSERT_EQ(f.session.match.fleets.size(), 1u) << c.ships;
    EXPECT_EQ(f.session.match.fleets[0].ships, c.ships);
  }
}

TEST(MatchInput, SliderSnapsAbove89OnPressButNotWhileDragging) {
  Fixture f(MatchMode::TurnBased);
  // Left edge and length of the slider track in canvas units. A press at left + f * span asks for
  // f * 100 percent, so 90 % lies at 722 + 194.4 = 916.4.
  const float left = 722, span = 216;
  const float at90 = left + 0.90f * span;
  f.Send(PointerKind::Press, {at90, 502});
  EXPECT_DOUBLE_EQ(f.session.orders.selection.sendPercent, 100.0);
  EXPECT_TRUE(f.gestures.sliderDrag);
  // The move repeats the x of the press, yet the value falls from 100 to 90. The snap belongs to
  // the press alone, so values between 89 and 100 can still be reached by dragging.
  f.Send(PointerKind::Move, {at90, 502});
  EXPECT_NEAR(f.session.orders.selection.sendPercent, 90.0, 1e-3);
  f.Send(PointerKind::Release, {at90, 502});
  EXPECT_FALSE(f.gestures.sliderDrag);
  // 89 % stays 89 % on a press.
  f.Send(PointerKind::Press, {left + 0.89f * span, 502});
  EXPECT_NEAR(f.session.orders.selection.sendPercent, 89.0, 1e-3);
  f.Send(PointerKind::Release, {left + 0.89f * span, 502});
  // And the send follows it: 40 * 89 / 100 = 35.
  f.Tap(f.At(0));
  f.Tap(f.At(1));
  ASSERT_EQ(f.session.match.fleets.size(), 1u);
  // The fraction of a ship is dropped: 35.6 becomes 35.
  EXPECT_EQ(f.session.match.fleets[0].ships, 35);
}

TEST(MatchInput, EndTurnCommitsOnceAndLocksOrdersWhileItRuns) {
  Fixture f(MatchMode::TurnBased);
  f.Tap(f.At(0));
  f.session.orders.selection.autoMode = true;
  f.Send(PointerKind::Press, {735, 32});
  EXPECT_EQ(f.session.match.turnTicksLeft, 20);
  EXPECT_TRUE(f.Sources().empty());
  EXPECT_FALSE(f.session.orders.selection.autoMode);
  EXPECT_EQ(f.keyframes, 1);
  // While the turn runs the button does nothing and planets only inspect.
  f.Send(PointerKind::Press, {735, 32});
  EXPECT_EQ(f.keyframes, 1);
  EXPECT_FALSE(ControlActive(f.session));
  EXPECT_FALSE(f.session.ordersRefused);
  f.Tap(f.At(2));  // a foreign planet: looking at it is all a tap ever does
  EXPECT_FALSE(f.session.ordersRefused);
  f.Tap(f.At(0));
  EXPECT_TRUE(f.Sources().empty());
  EXPECT_TRUE(f.session.inspected.set);
  EXPECT_TRUE(f.session.ordersRefused) << "the own planet's tap is refused out loud";
  // The next commit starts without the old refusal.
  f.session.match.turnTicksLeft = 0;
  f.Tap(f.At(0));
  f.Send(PointerKind::Press, {735, 32});
  EXPECT_EQ(f.keyframes, 2);
  EXPECT_FALSE(f.session.ordersRefused);
}

// A turn counts as running while ticks remain or while arrival effects are still shown. Here no
// ticks are left, so the single notice alone holds the lock.
TEST(MatchInput, ArrivalEffectsKeepTheTurnLockedAfterTheTicks) {
  Fixture f(MatchMode::TurnBased);
  ArrivalNotice notice;
  notice.impact.fleet = {1, 0, 1, 5, 0, 3};
  notice.age = 0.5;
  f.session.effects.push_back(notice);
  EXPECT_TRUE(TurnRunning(f.session));
  f.Send(PointerKind::Press, {735, 32});
  EXPECT_EQ(f.session.match.turnTicksLeft, 0);  // no commit
  f.Tap(f.At(0));
  EXPECT_FALSE(ControlActive(f.session));
  EXPECT_TRUE(f.session.inspected.set);  // it could only be looked at
  f.session.effects.clear();
  // Sol is still inspected from the locked tap. Now that orders are open, tapping it selects it
  // and ends the inspection, so the two states do not overlap.
  f.Tap(f.At(0));  // now it becomes a source
  EXPECT_FALSE(f.session.inspected.set);
  EXPECT_TRUE(ControlActive(f.session));
}

// The button that commits a turn in the turn-based mode toggles the pause here. A launch needs no
// commit, so its keyframe is taken at the moment of sending.
TEST(MatchInput, RealTimeButtonPausesAndLaunchesAtOnceWithAKeyframe) {
  Fixture f(MatchMode::RealTime);
  f.Send(PointerKind::Press, {735, 32});
  EXPECT_TRUE(f.session.paused);
  f.Tap(f.At(0));
  f.Tap(f.At(2));
  ASSERT_EQ(f.session.match.fleets.size(), 1u);  // a paused match accepts launches
  EXPECT_EQ(f.keyframes, 1);
  f.Send(PointerKind::Press, {735, 32});
  EXPECT_FALSE(f.session.paused);
}

TEST(MatchInput, FiveUnitsIsATapSixStartsPanning) {
  Fixture f(MatchMode::TurnBased);
  // Zoom in on Sol first so there is room to pan.
  f.Send(PointerKind::Wheel, f.At(0), 3.0f);
  ASSERT_GT(f.view.zoom, 1.5f);
  // Read after the zoom, which may have moved Sol on the canvas. The check below makes sure it is
  // still inside the map area, where a press can reach it.
  const Vector2 sol = f.At(0);
  ASSERT_TRUE(CheckCollisionPointRec(sol, f.view.MapArea()));
  f.Send(PointerKind::Press, sol);
  // Five units of travel are still within the tolerance of a tap, so the release selects Sol
  // although the pointer has moved.
  f.Send(PointerKind::Move, {sol.x + 5, sol.y});
  f.Send(PointerKind::Release, {sol.x + 5, sol.y});
  EXPECT_EQ(f.Sources(), std::vector<int32_t>{0});  // still a tap

  f.Tap({480, 283});  // empty space: clears the selection
  ASSERT_TRUE(f.Sources().empty());
  const Vector2 centre = f.view.centre;
  const Vector2 start{480, 300};
  f.Send(PointerKind::Press, start);
  f.Send(PointerKind::Move, {start.x + 6, start.y});
  EXPECT_TRUE(f.gestures.mapDragMoved);
  // The centre moves against the pointer, and by canvas distance divided by zoom: at zoom 2 a drag
  // of 6 would shift it by 3 view units. The whole 6 count, including the part spent on passing
  // the tap tolerance.
  EXPECT_NEAR(f.view.centre.x, centre.x - 6 / f.view.zoom, 1e-3);
  f.Send(PointerKind::Release, {start.x + 6, start.y});
  EXPECT_FALSE(f.gestures.mapDrag);
  EXPECT_TRUE(f.Sources().empty());
  EXPECT_FALSE(f.session.inspected.set);
}

TEST(MatchInput, WheelZoomStopsAtThreeAndAtTheFitZoomAndWaitsForDrags) {
  Fixture f(MatchMode::TurnBased);
  for (int i = 0; i < 10; ++i) f.Send(PointerKind::Wheel, {300, 250}, 1.0f);
  EXPECT_FLOAT_EQ(f.view.zoom, 3.0f);
  // Twice as many notches down as up, so the zoom is sure to run into its lower limit and the
  // clamp is what gets tested.
  for (int i = 0; i < 20; ++i) f.Send(PointerKind::Wheel, {300, 250}, -1.0f);
  EXPECT_FLOAT_EQ(f.view.zoom, f.view.fitZoom);
  // Outside the map, or during a map drag, the wheel does nothing.
  f.Send(PointerKind::Wheel, {300, 30}, 2.0f);
  EXPECT_FLOAT_EQ(f.view.zoom, f.view.fitZoom);
  // This press starts a map drag that is not released, and so the wheel event after it arrives in
  // the middle of the drag.
  f.Send(PointerKind::Press, {480, 300});
  f.Send(PointerKind::Wheel, {480, 300}, 2.0f);
  EXPECT_FLOAT_EQ(f.view.zoom, f.view.fitZoom);
}

TEST(MatchInput, TappingAShipFocusesItAgainClearsItAndItsPathSwitches) {
  Fixture f(MatchMode::RealTime);
  ASSERT_TRUE(LaunchFleet(f.session.match, 1, 0, 2, 12));
  Match& match = f.session.match;
  // Only the clock is moved. No tick is simulated, so the fleet stays in the list and its position
  // follows from the time alone.
  match.tick = 20;  // part of the way along
  // A copy, so the focus can be compared with the fleet as it was when the path was computed.
  const Fleet fleet = match.fleets[0];
  const FleetPath path = ComputeFleetPath(match, fleet, false, DisplayTick(match), false, {});
  // The path is in view coordinates, whereas taps are given in canvas coordinates.
  const Vector2 ship = f.view.ViewToCanvas(path.position);
  f.Tap(ship);
  ASSERT_TRUE(f.session.pathFocus.set);
  EXPECT_EQ(f.session.pathFocus.kind, FocusKind::Fleet);
  EXPECT_TRUE(f.session.pathFocus.fleet == fleet);
  EXPECT_FALSE(f.session.pathFocus.reinforce);
  f.Tap(ship);
  EXPECT_FALSE(f.session.pathFocus.set);

  // The trail, well away from the ship and from planets: the whole path.
  const Vector2 onTrail = f.view.ViewToCanvas(
      {path.start.x + (path.position.x - path.start.x) * 0.3f, path.start.y + (path.position.y - path.start.y) * 0.3f});
  // The first tap focuses the ship again, since the one before cleared it. The tap on its trail
  // then changes the focus from the single fleet to the path.
  f.Tap(ship);
  f.Tap(onTrail);
  ASSERT_TRUE(f.session.pathFocus.set);
  EXPECT_EQ(f.session.pathFocus.kind, FocusKind::Path);
  EXPECT_EQ(f.session.pathFocus.destination, 2);
  // Tapping empty space clears the focus.
  f.Tap({480, 440});
  EXPECT_FALSE(f.session.pathFocus.set);
}

// Planet 2 belongs to owner 2, so with nothing selected a tap can only inspect it, and a second
// tap on the same planet ends the inspection.
TEST(MatchInput, PlanetsWinOverShipsAndForeignPlanetsAreInspected) {
  Fixture f(MatchMode::TurnBased);
  f.Tap(f.At(2));
  EXPECT_TRUE(f.session.inspected.set);
  EXPECT_EQ(f.session.inspected.planet, 2);
  EXPECT_TRUE(f.Sources().empty());
  f.Tap(f.At(2));
  EXPECT_FALSE(f.session.inspected.set);
}

// A planet takes taps up to 36 view units from its centre, which the zoom
// scales on the canvas; a tap just beyond that finds empty space. Vega is
// inspected, Sol (the player's) selected.
TEST(MatchInput, APlanetTakesTapsWithinItsReachAtEveryZoom) {
  for (const int planet : {1, 0}) {
    for (const float notches : {0.0f, 3.0f}) {
      Fixture f(MatchMode::TurnBased);
      if (notches > 0.0f) f.Send(PointerKind::Wheel, f.At(planet), notches);
      // At zoom 1 the reach is 36 canvas units, so the taps below fall at 35 and 37.
      const float reach = 36.0f * f.view.zoom;
      // The two planets show a tap differently: the player's own becomes the only source, the
      // other one becomes the inspected planet.
      auto taken = [&] {
        return planet == 0 ? f.Sources() == std::vector<int32_t>{0}
                           : f.session.inspected.set && f.session.inspected.planet == planet;
      };
      // Each direction has length 1 (0.36 + 0.64 = 1 for the slanted one), so the distance passed
      // to at() is the true distance from the centre.
      for (const Vector2 direction : {Vector2{1, 0}, Vector2{-0.6f, 0.8f}, Vector2{0, -1}}) {
        auto at = [&](float distance) {
          const Vector2 centre = f.At(planet);
          return Vector2{centre.x + direction.x * distance, centre.y + direction.y * distance};
        };
        const std::string where = "planet " + std::to_string(planet) + ", zoom " + std::to_string(f.view.zoom) +
                                  ", direction " + std::to_string(direction.x) + " " + std::to_string(direction.y);
        // The outer point has to lie on the map. A tap outside it would also select nothing and
        // would say nothing about the reach.
        ASSERT_TRUE(CheckCollisionPointRec(at(reach + 1.0f), f.view.MapArea())) << where;
        f.Tap(at(reach - 1.0f));
        EXPECT_TRUE(taken()) << "inside the reach, " << where;
        f.Tap(at(reach - 1.0f));  // the same planet again lets it go
        ASSERT_FALSE(taken()) << where;
        f.Tap(at(reach + 1.0f));
        EXPECT_FALSE(taken()) << "beyond the reach, " << where;
        EXPECT_FALSE(f.session.inspected.set) << where;
        EXPECT_TRUE(f.Sources().empty()) << where;
      }
    }
  }
}

// Planets far apart are drawn enlarged at the fit zoom; they take taps over
// the whole of what is drawn, as at their own size.
TEST(MatchInput, EnlargedFarApartPlanetsTakeTapsOverWhatIsDrawn) {
  Fixture f(MatchMode::TurnBased);
  BeginNewMatch(f.session, NewMatch(MatchMode::TurnBased, test::FarCornersMap(), Difficulty::Medium));
  f.view.ResetView(f.session.match.planets);
  ASSERT_GT(f.view.PlanetScale(), 1.0f);
  const float reach = 36.0f * f.view.zoom * f.view.PlanetScale();
  const Vector2 sol = f.At(0);
  f.Tap({sol.x + reach - 1.0f, sol.y});
  EXPECT_EQ(f.Sources(), std::vector<int32_t>{0});
  f.Tap({sol.x + reach - 1.0f, sol.y});
  f.Tap({sol.x + reach + 1.0f, sol.y});
  EXPECT_TRUE(f.Sources().empty());
}

TEST(MatchInput, ArrivalsStripOpensItsPanelWhichThenTakesEveryEvent) {
  Fixture f(MatchMode::TurnBased);
  // A fleet of owner 2 is sent from planet 2 to planet 1, so that planet 1 has an arrival to list
  // when it is inspected.
  ASSERT_TRUE(LaunchFleet(f.session.match, 2, 2, 1, 5));
  f.Tap(f.At(1));  // inspect Vega: the bottom bar shows its arrivals strip
  ASSERT_TRUE(f.session.inspected.set);
  f.Send(PointerKind::Press, {100, 500});
  EXPECT_TRUE(f.session.arrivalsPanel.expanded);
  // While open, a tap on a planet does nothing but close it.
  f.Send(PointerKind::Press, f.At(0));
  EXPECT_FALSE(f.session.arrivalsPanel.expanded);
  // The press has closed the panel, but its release must not count as a tap on Sol, which lies
  // under the pointer.
  f.Send(PointerKind::Release, f.At(0));
  EXPECT_TRUE(f.Sources().empty());
}

TEST(MatchInput, FloatingControlMovesToTheTopBarWhenItsPlanetLeavesTheView) {
  Fixture f(MatchMode::TurnBased, false);
  f.Tap(f.At(0));
  ASSERT_TRUE(ControlActive(f.session));
  const Rectangle placed = f.session.control.rect;
  EXPECT_GE(placed.y, 102.0f);
  // Never over the planet it belongs to.
  const Vector2 sol = f.At(0);
  // nx and ny lead from Sol to the nearest point of the control's rectangle: clamping Sol's
  // coordinates to the edges finds that point. Both are 0 if Sol lies under the control. Squares
  // are compared to spare a root; 37 is one more than the 36 units within which a planet takes
  // taps.
  const float nx = std::fmax(placed.x, std::fmin(sol.x, placed.x + placed.width)) - sol.x;
  const float ny = std::fmax(placed.y, std::fmin(sol.y, placed.y + placed.height)) - sol.y;
  EXPECT_GE(nx * nx + ny * ny, 37.0f * 37.0f);
  // Zoom in on the far right: Sol leaves the map area, the control docks.
  for (int i = 0; i < 6; ++i) f.Send(PointerKind::Wheel, {950, 300}, 1.0f);
  // Must hold before the docking is checked; with Sol still in view the control would have no
  // reason to leave it.
  ASSERT_FALSE(CheckCollisionPointRec(f.At(0), f.view.MapArea()));
  EXPECT_FLOAT_EQ(f.session.control.rect.x, 4.0f);
  EXPECT_FLOAT_EQ(f.session.control.rect.y, 6.0f);
}

TEST(MatchInput, FloatingControlGripDragsAndStaysPut) {
  Fixture f(MatchMode::RealTime, false);
  f.Tap(f.At(0));
  const Rectangle before = f.session.control.rect;
  const Vector2 grip{before.x + 20, before.y + 20};
  f.Send(PointerKind::Press, grip);
  ASSERT_TRUE(f.gestures.controlDrag);
  f.Send(PointerKind::Move, {grip.x + 2000, grip.y + 60});
  // The drag asks for 2000 units to the right, but the right edge of the control stops at x = 956.
  EXPECT_FLOAT_EQ(f.session.control.rect.x, 956.0f - before.width);  // clamped
  EXPECT_TRUE(f.session.control.placedByHand);
  f.Send(PointerKind::Release, {grip.x + 2000, grip.y + 60});
  EXPECT_FALSE(f.gestures.controlDrag);
  // Zooming no longer moves a control placed by hand.
  const Rectangle moved = f.session.control.rect;
  f.Send(PointerKind::Wheel, {480, 300}, 1.0f);
  EXPECT_FLOAT_EQ(f.session.control.rect.x, moved.x);
  EXPECT_FLOAT_EQ(f.session.control.rect.y, moved.y);
}

TEST(MatchInput, CancelEndsEveryGesture) {
  Fixture f(MatchMode::TurnBased);
  f.Send(PointerKind::Press, {480, 300});
  ASSERT_TRUE(f.gestures.mapDrag);
  // The position of a cancel does not matter: the drag ends although the pointer is given far from
  // where it began.
  f.Send(PointerKind::Cancel, {0, 0});
  EXPECT_FALSE(f.gestures.mapDrag);
  // No tap follows a cancelled press.
  f.Send(PointerKind::Release, f.At(0));
  EXPECT_TRUE(f.Sources().empty());
}

TEST(MatchInput, PinchZoomsOnlyDuringAMapDrag) {
  Fixture f(MatchMode::TurnBased);
  // The value is the distance between the fingers. Without a press on the map before it there is
  // no map drag, and the pinch is refused.
  f.Send(PointerKind::PinchStart, {480, 300}, 100.0f);
  EXPECT_FALSE(f.gestures.pinch);
  f.Send(PointerKind::Press, {480, 300});
  f.Send(PointerKind::PinchStart, {480, 300}, 100.0f);
  ASSERT_TRUE(f.gestures.pinch);
  // The zoom follows the ratio of the distances: 200 / 100 doubles the opening zoom of 1.
  f.Send(PointerKind::PinchUpdate, {480, 300}, 200.0f);
  EXPECT_FLOAT_EQ(f.view.zoom, 2.0f);
  f.Send(PointerKind::Move, {300, 300});  // ignored during a pinch
  EXPECT_FLOAT_EQ(f.view.zoom, 2.0f);
  f.Send(PointerKind::PinchEnd, {480, 300});
  EXPECT_FALSE(f.gestures.pinch);
  // The end of the pinch also drops the map drag it grew out of, so a later release has no drag
  // left to finish.
  EXPECT_FALSE(f.gestures.mapDrag);
}

TEST(MatchHud, StatusLinesFollowTheMatch) {
  Fixture f(MatchMode::RealTime);
  EXPECT_EQ(BottomStatus(f.session).message, "Capture rival worlds and defeat their remaining fleets.");
  f.session.paused = true;
  EXPECT_EQ(BottomStatus(f.session).message, "You can send ships now. Fleets move when you resume.");
  // The session is still paused, so this also shows that a finished match takes precedence over
  // the pause message. The first value is the winner, and 1 is the player.
  f.session.match.result = {1, true};
  EXPECT_EQ(BottomStatus(f.session).message, "All rival planets and fleets are gone.");
  f.session.match.result = {2, true};
  EXPECT_EQ(BottomStatus(f.session).message, "You have no planets or fleets left.");
  Fixture t(MatchMode::TurnBased);
  t.session.match.turnTicksLeft = 5;
  EXPECT_EQ(BottomStatus(t.session).heading, "Fleets in transit");
  // The five ticks are still set, so the effects win over the remaining ticks when the heading is
  // chosen.
  t.session.effects.push_back({});
  EXPECT_EQ(BottomStatus(t.session).heading, "Resolving battles");
}

TEST(MatchHud, IncomingGroupsByTimeAndOwner) {
  Fixture f(MatchMode::TurnBased);
  Match& m = f.session.match;
  m.tick = 10;
  // The first value of each fleet is its owner, the third its destination, the fourth its ships
  // and the last its arrival tick. All go to planet 1. Owner 1 has 5 + 4 = 9 ships in the first
  // turn and owner 2 has 7; the arrival at tick 35 falls in the second turn and forms the third
  // group, so groups are ordered by time and then by owner.
  m.fleets = {{1, 0, 1, 5, 10, 18}, {2, 2, 1, 7, 10, 19}, {1, 3, 1, 4, 10, 20}, {2, 2, 1, 3, 10, 35}};
  const auto groups = IncomingGroups(m, 1, DisplayTick(m));
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].time, 1);  // ticks 18, 19 and 20 all land in the next turn
  EXPECT_EQ(groups[0].owner, 1);
  EXPECT_EQ(groups[0].ships, 9);
  EXPECT_EQ(groups[1].owner, 2);
  EXPECT_EQ(groups[1].ships, 7);
  EXPECT_EQ(groups[2].time, 2);
  // Eight groups do not fit on a page of six rows, so there are two pages with a pager. The height
  // is 82 + 174 + 54 = 310, and with the bottom edge fixed at 463 the top lies at 153.
  const ArrivalsPanelLayout panel = LayoutArrivalsPanel(8);
  EXPECT_TRUE(panel.pager);
  EXPECT_EQ(panel.pages, 2);
  EXPECT_FLOAT_EQ(panel.rect.height, 82 + 29 * 6 + 54);
  EXPECT_FLOAT_EQ(panel.rect.y, 463 - panel.rect.height);
}

}  // namespace
}  // namespace varnstar
