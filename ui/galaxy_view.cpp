/*
 * Computes and draws the galaxy map: planets, fleets with their trails and labels, arrival effects
 * and the panel of a focused path. The geometry functions turn the match and a time in ticks into
 * positions and rectangles, which layout and drawing share. DrawGalaxy runs a frame in a fixed
 * order: place the labels, collect the fleets in view, paint the pictures they need, then draw
 * from back to front under a scissor and the map transform. A Frame carries the scene through the
 * drawing helpers, while thread-local buffers and one sprite sheet live on between frames.
 */
#include "ui/galaxy_view.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>

#include "rlgl.h"
#include "sim/match.h"
#include "ui/canvas.h"
#include "ui/shapes.h"
#include "ui/sprite_sheet.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace varnstar {

namespace {

constexpr float Pi = 3.14159265358979f;
constexpr float Degrees = 180.0f / Pi;

constexpr Color Fire{255, 115, 27, 255};
constexpr Color Pale{255, 242, 184, 255};
constexpr Color Ember{126, 38, 32, 255};
constexpr Color Smoke{52, 48, 59, 255};
constexpr Color Hull{33, 48, 65, 255};
constexpr Color Metal{188, 210, 220, 255};
constexpr Color Flame{245, 245, 245, 255};
constexpr Color NoTint{255, 255, 255, 255};

// Each salt gives EffectFraction a different input for the same seed and particle, so a particle's
// angle, distance and size are not tied to one another. Changing a salt changes the look of the
// effects.
constexpr uint32_t SaltAngle = 0x9E3779B9u;
constexpr uint32_t SaltSparkDistance = 0x11A25CCAu;
constexpr uint32_t SaltSparkSize = 0x850D3FDBu;
constexpr uint32_t SaltPuffDistance = 0x6A99B4ACu;
constexpr uint32_t SaltPuffRadius = 0x36FBEF9Fu;
constexpr uint32_t SaltPuffAlpha = 0x035E2A92u;

Vector2 Add(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
Vector2 Sub(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
Vector2 Scale(Vector2 a, float s) { return {a.x * s, a.y * s}; }
float Length(Vector2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }

// A point inside the rectangle comes back unchanged, so a leader line drawn to it from there has
// no length.
Vector2 NearestOnRect(Vector2 p, Rectangle r) {
  return {std::clamp(p.x, r.x, r.x + r.width), std::clamp(p.y, r.y, r.y + r.height)};
}

Color Alpha(Color c, float alpha) { return Fade(c, alpha); }

Color Tinted(Color c, Color tint) { return ColorTint(c, tint); }

bool Selected(const Selection& selection, int32_t planet) {
  return std::find(selection.sources.begin(), selection.sources.end(), planet) != selection.sources.end();
}

Vector2 UnitBetween(Vector2 from, Vector2 to) {
  const Vector2 d = Sub(to, from);
  const float length = Length(d);
  // Two places that coincide have no direction; pointing right avoids a division by zero and keeps
  // positions built from the result finite.
  if (length <= 0.0f) return {1.0f, 0.0f};
  return Scale(d, 1.0f / length);
}

// A glow: the colour at `alpha` in the centre fading to nothing at the rim.
void Glow(Vector2 centre, float radius, Color colour, float alpha, float pixels) {
  if (radius <= 0.0f) return;
  // The centre snaps to whole units of the current transform, so a glow can sit up to half a unit
  // away from the unrounded shapes drawn with it.
  const Vector2 at{std::round(centre.x), std::round(centre.y)};
  GradientCircle(at, radius, Alpha(colour, std::clamp(alpha, 0.0f, 1.0f)), Alpha(colour, 0.0f), pixels);
}

}  // namespace

// The time, in ticks, at which a frame reads fleet positions and countdowns. One value serves the
// whole frame, so ships, labels and the path panel agree.
double GalaxyNow(const Match& match, double displayLead) { return DisplayTick(match) + displayLead; }

namespace {

// Where a planet sits in the view and how far its disc reaches.
struct PlanetPlace {
  Vector2 centre;
  float radius;
};

PlanetPlace PlaceOf(const Planet& planet, bool floating) {
  return {PlanetViewPosition(planet, floating), PlanetRadius(planet)};
}

// The path of a fleet between two planets' places; the trail starts at S.
FleetPath PathBetween(PlanetPlace source, PlanetPlace destination, const Fleet& fleet, double now) {
  FleetPath path;
  const Vector2 a = source.centre, b = destination.centre;
  path.direction = UnitBetween(a, b);
  // The path stops short of both discs, by 15 units at the source and 13 at the destination. With
  // planets 100 apart and both radii 20, it runs from 35 to 67, and a fleet halfway there stands
  // at 51.
  path.start = Add(a, Scale(path.direction, source.radius + 15.0f));
  path.end = Sub(b, Scale(path.direction, destination.radius + 13.0f));
  const double span = static_cast<double>(fleet.arrivalTick - fleet.launchTick);
  // A fleet whose launch and arrival ticks are equal counts as arrived, which also avoids dividing
  // by zero.
  double t = span > 0.0 ? (now - static_cast<double>(fleet.launchTick)) / span : 1.0;
  if (!(t >= 0.0)) t = 0.0;  // also catches NaN
  path.progress = static_cast<float>(std::min(t, 1.0));
  path.position = Add(path.start, Scale(Sub(path.end, path.start), path.progress));
  path.trailStart = path.start;
  return path;
}

}  // namespace

// Hiding paths moves just the start of the trail up to the ship; position, direction and progress
// stay as PathBetween gave them. Callers that need no more than the position can therefore leave
// hidePath out.
FleetPath ComputeFleetPath(const Match& match, const Fleet& fleet, bool floating, double now, bool hidePath,
                           const StandingOrders& standingOrders) {
  const Planet& source = match.planets[fleet.source];
  FleetPath path =
      PathBetween(PlaceOf(source, floating), PlaceOf(match.planets[fleet.destination], floating), fleet, now);
  if (hidePath) {
    // A standing route keeps its whole line: it will fly again next turn.
    bool standing = false;
    // Standing orders belong to owner 1. Both the fleet and its source planet must still be
    // theirs: once the source is lost, the route no longer keeps the line whole.
    if (fleet.owner == 1 && source.owner == 1) {
      const auto it = standingOrders.find(static_cast<int32_t>(fleet.source));
      if (it != standingOrders.end()) {
        const auto& d = it->second.destinations;
        standing = std::find(d.begin(), d.end(), static_cast<int32_t>(fleet.destination)) != d.end();
      }
    }
    if (!standing) path.trailStart = path.position;
  }
  return path;
}

// Tells whether something is singled out. When nothing is, FleetHighlighted and RouteHighlighted
// answer true for everything, so the normal map is drawn undimmed.
bool FocusActive(const Selection& selection, const InspectedPlanet& inspected, const PathFocus& focus) {
  return focus.set || inspected.set || !selection.sources.empty();
}

bool FleetMatchesFocus(const Match& match, const Fleet& fleet, const PathFocus& focus) {
  if (!focus.set) return false;
  if (focus.kind == FocusKind::Fleet) return fleet == focus.fleet;
  // For a focus that is not a single fleet, the source is not compared: fleets from different
  // planets bound for the same destination count together, as long as they agree on reinforcing or
  // attacking.
  if (static_cast<int32_t>(fleet.destination) != focus.destination) return false;
  if (fleet.destination >= match.planets.size()) return false;
  // Judged by who owns the destination now, so a fleet under way can change from attacking to
  // reinforcing when the planet changes hands.
  const bool reinforce = fleet.owner == match.planets[fleet.destination].owner;
  return reinforce == focus.reinforce;
}

bool FleetHighlighted(const Match& match, const Fleet& fleet, const Selection& selection,
                      const InspectedPlanet& inspected, const PathFocus& focus) {
  if (!FocusActive(selection, inspected, focus)) return true;
  // A path focus outranks the inspected and selected planets, which RouteHighlighted weighs below.
  if (focus.set) return FleetMatchesFocus(match, fleet, focus);
  return RouteHighlighted(static_cast<int32_t>(fleet.source), static_cast<int32_t>(fleet.destination), selection,
                          inspected, focus);
}

bool RouteHighlighted(int32_t source, int32_t destination, const Selection& selection,
                      const InspectedPlanet& inspected, const PathFocus& focus) {
  if (!FocusActive(selection, inspected, focus)) return true;
  // A path focus picks out fleets, so the standing route lines are dimmed while it is set.
  if (focus.set) return false;
  if (inspected.set && (inspected.planet == source || inspected.planet == destination)) return true;
  return Selected(selection, source) || Selected(selection, destination);
}

int64_t RemainingTime(const Match& match, int64_t arrivalTick, double now) {
  if (match.mode == MatchMode::TurnBased) return TurnsUntil(match, arrivalTick);
  // Whole seconds, rounded up; by hand, as the baseline processor has no
  // rounding instruction and a frame asks this for thousands of fleets.
  const double seconds = (static_cast<double>(arrivalTick) - now) / 10.0;
  // Ten ticks make a second. With arrival at tick 105 and now at 100, 0.5 seconds shows as 1;
  // arrival at 120 gives exactly 2. A past arrival gives 0, and so does NaN, as the comparison is
  // written to fail for it.
  if (!(seconds > 0.0)) return 0;
  const int64_t whole = static_cast<int64_t>(seconds);
  return static_cast<double>(whole) < seconds ? whole + 1 : whole;
}

std::string PlanetName(const Planet& planet, int32_t namesSeat) {
  // Inside the match the viewer is owner 1, whatever seat they hold online, so the two numbers are
  // swapped for display. With namesSeat 2, the viewer's planets read P2 and those of owner 2 read
  // P1. Neutral planets, and games without a seat to show, keep the bare name.
  if (namesSeat <= 0 || planet.owner == 0) return planet.name;
  int32_t shown = planet.owner;
  if (planet.owner == 1) {
    shown = namesSeat;
  } else if (planet.owner == namesSeat) {
    shown = 1;
  }
  return planet.name + " P" + std::to_string(shown);
}

namespace {

// Maps of 16 planets or more draw their planet texts smaller and closer.
bool LargeMap(const Match& match) { return match.planets.size() >= 16; }

// The rectangle is as high as the font size, and `top` is its upper edge, the same convention
// DrawPlanet uses when it draws these texts.
Rectangle CentredText(const char* text, float x, float top, float size, TextMeasure measure) {
  const float width = measure(text, size);
  return {x - width / 2.0f, top, width, size};
}

}  // namespace

Rectangle PlanetNameRect(const Match& match, const Planet& planet, bool floating, int32_t namesSeat,
                         TextMeasure measure) {
  const Vector2 c = PlanetViewPosition(planet, floating);
  const float r = PlanetRadius(planet);
  const std::string name = PlanetName(planet, namesSeat);
  // The offsets and sizes here must equal those in DrawPlanet. If they drift apart, labels are
  // kept clear of a place where the name is not drawn.
  if (LargeMap(match)) return CentredText(name.c_str(), c.x, c.y + r + 5.0f, 16.0f, measure);
  return CentredText(name.c_str(), c.x, c.y + r + 9.0f, 19.0f, measure);
}

Rectangle PlanetProductionRect(const Match& match, const Planet& planet, bool floating, TextMeasure measure) {
  // A neutral planet shows no production, so its rectangle is empty; PlanetObstacles recognises
  // that by the zero width.
  if (planet.owner == 0) return {};
  const Vector2 c = PlanetViewPosition(planet, floating);
  char text[16];
  std::snprintf(text, sizeof text, "+%d", static_cast<int>(planet.production));
  // On large maps the number sits inside the disc under the garrison, otherwise above the planet.
  // DrawPlanet repeats both positions, so change them together.
  if (LargeMap(match)) return CentredText(text, c.x, c.y + 3.0f, 13.0f, measure);
  return CentredText(text, c.x, c.y - PlanetRadius(planet) - 20.0f, 16.0f, measure);
}

std::vector<PlanetObstacle> PlanetObstacles(const Match& match, bool floating, TextMeasure measure,
                                            int32_t namesSeat, float planetScale, float textMargin) {
  std::vector<PlanetObstacle> planets;
  planets.reserve(match.planets.size());
  auto scaled = [planetScale, textMargin](Rectangle r, Vector2 c) {
    // An empty rectangle stays empty. Scaled and widened by the margin, it would become a small
    // obstacle with no text in it.
    if (r.width <= 0.0f) return r;
    // Grows the rectangle about the planet's centre, as DrawGalaxy enlarges the planet, then adds
    // the margin outside that scaling. At scale 2 with margin 1, a text from 20 left of the centre
    // to 20 right of it becomes one from 41 left to 41 right.
    return Rectangle{c.x + (r.x - c.x) * planetScale - textMargin, c.y + (r.y - c.y) * planetScale - textMargin,
                     r.width * planetScale + 2.0f * textMargin, r.height * planetScale + 2.0f * textMargin};
  };
  for (const Planet& planet : match.planets) {
    const Vector2 c = PlanetViewPosition(planet, floating);
    planets.push_back({c, PlanetRadius(planet) * planetScale,
                       scaled(PlanetNameRect(match, planet, floating, namesSeat, measure), c),
                       scaled(PlanetProductionRect(match, planet, floating, measure), c)});
  }
  return planets;
}

namespace {

// Text widths depend only on the number; a crowd repeats the same few
// hundred, so small ones sit in a flat table and the rest in a map.
class WidthCache {
 public:
  // The key is the number alone, so one cache must serve one suffix: "12" and "12t" differ in
  // width. BuildFleetLabels keeps separate caches for ship counts and arrival times for that
  // reason.
  explicit WidthCache(TextMeasure measure) : measure_(measure) {}
  float Width(int64_t number, const char* text) {
    if (number >= 0 && number < static_cast<int64_t>(Small)) {
      float& width = small_[static_cast<size_t>(number)];
      // A negative entry means not measured yet. The 8 added units are the padding of the box, 4
      // on either side of the text, which DrawLabelBox relies on.
      if (width < 0.0f) width = measure_(text, 15.0f) + 8.0f;
      return width;
    }
    auto it = large_.find(number);
    if (it == large_.end()) it = large_.emplace(number, measure_(text, 15.0f) + 8.0f).first;
    return it->second;
  }

 private:
  static constexpr size_t Small = 1024;
  TextMeasure measure_;
  std::vector<float> small_ = std::vector<float>(Small, -1.0f);
  std::unordered_map<int64_t, float> large_;
};

// Writes the decimal number and the suffix; the buffer always fits an int64.
void FormatLabel(char (&text)[24], int64_t number, const char* suffix) {
  // The longest int64 takes 20 characters with its sign and fits in the 21 offered, leaving room
  // for the one-character suffix and the terminator.
  const std::to_chars_result r = std::to_chars(text, text + sizeof text - 3, number);
  char* end = r.ptr;
  for (const char* c = suffix; *c != '\0'; ++c) *end++ = *c;
  *end = '\0';
}

// Marks the first fleet (in fleet order) of every (source, destination,
// arrival tick): it speaks for the others on one arrival label. Fleets are
// grouped by path in one counting pass, so only fleets sharing a path are
// ever compared.
std::vector<uint8_t> FirstOfArrival(const Match& match) {
  const size_t count = match.fleets.size();
  std::vector<uint8_t> first(count, 0);
  const size_t planets = match.planets.size();
  const size_t paths = planets * planets;
  // A counting sort by path number, source * planets + destination: with 3 planets, 0 to 2 is path
  // 2 and 1 to 0 is path 3. Counts are stored one slot late, so after the running sum start[p] and
  // start[p + 1] bound the group of path p. Planet indices must be valid, as they are used
  // unchecked.
  std::vector<uint32_t> start(paths + 1, 0);
  for (const Fleet& fleet : match.fleets) ++start[fleet.source * planets + fleet.destination + 1];
  for (size_t i = 0; i < paths; ++i) start[i + 1] += start[i];
  std::vector<uint32_t> order(count);
  // A copy that moves forward as groups fill, while `start` keeps the bounds for the loop below.
  std::vector<uint32_t> next(start.begin(), start.end() - 1);
  // Filling in fleet order keeps each group in that order, which makes the first entry with a tick
  // the one to mark.
  for (size_t i = 0; i < count; ++i) {
    const Fleet& fleet = match.fleets[i];
    order[next[fleet.source * planets + fleet.destination]++] = static_cast<uint32_t>(i);
  }
  std::vector<std::pair<int64_t, uint32_t>> ticks;
  for (size_t path = 0; path < paths; ++path) {
    const uint32_t* group = order.data() + start[path];
    const size_t size = start[path + 1] - start[path];
    // Small groups are compared pair by pair, at most 120 comparisons for 16 fleets, without
    // copying or sorting. Larger groups are sorted so that the work does not grow with the square
    // of their size.
    if (size <= 16) {
      for (size_t a = 0; a < size; ++a) {
        bool seen = false;
        for (size_t b = 0; b < a && !seen; ++b) {
          seen = match.fleets[group[b]].arrivalTick == match.fleets[group[a]].arrivalTick;
        }
        if (!seen) first[group[a]] = 1;
      }
      continue;
    }
    ticks.clear();
    for (size_t a = 0; a < size; ++a) ticks.emplace_back(match.fleets[group[a]].arrivalTick, group[a]);
    // Pairs sort by tick and then by fleet index, so the first of a run of equal ticks is the
    // earliest fleet, the same choice the small-group loop makes.
    std::sort(ticks.begin(), ticks.end());
    for (size_t a = 0; a < ticks.size(); ++a) {
      if (a == 0 || ticks[a].first != ticks[a - 1].first) first[ticks[a].second] = 1;
    }
  }
  return first;
}

}  // namespace

// Rebuilds `out` with the labels of highlighted fleets first, then the others; within either half,
// ship counts come before arrival times. The order matters because labels are placed in it. A
// label's index has no fixed relation to a fleet's index.
void BuildFleetLabels(const Match& match, const MapView& view, const Selection& selection,
                      const InspectedPlanet& inspected, const PathFocus& focus, double now, TextMeasure measure,
                      std::vector<FleetLabel>& out) {
  out.clear();
  const size_t count = match.fleets.size();
  const char* suffix = match.mode == MatchMode::TurnBased ? "t" : "s";
  WidthCache countWidths(measure), arrivalWidths(measure);
  std::vector<uint8_t> highlighted(count);
  for (size_t i = 0; i < count; ++i) {
    highlighted[i] = FleetHighlighted(match, match.fleets[i], selection, inspected, focus) ? 1 : 0;
  }
  // Chosen among all fleets, before highlighting is considered, so an arrival label goes to the
  // pass of the fleet that was marked for it.
  const std::vector<uint8_t> firstOfArrival = FirstOfArrival(match);
  // Thousands of fleets start and end at a few dozen planets.
  std::vector<PlanetPlace> places;
  places.reserve(match.planets.size());
  for (const Planet& planet : match.planets) places.push_back(PlaceOf(planet, view.floating));
  // A fleet yields at most two labels, a count and an arrival, so the vector does not grow again
  // while it is filled.
  out.reserve(count * 2);
  for (int pass = 0; pass < 2; ++pass) {
    const uint8_t wanted = pass == 0 ? 1 : 0;
    for (size_t i = 0; i < count; ++i) {
      if (highlighted[i] != wanted) continue;
      const Fleet& fleet = match.fleets[i];
      // Built straight from the cached places instead of through ComputeFleetPath: the label needs
      // just the ship's position, which hidden paths do not change.
      const FleetPath path = PathBetween(places[fleet.source], places[fleet.destination], fleet, now);
      FleetLabel& label = out.emplace_back();
      label.request.kind = LabelKind::Count;
      label.request.anchor = path.position;
      FormatLabel(label.text, fleet.ships, "");
      label.request.width = countWidths.Width(fleet.ships, label.text);
      label.colour = OwnerColour(fleet.owner);
      label.highlighted = wanted != 0;
    }
    for (size_t i = 0; i < count; ++i) {
      if (highlighted[i] != wanted || !firstOfArrival[i]) continue;
      const Fleet& fleet = match.fleets[i];
      FleetLabel& label = out.emplace_back();
      label.request.kind = LabelKind::Arrival;
      // The arrival label is given the line between the planets' centres, not the shortened trail.
      label.request.pathFrom = places[fleet.source].centre;
      label.request.pathTo = places[fleet.destination].centre;
      const int64_t remaining = RemainingTime(match, fleet.arrivalTick, now);
      FormatLabel(label.text, remaining, suffix);
      label.request.width = arrivalWidths.Width(remaining, label.text);
      label.colour = OwnerColour(fleet.owner);
      label.highlighted = wanted != 0;
    }
  }
}

std::vector<std::string> PathFocusLines(const Match& match, const PathFocus& focus, double now) {
  // Adds up ships by the time as displayed and keeps the times sorted, soonest first. Five ships
  // due in 1.2 seconds and three due in 1.9 both round up to 2 and become one line, "8 ships in 2
  // seconds".
  std::map<int64_t, int64_t> shipsByTime;
  for (const Fleet& fleet : match.fleets) {
    if (!FleetMatchesFocus(match, fleet, focus)) continue;
    shipsByTime[RemainingTime(match, fleet.arrivalTick, now)] += fleet.ships;
  }
  const bool turns = match.mode == MatchMode::TurnBased;
  std::vector<std::string> lines;
  for (const auto& [time, ships] : shipsByTime) {
    lines.push_back(TextFormat("%lld ship%s in %d %s%s", static_cast<long long>(ships), ships == 1 ? "" : "s",
                               static_cast<int>(time), turns ? "turn" : "second", time == 1 ? "" : "s"));
  }
  return lines;
}

std::optional<Vector2> PathFocusAnchor(const Match& match, const PathFocus& focus, const MapView& view, double now,
                                       bool hidePath, const StandingOrders& standingOrders) {
  if (!focus.set) return std::nullopt;
  if (focus.kind == FocusKind::Fleet) {
    for (const Fleet& fleet : match.fleets) {
      if (fleet == focus.fleet) return ComputeFleetPath(match, fleet, view.floating, now, hidePath, standingOrders).position;
    }
    // The focused fleet is no longer in the match, for example after landing; without an anchor
    // LayoutPathPanel leaves the panel hidden.
    return std::nullopt;
  }
  const size_t count = match.planets.size();
  // Negative indices are ruled out before the casts to size_t, which would turn them into huge
  // values.
  if (focus.source < 0 || focus.destination < 0 || static_cast<size_t>(focus.source) >= count ||
      static_cast<size_t>(focus.destination) >= count) {
    return std::nullopt;
  }
  const Planet& source = match.planets[static_cast<size_t>(focus.source)];
  const Planet& destination = match.planets[static_cast<size_t>(focus.destination)];
  Vector2 a = PlanetViewPosition(source, view.floating);
  Vector2 b = PlanetViewPosition(destination, view.floating);
  // A standing route is drawn from centre to centre, a trail between shortened ends. Using the
  // same ends here, with PathBetween's 15 and 13, makes `fraction` mark the same point as on the
  // drawn line.
  if (!focus.route) {
    const Vector2 d = UnitBetween(a, b);
    a = Add(a, Scale(d, PlanetRadius(source) + 15.0f));
    b = Sub(b, Scale(d, PlanetRadius(destination) + 13.0f));
  }
  return Add(a, Scale(Sub(b, a), focus.fraction));
}

// Returns an unshown panel when there is no focus, no anchor or no matching fleet; `shown` is set
// at the very end, once the rectangles are complete. Rectangles are in canvas units, so the panel
// does not grow with the zoom.
PathPanel LayoutPathPanel(const Match& match, const PathFocus& focus, const MapView& view, double now, bool hidePath,
                          const StandingOrders& standingOrders, TextMeasure measure) {
  PathPanel panel;
  if (!focus.set) return panel;
  const std::optional<Vector2> anchorView = PathFocusAnchor(match, focus, view, now, hidePath, standingOrders);
  if (!anchorView) return panel;
  std::vector<std::string> all = PathFocusLines(match, focus, now);
  if (all.empty()) return panel;
  const float areaHeight = view.AreaHeight();
  // A row takes 22 units, and 14 are kept for padding and the gaps to the area's edges. An area
  // 454 high fits (454 - 14) / 22 = 20 rows.
  const size_t fitRows = static_cast<size_t>((areaHeight - 14.0f) / 22.0f);
  size_t rows = all.size();
  panel.pager = all.size() > fitRows;
  if (panel.pager) {
    // The pager takes 34 of the height, so fewer rows fit: (454 - 48) / 22 gives 18. Rounding up,
    // 45 lines then need (45 + 17) / 18 = 3 pages.
    rows = static_cast<size_t>((areaHeight - 48.0f) / 22.0f);
    panel.pages = static_cast<int32_t>((all.size() + rows - 1) / rows);
    // The page wanted may lie past the end once fleets have landed and lines have gone, so it is
    // brought back into range before it is used as an index.
    panel.page = std::clamp(focus.page, 1, panel.pages);
    const size_t first = static_cast<size_t>(panel.page - 1) * rows;
    const size_t last = std::min(all.size(), first + rows);
    panel.lines.assign(all.begin() + static_cast<std::ptrdiff_t>(first), all.begin() + static_cast<std::ptrdiff_t>(last));
  } else {
    panel.lines = all;
  }
  float widest = 0.0f;
  // Measured over the lines of all pages, so the width stays the same while paging. The height
  // likewise uses the full row count, even on a shorter last page.
  for (const std::string& line : all) widest = std::max(widest, measure(line.c_str(), 18.0f));
  const float width = widest + 18.0f;
  const float height = static_cast<float>(rows) * 22.0f + 8.0f + (panel.pager ? 34.0f : 0.0f);
  panel.anchor = view.ViewToCanvas(*anchorView);
  const Rectangle area = view.MapArea();
  float x = panel.anchor.x + 14.0f;
  // The panel goes to the right of the anchor and flips to the left when it would cross the edge.
  if (x + width > area.x + area.width - 3.0f) x = panel.anchor.x - 14.0f - width;
  // The left limit is applied last, so a panel wider than the area still shows the start of its
  // lines. The vertical clamp below favours the top edge in the same way.
  x = std::max(area.x + 3.0f, std::min(x, area.x + area.width - 3.0f - width));
  float y = panel.anchor.y - 10.0f - height;
  y = std::max(area.y + 3.0f, std::min(y, area.y + area.height - 3.0f - height));
  panel.rect = {x, y, width, height};
  panel.rowsTop = y + 6.0f;
  if (panel.pager) panel.pagerRect = {x, y + height - 34.0f, width, 34.0f};
  panel.shown = true;
  return panel;
}

// Derives the seed from the fleet itself, so an effect looks the same in each frame without
// storing its particles. Unsigned arithmetic wraps by definition, so large ticks do no harm.
uint32_t EffectSeed(const Impact& impact) {
  const uint32_t tick = static_cast<uint32_t>(static_cast<uint64_t>(impact.fleet.arrivalTick));
  return tick * 31u + static_cast<uint32_t>(impact.fleet.source) * 17u +
         static_cast<uint32_t>(impact.fleet.destination) * 7u + static_cast<uint32_t>(impact.fleet.ships);
}

// A stateless hash standing in for random numbers: the same three inputs give the same fraction.
// The low 16 bits are divided by 65535, so both 0 and 1 can come out.
float EffectFraction(uint32_t seed, uint32_t particle, uint32_t salt) {
  uint32_t h = seed + particle * 0x9E3779B9u + salt;
  h ^= h >> 16;
  h *= 0x21F0AAADu;
  return static_cast<float>((h ^ (h >> 15)) & 0xFFFFu) / 65535.0f;
}

double EffectLifetime(const Impact& impact) { return impact.held ? HeldNoticeSeconds : CaptureNoticeSeconds; }

// Draws the ship with its nose along +x and leaves turning, scaling and moving to the matrix. The
// calls are in reverse of their effect: a point is first rotated, then scaled, then translated to
// `at`.
void DrawShipIcon(Vector2 at, Vector2 direction, Color owner, float scale, float phase, Color tint) {
  // Alpha sets a colour's opacity instead of multiplying it, which would discard the tint's share.
  // The flames therefore multiply it in again by hand.
  const float tintAlpha = static_cast<float>(tint.a) / 255.0f;
  rlPushMatrix();
  rlTranslatef(at.x, at.y, 0.0f);
  if (scale != 1.0f) rlScalef(scale, scale, 1.0f);
  rlRotatef(std::atan2(direction.y, direction.x) * Degrees, 0.0f, 0.0f, 1.0f);
  const float pixels = PixelsPerUnit();
  // The flame's half length swings between 6.7 and 10.3 units. IconBack and IconSide are sized for
  // the longest: 13 + 10.3 = 23.3 behind and 6 + 10.3 = 16.3 to the side.
  const float e = 8.5f + 1.8f * std::sin(phase);
  for (float side : {-6.0f, 6.0f}) {
    const Color k = Tinted(owner, tint);
    GradientCircle({-12.0f, side}, e, Alpha(k, 0.65f * tintAlpha), Alpha(k, 0.0f), pixels);
    FillEllipse({-13.0f, side}, e, 2.5f, Alpha(k, 0.72f * tintAlpha), pixels);
    FillEllipse({-12.0f, side}, 0.6f * e, 1.2f, Tinted(Flame, tint), pixels);
  }
  const Color hull = Tinted(ColorLerp(Hull, owner, 0.48f), tint);
  // Both fans already run counter-clockwise on screen (y down), the winding
  // raylib keeps; the other way round they are culled and the ship loses
  // its hull and body.
  const Vector2 hullFan[] = {{8, 0}, {-6, -9}, {-12, -9}, {-8, 0}, {-12, 9}, {-6, 9}};
  DrawTriangleFan(hullFan, 6, hull);
  DrawRectangleRec({-11, -7, 11, 3}, Tinted(Metal, tint));
  DrawRectangleRec({-11, 5, 11, 3}, Tinted(Metal, tint));
  DrawRectangleRec({-9, -7, 3, 3}, Tinted(owner, tint));
  DrawRectangleRec({-9, 5, 3, 3}, Tinted(owner, tint));
  const Vector2 bodyFan[] = {{17, 0}, {7, -3.5f}, {-5, -4}, {-11, -2}, {-11, 2}, {-5, 4}, {7, 3.5f}};
  DrawTriangleFan(bodyFan, 7, Tinted(Metal, tint));
  DrawTriangle({17, 0}, {-10, 0}, {-5, 4}, Tinted(ColorLerp(Hull, owner, 0.38f), tint));
  DrawTriangle({9, 0}, {2, -2.3f}, {-1, 0}, Tinted(owner, tint));
  DrawTriangle({9, 0}, {-1, 0}, {2, 2}, Tinted(Hull, tint));
  DrawLineEx({-8, 0}, {-3, 0}, 1.6f, Tinted(owner, tint));
  rlPopMatrix();
}

namespace {

// ---- drawing -------------------------------------------------------------

struct Frame {
  // These are references into the scene and DrawGalaxy's locals, so a Frame must not outlive that
  // call. Copying one is cheap, which DrawGalaxy uses to draw an enlarged planet with another
  // pixel density.
  const GalaxyScene& scene;
  const Match& match;
  const MapView& view;
  const Selection& selection;
  // True when something is singled out; thicker, stronger lines depend on it.
  bool focus;
  double now;
  float pixels;  // window pixels per view unit
};

// A label keeps a window pixel and a half clear of planet texts (a unit at
// least): its smoothed edge never touches a letter.
float NameClearance(float pixelsPerUnit) { return std::max(1.0f, 1.5f / pixelsPerUnit); }

// The seat shown after planet names: online only.
int32_t NamesSeat(const GalaxyScene& scene) { return scene.online ? scene.namesSeat : 0; }

// A fleet as this frame draws it.
struct FleetDraw {
  FleetPath path;
  Color colour;
  bool highlighted;
  int sprite;  // its picture; -1: draw the icon itself; OffView: its ship is not in view
};
// Kept apart from -1: that value still calls for drawing without a picture, while OffView means
// nothing is to be drawn.
constexpr int OffView = -2;

// How far a ship icon reaches from its centre, flames and glow included.
constexpr float IconReach = 30.0f;

// Whether the segment from a to b, widened by `half` on either side, can
// touch the rectangle: not when it lies wholly beside it on either axis, or
// wholly to one side of the line.
bool SegmentMeetsRect(Vector2 a, Vector2 b, float half, Rectangle r) {
  // A quick test on the bounding boxes comes first. It cannot decide a slanted line whose box
  // overlaps the rectangle while the line passes by a corner; the side test below does that.
  const float x0 = r.x - half, x1 = r.x + r.width + half, y0 = r.y - half, y1 = r.y + r.height + half;
  if (std::max(a.x, b.x) < x0 || std::min(a.x, b.x) > x1 || std::max(a.y, b.y) < y0 || std::min(a.y, b.y) > y1) {
    return false;
  }
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float length = Length({dx, dy});
  // A segment without length has no side to be on. Its point has already passed the box test, so
  // it counts as touching.
  if (!(length > 0.0f)) return true;
  const float reach = half * length;  // distances below are scaled by the length
  float lowest = 0.0f, highest = 0.0f;
  bool first = true;
  for (const Vector2 corner : {Vector2{r.x, r.y}, Vector2{r.x + r.width, r.y}, Vector2{r.x, r.y + r.height},
                               Vector2{r.x + r.width, r.y + r.height}}) {
    // The cross product is the corner's signed distance from the line times the length, which
    // saves a division. For (0,0) to (10,10) and a 4 by 2 rectangle at (6,0), the corners give 60,
    // 100, 40 and 80; with half 1 the reach is about 14, so all lie to one side and the answer is
    // no.
    const float side = (corner.x - a.x) * dy - (corner.y - a.y) * dx;
    lowest = first ? side : std::min(lowest, side);
    highest = first ? side : std::max(highest, side);
    first = false;
  }
  return lowest <= reach && highest >= -reach;
}

// Sprite keys: every field of a look mixed into 64 bits (a clash among the
// few thousand looks of a frame is beyond any practical chance).
uint64_t Mix(uint64_t h, uint64_t v) {
  // The result depends on the order of mixing, so fields must be chained in a fixed order to find
  // the same picture again.
  h ^= v + 0x9E3779B97F4A7C15u + (h << 6) + (h >> 2);
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9u;
  return h ^ (h >> 29);
}
// Packs the four channels into separate bytes, so different colours keep different values before
// mixing.
uint64_t ColourBits(Color c) {
  return (uint64_t{c.r} << 24) | (uint64_t{c.g} << 16) | (uint64_t{c.b} << 8) | uint64_t{c.a};
}

// The icon's reach from its centre in its own units, flames at their longest.
constexpr float IconBack = 23.5f, IconFront = 17.5f, IconSide = 16.5f;

int ShipSprite(SpriteSheet& sheet, Color owner, Color tint, float phase) {
  // The phase is cut into steps so that ships at nearly the same flame length share a picture. The
  // key holds the step and the painter uses the matching phase; direction is left out, since Quad
  // turns the picture.
  const int step = FlameStep(phase);
  const uint64_t key = Mix(Mix(Mix(0x5348u, ColourBits(owner)), ColourBits(tint)), static_cast<uint64_t>(step));
  const float painted = PaintedFlamePhase(phase);
  // The painter captures by value because it can run later, in PaintPending, when this function's
  // arguments are gone.
  return sheet.Sprite(key, IconBack, IconFront, IconSide, IconSide,
                      [=] { DrawShipIcon({0.0f, 0.0f}, {1.0f, 0.0f}, owner, 1.0f, painted, tint); });
}

// The fleets whose trail or ship can be seen, in fleet order, each with the
// picture its ship needs; nothing of the others is built.
void CollectShownFleets(const Frame& f, Rectangle visible, SpriteSheet& sprites, std::vector<FleetDraw>& out) {
  out.clear();
  const StandingOrders& standing = f.scene.orders->standingOrders;
  // Half of the thickest trail DrawGalaxy draws, plus one unit to spare. Thicker trails there need
  // the same change here, or lines at the edge of the view would vanish too early.
  const float trailHalf = std::max(1.5f / f.view.zoom, 2.0f) / 2.0f + 1.0f;
  const float left = visible.x - IconReach, right = visible.x + visible.width + IconReach;
  const float top = visible.y - IconReach, bottom = visible.y + visible.height + IconReach;
  for (const Fleet& fleet : f.match.fleets) {
    const FleetPath path = ComputeFleetPath(f.match, fleet, f.view.floating, f.now, f.scene.hidePath, standing);
    const Vector2 p = path.position;
    const bool ship = p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
    // A ship out of view can still have a trail that crosses it, so such a fleet is kept, but with
    // OffView in place of a picture.
    if (!ship && !SegmentMeetsRect(path.trailStart, path.end, trailHalf, visible)) continue;
    const bool highlighted = FleetHighlighted(f.match, fleet, f.selection, *f.scene.inspected, *f.scene.pathFocus);
    const Color k = OwnerColour(fleet.owner);
    // The tint and phase must be those the passes in DrawGalaxy use, because the tint is painted
    // into the picture and not applied when it is placed.
    const int sprite = ship ? ShipSprite(sprites, k, highlighted ? NoTint : DimTint, path.progress * 90.0f) : OffView;
    out.push_back({path, k, highlighted, sprite});
  }
}

void DrawTriangleAnyWinding(Vector2 a, Vector2 b, Vector2 c, Color colour) {
  // With y pointing down, a negative cross product means the corners already run counter-clockwise
  // on screen, as raylib wants. Otherwise two corners are swapped, so the triangle is not culled.
  const float cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (cross < 0.0f) {
    DrawTriangle(a, b, c, colour);
  } else {
    DrawTriangle(a, c, b, colour);
  }
}

// Outside the map area the scissor would drop every pixel; a crowd keeps
// thousands of labels there, so they are not drawn at all.
bool LabelInView(const PlacedLabel& placed, Rectangle visible) {
  if (!placed.shown) return false;
  const Rectangle r = placed.rect;
  // The box is stretched to take in the anchor, so a label whose box is outside but whose leader
  // line reaches into view is still drawn. Two units are added for borders and line width.
  const float left = std::min(r.x, placed.anchor.x) - 2.0f, right = std::max(r.x + r.width, placed.anchor.x) + 2.0f;
  const float top = std::min(r.y, placed.anchor.y) - 2.0f, bottom = std::max(r.y + r.height, placed.anchor.y) + 2.0f;
  return right >= visible.x && left <= visible.x + visible.width && bottom >= visible.y &&
         top <= visible.y + visible.height;
}

// The label's box and text, with its top left corner at (0, 0).
void DrawLabelBox(const FleetLabel& label, float width, Color tint) {
  const Rectangle r{0.0f, 0.0f, width, FleetLabelHeight};
  DrawRectangleRec(r, Tinted(Background, tint));
  DrawRectangleLinesEx(r, 1.0f, Tinted(Alpha(label.colour, 0.7f), tint));
  // Arrival times are written in the owner's colour and ship counts in the normal text colour,
  // which sets the two kinds apart.
  const Color text = label.request.kind == LabelKind::Arrival ? label.colour : TextPrimary;
  // The label is its text width plus 8, measured once when it was built.
  DrawLabel(label.text, 4.0f, 2.0f, 15.0f, Tinted(text, tint));
}

// A label's picture: its box and text, which thousands of labels share.
int LabelSprite(SpriteSheet& sheet, const FleetLabel& label, float width, Color tint) {
  // The key must cover everything DrawLabelBox reads: owner colour, tint, kind, width and text. A
  // field left out would let one label show another's picture.
  uint64_t key = Mix(Mix(0x4C42u, ColourBits(label.colour)), ColourBits(tint));
  key = Mix(key, static_cast<uint64_t>(label.request.kind));
  key = Mix(key, std::bit_cast<uint32_t>(width));
  for (const char* c = label.text; *c != '\0'; ++c) key = Mix(key, static_cast<unsigned char>(*c));
  const FleetLabel copy = label;
  return sheet.Sprite(key, 0.0f, width, 0.0f, FleetLabelHeight, [=] { DrawLabelBox(copy, width, tint); });
}

Color LeaderColour(const FleetLabel& label, Color tint) { return Tinted(Alpha(label.colour, 0.55f), tint); }

// Which parts of the labels a call draws: the leader lines of highlighted
// labels go under the planets, so no line crosses a planet's name.
enum class LabelParts { LinesAndBoxes, Lines, Boxes };

// The labels of one group, each its leader line and its picture, in order.
void DrawFleetLabels(SpriteSheet& sheet, const std::vector<FleetLabel>& labels, const std::vector<PlacedLabel>& placed,
                     const std::vector<int>& pictures, bool highlighted, Color tint, LabelParts parts) {
  // `labels`, `placed` and `pictures` are parallel arrays, matched by index. Quads and lines
  // collect in a batch, so label order is also drawing order.
  sheet.BeginQuads();
  for (size_t i = 0; i < labels.size(); ++i) {
    if (labels[i].highlighted != highlighted || pictures[i] == OffView) continue;
    const PlacedLabel& p = placed[i];
    if (parts != LabelParts::Boxes) {
      sheet.Line(p.anchor, NearestOnRect(p.anchor, p.rect), 1.0f, LeaderColour(labels[i], tint));
    }
    if (parts == LabelParts::Lines) continue;
    if (pictures[i] >= 0) {
      sheet.Quad(pictures[i], {p.rect.x, p.rect.y});
      continue;
    }
    // No picture was available, so the box is drawn directly. The batch has to be closed first and
    // reopened afterwards, to keep this label in its place between its neighbours.
    sheet.EndQuads();
    rlPushMatrix();
    rlTranslatef(p.rect.x, p.rect.y, 0.0f);
    DrawLabelBox(labels[i], p.rect.width, tint);
    rlPopMatrix();
    sheet.BeginQuads();
  }
  sheet.EndQuads();
}

void DrawPlanet(const Frame& f, size_t index) {
  const Planet& planet = f.match.planets[index];
  const Vector2 c = PlanetViewPosition(planet, f.view.floating);
  const Color k = OwnerColour(planet.owner);
  const float r = PlanetRadius(planet);
  const bool large = f.match.planets.size() >= 16;
  // Painted in layers: the glow, a full disc in the owner's colour, then a slightly smaller,
  // darker disc on top that leaves the first showing as a rim.
  Glow(c, r + 13.0f, k, 0.35f, f.pixels);
  FillCircle(c, r, k, f.pixels);
  FillCircle({c.x + 1.0f, c.y + 1.0f}, r - 1.5f, ColorLerp(ButtonFill, k, 0.27f), f.pixels);
  DrawRing(c, r - 4.0f, r - 2.0f, 198.0f, 276.0f, 20, Alpha(k, 0.74f));
  if (planet.production == 7) DrawRing(c, r + 2.0f, r + 4.0f, 0.0f, 360.0f, 48, CrownGold);
  const int32_t i = static_cast<int32_t>(index);
  const bool selected = Selected(f.selection, i);
  if (selected || (f.scene.inspected->set && f.scene.inspected->planet == i)) {
    DrawRing(c, r + 7.0f, r + 9.0f, 0.0f, 360.0f, 80, k);
  }

  int64_t garrison = planet.ships;
  Color garrisonColour = TextPrimary;
  // With a plan at hand the number shows what would stay behind: 40 ships with 15 planned to leave
  // read 25. A selected planet with a standing order shows the amount it keeps instead, in the
  // accent colour.
  if (f.scene.plan != nullptr) {
    const StandingOrders& standing = f.scene.orders->standingOrders;
    const auto order = standing.find(i);
    if (selected && order != standing.end()) {
      garrison = order->second.keep;
      garrisonColour = Accent;
    } else if (index < MaxPlanets) {
      garrison -= f.scene.plan->perPlanet[index];
    }
  }
  // On maps of 16 planets or more the production is written inside the disc, so the garrison moves
  // up 5 units to make room. Neutral planets have no production text and keep it centred.
  const float garrisonTop = (f.match.planets.size() > 15 && planet.owner != 0) ? c.y - 15.0f : c.y - 10.0f;
  DrawLabel(TextFormat("%lld", static_cast<long long>(garrison)), c.x, garrisonTop, 20.0f, garrisonColour, true);

  const std::string name = PlanetName(planet, NamesSeat(f.scene));
  if (large) {
    // Sizes and offsets of the name and the production below are repeated in PlanetNameRect and
    // PlanetProductionRect; labels avoid the texts by those copies.
    DrawLabel(name.c_str(), c.x, c.y + r + 5.0f, 16.0f, k, true);
  } else {
    DrawLabel(name.c_str(), c.x, c.y + r + 9.0f, 19.0f, k, true);
  }
  if (planet.owner != 0) {
    const char* production = TextFormat("+%d", planet.production);
    if (large) {
      DrawLabel(production, c.x, c.y + 3.0f, 13.0f, k, true);
    } else {
      DrawLabel(production, c.x, c.y - r - 20.0f, 16.0f, k, true);
    }
  }
}

void DrawExplosion(Vector2 p, float size, double age, uint32_t seed, float pixels) {
  // A negative age draws nothing, which lets a caller delay an explosion by subtracting from its
  // age. NaN fails the test as well.
  if (!(age >= 0.0 && age < 1.65)) return;
  const float a = static_cast<float>(age);
  const float prog = a / 1.65f;
  // The hot part fades faster than the smoke: h reaches 0 at 1 / 1.75 of the life, about 0.94 of
  // the 1.65 seconds.
  const float h = 1.0f - std::min(1.0f, 1.75f * prog);
  // The square root makes the cloud burst outwards at first and then slow down.
  const float root = std::sqrt(prog);
  Glow(p, (root + 1.3f) * size, Fire, 0.85f * (1.0f - prog), pixels);
  for (uint32_t i = 0; i < 11; ++i) {
    // Each of the eleven puffs has its own sector of the circle and a random place within it, so
    // they spread all round without looking regular.
    const float angle = (static_cast<float>(i) + EffectFraction(seed, i, SaltAngle)) * 2.0f * Pi / 11.0f;
    const float distance = (0.48f + 0.52f * EffectFraction(seed, i, SaltPuffDistance)) * root * size;
    const float rho = (0.25f + 0.18f * EffectFraction(seed, i, SaltPuffRadius)) * size * (1.0f + root);
    const float glowAlpha = (0.52f + 0.48f * EffectFraction(seed, i, SaltPuffAlpha)) * h;
    const Vector2 at{p.x + std::cos(angle) * distance, p.y + std::sin(angle) * distance};
    FillCircle(at, rho, Alpha(ColorLerp(Ember, Smoke, prog), 0.9f * (1.0f - prog)), pixels);
    FillCircle(at, 0.83f * rho, Alpha(Fire, std::clamp(glowAlpha, 0.0f, 1.0f)), pixels);
    Glow(at, 0.68f * rho, Pale, glowAlpha, pixels);
  }
  Glow(p, (h + 0.3f) * size, Pale, h, pixels);
}

void DrawSparks(Vector2 p, double age, float lifetime, float spread, Color colour, uint32_t seed) {
  const float q = std::clamp(static_cast<float>(age) / lifetime, 0.0f, 1.0f);
  const float fade = 1.0f - q;
  if (fade <= 0.0f) return;
  for (uint32_t i = 0; i < 25; ++i) {
    const float theta = (static_cast<float>(i) + EffectFraction(seed, i, SaltAngle)) * 2.0f * Pi / 25.0f;
    const float w = (0.35f + 0.65f * EffectFraction(seed, i, SaltSparkDistance)) * spread;
    const Vector2 dir{std::cos(theta), std::sin(theta)};
    // The distance eases out: halfway through its life a spark has covered 2 * 0.5 - 0.25 = 75% of
    // its way.
    const Vector2 at = Add(p, Scale(dir, w * (2.0f * q - q * q)));
    // Of the 25 sparks, 16 are streaks trailing back towards the centre; the other 9, those
    // divisible by 3, are small tumbling triangles that take on the given colour.
    if (i % 3 != 0) {
      const Vector2 from = Sub(at, Scale(dir, (3.0f + 0.1f * w) * (1.0f - q)));
      DrawLineEx(from, at, 1.7f, Alpha(ColorLerp(Pale, Fire, q), fade));
    } else {
      const float radius = (3.5f + 4.0f * EffectFraction(seed, i, SaltSparkSize)) * (1.0f - q / 2.0f);
      // In degrees, as DrawPoly expects: a starting angle from the flight direction plus a spin
      // that is faster for higher numbers.
      const float rotation = (75.0f + 8.0f * static_cast<float>(i)) * static_cast<float>(age) + theta * Degrees;
      DrawPoly(at, 3, radius, rotation, Alpha(ColorLerp(Pale, colour, std::min(1.0f, 2.5f * q)), fade));
    }
  }
}

void DrawArrivalEffect(const Frame& f, const ArrivalNotice& notice) {
  const Impact& impact = notice.impact;
  const Fleet& fleet = impact.fleet;
  // The notice is drawn from planet indices recorded at impact; one that does not fit this match
  // is skipped before it is used to index.
  if (fleet.source >= f.match.planets.size() || fleet.destination >= f.match.planets.size()) return;
  const Planet& target = f.match.planets[fleet.destination];
  const Vector2 c = PlanetViewPosition(target, f.view.floating);
  const Vector2 from = PlanetViewPosition(f.match.planets[fleet.source], f.view.floating);
  const Vector2 d = UnitBetween(from, c);
  const float r = PlanetRadius(target);
  // Lies 13 units off the disc, exactly where the fleet's trail ends, so the blast starts where
  // the ship was last seen.
  const Vector2 contact = Sub(c, Scale(d, r + 13.0f));
  const double age = notice.age;
  const uint32_t seed = EffectSeed(impact);
  const Color attacker = OwnerColour(fleet.owner);
  const Color defender = OwnerColour(impact.defender);

  if (impact.held) {
    const float shield = 1.0f - std::clamp(static_cast<float>(age) / 1.1f, 0.0f, 1.0f);
    if (shield > 0.0f) {
      // The angle from the planet back towards the attacker. The shield arc spans 67 degrees to
      // either side of it, so it lights up on the side that was hit.
      const float back = std::atan2(-d.y, -d.x) * Degrees;
      DrawRing(c, r + 2.0f, r + 5.0f, back - 67.0f, back + 67.0f, 40, Alpha(defender, shield));
    }
    DrawExplosion(contact, 24.0f, age, seed, f.pixels);
    const float b = std::min(1.0f, static_cast<float>(age) / 1.6f);
    const Vector2 perpendicular{-d.y, d.x};
    // Two pieces of wreckage drift apart on opposite sides of the path, from 6 to 37 units out,
    // and fall back towards the source while spinning in opposite directions.
    for (float k : {-1.0f, 1.0f}) {
      const Vector2 at =
          Sub(Add(contact, Scale(perpendicular, (31.0f * b + 6.0f) * k)), Scale(d, (23.0f + 6.0f * k) * b + 5.0f));
      const float fade = 1.0f - b;
      if (fade <= 0.0f) continue;
      rlPushMatrix();
      rlTranslatef(at.x, at.y, 0.0f);
      rlRotatef(std::atan2(d.y, d.x) * Degrees + 205.0f * k * b, 0.0f, 0.0f, 1.0f);
      DrawRectangleRec({-6, -2, 11, 4}, Alpha(attacker, fade));
      DrawRectangleRec({-5, -1, 7, 2}, Alpha(Hull, fade));
      DrawTriangleAnyWinding({7, -1}, {3, -2}, {3, 2}, Alpha(Pale, fade));
      rlPopMatrix();
    }
    DrawSparks(contact, age, 2.2f, 61.0f, attacker, seed);
    return;
  }

  // The old owner's colour covers the planet DrawPlanet has already drawn, texts in the disc
  // included. It stays solid for 0.28 seconds and is gone after 1.23, uncovering the planet's
  // current look.
  const float g = 1.0f - std::clamp((static_cast<float>(age) - 0.28f) / 0.95f, 0.0f, 1.0f);
  if (g > 0.0f) {
    FillCircle(c, r, Alpha(ColorLerp(defender, Hull, 0.5f), g), f.pixels);
    for (uint32_t i = 0; i < 6; ++i) {
      // Six cracks, one in each 60 degree sector, run from the centre to the rim with a bend just
      // short of halfway.
      const float u = (static_cast<float>(i) + 0.55f * EffectFraction(seed, i, SaltAngle)) * Pi / 3.0f;
      const Vector2 bend = Add(c, Scale(Vector2{std::cos(u + 0.34f), std::sin(u + 0.34f)}, 0.48f * r));
      const Vector2 rim = Add(c, Scale(Vector2{std::cos(u), std::sin(u)}, r));
      DrawLineEx(c, bend, 2.6f, Alpha(Fire, g));
      DrawLineEx(bend, rim, 1.6f, Alpha(Pale, g));
    }
  }
  const float e = std::min(1.0f, static_cast<float>(age) / 1.45f);
  if (e < 1.0f && age >= 0.0) {
    // The shock ring eases out to 52 units beyond the disc while its width shrinks from 3 to 0.
    const float inner = r + 52.0f * (2.0f * e - e * e);
    DrawRing(c, inner, inner + 3.0f * (1.0f - e), 0.0f, 360.0f, 72, Alpha(Fire, 0.85f * (1.0f - e)));
  }
  DrawExplosion(contact, 17.0f, age, seed, f.pixels);
  // A second, larger blast at the centre follows 0.17 seconds after the one at the point of
  // contact; the shifted seed gives it a different shape.
  DrawExplosion(c, 36.0f, age - 0.17, seed + 17u, f.pixels);
  DrawSparks(c, age, 2.8f, 90.0f, defender, seed);
  const float lifetime = static_cast<float>(CaptureNoticeSeconds);
  const float a = static_cast<float>(age);
  const float fadeIn = std::clamp((a - 0.7f) / 0.55f, 0.0f, 1.0f);
  const float fadeOut = std::clamp((lifetime - a) / 0.65f, 0.0f, 1.0f);
  // The smaller of the two ramps applies: the arcs appear between 0.7 and 1.25 seconds and fade
  // over the last 0.65 seconds of the notice.
  const float arcs = std::min(fadeIn, fadeOut);
  if (arcs > 0.0f) {
    for (int k = 0; k < 3; ++k) {
      // Three arcs of 80 degrees with gaps of 40 between them, turning together at 38 degrees a
      // second.
      const float start = 120.0f * static_cast<float>(k) + 38.0f * a;
      DrawRing(c, r + 4.0f, r + 6.0f, start, start + 80.0f, 20, Alpha(attacker, arcs));
    }
  }
}

void DrawCaptions(const Frame& f) {
  const std::vector<ArrivalNotice>& effects = *f.scene.effects;
  for (size_t p = 0; p < f.match.planets.size(); ++p) {
    // The most recent effect at the planet speaks for it.
    const ArrivalNotice* latest = nullptr;
    for (const ArrivalNotice& notice : effects) {
      if (notice.impact.fleet.destination != p) continue;
      // On equal ages the later entry in the list wins, so two fleets landing together still give
      // a single caption.
      if (latest == nullptr || notice.age <= latest->age) latest = &notice;
    }
    if (latest == nullptr) continue;
    const Impact& impact = latest->impact;
    const char* text = "Fleet destroyed";
    Color colour = Warning;
    if (!impact.held) {
      text = impact.fleet.owner == 1 ? "Captured by you" : "Captured by rival";
      colour = OwnerColour(impact.fleet.owner);
    }
    // Full strength until the last 0.35 seconds of the effect's lifetime, then a fade to nothing.
    const float alpha =
        std::clamp(static_cast<float>((EffectLifetime(impact) - latest->age) / 0.35), 0.0f, 1.0f);
    if (alpha <= 0.0f) continue;
    const Planet& planet = f.match.planets[p];
    const Vector2 c = PlanetViewPosition(planet, f.view.floating);
    // Clears the planet's name, which ends 28 units below the disc on small maps (9 + 19) and 21
    // on large ones (5 + 16).
    const float y = c.y + PlanetRadius(planet) + 31.0f;
    const float w = MeasureLabel(text, 15.0f);
    DrawRectangleRec({c.x - (w + 14.0f) / 2.0f, y - 2.0f, w + 14.0f, 19.0f}, Alpha(Background, 0.93f * alpha));
    DrawLabel(text, c.x, y, 15.0f, Alpha(colour, alpha), true);
  }
}

void DrawPathPanel(const PathPanel& panel) {
  const Rectangle r = panel.rect;
  DrawLineEx(panel.anchor, NearestOnRect(panel.anchor, r), 1.0f, Accent);
  DrawRectangleRec(r, ButtonFill);
  DrawRectangleLinesEx(r, 1.0f, Accent);
  float y = panel.rowsTop;
  for (const std::string& line : panel.lines) {
    DrawLabel(line.c_str(), r.x + r.width / 2.0f, y, 18.0f, TextPrimary, true);
    // The step must stay the 22 units per row that LayoutPathPanel counted with, or the lines
    // would run out of the panel or into the pager.
    y += 22.0f;
  }
  if (panel.pager) {
    const Rectangle p = panel.pagerRect;
    DrawLineEx({r.x, p.y}, {r.x + r.width, p.y}, 1.0f, ButtonHover);
    const float textTop = p.y + (p.height - 18.0f) / 2.0f;
    // An arrow takes the accent colour while there is a page in its direction and turns grey-toned
    // text colour at the ends.
    DrawLabel("<", r.x + 16.0f, textTop, 18.0f, panel.page > 1 ? Accent : TextSecondary);
    const float right = MeasureLabel(">", 18.0f);
    DrawLabel(">", r.x + r.width - 16.0f - right, textTop, 18.0f, panel.page < panel.pages ? Accent : TextSecondary);
    DrawLabel(TextFormat("%d / %d", panel.page, panel.pages), r.x + r.width / 2.0f, textTop, 18.0f, TextSecondary,
              true);
  }
}

}  // namespace

namespace {

SpriteSheet& GalaxyPictures() {
  // Created on first use and separate for each thread, so ReleaseGalaxyPictures frees the pictures
  // of the thread that calls it and must be called on the one that draws.
  static thread_local SpriteSheet sheet;
  return sheet;
}

}  // namespace

void ReleaseGalaxyPictures() { GalaxyPictures().Release(); }

void DrawGalaxy(const GalaxyScene& scene) {
  const Match& match = *scene.match;
  const MapView& view = *scene.view;
  const Selection& selection = scene.orders->selection;
  const StandingOrders& standing = scene.orders->standingOrders;
  const PathFocus& focus = *scene.pathFocus;
  const double now = GalaxyNow(match, scene.displayLead);
  const float pixels = PixelsPerUnit() * view.zoom;
  const Frame f{scene, match, view, selection, FocusActive(selection, *scene.inspected, focus), now, pixels};

  // Labels are placed before anything is drawn so highlighted ones win.
  static thread_local std::vector<FleetLabel> labels;
  // These buffers keep their memory between frames. `placed` and, further down, `labelPictures`
  // run parallel to `labels`, so none of them may be reordered on its own.
  static thread_local std::vector<LabelRequest> requests;
  static thread_local std::vector<PlacedLabel> placed;
  static thread_local LabelPlacer placer;
  const Rectangle visible = view.VisibleRect();
  BuildFleetLabels(match, view, selection, *scene.inspected, focus, now, &MeasureLabel, labels);
  requests.clear();
  for (const FleetLabel& label : labels) requests.push_back(label.request);
  // The obstacles are enlarged by the same planet scale the planets are drawn with below, so
  // labels stay clear of the texts at their real size.
  placer.Place(requests, PlanetObstacles(match, view.floating, &MeasureLabel, NamesSeat(scene), view.PlanetScale(),
                                 NameClearance(pixels)), visible, placed);

  // The fleets and labels in view and the pictures they need, before
  // anything is drawn: new pictures are painted outside the clip.
  SpriteSheet& sprites = GalaxyPictures();
  static thread_local std::vector<FleetDraw> shown;
  static thread_local std::vector<int> labelPictures;
  // The sheet is told the frame's pixel density before pictures are asked for. The requests
  // follow, and PaintPending paints the new ones in one go before a batch uses them.
  sprites.BeginFrame(pixels);
  CollectShownFleets(f, visible, sprites, shown);
  // While a path is focused even the matching labels are dimmed. The same tint has to go into the
  // pictures and into both later calls for highlighted labels.
  const Color highlightedLabelTint = focus.set ? DimTint : NoTint;
  labelPictures.assign(labels.size(), OffView);
  for (size_t i = 0; i < labels.size(); ++i) {
    if (!LabelInView(placed[i], visible)) continue;
    labelPictures[i] =
        LabelSprite(sprites, labels[i], placed[i].rect.width, labels[i].highlighted ? highlightedLabelTint : DimTint);
  }
  sprites.PaintPending();

  DrawStarfieldBand(64, static_cast<int>(view.floating ? CanvasHeight : BottomBarTop));

  const Rectangle area = view.MapArea();
  // The scissor works in window pixels, not canvas units, so both corners are converted first and
  // the size is taken from their difference.
  const Vector2 topLeft = ToWindow({area.x, area.y}, scene.camera);
  const Vector2 bottomRight = ToWindow({area.x + area.width, area.y + area.height}, scene.camera);
  BeginScissorMode(static_cast<int>(std::lround(topLeft.x)), static_cast<int>(std::lround(topLeft.y)),
                   static_cast<int>(std::lround(bottomRight.x - topLeft.x)),
                   static_cast<int>(std::lround(bottomRight.y - topLeft.y)));
  rlPushMatrix();
  // Puts the view's centre in the middle of the map area. At zoom 2 with centre x 480, the point x
  // 500 lands at 480 - 960 + 1000 = 520, which is 20 units doubled to 40 from the middle at 480.
  rlTranslatef(480.0f - view.zoom * view.centre.x, view.AreaHeight() / 2.0f + MapAreaTop - view.zoom * view.centre.y,
               0.0f);
  rlScalef(view.zoom, view.zoom, 1.0f);

  const std::set<std::pair<int32_t, int32_t>> routes = AutoRoutes(match, standing);
  // Dimmed routes and fleets come first, so the highlighted ones lie on top of them.
  for (int pass = 0; pass < 2; ++pass) {
    const bool highlighted = pass == 1;
    const Color tint = highlighted ? NoTint : DimTint;
    float alpha = 0.24f, thickness = 1.0f;
    // With nothing singled out everything counts as highlighted, yet lines stay thin and faint.
    // When they are thick, dividing by the zoom keeps them at least 1.5 canvas units wide: 3 map
    // units at zoom 0.5.
    if (highlighted && f.focus) {
      alpha = 0.82f;
      thickness = std::max(1.5f / view.zoom, 2.0f);
    }
    // Routes, trails and ships of the pass in one batch, in drawing order.
    sprites.BeginQuads();
    for (const auto& [source, destination] : routes) {
      if (RouteHighlighted(source, destination, selection, *scene.inspected, focus) != highlighted) continue;
      const Vector2 a = PlanetViewPosition(match.planets[static_cast<size_t>(source)], view.floating);
      const Vector2 b = PlanetViewPosition(match.planets[static_cast<size_t>(destination)], view.floating);
      sprites.Line(a, b, thickness, Tinted(Alpha(Accent, alpha), tint));
    }
    for (const FleetDraw& fleet : shown) {
      if (fleet.highlighted != highlighted) continue;
      const FleetPath& path = fleet.path;
      sprites.Line(path.trailStart, path.end, thickness, Tinted(Alpha(fleet.colour, alpha), tint));
      if (fleet.sprite >= 0) {
        sprites.Quad(fleet.sprite, path.position, path.direction);
      } else if (fleet.sprite != OffView) {
        sprites.EndQuads();
        DrawShipIcon(path.position, path.direction, fleet.colour, 1.0f, path.progress * 90.0f, tint);
        sprites.BeginQuads();
      }
    }
    sprites.EndQuads();
    if (!highlighted) {
      // Dimmed labels are finished here, below the planets. The highlighted ones get their leader
      // lines now and their boxes after the planets and effects.
      DrawFleetLabels(sprites, labels, placed, labelPictures, false, DimTint, LabelParts::LinesAndBoxes);
    } else {
      DrawFleetLabels(sprites, labels, placed, labelPictures, true, highlightedLabelTint, LabelParts::Lines);
    }
  }

  const float planetScale = view.PlanetScale();
  for (size_t i = 0; i < match.planets.size(); ++i) {
    if (planetScale == 1.0f) {
      DrawPlanet(f, i);
      continue;
    }
    // Far apart: the planet, its rings and texts, enlarged about its centre.
    const Vector2 c = PlanetViewPosition(match.planets[i], view.floating);
    // Moving the centre to the origin, scaling and moving back keeps the planet in place, so
    // trails and labels still meet it.
    rlPushMatrix();
    rlTranslatef(c.x, c.y, 0.0f);
    rlScalef(planetScale, planetScale, 1.0f);
    rlTranslatef(-c.x, -c.y, 0.0f);
    // Smooth edges depend on window pixels per unit, which grow with this extra scale; the copy
    // leaves the shared frame unchanged.
    Frame enlarged = f;
    enlarged.pixels = f.pixels * planetScale;
    DrawPlanet(enlarged, i);
    rlPopMatrix();
  }
  if (scene.effects != nullptr) {
    for (const ArrivalNotice& notice : *scene.effects) DrawArrivalEffect(f, notice);
    DrawCaptions(f);
  }
  DrawFleetLabels(sprites, labels, placed, labelPictures, true, highlightedLabelTint, LabelParts::Boxes);

  rlPopMatrix();
  // The panel is laid out in canvas units, so it is drawn after the map transform is popped, but
  // still inside the scissor so that it cannot cover the bars.
  if (focus.set) {
    const PathPanel panel = LayoutPathPanel(match, focus, view, now, scene.hidePath, standing, &MeasureLabel);
    if (panel.shown) DrawPathPanel(panel);
  }
  EndScissorMode();
}

}  // namespace varnstar
