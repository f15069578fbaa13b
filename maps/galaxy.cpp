/*
 * Builds a galaxy from a seed and four requested counts. GenerateGalaxy clamps the counts,
 * LayoutGalaxy derives the field and grid from them without randomness, and one MapRandom then
 * drives the start cells, the grid points and their spreading, in that order. Position in the list
 * carries meaning throughout: index 0 is the player, 1 the centre and the last the first rival.
 * Naming, further rivals and crowns draw nothing and read only those positions. Inserting,
 * dropping or reordering a draw shifts the later ones, so old seeds would give other maps.
 */
#include "maps/galaxy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

#include "maps/map_random.h"

namespace varnstar {
namespace {

// Indexed by planet index minus one, since Sol and Antares have their own names. A map of 60
// planets has 58 between them and uses the whole table, so a larger planet limit needs more names
// here.
constexpr std::array<const char*, 58> PlanetNames = {
    "Lyra",    "Mira",   "Vela",    "Corvus",  "Pavo",    "Ara",     "Orion",   "Carina",
    "Draco",   "Lupus",  "Vega",    "Eridanus", "Phoenix", "Cetus",   "Aquila",  "Indus",
    "Hydra",   "Perseus", "Dorado", "Norma",   "Fornax",  "Cygnus",  "Pyxis",   "Volans",
    "Crux",    "Pictor", "Lacerta", "Apus",    "Altair",  "Deneb",   "Rigel",   "Spica",
    "Sirius",  "Albireo", "Atlas",  "Maia",    "Electra", "Merak",   "Dubhe",   "Izar",
    "Alcor",   "Mizar",  "Capella", "Alhena",  "Castor",  "Pollux",  "Alnair",  "Alnilam",
    "Algol",   "Enif",   "Saiph",   "Atria",   "Nashira", "Sargas",  "Hadar",   "Rasalas",
    "Menkent", "Zosma"};
// Read in step with NeutralProduction by (index - 1) % 5, so both must keep the same length.
// Planet 1 gets 7 ships and production 2, planet 3 gets 13 and 4, and planet 6 starts the cycle
// again.
constexpr std::array<int32_t, 5> NeutralShips = {7, 9, 13, 9, 7};
constexpr std::array<int32_t, 5> NeutralProduction = {2, 3, 4, 3, 2};

// Distances are compared squared with a strict less-than, so two planets exactly 97 apart are
// accepted.
constexpr int32_t SpacingSquared = MinPlanetSpacing * MinPlanetSpacing;  // 9409
constexpr int32_t FieldLeft = -5;
constexpr int32_t FieldTop = 76;
constexpr int32_t SmallTries = 16;
constexpr int32_t SmallJitterX = 60;
constexpr int32_t SmallJitterY = 56;
constexpr int32_t LargePasses = 96;
constexpr int32_t LargeStep = 42;
constexpr int32_t StartBand = 95;

// The density's powers of two, 2^((100 - e) / 50) and 2^((50 - e) / 100)
// for e = 0 ... 100, each the correctly rounded power of the exponent that
// (100 - e) / 50.0 and (50 - e) / 100.0 give in doubles, as a good pow returns
// it. Kept as numbers, not computed, so that no C runtime's pow decides a map.
constexpr std::array<double, 101> SparseArea = {
    0x1.0000000000000p+2, 0x1.f8f37e3816d72p+1, 0x1.f1ffd44adb52dp+1, 0x1.eb24aaa974dd7p+1,
    0x1.e461aaf9a2624p+1, 0x1.ddb680117ab12p+1, 0x1.d722d5f33bdbfp+1, 0x1.d0a659c929582p+1,
    0x1.ca40b9e178b09p+1, 0x1.c3f1a5aa4c94bp+1, 0x1.bdb8cdadbe120p+1, 0x1.b795e38df3c5ep+1,
    0x1.b1889a0146d6fp+1, 0x1.ab90a4ce7584ep+1, 0x1.a5adb8c8e31f4p+1, 0x1.9fdf8bcce533dp+1,
    0x1.9a25d4bc1dc5dp+1, 0x1.94804b79e2606p+1, 0x1.8eeea8e7afd68p+1, 0x1.8970a6e1aa848p+1,
    0x1.8406003b2ae5dp+1, 0x1.7eae70bb5654fp+1, 0x1.7969b519c3c9cp+1, 0x1.74378afb2c6c5p+1,
    0x1.6f17b0ee27d1fp+1, 0x1.6a09e667f3bcdp+1, 0x1.650debc147335p+1, 0x1.6023823330c9cp+1,
    0x1.5b4a6bd3fff49p+1, 0x1.56826b94393ddp+1, 0x1.51cb453b9536cp+1, 0x1.4d24bd660a001p+1,
    0x1.488e9980df434p+1, 0x1.44089fc7cc77dp+1, 0x1.3f9297422151ap+1, 0x1.3b2c47bff8329p+1,
    0x1.36d579d7727d8p+1, 0x1.328df6e1fea77p+1, 0x1.2e5588f9a7e4bp+1, 0x1.2a2bfaf66f4f7p+1,
    0x1.2611186bae674p+1, 0x1.2204ada582c86p+1, 0x1.1e0687a642f99p+1, 0x1.1a167423fc31bp+1,
    0x1.16344185f8f43p+1, 0x1.125fbee250664p+1, 0x1.0e98bbfb7e3ddp+1, 0x1.0adf093e032afp+1,
    0x1.073277be0d9fcp+1, 0x1.0392d9352ad75p+1, 0x1.0000000000000p+1, 0x1.f8f37e3816d72p+0,
    0x1.f1ffd44adb52dp+0, 0x1.eb24aaa974dd7p+0, 0x1.e461aaf9a2624p+0, 0x1.ddb680117ab12p+0,
    0x1.d722d5f33bdbfp+0, 0x1.d0a659c929582p+0, 0x1.ca40b9e178b09p+0, 0x1.c3f1a5aa4c94bp+0,
    0x1.bdb8cdadbe120p+0, 0x1.b795e38df3c5ep+0, 0x1.b1889a0146d6fp+0, 0x1.ab90a4ce7584ep+0,
    0x1.a5adb8c8e31f4p+0, 0x1.9fdf8bcce533dp+0, 0x1.9a25d4bc1dc5ep+0, 0x1.94804b79e2607p+0,
    0x1.8eeea8e7afd69p+0, 0x1.8970a6e1aa848p+0, 0x1.8406003b2ae5cp+0, 0x1.7eae70bb5654ep+0,
    0x1.7969b519c3c9cp+0, 0x1.74378afb2c6c5p+0, 0x1.6f17b0ee27d1fp+0, 0x1.6a09e667f3bcdp+0,
    0x1.650debc147335p+0, 0x1.6023823330c9dp+0, 0x1.5b4a6bd3fff49p+0, 0x1.56826b94393ddp+0,
    0x1.51cb453b9536cp+0, 0x1.4d24bd660a002p+0, 0x1.488e9980df434p+0, 0x1.44089fc7cc77dp+0,
    0x1.3f9297422151ap+0, 0x1.3b2c47bff8329p+0, 0x1.36d579d7727d8p+0, 0x1.328df6e1fea77p+0,
    0x1.2e5588f9a7e4bp+0, 0x1.2a2bfaf66f4f7p+0, 0x1.2611186bae675p+0, 0x1.2204ada582c86p+0,
    0x1.1e0687a642f9ap+0, 0x1.1a167423fc31bp+0, 0x1.16344185f8f42p+0, 0x1.125fbee250664p+0,
    0x1.0e98bbfb7e3dcp+0, 0x1.0adf093e032afp+0, 0x1.073277be0d9fcp+0, 0x1.0392d9352ad75p+0,
    0x1.0000000000000p+0,
};
// Factors for lengths, not areas: density 0 gives the square root of 2, density 50 gives 1 and
// density 100 about 0.707. The 810 wide base field therefore becomes 1146, 810 or 573 wide on
// small maps.
constexpr std::array<double, 101> SmallScale = {
    0x1.6a09e667f3bcdp+0, 0x1.6789b30a5458fp+0, 0x1.650debc147335p+0, 0x1.629688baea97ap+0,
    0x1.6023823330c9dp+0, 0x1.5db4d073c7920p+0, 0x1.5b4a6bd3fff49p+0, 0x1.58e44cb8b613fp+0,
    0x1.56826b94393ddp+0, 0x1.5424c0e63422ap+0, 0x1.51cb453b9536cp+0, 0x1.4f75f12e773e1p+0,
    0x1.4d24bd660a002p+0, 0x1.4ad7a2967b268p+0, 0x1.488e9980df434p+0, 0x1.46499af31b007p+0,
    0x1.44089fc7cc77dp+0, 0x1.41cba0e634b2cp+0, 0x1.3f9297422151ap+0, 0x1.3d5d7bdbd65b3p+0,
    0x1.3b2c47bff8329p+0, 0x1.38fef40775b4fp+0, 0x1.36d579d7727d8p+0, 0x1.34afd261314f8p+0,
    0x1.328df6e1fea77p+0, 0x1.306fe0a31b715p+0, 0x1.2e5588f9a7e4bp+0, 0x1.2c3ee9468e868p+0,
    0x1.2a2bfaf66f4f7p+0, 0x1.281cb7818af7cp+0, 0x1.2611186bae675p+0, 0x1.240917441e49fp+0,
    0x1.2204ada582c86p+0, 0x1.2003d535d3649p+0, 0x1.1e0687a642f9ap+0, 0x1.1c0cbeb32bdf9p+0,
    0x1.1a167423fc31bp+0, 0x1.1823a1cb22383p+0, 0x1.16344185f8f42p+0, 0x1.14484d3cb4ce0p+0,
    0x1.125fbee250664p+0, 0x1.107a907479882p+0, 0x1.0e98bbfb7e3dcp+0, 0x1.0cba3b8a3a05fp+0,
    0x1.0adf093e032afp+0, 0x1.09071f3e983adp+0, 0x1.073277be0d9fcp+0, 0x1.05610cf8bb59ap+0,
    0x1.0392d9352ad75p+0, 0x1.01c7d6c404f0cp+0, 0x1.0000000000000p+0, 0x1.fc769e9b9c35ep-1,
    0x1.f8f37e3816d72p-1, 0x1.f57693c659500p-1, 0x1.f1ffd44adb52dp-1, 0x1.ee8f34dd8042fp-1,
    0x1.eb24aaa974dd7p-1, 0x1.e7c02aed0d1e7p-1, 0x1.e461aaf9a2624p-1, 0x1.e109203371c2fp-1,
    0x1.ddb680117ab12p-1, 0x1.da69c01d5dc81p-1, 0x1.d722d5f33bdbfp-1, 0x1.d3e1b74195430p-1,
    0x1.d0a659c929582p-1, 0x1.cd70b35cd636cp-1, 0x1.ca40b9e178b09p-1, 0x1.c716634dcc7acp-1,
    0x1.c3f1a5aa4c94bp-1, 0x1.c0d2771113e59p-1, 0x1.bdb8cdadbe120p-1, 0x1.baa49fbd4888cp-1,
    0x1.b795e38df3c5ep-1, 0x1.b48c8f7f24ccap-1, 0x1.b1889a0146d6fp-1, 0x1.ae89f995ad3adp-1,
    0x1.ab90a4ce7584ep-1, 0x1.a89c924e69c79p-1, 0x1.a5adb8c8e31f4p-1, 0x1.a2c40f01ac6a1p-1,
    0x1.9fdf8bcce533ep-1, 0x1.9d00260ee4d53p-1, 0x1.9a25d4bc1dc5ep-1, 0x1.97508ed90121dp-1,
    0x1.94804b79e2606p-1, 0x1.91b501c2db3dfp-1, 0x1.8eeea8e7afd69p-1, 0x1.8c2d382bb2f2bp-1,
    0x1.8970a6e1aa848p-1, 0x1.86b8ec6bb455ap-1, 0x1.8406003b2ae5cp-1, 0x1.8157d9d08a78ep-1,
    0x1.7eae70bb5654fp-1, 0x1.7c09bc99fe2f8p-1, 0x1.7969b519c3c9cp-1, 0x1.76ce51f6a0bb8p-1,
    0x1.74378afb2c6c5p-1, 0x1.71a55800823aep-1, 0x1.6f17b0ee27d1fp-1, 0x1.6c8e8db9f3aaep-1,
    0x1.6a09e667f3bcdp-1,
};

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
// std::round takes halves away from zero whatever the rounding mode, so 2.5 gives 3; slot counts
// and grid spacings depend on this.
int32_t Round(double v) { return static_cast<int32_t>(std::round(v)); }
int32_t Ceil(double v) { return static_cast<int32_t>(std::ceil(v)); }

int64_t SquaredDistance(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  // One operand is widened before the subtraction, so neither the difference nor the squares are
  // computed in 32 bits.
  const int64_t dx = int64_t{ax} - bx;
  const int64_t dy = int64_t{ay} - by;
  return dx * dx + dy * dy;
}

// Small maps have at most 15 slots: a plain scan is cheapest.
bool FarFromOthers(const std::vector<GalaxyPoint>& points, size_t self, int32_t x, int32_t y) {
  // The point's own old place is skipped; otherwise a move shorter than the spacing would be
  // refused because of itself.
  for (size_t j = 0; j < points.size(); ++j) {
    if (j != self && SquaredDistance(x, y, points[j].x, points[j].y) < SpacingSquared) return false;
  }
  return true;
}

// Large maps run 96 passes over up to 240 slots; a plain scan would be 5.5
// million distance checks. Buckets one spacing wide mean a try only looks at
// the 3 x 3 buckets around it, and the answer is the same as the full scan:
// two points closer than the spacing never lie more than one bucket apart.
class SpacingGrid {
 public:
  // Each bucket is a doubly linked list threaded through next_ and prev_ by point index, with -1
  // as the end. The points are held by reference: while the grid lives, positions must change only
  // through Move and the vector must not be resized or reordered, or the lists stop matching it.
  SpacingGrid(std::vector<GalaxyPoint>& points, int32_t width, int32_t height)
      : points_(points),
        columns_((width + 2 * MinPlanetSpacing) / MinPlanetSpacing + 1),
        rows_((height + 2 * MinPlanetSpacing) / MinPlanetSpacing + 1),
        head_(static_cast<size_t>(columns_) * static_cast<size_t>(rows_), -1),
        next_(points.size(), -1),
        prev_(points.size(), -1),
        bucket_(points.size(), 0) {
    for (size_t i = 0; i < points_.size(); ++i) Link(static_cast<int32_t>(i), BucketOf(points_[i].x, points_[i].y));
  }

