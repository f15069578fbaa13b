#include "ui/label_placement.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace varnstar {

namespace {

constexpr float CellSize = 32.0f;
constexpr int MaxCells = 1 << 14;
constexpr int64_t MaxSpots = int64_t{1} << 22;
constexpr float Hair = 0.001f;
// Spots of 4 units: the crowded whole-map frame's rasters then stay small
// enough to live in the cache, which pays more than the 3-unit spots' sharper
// refusals (the cells settle the few extra candidates).
constexpr float SpotSize = 4.0f;
constexpr float SpotMargin = 64.0f;
constexpr float AnchorRadius = 12.0f;
constexpr float PlanetMargin = 2.0f;
// A ring search reads a run of at most this many raster words along its
// column and its row: 320 bits hold the 2 x 262 units its candidates span at
// the finest step.
constexpr int RunWords = 5;
// Beyond this the float positions are too coarse for the run's rounding margin.
constexpr float RunCoordinateLimit = 1.0e5f;

// floor and ceil to int without a library call (baseline x86-64 has no
// rounding instruction); the values here are small.
inline int FloorInt(float v) {
  const int i = static_cast<int>(v);
  return i - (v < static_cast<float>(i) ? 1 : 0);
}
inline int CeilInt(float v) {
  const int i = static_cast<int>(v);
  return i + (v > static_cast<float>(i) ? 1 : 0);
}
// Truncation is floor for values that are not negative, and below zero both
// end at zero once clamped: one conversion instead of a round trip.
inline int FloorNotNegative(float v) { return static_cast<int>(v); }
inline int FloorAtLeastZero(float v) { return std::max(static_cast<int>(v), 0); }

Rectangle Centred(Vector2 centre, float width) {
  return {centre.x - width / 2.0f, centre.y - FleetLabelHeight / 2.0f, width, FleetLabelHeight};
}


// The rasters are stored word plane by word plane: word w of every line
// sits together (at w * lines + line), so the few words a label covers in
// its neighbouring lines share cache lines instead of lying a line apart.

// Bits [from, to) of a line, worked out once and then used in many lines.
struct BitSpan {
  BitSpan(int from, int to) : empty(from >= to) {
    if (empty) return;
    first = from >> 6;
    last = (to - 1) >> 6;
    head = ~uint64_t{0} << (from & 63);
    tail = ~uint64_t{0} >> (63 - ((to - 1) & 63));
    if (first == last) head &= tail;
  }
  uint64_t Mask(int word) const { return word == first ? head : word == last ? tail : ~uint64_t{0}; }
  // Sets the span in lines [from, to) of a raster of `lines` lines.
  void SetInLines(uint64_t* base, size_t lines, int from, int to) const {
    if (empty || from >= to) return;
    if (first == last) {  // the common case: a label's span within one word
      uint64_t* plane = base + static_cast<size_t>(first) * lines;
      for (int i = from; i < to; ++i) plane[i] |= head;
      return;
    }
    for (int w = first; w <= last; ++w) {
      const uint64_t mask = Mask(w);
      uint64_t* plane = base + static_cast<size_t>(w) * lines;
      for (int i = from; i < to; ++i) plane[i] |= mask;
    }
  }
  // Whether any bit of the span is set in lines [from, to).
  bool AnyInLines(const uint64_t* base, size_t lines, int from, int to) const {
    if (empty || from >= to) return false;
    if (first == last) {
      const uint64_t* plane = base + static_cast<size_t>(first) * lines;
      uint64_t any = 0;
      for (int i = from; i < to; ++i) any |= plane[i];
      return (any & head) != 0;
    }
    for (int w = first; w <= last; ++w) {
      const uint64_t* plane = base + static_cast<size_t>(w) * lines;
      uint64_t any = 0;
      for (int i = from; i < to; ++i) any |= plane[i];
      if ((any & Mask(w)) != 0) return true;
    }
    return false;
  }
  bool empty;
  int first = 0, last = 0;
  uint64_t head = 0, tail = 0;
};

// The bits [from, to) of a word, either end possibly beyond it.
inline uint64_t WordMask(int from, int to) {
  const uint64_t low = from <= 0 ? ~uint64_t{0} : from >= 64 ? 0 : ~uint64_t{0} << from;
  const uint64_t high = to >= 64 ? ~uint64_t{0} : to <= 0 ? 0 : ~uint64_t{0} >> (64 - to);
  return low & high;
}

// run &= run >> shift, over `Words` words (word 0 lowest), zeros coming in.
template <int Words>
inline void AndShiftedDown(uint64_t* run, int shift) {
  if (shift < 64) {
    // From the top word down, so each word still sees its neighbour unchanged.
    uint64_t above = 0;
    for (int j = Words - 1; j >= 0; --j) {
      const uint64_t word = run[j];
      run[j] = word & ((word >> shift) | (above << (64 - shift)));
      above = word;
    }
    return;
  }
  const int words = shift >> 6, bits = shift & 63;
  uint64_t out[Words];
  for (int j = 0; j < Words; ++j) {
    const int a = j + words;
    const uint64_t low = a < Words ? run[a] : 0;
    const uint64_t high = a + 1 < Words ? run[a + 1] : 0;
    out[j] = bits == 0 ? low : (low >> bits) | (high << (64 - bits));
  }
  for (int j = 0; j < Words; ++j) run[j] &= out[j];
}

// Leaves set exactly the bits where `length` consecutive set bits start
// (run-length doubling: log2(length) passes); true when any is left.
template <int Words>
inline bool KeepRunStarts(uint64_t* run, int length) {
  auto any = [run] {
    uint64_t bits = 0;
    for (int j = 0; j < Words; ++j) bits |= run[j];
    return bits != 0;
  };
  // Every pass is made, whatever the runs: in a crowd whether they have
  // died out yet is a coin toss, which costs more to ask than a pass.
  int have = 1;
  while (have * 2 <= length) {
    AndShiftedDown<Words>(run, have);
    have *= 2;
  }
  if (have < length) AndShiftedDown<Words>(run, length - have);
  return any();
}

// The covered spots of lines [from, to) OR-ed over the window [lo, hi) of
// spots (word 0 holding spots origin .. origin + 63), then where runs of
// `length` clear spots of the window start. Only the `Words` words the
// window reaches are read; `clear` is zero beyond them.
template <int Words>
inline bool ClearRunStarts(const uint64_t* source, size_t lines, int from, int to, int lo, int hi, int origin,
                           int length, uint64_t* clear) {
  // Line by line, all word planes at once: a handful of short sequential
  // streams, and no loop overhead per plane.
  uint64_t run[Words] = {};
  for (int line = from; line < to; ++line) {
    for (int j = 0; j < Words; ++j) run[j] |= source[static_cast<size_t>(j) * lines + static_cast<size_t>(line)];
  }
  for (int j = 0; j < Words; ++j) clear[j] = ~run[j] & WordMask(lo - origin - 64 * j, hi - origin - 64 * j);
  for (int j = Words; j < RunWords; ++j) clear[j] = 0;
  return KeepRunStarts<Words>(clear, length);
}

bool Inside(Vector2 p, Rectangle r) {
  return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

}  // namespace

inline int LabelPlacer::CellX(float x) const {
  return std::min(FloorAtLeastZero((x - originX_) * inverseCell_), columns_ - 1);
}

inline int LabelPlacer::CellY(float y) const {
  return std::min(FloorAtLeastZero((y - originY_) * inverseCell_), rows_ - 1);
}

void LabelPlacer::Reset(Rectangle extent, Rectangle spots) {
  originX_ = extent.x;
  originY_ = extent.y;
  columns_ = std::max(1, CeilInt((extent.width / CellSize)));
  rows_ = std::max(1, CeilInt((extent.height / CellSize)));
  cellWidth_ = CellSize;
  cellHeight_ = CellSize;
  // A tiny zoom would make a huge grid; coarser cells keep the memory bounded.
  while (columns_ * rows_ > MaxCells) {
    columns_ = (columns_ + 1) / 2;
    rows_ = (rows_ + 1) / 2;
    cellWidth_ *= 2.0f;
    cellHeight_ *= 2.0f;
  }
  inverseCell_ = 1.0f / cellWidth_;
  heads_.assign(static_cast<size_t>(columns_ * rows_), CellHeads{});
  boxLinks_.clear();
  circleLinks_.clear();
  spotX_ = spots.x;
  spotY_ = spots.y;
  step_ = SpotSize;
  for (;;) {
    spotColumns_ = std::max(1, CeilInt((spots.width / step_)));
    spotRows_ = std::max(1, CeilInt((spots.height / step_)));
    if (static_cast<int64_t>(spotColumns_) * spotRows_ <= MaxSpots) break;
    step_ *= 2.0f;
  }
  inverseStep_ = 1.0f / step_;
  const size_t wordsPerRow = static_cast<size_t>((spotColumns_ + 63) / 64);
  const size_t wordsPerColumn = static_cast<size_t>((spotRows_ + 63) / 64);
  inside_.assign(wordsPerRow * static_cast<size_t>(spotRows_), 0);
  touched_.assign(wordsPerRow * static_cast<size_t>(spotRows_), 0);
  insideColumns_.assign(wordsPerColumn * static_cast<size_t>(spotColumns_), 0);
}

inline void LabelPlacer::MarkSpan(std::vector<uint64_t>& bits, int row, int from, int to) {
  if (row < 0 || row >= spotRows_) return;
  BitSpan(std::max(from, 0), std::min(to, spotColumns_))
      .SetInLines(bits.data(), static_cast<size_t>(spotRows_), row, row + 1);
}

inline void LabelPlacer::MarkColumnSpan(int column, int from, int to) {
  if (column < zoneX0_ || column >= zoneX1_) return;
  BitSpan(std::max(from, zoneY0_), std::min(to, zoneY1_))
      .SetInLines(insideColumns_.data(), static_cast<size_t>(spotColumns_), column, column + 1);
}

void LabelPlacer::InsertRect(Rectangle rect) {
  const Box box{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
  const int cx0 = CellX(box.x0), cx1 = CellX(box.x1);
  const int cy0 = CellY(box.y0), cy1 = CellY(box.y1);
  for (int cy = cy0; cy <= cy1; ++cy) {
    for (int cx = cx0; cx <= cx1; ++cx) {
      int32_t& head = heads_[static_cast<size_t>(cy * columns_ + cx)].box;
      boxLinks_.push_back({box, head});
      head = static_cast<int32_t>(boxLinks_.size() - 1);
    }
  }
  const float sx0 = (box.x0 - spotX_) * inverseStep_, sx1 = (box.x1 - spotX_) * inverseStep_;
  const float sy0 = (box.y0 - spotY_) * inverseStep_, sy1 = (box.y1 - spotY_) * inverseStep_;
  if (sx1 < 0.0f || sy1 < 0.0f || sx0 > static_cast<float>(spotColumns_) || sy0 > static_cast<float>(spotRows_)) return;
  MarkInside(box.x0, box.y0, box.x1, box.y1);
  MarkReached(sx0, sy0, sx1, sy1);
}

// Reached: spots [floor(s0), floor(s1)], the corners given in spot units.
void LabelPlacer::MarkReached(float sx0, float sy0, float sx1, float sy1) {
  const int tx0 = FloorAtLeastZero(sx0 - Hair), tx1 = std::min(FloorInt((sx1 + Hair)) + 1, spotColumns_);
  const int ty0 = FloorAtLeastZero(sy0 - Hair), ty1 = std::min(FloorInt((sy1 + Hair)) + 1, spotRows_);
  BitSpan(tx0, tx1).SetInLines(touched_.data(), static_cast<size_t>(spotRows_), ty0, ty1);
}

// Wholly inside: spots [ceil(s0), floor(s1)). Every row (and every column)
// of the rectangle gets the same bits.
void LabelPlacer::MarkInside(float x0, float y0, float x1, float y1) {
  const float sx0 = (x0 - spotX_) * inverseStep_, sx1 = (x1 - spotX_) * inverseStep_;
  const float sy0 = (y0 - spotY_) * inverseStep_, sy1 = (y1 - spotY_) * inverseStep_;
  // Where s1 is negative the span is empty either way: ix0 is not.
  const int ix0 = std::max(CeilInt((sx0 + Hair)), 0), ix1 = std::min(FloorNotNegative(sx1 - Hair), spotColumns_);
  const int iy0 = std::max(CeilInt((sy0 + Hair)), 0), iy1 = std::min(FloorNotNegative(sy1 - Hair), spotRows_);
  if (ix0 < ix1 && iy0 < iy1) {
    BitSpan(ix0, ix1).SetInLines(inside_.data(), static_cast<size_t>(spotRows_), iy0, iy1);
    BitSpan(std::max(iy0, zoneY0_), std::min(iy1, zoneY1_))
        .SetInLines(insideColumns_.data(), static_cast<size_t>(spotColumns_), std::max(ix0, zoneX0_),
                    std::min(ix1, zoneX1_));
  }
}

void LabelPlacer::InsertCircle(Vector2 centre, float radius, bool traced) {
  const Circle circle{centre.x, centre.y, radius * radius};
  const int cx0 = CellX(centre.x - radius), cx1 = CellX(centre.x + radius);
  const int cy0 = CellY(centre.y - radius), cy1 = CellY(centre.y + radius);
  for (int cy = cy0; cy <= cy1; ++cy) {
    for (int cx = cx0; cx <= cx1; ++cx) {
      int32_t& head = heads_[static_cast<size_t>(cy * columns_ + cx)].circle;
      circleLinks_.push_back({circle, head});
      head = static_cast<int32_t>(circleLinks_.size() - 1);
    }
  }
  if (!traced) {
    // A small circle, one per count label: the square inscribed in it counts
    // as wholly covered, its bounding square as reached. Both stay true, only
    // less sharp than its outline.
    const float inscribed = 0.7071f * radius;
    MarkInside(centre.x - inscribed, centre.y - inscribed, centre.x + inscribed, centre.y + inscribed);
    MarkReached((centre.x - radius - spotX_) * inverseStep_, (centre.y - radius - spotY_) * inverseStep_,
                (centre.x + radius - spotX_) * inverseStep_, (centre.y + radius - spotY_) * inverseStep_);
    return;
  }
  if ((centre.x + radius - spotX_) * inverseStep_ < 0.0f ||
      (centre.x - radius - spotX_) * inverseStep_ > static_cast<float>(spotColumns_)) {
    return;
  }
  const int firstRow = FloorInt(((centre.y - radius - spotY_) * inverseStep_ - Hair));
  const int lastRow = FloorInt(((centre.y + radius - spotY_) * inverseStep_ + Hair));
  for (int y = std::max(firstRow, 0); y <= std::min(lastRow, spotRows_ - 1); ++y) {
    const float top = spotY_ + static_cast<float>(y) * step_;
    const float bottom = top + step_;
    const float far = std::max(std::fabs(top - centre.y), std::fabs(bottom - centre.y));
    const float near = (centre.y >= top && centre.y <= bottom) ? 0.0f : std::min(std::fabs(top - centre.y),
                                                                                  std::fabs(bottom - centre.y));
    // The chord at the band's farthest edge bounds the spots wholly inside;
    // the chord at its nearest edge bounds every spot the disc reaches.
    if (far < radius) {
      const float half = std::sqrt(radius * radius - far * far);
      MarkSpan(inside_, y, CeilInt(((centre.x - half - spotX_) * inverseStep_ + Hair)),
               FloorInt(((centre.x + half - spotX_) * inverseStep_ - Hair)));
    }
    if (near <= radius) {
      const float half = std::sqrt(radius * radius - near * near);
      MarkSpan(touched_, y, FloorInt(((centre.x - half - spotX_) * inverseStep_ - Hair)),
               FloorInt(((centre.x + half - spotX_) * inverseStep_ + Hair)) + 1);
    }
  }
  // The same wholly covered spots, found column by column.
  const int firstColumn = FloorInt(((centre.x - radius - spotX_) * inverseStep_ - Hair));
  const int lastColumn = FloorInt(((centre.x + radius - spotX_) * inverseStep_ + Hair));
  for (int x = std::max(firstColumn, 0); x <= std::min(lastColumn, spotColumns_ - 1); ++x) {
    const float left = spotX_ + static_cast<float>(x) * step_;
    const float far = std::max(std::fabs(left - centre.x), std::fabs(left + step_ - centre.x));
    if (far < radius) {
      const float half = std::sqrt(radius * radius - far * far);
      MarkColumnSpan(x, CeilInt(((centre.y - half - spotY_) * inverseStep_ + Hair)),
                     FloorInt(((centre.y + half - spotY_) * inverseStep_ - Hair)));
    }
  }
}

bool LabelPlacer::ExactFree(float x0, float y0, float x1, float y1) const {
  const int cx0 = CellX(x0), cx1 = CellX(x1);
  const int cy0 = CellY(y0), cy1 = CellY(y1);
  for (int cy = cy0; cy <= cy1; ++cy) {
    for (int cx = cx0; cx <= cx1; ++cx) {
      const CellHeads& cell = heads_[static_cast<size_t>(cy * columns_ + cx)];
      // Newest first: a crowd piles its latest labels where the next ones look.
      for (int32_t i = cell.box; i >= 0; i = boxLinks_[static_cast<size_t>(i)].next) {
        const Box& o = boxLinks_[static_cast<size_t>(i)].box;
        if (o.x1 > x0 && o.x0 < x1 && o.y1 > y0 && o.y0 < y1) return false;
      }
      for (int32_t i = cell.circle; i >= 0; i = circleLinks_[static_cast<size_t>(i)].next) {
        const Circle& o = circleLinks_[static_cast<size_t>(i)].circle;
        const float nx = std::clamp(o.cx, x0, x1) - o.cx;
        const float ny = std::clamp(o.cy, y0, y1) - o.cy;
        if (nx * nx + ny * ny < o.radius2) return false;
      }
    }
  }
  return true;
}

// A wholly covered spot sharing area with the rectangle proves an overlap.
bool LabelPlacer::InsideHit(float x0, float y0, float x1, float y1) const {
  const float sx0 = (x0 - spotX_) * inverseStep_, sx1 = (x1 - spotX_) * inverseStep_;
  const float sy0 = (y0 - spotY_) * inverseStep_, sy1 = (y1 - spotY_) * inverseStep_;
  const int xa = FloorAtLeastZero(sx0 + Hair);
  const int xb = std::min(spotColumns_, CeilInt((sx1 - Hair)));
  const int ya = FloorAtLeastZero(sy0 + Hair);
  const int yb = std::min(spotRows_, CeilInt((sy1 - Hair)));
  return BitSpan(xa, xb).AnyInLines(inside_.data(), static_cast<size_t>(spotRows_), ya, yb);
}

// No reached spot under the rectangle proves it free; else the cells decide.
bool LabelPlacer::FreeOfReached(float x0, float y0, float x1, float y1) const {
  const float sx0 = (x0 - spotX_) * inverseStep_, sx1 = (x1 - spotX_) * inverseStep_;
  const float sy0 = (y0 - spotY_) * inverseStep_, sy1 = (y1 - spotY_) * inverseStep_;
  // Only a rectangle whose spots all lie on the raster can be settled by it;
  // one starting before the raster fails the sign test, not the truncation.
  if (sx0 - Hair >= 0.0f && sy0 - Hair >= 0.0f) {
    const int xa = FloorNotNegative(sx0 - Hair);
    const int xb = FloorInt((sx1 + Hair)) + 1;
    const int ya = FloorNotNegative(sy0 - Hair);
    const int yb = FloorInt((sy1 + Hair)) + 1;
    if (xa >= 0 && ya >= 0 && xb <= spotColumns_ && yb <= spotRows_ &&
        !BitSpan(xa, xb).AnyInLines(touched_.data(), static_cast<size_t>(spotRows_), ya, yb)) {
      return true;
    }
  }
  return ExactFree(x0, y0, x1, y1);
}

bool LabelPlacer::Free(Rectangle rect) const {
  const float x0 = rect.x, y0 = rect.y, x1 = rect.x + rect.width, y1 = rect.y + rect.height;
  // The spot under the centre settles most candidates in a crowd at once.
  const float mx = (x0 + rect.width * 0.5f - spotX_) * inverseStep_;
  const float my = (y0 + rect.height * 0.5f - spotY_) * inverseStep_;
  if (mx >= 0.0f && my >= 0.0f && mx < static_cast<float>(spotColumns_) && my < static_cast<float>(spotRows_)) {
    const int x = static_cast<int>(mx), y = static_cast<int>(my);
    const size_t word = static_cast<size_t>(x >> 6) * static_cast<size_t>(spotRows_) + static_cast<size_t>(y);
    if ((inside_[word] >> (x & 63)) & 1u) {
      return false;
    }
  }
  return !InsideHit(x0, y0, x1, y1) && FreeOfReached(x0, y0, x1, y1);
}

LabelPlacer::Rings LabelPlacer::RingCandidates(Vector2 anchor, float w, Rectangle visible) const {
  Rings rings;
  rings.width = w;
  const float minX = visible.x + 4.0f, maxX = visible.x + visible.width - w - 4.0f;
  const float minY = visible.y + 2.0f, maxY = visible.y + visible.height - 22.0f;
  const float half = w / 2.0f;
  rings.columnX = std::max(minX, std::min((anchor.x + 0.0f) - half, maxX));
  rings.rowY = std::max(minY, std::min((anchor.y + 0.0f) - FleetLabelHeight / 2.0f, maxY));
  for (int k = 0; k < RingCount; ++k) {
    const float d = 12.0f + 21.0f * static_cast<float>(k);
    rings.at[0 * RingCount + k] = std::max(minY, std::min((anchor.y + (-d - 9.5f)) - FleetLabelHeight / 2.0f, maxY));
    rings.at[1 * RingCount + k] = std::max(minY, std::min((anchor.y + (d + 9.5f)) - FleetLabelHeight / 2.0f, maxY));
    rings.at[2 * RingCount + k] = std::max(minX, std::min((anchor.x + (d + half)) - half, maxX));
    rings.at[3 * RingCount + k] = std::max(minX, std::min((anchor.x + (-d - half)) - half, maxX));
  }
  rings.nearOrigin = std::fabs(anchor.x) < RunCoordinateLimit && std::fabs(anchor.y) < RunCoordinateLimit &&
                     std::fabs(spotX_) < RunCoordinateLimit && std::fabs(spotY_) < RunCoordinateLimit;
  return rings;
}

// The candidates of one pair of directions (above and below, or right and
// left) move along one column (or row) of spots. The covered spots of the
// lines under that column are OR-ed into one run; a candidate covering any
// of them surely overlaps and is refused here, with a few word operations,
// which in a crowd settles nearly every candidate (most pairs at once). The
// rest are marked `maybe` (bit 4k + direction) for the exact test.
void LabelPlacer::CandidatesOnGaps(const Rings& rings, int pair, Rings::Verdict& verdict) const {
  constexpr uint64_t VerticalBits = 0x333333333333u, HorizontalBits = 0xCCCCCCCCCCCCu;
  const bool vertical = pair == 0;
  const int first = 2 * pair;
  const uint64_t pairBits = vertical ? VerticalBits : HorizontalBits;
  const float w = rings.width;
  const float extentAlong = vertical ? FleetLabelHeight : w;
  // The spots a candidate covers along a coordinate, [floor(from), to),
  // counted as InsideHit counts them but not yet clamped to the raster.
  auto spotsFrom = [&](bool alongY, float position) {
    return (position - (alongY ? spotY_ : spotX_)) * inverseStep_ + Hair;
  };
  auto spotsTo = [&](bool alongY, float position) {
    return CeilInt((((position + (alongY ? FleetLabelHeight : w)) - (alongY ? spotY_ : spotX_)) * inverseStep_ - Hair));
  };
  const float fixed = vertical ? rings.columnX : rings.rowY;
  const int fixedFrom = FloorAtLeastZero(spotsFrom(!vertical, fixed));
  const int fixedTo = std::min(vertical ? spotColumns_ : spotRows_, spotsTo(!vertical, fixed));
  if (fixedFrom >= fixedTo) {  // nothing under these candidates can be covered
    verdict.maybe |= pairBits;
    return;
  }
  // Clamping keeps the positions in order, so ring 11's candidates above
  // and below (left and right) bound the run.
  // Past the raster's start the run is not read at all; the rest of the
  // candidates start after this one, so none of them is negative either.
  const float loSpot = spotsFrom(vertical, rings.at[(vertical ? 0 : 3) * RingCount + RingCount - 1]);
  const int lo = loSpot >= 0.0f ? FloorNotNegative(loSpot) : -1;
  const int hi = spotsTo(vertical, rings.at[(vertical ? 1 : 2) * RingCount + RingCount - 1]);
  const int limit = vertical ? spotRows_ : spotColumns_;
  const int origin = (lo >> 6) * 64;
  if (!rings.nearOrigin || lo < 0 || hi > limit || lo >= hi || hi - origin > RunWords * 64) {
    verdict.perCandidate[pair] = true;
    verdict.maybe |= pairBits;
    return;
  }
  // The clear spots of [lo, hi), then where `shortest` of them in a row
  // start: every candidate covers at least `shortest` spots along the run
  // (the quarter spot is far more than the rounding of the positions here).
  // Where no such gap is left, the whole pair is refused at once.
  const int shortest = CeilInt((extentAlong * inverseStep_ - 0.25f));
  if (shortest < 1) {
    verdict.perCandidate[pair] = true;
    verdict.maybe |= pairBits;
    return;
  }
  const size_t stride = static_cast<size_t>(vertical ? spotColumns_ : spotRows_);
  const uint64_t* source = (vertical ? insideColumns_.data() : inside_.data()) + static_cast<size_t>(lo >> 6) * stride;
  uint64_t clear[RunWords];
  bool gaps = false;
  switch ((hi - origin + 63) >> 6) {
    case 1: gaps = ClearRunStarts<1>(source, stride, fixedFrom, fixedTo, lo, hi, origin, shortest, clear); break;
    case 2: gaps = ClearRunStarts<2>(source, stride, fixedFrom, fixedTo, lo, hi, origin, shortest, clear); break;
    case 3: gaps = ClearRunStarts<3>(source, stride, fixedFrom, fixedTo, lo, hi, origin, shortest, clear); break;
    case 4: gaps = ClearRunStarts<4>(source, stride, fixedFrom, fixedTo, lo, hi, origin, shortest, clear); break;
    default: gaps = ClearRunStarts<RunWords>(source, stride, fixedFrom, fixedTo, lo, hi, origin, shortest, clear);
  }
  if (!gaps) return;
  // Each candidate's spots along the run, all at once (a loop that vectorises).
  int a[2 * RingCount], b[2 * RingCount];
  const float base = vertical ? spotY_ : spotX_;
  const float* positions = &rings.at[first * RingCount];
  for (int i = 0; i < 2 * RingCount; ++i) {
    a[i] = FloorNotNegative(((positions[i] - base) * inverseStep_ + Hair)) - origin;
    b[i] = CeilInt((((positions[i] + extentAlong) - base) * inverseStep_ - Hair)) - origin;
  }
  auto starts = [&](int spot) { return (clear[spot >> 6] >> (spot & 63)) & 1u; };
  for (int i = 0; i < 2 * RingCount; ++i) {
    // Clear along the run when clear runs of `shortest` start both at its
    // first spot and where its last `shortest` spots begin; one too long
    // for that test is kept for the exact one.
    const int length = b[i] - a[i];
    if (length < shortest || length > 2 * shortest || (starts(a[i]) && starts(b[i] - shortest))) {
      verdict.maybe |= uint64_t{1} << (4 * (i % RingCount) + first + i / RingCount);
    }
  }
}

// Near an edge the clamp repeats a direction's candidate ring after ring; a
// repeat is refused with the first. Only the clamped tail repeats.
void LabelPlacer::DropRepeats(const Rings& rings, Rings::Verdict& verdict) {
  for (int direction = 0; direction < 4; ++direction) {
    const float* positions = &rings.at[direction * RingCount];
    if (positions[RingCount - 1] != positions[RingCount - 2]) continue;
    for (int k = 1; k < RingCount; ++k) {
      if (positions[k] == positions[k - 1]) verdict.maybe &= ~(uint64_t{1} << (4 * k + direction));
    }
  }
}

// The first candidate in ring order that the exact test finds free.
bool LabelPlacer::FirstFree(const Rings& rings, const Rings::Verdict& verdict, Rectangle& chosen) const {
  const float w = rings.width;
  for (uint64_t maybe = verdict.maybe; maybe != 0; maybe &= maybe - 1) {
    const int index = std::countr_zero(maybe);
    const int k = index / 4, direction = index % 4;
    const bool vertical = direction < 2;
    const float position = rings.at[direction * RingCount + k];
    const Rectangle candidate = vertical ? Rectangle{rings.columnX, position, w, FleetLabelHeight}
                                         : Rectangle{position, rings.rowY, w, FleetLabelHeight};
    const float x1 = candidate.x + candidate.width, y1 = candidate.y + candidate.height;
    if (verdict.perCandidate[vertical ? 0 : 1] && InsideHit(candidate.x, candidate.y, x1, y1)) continue;
    if (FreeOfReached(candidate.x, candidate.y, x1, y1)) {
      chosen = candidate;
      return true;
    }
  }
  return false;
}

bool LabelPlacer::SearchRings(Vector2 anchor, float w, Rectangle visible, Rectangle& chosen) const {
  const Rings rings = RingCandidates(anchor, w, visible);
  Rings::Verdict verdict;
  CandidatesOnGaps(rings, 0, verdict);
  // Ring 0 above and below come before every candidate right or left: when
  // one of them is free, the other pair need not be looked at.
  if ((verdict.maybe & 3u) != 0) {
    Rings::Verdict first = verdict;
    first.maybe &= 3u;
    DropRepeats(rings, first);
    if (FirstFree(rings, first, chosen)) return true;
    verdict.maybe &= ~uint64_t{3};
  }
  CandidatesOnGaps(rings, 1, verdict);
  if (verdict.maybe != 0) {
    DropRepeats(rings, verdict);
    if (FirstFree(rings, verdict, chosen)) return true;
  }
  chosen = {rings.at[3 * RingCount + RingCount - 1], rings.rowY, w, FleetLabelHeight};  // the last candidate
  return false;
}

// The entry of this search, or the free slot where it would go. An entry
// keeps only part of the key beside the label; the label itself holds the
// rest (a failed search's label has the anchor and the width searched for).
LabelPlacer::FailedSearch* LabelPlacer::FindFailedSearch(Vector2 anchor, float width,
                                                          const std::vector<PlacedLabel>& out) {
  const uint32_t x = std::bit_cast<uint32_t>(anchor.x), y = std::bit_cast<uint32_t>(anchor.y);
  const uint32_t w = std::bit_cast<uint32_t>(width);
  const uint64_t h = (uint64_t{x} * 0x9E3779B97F4A7C15u) ^ (uint64_t{y} * 0xC2B2AE3D27D4EB4Fu) ^
                     (uint64_t{w} * 0x165667B19E3779F9u);
  const uint32_t tag = static_cast<uint32_t>(h);
  const size_t mask = failedSearches_.size() - 1;
  for (size_t slot = static_cast<size_t>(h >> 32) & mask;; slot = (slot + 1) & mask) {
    FailedSearch& entry = failedSearches_[slot];
    if (entry.label < 0) {
      entry.tag = tag;
      return &entry;
    }
    if (entry.tag != tag) continue;
    const PlacedLabel& label = out[static_cast<size_t>(entry.label)];
    if (std::bit_cast<uint32_t>(label.anchor.x) == x && std::bit_cast<uint32_t>(label.anchor.y) == y &&
        std::bit_cast<uint32_t>(label.rect.width) == w) {
      return &entry;
    }
  }
}

void LabelPlacer::Place(const std::vector<LabelRequest>& requests, const std::vector<PlanetObstacle>& planets,
                        Rectangle visible, std::vector<PlacedLabel>& out) {
  // The grid spans everything that can hold a label: the visible part and
  // the planets with a margin (labels of ships outside the view go there).
  float left = visible.x, top = visible.y;
  float right = visible.x + visible.width, bottom = visible.y + visible.height;
  for (const PlanetObstacle& planet : planets) {
    left = std::min(left, planet.centre.x - planet.radius - 80.0f);
    right = std::max(right, planet.centre.x + planet.radius + 80.0f);
    top = std::min(top, planet.centre.y - planet.radius - 80.0f);
    bottom = std::max(bottom, planet.centre.y + planet.radius + 80.0f);
    for (const Rectangle& text : {planet.name, planet.production}) {
      if (text.width <= 0.0f) continue;
      left = std::min(left, text.x);
      right = std::max(right, text.x + text.width);
      top = std::min(top, text.y);
      bottom = std::max(bottom, text.y + text.height);
    }
  }
  // The fine rasters cover the grid and the margin around the visible part:
  // arrival labels try their paths off screen too, and the rasters settle
  // most of those tests before the cells are walked. A tiny zoom makes them
  // coarser rather than larger.
  Reset({left, top, right - left, bottom - top},
        {std::min(left, visible.x - SpotMargin), std::min(top, visible.y - SpotMargin),
         std::max(right, visible.x + visible.width + SpotMargin) - std::min(left, visible.x - SpotMargin),
         std::max(bottom, visible.y + visible.height + SpotMargin) - std::min(top, visible.y - SpotMargin)});
  // Only candidates around anchors in view read the columns, and they are
  // clamped into the view: most obstacles of a zoomed-in frame lie off it
  // and need not be marked there.
  zoneX0_ = std::max(FloorInt((visible.x - spotX_) * inverseStep_) - 1, 0);
  zoneX1_ = std::min(CeilInt((visible.x + visible.width - spotX_) * inverseStep_) + 1, spotColumns_);
  zoneY0_ = std::max(FloorInt((visible.y - spotY_) * inverseStep_) - 1, 0);
  zoneY1_ = std::min(CeilInt((visible.y + visible.height - spotY_) * inverseStep_) + 1, spotRows_);
  out.clear();
  out.reserve(requests.size());
  size_t slots = 16;
  while (slots < 2 * requests.size()) slots *= 2;
  failedSearches_.assign(slots, FailedSearch{});
  for (const PlanetObstacle& planet : planets) {
    InsertCircle(planet.centre, planet.radius + PlanetMargin, true);
    if (planet.name.width > 0.0f) InsertRect(planet.name);
    if (planet.production.width > 0.0f) InsertRect(planet.production);
  }

  for (const LabelRequest& request : requests) {
    const float w = request.width;
    Vector2 anchor = request.anchor;
    bool placed = false;
    PlacedLabel label;

    if (request.kind == LabelKind::Arrival) {
      const Vector2 q0 = request.pathFrom, q1 = request.pathTo;
      const float dx = q1.x - q0.x, dy = q1.y - q0.y;
      const float length = std::sqrt(dx * dx + dy * dy);
      const float shift = length > 0.0f ? 32.0f / length : 0.0f;
      const float fractions[] = {0.5f, 0.35f, 0.65f, 0.5f - shift, 0.5f + shift};
      for (float f : fractions) {
        if (f < 0.0f || f > 1.0f) continue;  // shifted past an end of a short path
        const Vector2 point{q0.x + dx * f, q0.y + dy * f};
        const Rectangle rect = Centred(point, w);
        if (Free(rect)) {
          label = {rect, point};
          placed = true;
          break;
        }
      }
      anchor = {q0.x + dx * 0.5f, q0.y + dy * 0.5f};
    }

    if (!placed && !Inside(anchor, visible)) {
      // No search for a ship out of view; its label may still reach into
      // view, so it is shown only where it covers nothing.
      label = {{anchor.x - w / 2.0f, anchor.y - 31.0f, w, FleetLabelHeight}, anchor};
      label.shown = Free(label.rect);
      placed = true;
    }

    bool copy = false;  // of a label already in place
    if (!placed) {
      // Many fleets share a ship position and a count; once their search
      // has found nothing, every later one would find nothing again.
      FailedSearch* failed = FindFailedSearch(anchor, w, out);
      if (failed->label >= 0) {
        label = out[static_cast<size_t>(failed->label)];
        copy = true;
      } else {
        if (!SearchRings(anchor, w, visible, label.rect)) {
          failed->label = static_cast<int32_t>(out.size());
          label.shown = false;
        }
        label.anchor = anchor;
      }
    }

    // A copy of a label already in place changes no later answer, and a
    // label not shown covers nothing.
    if (!copy && label.shown) InsertRect(label.rect);
    if (request.kind == LabelKind::Count) InsertCircle(request.anchor, AnchorRadius, false);
    out.push_back(label);
  }
}

std::vector<PlacedLabel> PlaceLabels(const std::vector<LabelRequest>& requests,
                                     const std::vector<PlanetObstacle>& planets, Rectangle visible) {
  LabelPlacer placer;
  std::vector<PlacedLabel> out;
  placer.Place(requests, planets, visible, out);
  return out;
}

}  // namespace varnstar
