// The pointer rules of the match screen: what a press, a drag, a release, a
// wheel notch or a pinch does.

#include <algorithm>
#include <cmath>

#include "sim/match.h"
#include "ui/match_hud.h"
#include "ui/widgets.h"

namespace varnstar {

namespace {

// Turns pointer events in canvas units into changes to the match session, the map view and the
// gesture state, all reached through MatchContext. HandleMatchInput offers an event first to the
// arrivals panel, then to cancel, pinch and wheel handling, and then either to a running drag or,
// for a press, to whatever lies under it. A press on the map only stores a candidate and a hold;
// its release decides between a tap, which focuses, selects, sends or inspects, and the end of a
// pan. The turn, preset and zoom functions at the end give callers the same actions without a
// pointer position.
constexpr float TapSlop = 6.0f;  // a press that moves this far becomes a pan

float Distance(Vector2 a, Vector2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Distance from p to the segment a-b, and the fraction of the way along it
// of the nearest point.
float SegmentDistance(Vector2 p, Vector2 a, Vector2 b, float& fraction) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float length2 = dx * dx + dy * dy;
  float t = 0.0f;
  // A zero-length segment keeps t at 0, which avoids the division and measures to a. Clamping
  // keeps the nearest point on the segment: from (0,0) to (10,0), the point (13,4) projects to
  // 1.3, becomes 1, and its distance is 5 to the end.
  if (length2 > 0.0f) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0f, 1.0f);
  fraction = t;
  return Distance(p, {a.x + dx * t, a.y + dy * t});
}

// The session's control rectangle says where the control is, not whether it shows, so PressInput
// asks this before testing the rectangle.
bool ControlDrawn(const MatchContext& c) {
  return !c.display.bottomBar && ControlActive(*c.session) && !c.covers.options;
}

// Used after a tap changes the selection or sends ships: it asks for a new place even if the
// player had dragged the control elsewhere. The bottom bar layout has nothing to place.
void Replace(const MatchContext& c) {
  if (!c.display.bottomBar) PlaceFloatingControl(*c.session, *c.view);
}

// Used when the map pans or zooms: the control follows its planet until the player drags it, and
// from then on stays where it was put.
void ReplaceUnlessByHand(const MatchContext& c) {
  if (!c.session->control.placedByHand) Replace(c);
}

// Looks for a fleet first and a path second, working in view units. An empty result covers both
// open space and a planet; Tap tells those apart with its own planet test.
HitCandidate HitTest(const MatchContext& c, Vector2 canvasPoint) {
  const MatchSession& s = *c.session;
  const Match& match = s.match;
  const MapView& view = *c.view;
  const Vector2 p = view.CanvasToView(canvasPoint);
  const Selection& selection = s.orders.selection;
  const bool hide = c.display.hidePath;
  const double now = GalaxyNow(match, 0.0);
  HitCandidate none;

  // Set inside a planet's tap ring but outside its disc. There a fleet can still be hit, but a
  // path cannot, since the lines meeting at a planet would otherwise take taps meant for it.
  bool nearPlanet = false;
  const float planetScale = view.PlanetScale();
  for (const Planet& planet : match.planets) {
    const float d = Distance(p, PlanetViewPosition(planet, view.floating));
    if (d < PlanetRadius(planet) * planetScale) return none;  // planets win
    if (d < PlanetTapReach * planetScale) nearPlanet = true;
  }

  // Dividing by the zoom gives 16 canvas units, with a floor of 17 view units. At zoom 0.5 the
  // reach is 32 view units; at zoom 2 the floor replaces 8, which is 34 canvas units.
  const float reach = std::max(16.0f / view.zoom, 17.0f);
  const Fleet* bestFleet = nullptr;
  float bestDistance = 0.0f;
  bool bestHighlighted = false;
  for (const Fleet& fleet : match.fleets) {
    const FleetPath path = ComputeFleetPath(match, fleet, view.floating, now, hide, s.orders.standingOrders);
    const float d = Distance(p, path.position);
    if (d > reach) continue;
    const bool highlighted = FleetHighlighted(match, fleet, selection, s.inspected, s.pathFocus);
    // The nearest fleet wins. Only an exact tie, as with ships at the same spot, goes to the
    // highlighted one.
    if (bestFleet == nullptr || d < bestDistance || (d == bestDistance && highlighted && !bestHighlighted)) {
      bestFleet = &fleet;
      bestDistance = d;
      bestHighlighted = highlighted;
    }
  }
  if (bestFleet != nullptr) {
    HitCandidate hit;
    hit.kind = HitCandidate::Kind::Fleet;
    // Kept as a copy, because the fleet list can change before the release; Tap looks for an equal
    // fleet again before using it.
    hit.fleet = *bestFleet;
    hit.source = static_cast<int32_t>(bestFleet->source);
    hit.destination = static_cast<int32_t>(bestFleet->destination);
    hit.reinforce = bestFleet->owner == match.planets[bestFleet->destination].owner;
    return hit;
  }
  if (nearPlanet) return none;

  // Unlike the fleet reach this has no floor, so it stays 8 canvas units at every zoom.
  const float lineReach = 8.0f / view.zoom;
  HitCandidate best;
  bestDistance = 0.0f;
  bestHighlighted = false;
  // Shared by the fleet trails and the standing routes below, so both compete for one nearest hit.
  // The first hit in reach is taken whatever its distance, as bestDistance means nothing until
  // then.
  auto consider = [&](float d, bool highlighted, const HitCandidate& hit) {
    if (d > lineReach) return;
    if (best.kind == HitCandidate::Kind::None || d < bestDistance ||
        (d == bestDistance && highlighted && !bestHighlighted)) {
      best = hit;
      bestDistance = d;
      bestHighlighted = highlighted;
    }
  };
  for (const Fleet& fleet : match.fleets) {
    const FleetPath path = ComputeFleetPath(match, fleet, view.floating, now, hide, s.orders.standingOrders);
    float along = 0.0f;
    // Tests only the trail still drawn, so a stretch the ship has left behind cannot be hit. The
    // fraction found here is dropped and measured again on the whole path.
    const float d = SegmentDistance(p, path.trailStart, path.end, along);
    if (d > lineReach) continue;
    HitCandidate hit;
    hit.kind = HitCandidate::Kind::Path;
    hit.source = static_cast<int32_t>(fleet.source);
    hit.destination = static_cast<int32_t>(fleet.destination);
    hit.reinforce = fleet.owner == match.planets[fleet.destination].owner;
    // The focus remembers the place along the whole path, which stays put
    // while the trail shortens behind the ship.
    SegmentDistance(p, path.start, path.end, hit.fraction);
    consider(d, FleetHighlighted(match, fleet, selection, s.inspected, s.pathFocus), hit);
  }
  // Standing orders can be tapped even when no fleet is flying along them.
  for (const auto& [source, destination] : AutoRoutes(match, s.orders.standingOrders)) {
    const Vector2 a = PlanetViewPosition(match.planets[static_cast<size_t>(source)], view.floating);
    const Vector2 b = PlanetViewPosition(match.planets[static_cast<size_t>(destination)], view.floating);
    HitCandidate hit;
    hit.kind = HitCandidate::Kind::Path;
    hit.source = source;
    hit.destination = destination;
    hit.route = true;
    // Owner 1 is the local player, as in Tap.
    hit.reinforce = match.planets[static_cast<size_t>(destination)].owner == 1;
    const float d = SegmentDistance(p, a, b, hit.fraction);
    consider(d, RouteHighlighted(source, destination, selection, s.inspected, s.pathFocus), hit);
  }
  return best;
}

// A path focus is matched by destination and by whether it reinforces; the source is not compared.
// Tapping another path to the same planet with the same purpose therefore counts as the same focus
// and closes it.
bool SameFocus(const PathFocus& focus, const HitCandidate& hit) {
  if (!focus.set) return false;
  if (hit.kind == HitCandidate::Kind::Fleet) return focus.kind == FocusKind::Fleet && focus.fleet == hit.fleet;
  return focus.kind == FocusKind::Path && focus.destination == hit.destination && focus.reinforce == hit.reinforce;
}

// Runs on a release that never became a pan. A fleet or path comes from the candidate stored at
// the press, while a planet is looked up at the release point. Focusing a path or fleet clears the
// selection and the inspected planet, and any other tap clears the focus.
void Tap(const MatchContext& c, Vector2 point) {
  MatchSession& s = *c.session;
  Match& match = s.match;
  Selection& selection = s.orders.selection;
  HitCandidate hit = c.gestures->candidate;
  if (hit.kind == HitCandidate::Kind::Fleet &&
      std::find(match.fleets.begin(), match.fleets.end(), hit.fleet) == match.fleets.end()) {
    hit = {};  // it landed meanwhile
  }
  if (hit.kind != HitCandidate::Kind::None) {
    if (SameFocus(s.pathFocus, hit)) {
      s.pathFocus = {};
      return;
    }
    selection.sources.clear();
    s.inspected = {};
    PathFocus focus;
    focus.set = true;
    focus.kind = hit.kind == HitCandidate::Kind::Fleet ? FocusKind::Fleet : FocusKind::Path;
    focus.destination = hit.destination;
    focus.reinforce = hit.reinforce;
    focus.fleet = hit.fleet;
    focus.source = hit.source;
    focus.route = hit.route;
    focus.fraction = hit.fraction;
    focus.page = 1;
    s.pathFocus = focus;
    return;
  }

  s.pathFocus = {};
  // The point is in canvas units here, so the view-unit reach is multiplied by the zoom: at zoom 2
  // and planet scale 1 it is 72. The first planet in list order within reach is taken.
  const float reach = c.view->zoom * PlanetTapReach * c.view->PlanetScale();
  std::optional<int32_t> tapped;
  for (size_t i = 0; i < match.planets.size(); ++i) {
    if (Distance(c.view->PlanetOnCanvas(match.planets[i]), point) <= reach) {
      tapped = static_cast<int32_t>(i);
      break;
    }
  }
  if (!tapped) {
    selection.sources.clear();
    s.inspected = {};
    return;
  }
  const int32_t planet = *tapped;
  const bool mine = match.planets[static_cast<size_t>(planet)].owner == 1;
  if (MayPlaceOrders(s)) {
    // An own planet joins or leaves the sources while none are chosen or select-more is on.
    // Otherwise it falls through and becomes the destination, which is how own planets are
    // reinforced.
    if (mine && (selection.sources.empty() || selection.selectMore)) {
      auto it = std::find(selection.sources.begin(), selection.sources.end(), planet);
      if (it == selection.sources.end()) {
        selection.sources.push_back(planet);
      } else {
        selection.sources.erase(it);
      }
      s.inspected = {};
      Replace(c);
      return;
    }
    // With sources chosen, the tapped planet is the target whoever owns it. With none, a foreign
    // planet goes on to be inspected.
    if (!selection.sources.empty()) {
      DispatchHooks hooks;
      const bool online = OnlineRoomMatch(s);
      if (online) {
        // Online boards are recorded as the server sends them; launches go to the server.
        OnlineClient* client = s.online.client;
        hooks.sendLaunches = [client](const std::vector<Order>& orders) { client->LaunchNow(orders); };
      } else if (c.recordKeyframe) {
        hooks.recordKeyframe = c.recordKeyframe;
      }
      DispatchSelection(s.orders, match, planet, online, false, hooks);
      Replace(c);
      return;
    }
  } else if (mine && TurnRunning(s)) {
    // Orders cannot be taken while the turn plays out; the planet is looked
    // at instead, and the screen says so rather than seeming to ignore it.
    s.ordersRefused = true;
  }
  // Reached when the tap gave no order. Tapping the inspected planet again ends the inspection;
  // another planet replaces it.
  selection.sources.clear();
  if (s.inspected.set && s.inspected.planet == planet) {
    s.inspected = {};
  } else {
    s.inspected = {true, planet};
  }
}

// Makes no check of its own, so callers must first see that the turn button is enabled. In a room
// the client passes the commit on; locally the turn is resolved here, and the keyframe is recorded
// afterwards so that it holds the result.
void CommitTurn(const MatchContext& c) {
  MatchSession& s = *c.session;
  s.ordersRefused = false;
  if (OnlineRoomMatch(s)) {
    s.orders.selection.sources.clear();
    s.online.client->CommitTurn();
    return;
  }
  s.orders.selection.sources.clear();
  s.orders.selection.autoMode = false;
  ResolveTurn(s.match);
  if (c.recordKeyframe) c.recordKeyframe(s.match);
}

// The slider and the presets both go through here, so the send percentage and the automatic keep
// amounts change together.
void SetSendPercent(MatchSession& s, double percent) {
  Selection& selection = s.orders.selection;
  selection.sendPercent = percent;
  SetAutoKeep(selection, s.match, percent, s.orders.standingOrders);
}

// A press on the fleet-size control (either layout). True when taken.
bool ControlPress(const MatchContext& c, Vector2 point, bool floating) {
  MatchSession& s = *c.session;
  Selection& selection = s.orders.selection;
  const ControlLayout layout = ComputeControlLayout(s, floating);
  const bool active = ControlActive(s);
  // The floating control exists only while active. The bottom bar goes on without a selection, so
  // its percentage can be set in advance, while the tests for select-more, reset and auto check
  // `active` themselves.
  if (floating && !active) return false;
  const bool turnBased = s.match.mode == MatchMode::TurnBased;
  if (active && CheckCollisionPointRec(point, layout.selectMore)) {
    selection.selectMore = !selection.selectMore;
    return true;
  }
  if (active && turnBased && CheckCollisionPointRec(point, layout.reset)) {
    // Only an online room has an order list to hand to the reset; a local match passes null.
    std::vector<Order>* orderList = OnlineRoomMatch(s) ? s.orders.orderList : nullptr;
    for (int32_t planet : selection.sources) ResetPlanet(s.match, s.orders.standingOrders, planet, orderList);
    selection.sources.clear();
    return true;
  }
  if (active && turnBased && CheckCollisionPointRec(point, layout.autoBox)) {
    selection.autoMode = !selection.autoMode;
    return true;
  }
  if (c.display.presetButtons) {
    for (int i = 0; i < 3; ++i) {
      if (CheckCollisionPointRec(point, layout.presets[i])) {
        SetSendPercent(s, PresetPercents[i]);
        return true;
      }
    }
  } else if (CheckCollisionPointRec(point, layout.sliderArea)) {
    // Snapping applies to the press only: one that works out at 92 gives 100, while a following
    // drag passes false and can settle on 92.
    SetSendPercent(s, SliderSendPercent(point.x, layout.sliderArea, true));
    // Later moves go to SliderDragInput even when the pointer leaves the slider. PressInput ends
    // old gestures before this point, so the flag survives the press.
    c.gestures->sliderDrag = true;
    return true;
  }
  // The floating body also takes presses between its buttons. The bottom bar returns false there,
  // leaving the press to the caller's other buttons.
  return floating && CheckCollisionPointRec(point, layout.body);
}

// A press on a button counts as taken even when the button does nothing, so that it does not pass
// on to something else.
bool TopBarPress(const MatchContext& c, Vector2 point) {
  MatchSession& s = *c.session;
  Match& match = s.match;
  const bool over = MatchOverOrLost(match);
  if (CheckCollisionPointRec(point, OptionsButton)) {
    if (MatchInProgress(s) && c.optionsOpen != nullptr) *c.optionsOpen = true;
    return true;
  }
  if (OnlineRoomMatch(s)) {
    if (CheckCollisionPointRec(point, RightButton)) {
      s.online.client->Leave();
      return true;
    }
    if (s.online.client->live) return false;  // no turn button in real-time rooms
    if (CheckCollisionPointRec(point, TurnButton)) {
      if (TurnButtonState(s).enabled) CommitTurn(c);
      return true;
    }
    return false;
  }
  if (CheckCollisionPointRec(point, RightButton)) {
    // Once the match is over, this leads to the menu only if the context allows a new game then;
    // otherwise the press has no effect.
    if (!over || c.newGameWhenFinished) s.screen = ScreenState::MainMenu;
    return true;
  }
  if (CheckCollisionPointRec(point, TurnButton)) {
    PressTurnButton(c);
    return true;
  }
  return false;
}

// The bottom bar's arrivals strip and panel. True when they took the event.
bool ArrivalsInput(const MatchContext& c, PointerKind kind, Vector2 point) {
  MatchSession& s = *c.session;
  if (!c.display.bottomBar || !MatchInputAllowed(s, c.covers) || MatchOverOrLost(s.match)) return false;
  const std::optional<int32_t> focused = FocusedPlanet(s);
  if (!focused) return false;
  // While expanded, the panel takes every kind of event, so moves, wheel and pinches do not reach
  // the map.
  if (s.arrivalsPanel.expanded) {
    if (kind == PointerKind::Press) {
      const double now = GalaxyNow(s.match, 0.0);
      const ArrivalsPanelLayout layout = LayoutArrivalsPanel(IncomingGroups(s.match, *focused, now).size());
      // Groups vanish as fleets arrive, so the stored page may lie past the end. With page 3
      // stored and 2 pages left, the press acts from page 2 and "previous" leads to 1.
      const int32_t page = std::clamp(s.arrivalsPanel.page, 1, layout.pages);
      // A press outside closes the panel and is used up by that; it does not also tap the map.
      if (CheckCollisionPointRec(point, layout.close) || !CheckCollisionPointRec(point, layout.rect)) {
        s.arrivalsPanel.expanded = false;
      } else if (layout.pager && CheckCollisionPointRec(point, layout.previous) && page > 1) {
        s.arrivalsPanel.page = page - 1;
      } else if (layout.pager && CheckCollisionPointRec(point, layout.next) && page < layout.pages) {
        s.arrivalsPanel.page = page + 1;
      }
    }
    return true;
  }
  if (kind == PointerKind::Press && CheckCollisionPointRec(point, ArrivalsStrip)) {
    s.arrivalsPanel.expanded = true;
    s.arrivalsPanel.page = 1;
    // Once expanded, the panel keeps later events from the drag code, so a gesture still open
    // would miss its release.
    EndGestures(*c.gestures);
    return true;
  }
  return false;
}

// Cancel, the pinch and the wheel; false for every other kind of event.
bool ViewGestureInput(const MatchContext& c, PointerKind kind, Vector2 point, float value, bool inMap) {
  GestureState& g = *c.gestures;
  MapView& view = *c.view;
  switch (kind) {
    // Drops every gesture without a tap, so an interrupted press selects and sends nothing.
    case PointerKind::Cancel:
      g.mapDrag = false;
      g.mapDragMoved = false;
      g.controlDrag = false;
      g.sliderDrag = false;
      g.pinch = false;
      return true;
    case PointerKind::PinchStart:
      // A pinch counts only if the map was already held. Marking the hold as moved keeps the
      // release from becoming a tap, and the floor of 1 keeps the later division sound.
      if (g.mapDrag) {
        g.pinch = true;
        g.pinchAnchor = point;
        g.pinchDistance = std::max(value, 1.0f);
        g.mapDragMoved = true;
      }
      return true;
    case PointerKind::PinchUpdate:
      if (g.pinch && inMap && g.pinchDistance > 0.0f && value >= 1.0f) {
        // Moves what lay under the old anchor to the new point while zooming. Anchor and distance
        // are then renewed, so each factor covers one step: from 100 to 125 gives 1.25, and from
        // 125 to 150 gives 1.2.
        view.ZoomAt(g.pinchAnchor, point, value / g.pinchDistance);
        g.pinchAnchor = point;
        g.pinchDistance = value;
        ReplaceUnlessByHand(c);
      }
      return true;
    case PointerKind::PinchEnd:
      g.pinch = false;
      g.pinchDistance = 0.0f;
      // Ends the hold as well, so a finger left on the map does not pan until there is a new
      // press.
      g.mapDrag = false;
      g.mapDragMoved = false;
      return true;
    case PointerKind::Wheel:
      if (inMap && !g.sliderDrag && !g.mapDrag) {
        // One notch up multiplies by 1.25 and one down by 0.8, so equal notches cancel out as
        // factors.
        view.ZoomAt(point, point, std::pow(1.25f, value));
        ReplaceUnlessByHand(c);
      }
      return true;
    default:
      return false;
  }
}

// A move or release while the map is held: a pan once the pointer has
// moved far enough, otherwise a tap at the release.
void MapDragInput(const MatchContext& c, PointerKind kind, Vector2 point, bool inMap) {
  GestureState& g = *c.gestures;
  // Outside the map nothing pans or taps, but a release below still ends the hold.
  if (inMap) {
    // Measured from the press, and never undone during the hold: an offset of (3,4) is 5 and stays
    // a tap, (4,5) is about 6.4 and starts a pan.
    if (!g.mapDragMoved && Distance(point, g.pressPoint) >= TapSlop) g.mapDragMoved = true;
    if (g.mapDragMoved) {
      c.view->ZoomAt(g.lastPoint, point, 1.0f);
      ReplaceUnlessByHand(c);
    } else if (kind == PointerKind::Release) {
      Tap(c, point);
    }
    // Also updated before the pan begins, so the map does not jump by the distance already
    // covered.
    g.lastPoint = point;
  }
  if (kind == PointerKind::Release) {
    g.mapDrag = false;
    g.mapDragMoved = false;
    g.candidate = {};
  }
}

void SliderDragInput(const MatchContext& c, PointerKind kind, Vector2 point) {
  if (kind == PointerKind::Move) {
    const ControlLayout layout = ComputeControlLayout(*c.session, !c.display.bottomBar);
    // Only x is used, so the pointer may drift above or below the slider.
    SetSendPercent(*c.session, SliderSendPercent(point.x, layout.sliderArea, false));
  } else {
    c.gestures->sliderDrag = false;
  }
}

// The floating control follows its grip, kept inside the map's part of the
// canvas.
void ControlDragInput(const MatchContext& c, PointerKind kind, Vector2 point) {
  GestureState& g = *c.gestures;
  MatchSession& s = *c.session;
  if (kind == PointerKind::Move) {
    Rectangle& r = s.control.rect;
    const float bottom = c.display.bottomBar ? BottomBarTop : CanvasHeight;
    // Subtracting the grab offset keeps the pointer at the same spot on the grip.
    r.x = std::clamp(point.x - g.grabOffset.x, ControlDragMargin, CanvasWidth - ControlDragMargin - r.width);
    r.y = std::clamp(point.y - g.grabOffset.y, MapAreaTop, bottom - r.height - ControlDragMargin);
    // From now on ReplaceUnlessByHand leaves the control alone.
    s.control.placedByHand = true;
  } else {
    g.controlDrag = false;
  }
}

// A move or release: whichever drag is going on takes it.
bool DragInput(const MatchContext& c, PointerKind kind, Vector2 point, bool inMap) {
  const GestureState& g = *c.gestures;
  if (g.mapDrag) {
    MapDragInput(c, kind, point, inMap);
  } else if (g.sliderDrag) {
    SliderDragInput(c, kind, point);
  } else if (g.controlDrag) {
    ControlDragInput(c, kind, point);
  } else {
    return false;
  }
  return true;
}

// A press on the floating control: its grip starts a drag, the rest goes to
// its buttons.
void FloatingControlPress(const MatchContext& c, Vector2 point) {
  MatchSession& s = *c.session;
  GestureState& g = *c.gestures;
  const ControlLayout layout = ComputeControlLayout(s, true);
  if (CheckCollisionPointRec(point, layout.grip)) {
    g.controlDrag = true;
    g.grabOffset = {point.x - s.control.rect.x, point.y - s.control.rect.y};
    return;
  }
  ControlPress(c, point, true);
}

// The pager of a focused path's panel. True when the press hit it.
bool PathPanelPagerPress(const MatchContext& c, Vector2 point) {
  MatchSession& s = *c.session;
  if (!s.pathFocus.set || s.pathFocus.kind != FocusKind::Path) return false;
  const PathPanel panel = LayoutPathPanel(s.match, s.pathFocus, *c.view, GalaxyNow(s.match, 0.0),
                                          c.display.hidePath, s.orders.standingOrders, &MeasureLabel);
  if (!panel.shown || !panel.pager || !CheckCollisionPointRec(point, panel.pagerRect)) return false;
  // The left half goes back and the right half forward. On the first or last page the press is
  // still taken, so it does not reach the map beneath.
  const float middle = panel.pagerRect.x + panel.pagerRect.width / 2.0f;
  if (point.x < middle && panel.page > 1) s.pathFocus.page = panel.page - 1;
  if (point.x >= middle && panel.page < panel.pages) s.pathFocus.page = panel.page + 1;
  return true;
}

// A press on the map holds it: the release decides between a tap on what
// the press found and a pan.
void MapPress(const MatchContext& c, Vector2 point) {
  GestureState& g = *c.gestures;
  g.pressPoint = point;
  g.lastPoint = point;
  g.mapDrag = true;
  g.mapDragMoved = false;
  // Fleets keep moving while the pointer is down, so the hit is fixed at the press, when the
  // player aimed.
  g.candidate = HitTest(c, point);
}

// Tests what lies on top first: the floating control, the clear-orders button, then the map, and
// last the bars. Ending old gestures at the start keeps a drag whose release was missed from
// taking this press's moves.
bool PressInput(const MatchContext& c, Vector2 point, bool inMap) {
  EndGestures(*c.gestures);
  if (ControlDrawn(c) && CheckCollisionPointRec(point, c.session->control.rect)) {
    FloatingControlPress(c, point);
    return true;  // the rest of the control is taken even where it does nothing
  }
  // The button lies over the map's top edge.
  if (ClearOrdersShown(*c.session) && CheckCollisionPointRec(point, ClearOrdersButton)) {
    ClearOnlineOrders(*c.session);
    return true;
  }
  if (inMap) {
    if (!PathPanelPagerPress(c, point)) MapPress(c, point);
    return true;
  }
  if (TopBarPress(c, point)) return true;
  return c.display.bottomBar && ControlPress(c, point, false);
}

}  // namespace