  // Tells whether point self could stand at x, y with every other point at least the spacing away.
  // It changes nothing, so a refused try needs no undo.
  bool Free(int32_t self, int32_t x, int32_t y) const {
    const int32_t bx = BucketColumn(x);
    const int32_t by = BucketRow(y);
    // The row and column limits are cut separately. Without the column cut, row * columns_ + col
    // would run into the neighbouring row's buckets at the edges, or outside head_ at the corners.
    for (int32_t row = std::max(0, by - 1); row <= std::min(rows_ - 1, by + 1); ++row) {
      for (int32_t col = std::max(0, bx - 1); col <= std::min(columns_ - 1, bx + 1); ++col) {
        for (int32_t j = head_[static_cast<size_t>(row * columns_ + col)]; j != -1; j = next_[j]) {
          if (j != self && SquaredDistance(x, y, points_[j].x, points_[j].y) < SpacingSquared) return false;
        }
      }
    }
    return true;
  }

  void Move(int32_t i, int32_t x, int32_t y) {
    // The position is stored before the early return, because a move within one bucket needs no
    // relinking but must still be seen by later Free calls.
    points_[i] = {x, y};
    const int32_t bucket = BucketOf(x, y);
    if (bucket == bucket_[i]) return;
    // Unlink must come first: it finds the old list through bucket_[i], next_ and prev_, all of
    // which Link overwrites.
    Unlink(i);
    Link(i, bucket);
  }

