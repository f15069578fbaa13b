#include "ui/label_placement.h"

#include <algorithm>
#include <cmath>

namespace varnstar {

namespace {

constexpr float CellSize = 48.0f;
constexpr int MaxCells = 1 << 14;
constexpr float AnchorRadius = 12.0f;
constexpr float PlanetMargin = 2.0f;

Rectangle Centred(Vector2 centre, float width) {
  return {centre.x - width / 2.0f, centre.y - FleetLabelHeight / 2.0f, width, FleetLabelHeight};
}

Rectangle ClampInto(Rectangle rect, Rectangle visible) {
  // Lower bounds win when the visible area is narrower than the label.
  rect.x = std::max(visible.x + 4.0f, std::min(rect.x, visible.x + visible.width - rect.width - 4.0f));
  rect.y = std::max(visible.y + 2.0f, std::min(rect.y, visible.y + visible.height - 22.0f));
  return rect;
}

bool Inside(Vector2 p, Rectangle r) {
  return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

}  // namespace

int LabelPlacer::CellX(float x) const {
  const int c = static_cast<int>(std::floor((x - originX_) / cellWidth_));
  return std::clamp(c, 0, columns_ - 1);
}

int LabelPlacer::CellY(float y) const {
  const int c = static_cast<int>(std::floor((y - originY_) / cellHeight_));
  return std::clamp(c, 0, rows_ - 1);
}

void LabelPlacer::Reset(Rectangle visible) {
  originX_ = visible.x;
  originY_ = visible.y;
  columns_ = std::max(1, static_cast<int>(std::ceil(visible.width / CellSize)));
  rows_ = std::max(1, static_cast<int>(std::ceil(visible.height / CellSize)));
  cellWidth_ = CellSize;
  cellHeight_ = CellSize;
  // A tiny zoom would make a huge grid; coarser cells keep the memory bounded.
  while (columns_ * rows_ > MaxCells) {
    columns_ = (columns_ + 1) / 2;
    rows_ = (rows_ + 1) / 2;
    cellWidth_ *= 2.0f;
    cellHeight_ *= 2.0f;
  }
  heads_.assign(static_cast<size_t>(columns_ * rows_), -1);
  next_.clear();
  item_.clear();
  obstacles_.clear();
}

void LabelPlacer::Insert(const Obstacle& obstacle) {
  const int32_t index = static_cast<int32_t>(obstacles_.size());
  obstacles_.push_back(obstacle);
  const int cx0 = CellX(obstacle.x0), cx1 = CellX(obstacle.x1);
  const int cy0 = CellY(obstacle.y0), cy1 = CellY(obstacle.y1);
  for (int cy = cy0; cy <= cy1; ++cy) {
    for (int cx = cx0; cx <= cx1; ++cx) {
      const size_t cell = static_cast<size_t>(cy * columns_ + cx);
      next_.push_back(heads_[cell]);
      item_.push_back(index);
      heads_[cell] = static_cast<int32_t>(next_.size() - 1);
    }
  }
}

void LabelPlacer::InsertRect(Rectangle rect) {
  Insert({rect.x, rect.y, rect.x + rect.width, rect.y + rect.height, 0.0f, 0.0f, 0.0f, false});
}

void LabelPlacer::InsertCircle(Vector2 centre, float radius) {
  Insert({centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius, centre.x, centre.y,
          radius * radius, true});
}

bool LabelPlacer::Free(Rectangle rect) const {
  const float x0 = rect.x, y0 = rect.y, x1 = rect.x + rect.width, y1 = rect.y + rect.height;
  const int cx0 = CellX(x0), cx1 = CellX(x1);
  const int cy0 = CellY(y0), cy1 = CellY(y1);
  for (int cy = cy0; cy <= cy1; ++cy) {
    for (int cx = cx0; cx <= cx1; ++cx) {
      for (int32_t e = heads_[static_cast<size_t>(cy * columns_ + cx)]; e >= 0; e = next_[static_cast<size_t>(e)]) {
        const Obstacle& o = obstacles_[static_cast<size_t>(item_[static_cast<size_t>(e)])];
        if (o.x1 <= x0 || o.x0 >= x1 || o.y1 <= y0 || o.y0 >= y1) continue;
        if (!o.circle) return false;
        const float nx = std::clamp(o.cx, x0, x1) - o.cx;
        const float ny = std::clamp(o.cy, y0, y1) - o.cy;
        if (nx * nx + ny * ny < o.radius2) return false;
      }
    }
  }
  return true;
}

void LabelPlacer::Place(const std::vector<LabelRequest>& requests, const std::vector<PlanetObstacle>& planets,
                        Rectangle visible, std::vector<PlacedLabel>& out) {
  Reset(visible);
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
      Rectangle candidate{};
      for (int k = 0; k < 12 && !placed; ++k) {
        const float d = 12.0f + 21.0f * static_cast<float>(k);
        const Vector2 offsets[] = {{0.0f, -d - 9.5f}, {0.0f, d + 9.5f}, {d + w / 2.0f, 0.0f}, {-d - w / 2.0f, 0.0f}};
        for (const Vector2& offset : offsets) {
          candidate = ClampInto(Centred({anchor.x + offset.x, anchor.y + offset.y}, w), visible);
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
