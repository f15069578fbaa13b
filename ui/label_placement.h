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
  struct Box {
    float x0, y0, x1, y1;
  };
  struct Circle {
    float cx, cy, radius2;
  };
  struct Cell {
    std::vector<Box> boxes;
    std::vector<Circle> circles;
  };
  void Reset(Rectangle extent, Rectangle spots);
  void InsertRect(Rectangle rect);
  void InsertCircle(Vector2 centre, float radius);
  bool Free(Rectangle rect) const;
  bool CentreCovered(Rectangle rect) const;
  bool ExactFree(float x0, float y0, float x1, float y1) const;
  int CellX(float x) const;
  int CellY(float y) const;
  void MarkSpan(std::vector<uint64_t>& bits, int row, int from, int to);
  bool AnySpan(const std::vector<uint64_t>& bits, int row, int from, int to) const;

  float originX_ = 0.0f, originY_ = 0.0f;
  float cellWidth_ = 32.0f, cellHeight_ = 32.0f, inverseCell_ = 1.0f / 32.0f;
  int columns_ = 1, rows_ = 1;
  std::vector<Cell> cells_;  // kept between frames so their memory is reused

  // Two fine bit rasters over the same extent. `inside_` marks spots lying
  // wholly inside some obstacle: a candidate covering one surely overlaps.
  // `touched_` marks every spot an obstacle reaches: a candidate covering
  // none is surely free. Only the rest walk the cells for the exact answer,
  // which keeps crowded frames cheap.
  float spotX_ = 0.0f, spotY_ = 0.0f;
  float step_ = 4.0f;
  float inverseStep_ = 0.5f;
  int spotColumns_ = 1, spotRows_ = 1, wordsPerRow_ = 1;
  float spotColumnsF_ = 1.0f, spotRowsF_ = 1.0f;
  std::vector<uint64_t> inside_;
  std::vector<uint64_t> touched_;
};

// Convenience for callers that place one frame and throw the scratch away.
std::vector<PlacedLabel> PlaceLabels(const std::vector<LabelRequest>& requests,
                                     const std::vector<PlanetObstacle>& planets, Rectangle visible);

}  // namespace varnstar