 private:
  // One spare bucket before the field's left and top edges; anything further
  // out is clamped, which only merges buckets and so never hides a neighbour.
  int32_t BucketColumn(int32_t x) const {
    // With a left edge of -5 and a spacing of 97, x = -5 falls in column 1 and x = 92 in column 2;
    // column 0 is the spare one.
    return Clamp((x - (FieldLeft - MinPlanetSpacing)) / MinPlanetSpacing, 0, columns_ - 1);
  }
  int32_t BucketRow(int32_t y) const {
    return Clamp((y - (FieldTop - MinPlanetSpacing)) / MinPlanetSpacing, 0, rows_ - 1);
  }
  int32_t BucketOf(int32_t x, int32_t y) const { return BucketRow(y) * columns_ + BucketColumn(x); }

  // Puts the point at the front of the bucket's list. The order within a bucket does not matter,
  // as Free only asks whether some point is too close.
  void Link(int32_t i, int32_t bucket) {
    bucket_[i] = bucket;
    prev_[i] = -1;
    next_[i] = head_[bucket];
    if (next_[i] != -1) prev_[next_[i]] = i;
    head_[bucket] = i;
  }

  void Unlink(int32_t i) {
    // A point without a predecessor is the head of its list, so the bucket's head has to move on
    // instead of a neighbour's link.
    if (prev_[i] != -1) {
      next_[prev_[i]] = next_[i];
    } else {
      head_[bucket_[i]] = next_[i];
    }
    if (next_[i] != -1) prev_[next_[i]] = prev_[i];
  }

