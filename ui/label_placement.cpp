#include "ui/label_placement.h"

#include <algorithm>
#include <cmath>

namespace varnstar {

namespace {

constexpr float CellSize = 32.0f;
constexpr int MaxCells = 1 << 14;
constexpr int64_t MaxSpots = int64_t{1} << 22;
constexpr float Hair = 0.001f;
constexpr float SpotSize = 3.0f;
constexpr float SpotMargin = 64.0f;
constexpr float AnchorRadius = 12.0f;
constexpr float PlanetMargin = 2.0f;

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

Rectangle Centred(Vector2 centre, float width) {
  return {centre.x - width / 2.0f, centre.y - FleetLabelHeight / 2.0f, width, FleetLabelHeight};
}


bool Inside(Vector2 p, Rectangle r) {
  return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

}  // namespace

inline int LabelPlacer::CellX(float x) const {
  const int c = FloorInt((x - originX_) * inverseCell_);
  return std::clamp(c, 0, columns_ - 1);
}

inline int LabelPlacer::CellY(float y) const {
  const int c = FloorInt((y - originY_) * inverseCell_);
  return std::clamp(c, 0, rows_ - 1);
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
  const size_t cells = static_cast<size_t>(columns_ * rows_);
  if (cells_.size() < cells) cells_.resize(cells);
  for (size_t i = 0; i < cells; ++i) {
    cells_[i].boxes.clear();
    cells_[i].circles.clear();
  }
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
  spotColumnsF_ = static_cast<float>(spotColumns_);
  spotRowsF_ = static_cast<float>(spotRows_);
  wordsPerRow_ = (spotColumns_ + 63) / 64;
  inside_.assign(static_cast<size_t>(wordsPerRow_ * spotRows_), 0);
  touched_.assign(static_cast<size_t>(wordsPerRow_ * spotRows_), 0);
}

inline void LabelPlacer::MarkSpan(std::vector<uint64_t>& bits, int row, int from, int to) {
  if (row < 0 || row >= spotRows_) return;
  from = std::max(from, 0);
  to = std::min(to, spotColumns_);
  uint64_t* words = &bits[static_cast<size_t>(row * wordsPerRow_)];
  for (int x = from; x < to;) {
    const int word = x >> 6, bit = x & 63;
    const int count = std::min(64 - bit, to - x);
    const uint64_t mask = (count == 64 ? ~uint64_t{0} : ((uint64_t{1} << count) - 1)) << bit;
    words[word] |= mask;
    x += count;
  }
}

inline bool LabelPlacer::AnySpan(const std::vector<uint64_t>& bits, int row, int from, int to) const {
  const uint64_t* words = &bits[static_cast<size_t>(row * wordsPerRow_)];
  for (int x = from; x < to;) {
    const int word = x >> 6, bit = x & 63;
    const int count = std::min(64 - bit, to - x);
    const uint64_t mask = (count == 64 ? ~uint64_t{0} : ((uint64_t{1} << count) - 1)) << bit;
    if ((words[word] & mask) != 0) return true;
    x += count;
  }
  return false;
}

void LabelPlacer::InsertRect(Rectangle rect) {
  const Box box{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
  const int cx0 = CellX(box.x0), cx1 = CellX(box.x1);
  const int cy0 = CellY(box.y0), cy1 = CellY(box.y1);
  for (int cy = cy0; cy <= cy1; ++cy) {
    for (int cx = cx0; cx <= cx1; ++cx) cells_[static_cast<size_t>(cy * columns_ + cx)].boxes.push_back(box);
  }
  const float sx0 = (box.x0 - spotX_) * inverseStep_, sx1 = (box.x1 - spotX_) * inverseStep_;
  const float sy0 = (box.y0 - spotY_) * inverseStep_, sy1 = (box.y1 - spotY_) * inverseStep_;
  if (sx1 < 0.0f || sy1 < 0.0f || sx0 > static_cast<float>(spotColumns_) || sy0 > static_cast<float>(spotRows_)) return;
  // Wholly inside: spots [ceil(s0), floor(s1)); reached: [floor(s0), floor(s1)].
  const int ix0 = CeilInt((sx0 + Hair)), ix1 = FloorInt((sx1 - Hair));
  for (int y = CeilInt((sy0 + Hair)); y < FloorInt((sy1 - Hair)); ++y) {
    MarkSpan(inside_, y, ix0, ix1);
  }
  const int tx0 = FloorInt((sx0 - Hair)), tx1 = FloorInt((sx1 + Hair)) + 1;
  for (int y = FloorInt((sy0 - Hair)); y <= FloorInt((sy1 + Hair)); ++y) {
    MarkSpan(touched_, y, tx0, tx1);
  }
}

void LabelPlacer::InsertCircle(Vector2 centre, float radius) {
  const Circle circle{centre.x, centre.y, radius * radius};
  const int cx0 = CellX(centre.x - radius), cx1 = CellX(centre.x + radius);
  const int cy0 = CellY(centre.y - radius), cy1 = CellY(centre.y + radius);
  for (int cy = cy0; cy <= cy1; ++cy) {
    for (int cx = cx0; cx <= cx1; ++cx) cells_[static_cast<size_t>(cy * columns_ + cx)].circles.push_back(circle);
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
}

bool LabelPlacer::ExactFree(float x0, float y0, float x1, float y1) const {
  const int cx0 = CellX(x0), cx1 = CellX(x1);
  const int cy0 = CellY(y0), cy1 = CellY(y1);
  for (int cy = cy0; cy <= cy1; ++cy) {
    for (int cx = cx0; cx <= cx1; ++cx) {
      const Cell& cell = cells_[static_cast<size_t>(cy * columns_ + cx)];
      for (const Box& o : cell.boxes) {
        if (o.x1 > x0 && o.x0 < x1 && o.y1 > y0 && o.y0 < y1) return false;
      }
      for (const Circle& o : cell.circles) {
        const float nx = std::clamp(o.cx, x0, x1) - o.cx;
        const float ny = std::clamp(o.cy, y0, y1) - o.cy;
        if (nx * nx + ny * ny < o.radius2) return false;
      }
    }
  }
  return true;
}

inline bool LabelPlacer::CentreCovered(Rectangle rect) const {
  const float mx = (rect.x + rect.width * 0.5f - spotX_) * inverseStep_;
  const float my = (rect.y + rect.height * 0.5f - spotY_) * inverseStep_;
  if (!(mx >= 0.0f && my >= 0.0f && mx < spotColumnsF_ && my < spotRowsF_)) return false;
  const int x = static_cast<int>(mx), y = static_cast<int>(my);
  return (inside_[static_cast<size_t>(y * wordsPerRow_ + (x >> 6))] >> (x & 63)) & 1u;
}

bool LabelPlacer::Free(Rectangle rect) const {
  const float x0 = rect.x, y0 = rect.y, x1 = rect.x + rect.width, y1 = rect.y + rect.height;
  const float sx0 = (x0 - spotX_) * inverseStep_, sx1 = (x1 - spotX_) * inverseStep_;
  const float sy0 = (y0 - spotY_) * inverseStep_, sy1 = (y1 - spotY_) * inverseStep_;
  // A wholly covered spot sharing area with the rectangle proves an overlap.
  if (CentreCovered(rect)) return false;
  {
    const int xa = std::max(0, FloorInt((sx0 + Hair)));
    const int xb = std::min(spotColumns_, CeilInt((sx1 - Hair)));
    const int ya = std::max(0, FloorInt((sy0 + Hair)));
    const int yb = std::min(spotRows_, CeilInt((sy1 - Hair)));
    for (int y = ya; y < yb; ++y) {
      if (xa < xb && AnySpan(inside_, y, xa, xb)) return false;
    }
  }
  // No reached spot under the rectangle proves it free.
  const int xa = FloorInt((sx0 - Hair));
  const int xb = FloorInt((sx1 + Hair)) + 1;
  const int ya = FloorInt((sy0 - Hair));
  const int yb = FloorInt((sy1 + Hair)) + 1;
  if (xa >= 0 && ya >= 0 && xb <= spotColumns_ && yb <= spotRows_) {
    bool reached = false;
    for (int y = ya; y < yb && !reached; ++y) reached = AnySpan(touched_, y, xa, xb);
    if (!reached) return true;
  }
  return ExactFree(x0, y0, x1, y1);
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
  }
  // The fine rasters only pay off where candidates are searched: around the
  // visible part. Elsewhere the cells alone answer.
  Reset({left, top, right - left, bottom - top},
        {visible.x - SpotMargin, visible.y - SpotMargin, visible.width + 2 * SpotMargin,
         visible.height + 2 * SpotMargin});
  out.clear();
  out.reserve(requests.size());
  for (const PlanetObstacle& planet : planets) InsertCircle(planet.centre, planet.radius + PlanetMargin);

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
      label = {{anchor.x - w / 2.0f, anchor.y - 31.0f, w, FleetLabelHeight}, anchor};
      placed = true;
    }

    if (!placed) {
      // The rings, with what stays the same from ring to ring worked out once:
      // above and below share their column, right and left their row.
      const float minX = visible.x + 4.0f, maxX = visible.x + visible.width - w - 4.0f;
      const float minY = visible.y + 2.0f, maxY = visible.y + visible.height - 22.0f;
      auto clampX = [&](float x) { return std::max(minX, std::min(x, maxX)); };
      auto clampY = [&](float y) { return std::max(minY, std::min(y, maxY)); };
      const float half = w / 2.0f;
      const float columnX = clampX((anchor.x + 0.0f) - half);
      const float rowY = clampY((anchor.y + 0.0f) - FleetLabelHeight / 2.0f);
      const float columnSpot = (columnX + w * 0.5f - spotX_) * inverseStep_;
      const float rowSpot = (rowY + FleetLabelHeight * 0.5f - spotY_) * inverseStep_;
      const bool columnInRaster = columnSpot >= 0.0f && columnSpot < spotColumnsF_;
      const bool rowInRaster = rowSpot >= 0.0f && rowSpot < spotRowsF_;
      // Near an edge the clamp repeats a direction's candidate ring after
      // ring; a repeat was refused already.
      float previous[4] = {-1e30f, -1e30f, -1e30f, -1e30f};
      Rectangle candidate{};
      for (int k = 0; k < 12 && !placed; ++k) {
        const float d = 12.0f + 21.0f * static_cast<float>(k);
        const float moving[4] = {clampY((anchor.y + (-d - 9.5f)) - FleetLabelHeight / 2.0f),
                                 clampY((anchor.y + (d + 9.5f)) - FleetLabelHeight / 2.0f),
                                 clampX((anchor.x + (d + half)) - half), clampX((anchor.x + (-d - half)) - half)};
        for (int direction = 0; direction < 4; ++direction) {
          const bool vertical = direction < 2;
          candidate = vertical ? Rectangle{columnX, moving[direction], w, FleetLabelHeight}
                               : Rectangle{moving[direction], rowY, w, FleetLabelHeight};
          if (moving[direction] == previous[direction]) continue;
          previous[direction] = moving[direction];
          // The common case in a crowd, settled by one spot under the centre.
          if (vertical ? columnInRaster : rowInRaster) {
            const float other = vertical ? (moving[direction] + FleetLabelHeight * 0.5f - spotY_) * inverseStep_
                                         : (moving[direction] + w * 0.5f - spotX_) * inverseStep_;
            const float limit = vertical ? spotRowsF_ : spotColumnsF_;
            if (other >= 0.0f && other < limit) {
              const int x = static_cast<int>(vertical ? columnSpot : other);
              const int y = static_cast<int>(vertical ? other : rowSpot);
              if ((inside_[static_cast<size_t>(y * wordsPerRow_ + (x >> 6))] >> (x & 63)) & 1u) continue;
            }
          }
          if (Free(candidate)) {
            placed = true;
            break;
          }
        }
      }
      label = {candidate, anchor};  // the last candidate when none was free
    }

    InsertRect(label.rect);
    if (request.kind == LabelKind::Count) InsertCircle(request.anchor, AnchorRadius);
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
