#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "ui/label_placement.h"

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
  ExpectRect(out[1].rect, 1185, 269, 30);  // no search, so both stack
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

TEST(LabelPlacement, CrowdedAreaUsesTheLastCandidate) {
  // Every candidate lies inside one huge planet: the last (ring 11, left) is used.
  const auto out = PlaceLabels({Count(480, 320)}, {{{480, 320}, 600}}, Visible);
  const float d = 12 + 21 * 11;
  ExpectRect(out[0].rect, std::max(4.0f, 480 - d - 30), 320 - 9.5f, 30);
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
    for (const PlanetObstacle& p : planets)
      if (Touches(r, p.centre, p.radius + 2)) return false;
    return true;
  }
};

TEST(LabelPlacement, GridAgreesWithAPlainSearchOnACrowdedFrame) {
  std::mt19937 random(7);
  auto uniform = [&](float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(random() % 100000) / 100000.0f;
  };
  const Rectangle visible{-200, 40, 1400, 700};
  std::vector<PlanetObstacle> planets;
  for (int i = 0; i < 30; ++i) planets.push_back({{uniform(-300, 1300), uniform(0, 800)}, uniform(16, 30)});
  std::vector<LabelRequest> requests;
  for (int i = 0; i < 600; ++i) {
    if (i % 3 == 0) {
      requests.push_back(Arrival(planets[i % 30].centre, planets[(i * 7 + 3) % 30].centre, uniform(16, 28)));
    } else {
      requests.push_back(Count(uniform(-300, 1300), uniform(0, 800), uniform(16, 40)));
    }
  }
  LabelPlacer placer;
  std::vector<PlacedLabel> out;
  placer.Place(requests, planets, visible, out);
  ASSERT_EQ(out.size(), requests.size());

  // Replay the rules naively: every label the grid called free must be free,
  // and the first candidate the plain search accepts must be the one chosen.
  Reference ref;
  ref.planets = planets;
  for (size_t i = 0; i < requests.size(); ++i) {
    const LabelRequest& r = requests[i];
    const Rectangle got = out[i].rect;
    std::vector<Rectangle> candidates;
    std::vector<Vector2> candidateAnchors;
    if (r.kind == LabelKind::Arrival) {
      const float dx = r.pathTo.x - r.pathFrom.x, dy = r.pathTo.y - r.pathFrom.y;
      const float len = std::sqrt(dx * dx + dy * dy);
      const float s = len > 0 ? 32 / len : 0;
      for (float f : {0.5f, 0.35f, 0.65f, 0.5f - s, 0.5f + s}) {
        if (f < 0 || f > 1) continue;
        const Vector2 p{r.pathFrom.x + dx * f, r.pathFrom.y + dy * f};
        candidates.push_back({p.x - r.width / 2, p.y - 9.5f, r.width, 19});
        candidateAnchors.push_back(p);
      }
    }
    bool found = false;
    for (size_t c = 0; c < candidates.size() && !found; ++c) {
      if (ref.Free(candidates[c])) {
        found = true;
        EXPECT_NEAR(got.x, candidates[c].x, 1e-3) << "label " << i;
        EXPECT_NEAR(got.y, candidates[c].y, 1e-3) << "label " << i;
      }
    }
    if (!found) {
      const Vector2 a = r.kind == LabelKind::Arrival
                            ? Vector2{(r.pathFrom.x + r.pathTo.x) / 2, (r.pathFrom.y + r.pathTo.y) / 2}
                            : r.anchor;
      const bool inside = a.x >= visible.x && a.x <= visible.x + visible.width && a.y >= visible.y &&
                          a.y <= visible.y + visible.height;
      if (!inside) {
        EXPECT_NEAR(got.x, a.x - r.width / 2, 1e-3) << "label " << i;
        EXPECT_NEAR(got.y, a.y - 31, 1e-3) << "label " << i;
      } else {
        Rectangle last{};
        bool accepted = false;
        for (int k = 0; k < 12 && !accepted; ++k) {
          const float d = 12 + 21.0f * k;
          const Vector2 offs[] = {{0, -d - 9.5f}, {0, d + 9.5f}, {d + r.width / 2, 0}, {-d - r.width / 2, 0}};
          for (const Vector2& o : offs) {
            Rectangle c{a.x + o.x - r.width / 2, a.y + o.y - 9.5f, r.width, 19};
            c.x = std::max(visible.x + 4, std::min(c.x, visible.x + visible.width - c.width - 4));
            c.y = std::max(visible.y + 2, std::min(c.y, visible.y + visible.height - 22));
            last = c;
            if (ref.Free(c)) {
              accepted = true;
              break;
            }
          }
        }
        EXPECT_NEAR(got.x, last.x, 1e-3) << "label " << i;
        EXPECT_NEAR(got.y, last.y, 1e-3) << "label " << i;
      }
    }
    ref.rects.push_back(got);
    if (r.kind == LabelKind::Count) ref.anchors.push_back(r.anchor);
  }
}

}  // namespace
}  // namespace varnstar