bool TurnButtonAccepts(const MatchSession& session) {
  // Drawn enabled, which a real-time room's hidden button never is.
  return TurnButtonState(session).enabled;
}

bool PressTurnButton(const MatchContext& c) {
  MatchSession& s = *c.session;
  if (!TurnButtonAccepts(s)) return false;
  // Only a local real-time match can be paused; any other match that passed the check commits its
  // turn.
  if (s.match.mode == MatchMode::RealTime && !OnlineRoomMatch(s)) {
    s.paused = !s.paused;
  } else {
    CommitTurn(c);
  }
  return true;
}

void ChoosePreset(const MatchContext& c, int32_t index) {
  // Other indexes would read outside the three presets, so they are ignored.
  if (index < 0 || index >= 3) return;
  SetSendPercent(*c.session, PresetPercents[index]);
}

void ZoomAboutCentre(const MatchContext& c, float factor) {
  const Rectangle area = c.view->MapArea();
  const Vector2 centre{area.x + area.width / 2.0f, area.y + area.height / 2.0f};
  // Giving the same point twice zooms without panning, so the middle of the map stays in place.
  c.view->ZoomAt(centre, centre, factor);
  ReplaceUnlessByHand(c);
}

bool HandleMatchInput(const MatchContext& c, PointerKind kind, Vector2 point, float value) {
  // The victory cover ends any drag at once and leaves the event to the caller.
  if (c.covers.victory) {
    EndGestures(*c.gestures);
    return false;
  }
  if (ArrivalsInput(c, kind, point)) return true;
  const bool inMap = CheckCollisionPointRec(point, c.view->MapArea());
  if (ViewGestureInput(c, kind, point, value, inMap)) return true;
  // While a pinch runs, its own updates move the map; plain moves are swallowed so they do not pan
  // it a second time.
  if (c.gestures->pinch) return true;
  if (kind == PointerKind::Move || kind == PointerKind::Release) return DragInput(c, kind, point, inMap);
  return PressInput(c, point, inMap);
}

}  // namespace varnstar
