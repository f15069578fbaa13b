#pragma once
// Where the galaxy view puts its fleet labels so that they do not cover each
// other or the planets. Pure: no window, no drawing, so the frame budget can be
// measured on its own. All coordinates are view units.

#include <cstdint>
#include <vector>

#include "raylib.h"

namespace varnstar {

inline constexpr float FleetLabelHeight = 19.0f;

enum class LabelKind : uint8_t { Count, Arrival };

struct LabelRequest {
  LabelKind kind = LabelKind::Count;
  float width = 0.0f;
  Vector2 anchor{};  // count labels: the ship; arrival labels: unused
  Vector2 pathFrom{};  // arrival labels: source and destination centres
  Vector2 pathTo{};
};

struct PlacedLabel {
  Rectangle rect{};
  Vector2 anchor{};  // the leader line starts here
};

struct PlanetObstacle {
  Vector2 centre{};
  float radius = 0.0f;  // the planet's own radius; the margin is added here
};

// Reusable scratch memory: a uniform grid over the visible rectangle, so each
// candidate is tested only against what lies near it.
class LabelPlacer {
 public:
  // Places the requests in order; earlier requests win the free places.
  void Place(const std::vector<LabelRequest>& requests, const std::vector<PlanetObstacle>& planets,
             Rectangle visible, std::vector<PlacedLabel>& out);

 private:
  struct Obstacle {
    float x0, y0, x1, y1;  // bounding box
    float cx, cy, radius2;  // circles only
    bool circle;
  };
  void Reset(Rectangle visible);
  void Insert(const Obstacle& obstacle);
  void InsertRect(Rectangle rect);
  void InsertCircle(Vector2 centre, float radius);
  bool Free(Rectangle rect) const;
  int CellX(float x) const;
  int CellY(float y) const;

  float originX_ = 0.0f, originY_ = 0.0f;
  float cellWidth_ = 48.0f, cellHeight_ = 48.0f;
  int columns_ = 1, rows_ = 1;
  std::vector<int32_t> heads_;  // first entry per cell, -1 when empty
  std::vector<int32_t> next_;   // next entry in the same cell
  std::vector<int32_t> item_;   // obstacle of each entry
  std::vector<Obstacle> obstacles_;
};

// Convenience for callers that place one frame and throw the scratch away.
std::vector<PlacedLabel> PlaceLabels(const std::vector<LabelRequest>& requests,
                                     const std::vector<PlanetObstacle>& planets, Rectangle visible);

}  // namespace varnstar