  std::vector<GalaxyPoint>& points_;
  // Declared before head_, whose size is computed from columns_ and rows_; members are initialised
  // in declaration order, so moving these below it would size it from unset values.
  int32_t columns_;
  int32_t rows_;
  std::vector<int32_t> head_;
  std::vector<int32_t> next_;
  std::vector<int32_t> prev_;
  std::vector<int32_t> bucket_;
};

// Moves each point once, in index order, to the first accepted try within 60 by 56 units of its
// grid place. If all 16 tries fail it stays put. The grid already keeps the spacing on small maps,
// so it holds at every step. Success ends the tries early, so the number of draws depends on the
// positions.
void SpreadSmall(MapRandom& random, const GalaxyLayout& layout, std::vector<GalaxyPoint>& points) {
  const int32_t left = layout.originX;
  const int32_t right = layout.originX + layout.width;
  const int32_t top = layout.originY;
  const int32_t bottom = layout.originY + layout.height;
  for (size_t i = 0; i < points.size(); ++i) {
    for (int32_t attempt = 0; attempt < SmallTries; ++attempt) {
      const GalaxyPoint at = points[i];
      const int32_t nx = random.UniformInt(std::max(left, at.x - SmallJitterX), std::min(at.x + SmallJitterX, right));
      const int32_t ny = random.UniformInt(std::max(top, at.y - SmallJitterY), std::min(at.y + SmallJitterY, bottom));
      if (FarFromOthers(points, i, nx, ny)) {
        points[i] = {nx, ny};
        break;
      }
    }
  }
}

// Moves every point up to 96 times, once per pass. Each try draws x and then y even if the place
// is refused, and a refused point keeps its position until the next pass.
void SpreadLarge(MapRandom& random, const GalaxyLayout& layout, std::vector<GalaxyPoint>& points) {
  const int32_t width = layout.width;
  const int32_t height = layout.height;
  const int32_t last = static_cast<int32_t>(points.size()) - 1;
  SpacingGrid grid(points, width, height);
  for (int32_t pass = 0; pass < LargePasses; ++pass) {
    // Passes 0, 4, 8 and so on, 24 in all, draw from the point's whole allowed area; the other 72
    // search only 42 units around its current place. The wide passes let points cross the field,
    // the local ones find free room nearby.
    const bool local = pass % 4 != 0;
    for (int32_t i = 0; i <= last; ++i) {
      const GalaxyPoint at = points[i];
      int32_t xlo = FieldLeft;
      int32_t xhi = width - 5;
      // Right edge of the field: FieldLeft is -5, so the width counts from there.
      if (i == 0 || i == last) {
        // Starting worlds stay in the band at their own end of the field.
        if (at.x < width / 2) {
          xlo = FieldLeft;
          xhi = FieldLeft + StartBand;
        } else {
          xlo = width - 100;
          xhi = width - 100 + StartBand;
        }
      } else if (i == 1) {
        // The centre planet keeps to the middle third of the width but may take any height.
        xlo = width / 3;
        xhi = (2 * width) / 3;
      }
      int32_t ylo = FieldTop;
      int32_t yhi = height + FieldTop;
      if (local) {
        // Intersecting with the limits above keeps local steps inside the bands too. The range
        // cannot be empty as long as the point itself lies within those limits.
        xlo = std::max(xlo, at.x - LargeStep);
        xhi = std::min(xhi, at.x + LargeStep);
        ylo = std::max(ylo, at.y - LargeStep);
        yhi = std::min(yhi, at.y + LargeStep);
      }
      const int32_t nx = random.UniformInt(xlo, xhi);
      const int32_t ny = random.UniformInt(ylo, yhi);
      if (grid.Free(i, nx, ny)) grid.Move(i, nx, ny);
    }
  }
}

}  // namespace

// Depends only on the planet count and density, both clamped here as well, so it can be called
// without GenerateGalaxy. For 60 planets at density 0: 240 slots, scale 4, a field of 3240 by 968,
// and 10 rows by 24 columns.
GalaxyLayout LayoutGalaxy(int32_t planets, int32_t density) {
  const int32_t d = Clamp(planets, MinGalaxyPlanets, MaxGalaxyPlanets);
  const int32_t e = Clamp(density, 0, 100);
  GalaxyLayout layout;
  // The sparser the map, the more room: up to four times the area at density 0.
  const double w = SparseArea[static_cast<std::size_t>(e)];
  layout.large = d >= LargeGalaxyPlanets;
  if (layout.large) {
    // Sparse large maps get more slots than planets; SpreadPoints later drops the surplus, which
    // leaves uneven gaps instead of an even grid.
    layout.slots = Round(d * w);
    // The base field of 810 by 242 is meant for 15 slots, so each side grows with the square root
    // of slots over 15. IEEE 754 rounds sqrt correctly, so unlike pow it can be computed here.
    layout.scale = std::sqrt(d * w / 15.0);
  } else {
    layout.slots = d;
    layout.scale = SmallScale[static_cast<std::size_t>(e)];
  }
  const double g = layout.scale;
  layout.width = Ceil(810 * g);
  layout.columnSpacing = Round(184 * g);
  // Keeps grid rows at least the spacing apart: at density 100 on a small map 113 * 0.707 rounds
  // to 80, and 97 is used instead.
  layout.rowSpacing = std::max(Round(113 * g), MinPlanetSpacing);
  layout.height = Ceil(242 * g);
  // Three rows need two row spacings, and the 16 leaves 8 units beyond each outer row. With rows
  // 97 apart the height becomes 210, not the scaled 172.
  if (!layout.large) layout.height = std::max(layout.height, 2 * layout.rowSpacing + 16);
  // Centres a field smaller than the base one inside it: a width of 573 starts at 118 - 5 = 113.
  // Wider fields start at FieldLeft.
  layout.originX = std::max(0, (810 - layout.width) / 2) + FieldLeft;
  layout.originY = std::max(0, (242 - layout.height) / 2) + FieldTop;
  if (layout.large) {
    // Rounding down here means rows - 1 gaps of at least the spacing fit: a height of 968 gives 10
    // rows about 107 apart. The columns are then rounded up so that the grid has a cell for every
    // slot.
    layout.rows = layout.height / MinPlanetSpacing + 1;
    layout.columns = (layout.slots + layout.rows - 1) / layout.rows;
  } else {
    layout.rows = 3;
    layout.columns = 5;
  }
  return layout;
}

// Cells are numbered down each column, so cell = column * rows + row, the numbering DrawStartCells
// also uses. On a small map at density 50, cell 7 is column 2, row 1, and lands at 400, 197.
GalaxyPoint LayoutCellPoint(const GalaxyLayout& layout, int32_t cell) {
  const int32_t column = cell / layout.rows;
  const int32_t row = cell % layout.rows;
  if (layout.large) {
    // Multiplying before dividing puts the last column and row exactly on the far edges. The max
    // with 1 avoids dividing by zero on a single column or row.
    return {column * layout.width / std::max(1, layout.columns - 1) + FieldLeft,
            row * layout.height / std::max(1, layout.rows - 1) + FieldTop};
  }
  return {(column - 2) * layout.columnSpacing + layout.width / 2 + layout.originX,
          (row - 1) * layout.rowSpacing + layout.height / 2 + layout.originY};
}

namespace {

// The generator's inputs after clamping; each bound depends on the one
// before, so the order matters.
struct GalaxyCounts {
  int32_t planets = 0;
  int32_t rivals = 0;
  int32_t crowns = 0;
  int32_t density = 0;
};

GalaxyCounts ClampGalaxyInputs(int32_t planets, int32_t crowns, int32_t density, int32_t rivals) {
  GalaxyCounts counts;
  counts.planets = Clamp(planets, MinGalaxyPlanets, MaxGalaxyPlanets);
  // One player and at least one neutral planet remain. Asking for 30 rivals among 20 planets gives
  // 18, which leaves room for at most one crown.
  counts.rivals = Clamp(rivals, 1, counts.planets - 2);
  counts.crowns = Clamp(crowns, 0, std::min(MaxGalaxyCrowns, counts.planets - counts.rivals - 1));
  counts.density = Clamp(density, 0, 100);
  return counts;
}

// The cells of the two starting worlds (at opposite ends of the grid) and of
// the centre planet.
struct StartCells {
  int32_t player = 0;
  int32_t rival = 0;
  int32_t centre = 0;
};

StartCells DrawStartCells(MapRandom& random, const GalaxyLayout& layout) {
  const int32_t rows = layout.rows;
  const int32_t columns = layout.columns;
  // The draw order is part of the map: a, b, coin, then the centre row.
  const int32_t a = random.UniformInt(0, rows - 1);
  const int32_t b = random.UniformInt(0, rows - 1);
  const int32_t coin = random.UniformInt(0, 1);
  const int32_t m = random.UniformInt(0, rows - 1);
  // With 3 rows and 5 columns, a = 2 and b = 0 give cells 2 and 12; coin 1 puts the player on 12
  // and the rival on 2. The centre lies in column 2, so the three never share a cell.
  const int32_t cellA = a;
  const int32_t cellB = (columns - 1) * rows + b;
  StartCells cells;
  cells.player = coin == 0 ? cellA : cellB;
  cells.rival = coin == 0 ? cellB : cellA;
  cells.centre = (columns / 2) * rows + m;
  return cells;
}

// One point per slot on the grid: the player first, the centre second, the
// rival last and shuffled cells between them.
std::vector<GalaxyPoint> SeedSlotPoints(MapRandom& random, const GalaxyLayout& layout, const StartCells& start) {
  const int32_t slots = layout.slots;
  std::vector<GalaxyPoint> points;
  points.reserve(static_cast<size_t>(slots));
  points.push_back(LayoutCellPoint(layout, start.player));
  points.push_back(LayoutCellPoint(layout, start.centre));
  std::vector<int32_t> cells(static_cast<size_t>(layout.rows * layout.columns));
  std::iota(cells.begin(), cells.end(), 0);
  // All cells are shuffled, including the three reserved ones, which the loop below then skips.
  random.ShuffleRange(cells);
  for (const int32_t cell : cells) {
    // Stops one short to leave the last slot for the rival. The grid has at least as many cells as
    // slots, so the list always reaches full length.
    if (static_cast<int32_t>(points.size()) == slots - 1) break;
    if (cell == start.player || cell == start.rival || cell == start.centre) continue;
    points.push_back(LayoutCellPoint(layout, cell));
  }
  points.push_back(LayoutCellPoint(layout, start.rival));
  return points;
}

// Moves the points apart, and on sparse large maps keeps a random subset of
// the slots; the player, the centre and the rival always stay.
void SpreadPoints(MapRandom& random, const GalaxyLayout& layout, int32_t planets, std::vector<GalaxyPoint>& points) {
  if (!layout.large) {
    SpreadSmall(random, layout, points);
    return;
  }
  SpreadLarge(random, layout, points);
  const int32_t slots = layout.slots;
  if (slots > planets) {
    // The range leaves out indexes 0, 1 and the last. With 80 slots for 20 planets, points 2 to 78
    // are shuffled and the first 17 of them stay.
    random.ShuffleRange(points.begin() + 2, points.begin() + (slots - 1));
    // The rival's point is copied into the last kept place before the resize, which would
    // otherwise cut it off.
    points[static_cast<size_t>(planets - 1)] = points[static_cast<size_t>(slots - 1)];
    points.resize(static_cast<size_t>(planets));
  }
}

// Sol first, Antares last, named neutrals between them.
std::vector<Planet> NamePlanets(const std::vector<GalaxyPoint>& points, int32_t planets) {
  std::vector<Planet> result(static_cast<size_t>(planets));
  for (int32_t k = 0; k < planets; ++k) {
    Planet& p = result[static_cast<size_t>(k)];
    p.x = points[static_cast<size_t>(k)].x;
    p.y = points[static_cast<size_t>(k)].y;
    if (k == 0) {
      p.name = "Sol";
      p.owner = 1;
      p.ships = StartingShips;
      p.production = StartingProduction;
    } else if (k == planets - 1) {
      p.name = "Antares";
      p.owner = 2;
      p.ships = StartingShips;
      p.production = StartingProduction;
    } else {
      p.name = PlanetNames[static_cast<size_t>(k - 1)];
      p.owner = 0;
      p.ships = NeutralShips[static_cast<size_t>((k - 1) % 5)];
      p.production = NeutralProduction[static_cast<size_t>((k - 1) % 5)];
    }
  }
  return result;
}

// Further rivals take the neutral planet farthest from everyone already
// owned. With crowns wanted, index 1 (the centre) is kept for the first crown.
void PlaceFurtherRivals(std::vector<Planet>& result, const GalaxyCounts& counts) {
  const int32_t d = counts.planets;
  const int32_t firstCandidate = counts.crowns > 0 ? 2 : 1;
  // Owners 1 and 2 are already placed, so the next rival is 3. Each round scans again, so a rival
  // placed earlier counts as owned and pushes later ones away from it.
  for (int32_t owner = 3; owner <= counts.rivals + 1; ++owner) {
    int32_t best = -1;
    int64_t bestDistance = -1;
    for (int32_t k = firstCandidate; k <= d - 2; ++k) {
      const Planet& candidate = result[static_cast<size_t>(k)];
      if (candidate.owner != 0) continue;
      // A candidate is judged by its closest owned planet: squared distances of 40000 and 250000
      // score 40000, and lose to a candidate scoring 90000.
      int64_t nearest = std::numeric_limits<int64_t>::max();
      for (const Planet& other : result) {
        if (other.owner == 0) continue;
        nearest = std::min(nearest, SquaredDistance(candidate.x, candidate.y, other.x, other.y));
      }
      // Strictly greater, so on a tie the lowest index wins and the result stays repeatable.
      if (nearest > bestDistance) {
        best = k;
        bestDistance = nearest;
      }
    }
    if (best < 0) break;  // the clamps above leave enough planets; kept as a guard
    Planet& chosen = result[static_cast<size_t>(best)];
    chosen.owner = owner;
    chosen.ships = StartingShips;
    chosen.production = StartingProduction;
  }
}

// The first neutral planets in index order become crowns.
void PlaceCrowns(std::vector<Planet>& result, int32_t crowns) {
  int32_t made = 0;
  for (Planet& p : result) {
    if (made >= crowns) break;
    if (p.owner != 0) continue;
    p.ships = CrownShips;
    p.production = CrownProduction;
    ++made;
  }
}

}  // namespace

std::vector<Planet> GenerateGalaxy(uint32_t seed, int32_t planets, int32_t crowns, int32_t density,
                                   int32_t rivals) {
  const GalaxyCounts counts = ClampGalaxyInputs(planets, crowns, density, rivals);
  const GalaxyLayout layout = LayoutGalaxy(counts.planets, counts.density);
  MapRandom random(seed);
  const StartCells start = DrawStartCells(random, layout);
  std::vector<GalaxyPoint> points = SeedSlotPoints(random, layout, start);
  SpreadPoints(random, layout, counts.planets, points);
  std::vector<Planet> result = NamePlanets(points, counts.planets);
  // Rivals go before crowns: PlaceFurtherRivals accepts any neutral planet in its range, so it
  // could take a crown already placed and overwrite its ships and production.
  PlaceFurtherRivals(result, counts);
  PlaceCrowns(result, counts.crowns);
  return result;
}

}  // namespace varnstar
