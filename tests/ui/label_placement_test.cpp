#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "maps/galaxy.h"
#include "sim/match.h"
#include "tests/ui/crowded_match.h"
#include "ui/galaxy_view.h"
#include "ui/label_placement.h"
#include "ui/map_view.h"

namespace varnstar {
namespace {

const Rectangle Visible{0, 100, 960, 440};

LabelRequest Count(float x, float y, float width = 30) {
  LabelRequest r;
  r.kind = LabelKind::Count;
  r.anchor = {x, y};
  r.width = width;
  return r;
}

LabelRequest Arrival(Vector2 from, Vector2 to, float width = 24) {
  LabelRequest r;
  r.kind = LabelKind::Arrival;
  r.pathFrom = from;
  r.pathTo = to;
  r.width = width;
  return r;
}

void ExpectRect(const Rectangle& r, float x, float y, float w) {
  EXPECT_FLOAT_EQ(r.x, x);
  EXPECT_FLOAT_EQ(r.y, y);
  EXPECT_FLOAT_EQ(r.width, w);
  EXPECT_FLOAT_EQ(r.height, 19.0f);
}

TEST(LabelPlacement, FirstFreeRingPositionWinsAndEarlierLabelsTakeIt) {
  const auto out = PlaceLabels({Count(400, 300), Count(400, 300), Count(400, 300)}, {}, Visible);
  ASSERT_EQ(out.size(), 3u);
  ExpectRect(out[0].rect, 385, 300 - 21.5f - 9.5f, 30);  // above, ring 0
  ExpectRect(out[1].rect, 385, 300 + 21.5f - 9.5f, 30);  // below: above is taken
  ExpectRect(out[2].rect, 400 + 12, 300 - 9.5f, 30);     // right
  for (const PlacedLabel& l : out) {
    EXPECT_FLOAT_EQ(l.anchor.x, 400);
    EXPECT_FLOAT_EQ(l.anchor.y, 300);
  }
}

TEST(LabelPlacement, PlanetsAndCountAnchorsAreAvoided) {
  // A planet just above the ship blocks the first candidate.
  const auto out = PlaceLabels({Count(400, 300)}, {{{400, 260}, 20}}, Visible);
  ExpectRect(out[0].rect, 385, 312, 30);
  // Another count label's ship (radius 12 around it) blocks a candidate too:
  // the second label's "above" slot would cover the first ship.
  const auto two = PlaceLabels({Count(400, 300, 10), Count(400, 322, 10)}, {}, Visible);
  EXPECT_GT(two[1].rect.y, 322 - 9.5f);  // it did not go above, onto the first ship
}

TEST(LabelPlacement, AnchorOutsideTheVisibleAreaSkipsTheSearch) {
  const auto out = PlaceLabels({Count(1200, 300), Count(1200, 300)}, {}, Visible);
  ExpectRect(out[0].rect, 1185, 269, 30);
  ExpectRect(out[1].rect, 1185, 269, 30);  // no search: the same place...
  EXPECT_TRUE(out[0].shown);
  EXPECT_FALSE(out[1].shown);  // ...where only the first is shown
  // Just below the view, over a planet's name that is in view: not shown.
  PlanetObstacle planet{{480, 560}, 16};
  planet.name = {460, 520, 40, 16};
  EXPECT_FALSE(PlaceLabels({Count(480, 545)}, {planet}, Visible)[0].shown);
}

TEST(LabelPlacement, CandidatesAreClampedIntoTheVisibleArea) {
  const auto out = PlaceLabels({Count(5, 105)}, {}, Visible);
  // Above would leave the area: clamped to x = left + 4, y = top + 2.
  ExpectRect(out[0].rect, 4, 102, 30);
}

TEST(LabelPlacement, ArrivalLabelsGoAlongTheirPathFirst) {
  const Vector2 a{100, 300}, b{500, 300};
  auto out = PlaceLabels({Arrival(a, b)}, {}, Visible);
  ExpectRect(out[0].rect, 288, 290.5f, 24);
  EXPECT_FLOAT_EQ(out[0].anchor.x, 300);
  // The midpoint taken by a count label: the 35 % point is next.
  out = PlaceLabels({Count(300, 300), Arrival(a, b)}, {}, Visible);
  EXPECT_FLOAT_EQ(out[1].anchor.x, 240);
  ExpectRect(out[1].rect, 228, 290.5f, 24);
}

TEST(LabelPlacement, ShortPathFallsBackToTheRingsAroundItsMidpoint) {
  // A 40-unit path: the +-32 shifts fall off its ends, and a planet covers
  // the whole path, so the ring search from the midpoint decides.
  const Vector2 a{380, 300}, b{420, 300};
  const auto out = PlaceLabels({Arrival(a, b)}, {{{400, 300}, 30}}, Visible);
  EXPECT_FLOAT_EQ(out[0].anchor.x, 400);
  EXPECT_FLOAT_EQ(out[0].anchor.y, 300);
  // Ring 1 above: D = 33, centre y = 300 - 42.5: clear of the planet (r + 2 = 32)?
  // Its bottom edge is at 300 - 33 = 267, 33 from the centre: free.
  ExpectRect(out[0].rect, 388, 300 - 42.5f - 9.5f, 24);
}

TEST(LabelPlacement, PlanetNamesAndProductionTextsAreAvoided) {
  // A planet far off whose name lies over the ship's first candidate, and
  // whose production text lies over the second.
  PlanetObstacle planet{{900, 500}, 16};
  planet.name = {380, 272, 30, 16};
  auto out = PlaceLabels({Count(400, 300)}, {planet}, Visible);
  ExpectRect(out[0].rect, 385, 312, 30);  // below, not over the name
  planet.production = {390, 318, 20, 13};
  out = PlaceLabels({Count(400, 300)}, {planet}, Visible);
  ExpectRect(out[0].rect, 412, 290.5f, 30);  // right
  EXPECT_TRUE(out[0].shown);
}

TEST(LabelPlacement, CrowdedAreaHidesTheLabelAndLeavesItsPlaceFree) {
  // Every candidate lies inside one huge planet: the label is not shown,
  // rather than cover it, and takes no room from a later label.
  const auto out = PlaceLabels({Count(480, 320), Count(2000, 320)}, {{{480, 320}, 600}}, Visible);
  const float d = 12 + 21 * 11;
  ExpectRect(out[0].rect, std::max(4.0f, 480 - d - 30), 320 - 9.5f, 30);  // the last candidate, kept for the record
  EXPECT_FALSE(out[0].shown);
  EXPECT_TRUE(out[1].shown);  // outside the view: placed without a search
  // A name standing in the only free place hides the label too.
  PlanetObstacle planet{{480, 320}, 16};
  planet.name = {0, 100, 960, 440};
  EXPECT_FALSE(PlaceLabels({Count(300, 300)}, {planet}, Visible)[0].shown);
}

// A direct, slow statement of the same rules, to check the grid against.
struct Reference {
  std::vector<Rectangle> rects;
  std::vector<Vector2> anchors;
  std::vector<PlanetObstacle> planets;
  static bool Overlap(Rectangle a, Rectangle b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  }
  static bool Touches(Rectangle r, Vector2 c, float radius) {
    const float nx = std::clamp(c.x, r.x, r.x + r.width) - c.x;
    const float ny = std::clamp(c.y, r.y, r.y + r.height) - c.y;
    return nx * nx + ny * ny < radius * radius;
  }
  bool Free(Rectangle r) const {
    for (const Rectangle& o : rects)
      if (Overlap(r, o)) return false;
    for (const Vector2& a : anchors)
      if (Touches(r, a, 12)) return false;
    for (const PlanetObstacle& p : planets) {
      if (Touches(r, p.centre, p.radius + 2)) return false;
      if (p.name.width > 0 && Overlap(r, p.name)) return false;
      if (p.production.width > 0 && Overlap(r, p.production)) return false;
    }
    return true;
  }
};

// Replays the rules naively over a whole frame: every label the placer
// called free must be free, and the first candidate the plain search accepts
// must be the one chosen; with none free, the label is not shown and covers
// nothing.
void ExpectPlainSearchAgrees(const std::vector<LabelRequest>& requests, const std::vector<PlanetObstacle>& planets,
                             Rectangle visible, const char* what) {
  SCOPED_TRACE(what);
  LabelPlacer placer;
  std::vector<PlacedLabel> out;
  // Twice through the same placer: the second frame reuses the first one's
  // memory and must not see its labels.
  placer.Place(requests, planets, visible, out);
  placer.Place(requests, planets, visible, out);
  ASSERT_EQ(out.size(), requests.size());

  Reference ref;
  ref.planets = planets;
  int mismatches = 0;
  for (size_t i = 0; i < requests.size() && mismatches < 5; ++i) {
    const LabelRequest& r = requests[i];
    const Rectangle got = out[i].rect;
    Rectangle want{};
    bool found = false;
    bool wantShown = false;
    if (r.kind == LabelKind::Arrival) {
      const float dx = r.pathTo.x - r.pathFrom.x, dy = r.pathTo.y - r.pathFrom.y;
      const float len = std::sqrt(dx * dx + dy * dy);
      const float s = len > 0 ? 32 / len : 0;
      for (float f : {0.5f, 0.35f, 0.65f, 0.5f - s, 0.5f + s}) {
        if (f < 0 || f > 1) continue;
        const Vector2 p{r.pathFrom.x + dx * f, r.pathFrom.y + dy * f};
        const Rectangle c{p.x - r.width / 2, p.y - 9.5f, r.width, 19};
        if (ref.Free(c)) {
          want = c;
          found = true;
          wantShown = true;
          break;
        }
      }
    }
    if (!found) {
      const Vector2 a = r.kind == LabelKind::Arrival
                            ? Vector2{(r.pathFrom.x + r.pathTo.x) / 2, (r.pathFrom.y + r.pathTo.y) / 2}
                            : r.anchor;
      const bool inside = a.x >= visible.x && a.x <= visible.x + visible.width && a.y >= visible.y &&
                          a.y <= visible.y + visible.height;
      if (!inside) {
        want = {a.x - r.width / 2, a.y - 31, r.width, 19};
        wantShown = ref.Free(want);
      } else {
        for (int k = 0; k < 12 && !found; ++k) {
          const float d = 12 + 21.0f * k;
          const Vector2 offs[] = {{0, -d - 9.5f}, {0, d + 9.5f}, {d + r.width / 2, 0}, {-d - r.width / 2, 0}};
          for (const Vector2& o : offs) {
            Rectangle c{a.x + o.x - r.width / 2, a.y + o.y - 9.5f, r.width, 19};
            c.x = std::max(visible.x + 4, std::min(c.x, visible.x + visible.width - c.width - 4));
            c.y = std::max(visible.y + 2, std::min(c.y, visible.y + visible.height - 22));
            want = c;  // the last candidate when none is free
            if (ref.Free(c)) {
              found = true;
              wantShown = true;
              break;
            }
          }
        }
      }
    }
    if (std::fabs(got.x - want.x) > 1e-3f || std::fabs(got.y - want.y) > 1e-3f || out[i].shown != wantShown) {
      ADD_FAILURE() << "label " << i << " at (" << got.x << ", " << got.y << ") shown " << out[i].shown
                    << ", the plain search says (" << want.x << ", " << want.y << ") shown " << wantShown;
      ++mismatches;
    }
    if (wantShown) ref.rects.push_back(got);
    if (r.kind == LabelKind::Count) ref.anchors.push_back(r.anchor);
  }
}

// About the default font's widths, without a window.
float DigitWidths(const char* text, float size) {
  float width = 0.0f;
  for (const char* c = text; *c != '\0'; ++c) width += size * 0.6f + 1.0f;
  return width;
}

struct RandomFrame {
  explicit RandomFrame(uint32_t seed) : random(seed) {}
  float Uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(random() % 100000) / 100000.0f; }
  // Planets over `area`, then labels: every third an arrival label between
  // two planets, the others count labels anchored over `anchors`.
  void Fill(Rectangle area, int planetCount, float maxRadius, Rectangle anchors, int labels, float minWidth,
            float maxWidth) {
    for (int i = 0; i < planetCount; ++i) {
      PlanetObstacle planet{{Uniform(area.x, area.x + area.width), Uniform(area.y, area.y + area.height)},
                            Uniform(16, maxRadius)};
      // Its name under it, and on every other planet a production text above.
      const float nameWidth = Uniform(30, 90);
      planet.name = {planet.centre.x - nameWidth / 2, planet.centre.y + planet.radius + 5, nameWidth, 16};
      if (i % 2 == 0) planet.production = {planet.centre.x - 12, planet.centre.y - planet.radius - 20, 24, 16};
      planets.push_back(planet);
    }
    for (int i = 0; i < labels; ++i) {
      if (i % 3 == 0 && planetCount > 1) {
        requests.push_back(Arrival(planets[i % planetCount].centre, planets[(i * 7 + 3) % planetCount].centre,
                                   Uniform(minWidth, maxWidth)));
      } else {
        requests.push_back(Count(Uniform(anchors.x, anchors.x + anchors.width),
                                 Uniform(anchors.y, anchors.y + anchors.height), Uniform(minWidth, maxWidth)));
      }
    }
  }
  std::mt19937 random;
  std::vector<PlanetObstacle> planets;
  std::vector<LabelRequest> requests;
};

TEST(LabelPlacement, GridAgreesWithAPlainSearch) {
  {
    // Labels scattered over a view wider than the canvas, some outside it.
    RandomFrame f(7);
    f.Fill({-300, 0, 1600, 800}, 30, 30, {-300, 0, 1600, 800}, 600, 16, 40);
    ExpectPlainSearchAgrees(f.requests, f.planets, {-200, 40, 1400, 700}, "scattered");
  }
  {
    // The crowded frame: far more labels than room, so most try every
    // candidate and take the last; 60 planets as on the largest maps.
    RandomFrame f(11);
    f.Fill({0, 100, 960, 440}, 60, 30, {0, 100, 960, 440}, 2000, 16, 40);
    ExpectPlainSearchAgrees(f.requests, f.planets, {0, 100, 960, 440}, "saturated");
  }
  {
    // A view so large that the fine raster grows coarser than its usual step.
    RandomFrame f(5);
    f.Fill({-4000, -4000, 8000, 8000}, 40, 30, {-600, -600, 1200, 1200}, 900, 16, 60);
    ExpectPlainSearchAgrees(f.requests, f.planets, {-4000, -4000, 8000, 8000}, "coarse raster");
  }
  {
    // Labels wider than one raster word.
    RandomFrame f(3);
    f.Fill({0, 100, 960, 440}, 12, 24, {100, 150, 760, 340}, 300, 150, 260);
    ExpectPlainSearchAgrees(f.requests, f.planets, {0, 100, 960, 440}, "wide labels");
  }
  {
    // The galaxy view's own crowded frame: 4,096 fleets in flight on a
    // 60-planet map, at the opening zoom and with the whole map in view.
    const Match match = test::CrowdedMatch(4096);
    MapView view;
    view.floating = true;
    view.ResetView(match.planets);
    for (const bool whole : {false, true}) {
      if (whole) view.ZoomAt({480, 321}, {480, 321}, 0.01f);
      std::vector<FleetLabel> labels;
      BuildFleetLabels(match, view, Selection{}, InspectedPlanet{}, PathFocus{}, DisplayTick(match), &DigitWidths,
                       labels);
      std::vector<LabelRequest> requests;
      for (const FleetLabel& label : labels) requests.push_back(label.request);
      ExpectPlainSearchAgrees(requests, PlanetObstacles(match, true, &DigitWidths), view.VisibleRect(),
                              whole ? "4,096 fleets, whole map" : "4,096 fleets, opening view");
    }
  }
  {
    // The same fleets over and over (same anchor, same width), as when many
    // leave one planet together: early copies still find room of their own,
    // later ones search a full area and take the last candidate again.
    RandomFrame f(13);
    f.Fill({0, 100, 960, 440}, 20, 30, {200, 200, 560, 240}, 150, 16, 40);
    std::vector<LabelRequest> repeated;
    for (int round = 0; round < 6; ++round) repeated.insert(repeated.end(), f.requests.begin(), f.requests.end());
    ExpectPlainSearchAgrees(repeated, f.planets, {0, 100, 960, 440}, "repeated fleets");
  }
  {
    // A view narrower than the labels: every clamp meets its other bound.
    RandomFrame f(9);
    f.Fill({380, 280, 60, 50}, 3, 18, {395, 295, 30, 20}, 60, 16, 40);
    ExpectPlainSearchAgrees(f.requests, f.planets, {400, 300, 20, 10}, "narrow view");
  }
}

}  // namespace
}  // namespace varnstar
