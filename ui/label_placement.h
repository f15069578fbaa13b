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
  // False when no free place was left: the label is not drawn rather than
  // cover a planet's name or another label. Its rect is the last candidate.
  bool shown = true;
};

// A planet as labels see it: its disc (with a margin) and the texts drawn
// beside it, which a label must leave readable. An empty text rect is none.
struct PlanetObstacle {
  Vector2 centre{};
  float radius = 0.0f;  // the planet's own radius; the margin is added here
  Rectangle name{};
  Rectangle production{};
};

// Reusable scratch memory: a uniform grid of exact obstacle lists, so each
// candidate is tested only against what lies near it, and bit rasters that
// settle most candidates before the lists are read.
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
  // Each cell's obstacles are a list threaded through one array per kind,
  // newest first: an insertion appends and rewrites one small head, so the
  // many insertions of a crowded frame stay within little memory.
  struct BoxLink {
    Box box;
    int32_t next;
  };
  struct CircleLink {
    Circle circle;
    int32_t next;
  };
  struct CellHeads {
    int32_t box = -1, circle = -1;
  };
  void Reset(Rectangle extent, Rectangle spots);
  void InsertRect(Rectangle rect);
  void MarkInside(float x0, float y0, float x1, float y1);
  void MarkReached(float sx0, float sy0, float sx1, float sy1);
  // `traced` marks the rasters along the circle's outline (planets); else,
  // for the many small anchor circles, its inscribed square counts as
  // covered and its bounding square as reached.
  void InsertCircle(Vector2 centre, float radius, bool traced);
  bool Free(Rectangle rect) const;
  bool InsideHit(float x0, float y0, float x1, float y1) const;
  bool FreeOfReached(float x0, float y0, float x1, float y1) const;
  bool ExactFree(float x0, float y0, float x1, float y1) const;
  // The ring search, step by step: the 48 candidate positions; per pair of
  // directions, the candidates the rasters cannot refuse; repeats dropped;
  // the first of the rest that is exactly free.
  static constexpr int RingCount = 12;
  struct Rings {
    float width = 0.0f;
    float columnX = 0.0f, rowY = 0.0f;  // above and below share the column, right and left the row
    float at[4 * RingCount] = {};       // the moving coordinate: at[direction * RingCount + ring]
    bool nearOrigin = false;            // coordinates small enough for the raster runs
    struct Verdict {
      uint64_t maybe = 0;  // bit 4 * ring + direction: not refused yet
      bool perCandidate[2] = {false, false};  // that pair got no run: test each alone
    };
  };
  Rings RingCandidates(Vector2 anchor, float width, Rectangle visible) const;
  void CandidatesOnGaps(const Rings& rings, int pair, Rings::Verdict& verdict) const;
  static void DropRepeats(const Rings& rings, Rings::Verdict& verdict);
  bool FirstFree(const Rings& rings, const Rings::Verdict& verdict, Rectangle& chosen) const;
  bool SearchRings(Vector2 anchor, float width, Rectangle visible, Rectangle& chosen) const;
  int CellX(float x) const;
  int CellY(float y) const;
  void MarkSpan(std::vector<uint64_t>& bits, int row, int from, int to);
  void MarkColumnSpan(int column, int from, int to);

  float originX_ = 0.0f, originY_ = 0.0f;
  float cellWidth_ = 32.0f, cellHeight_ = 32.0f, inverseCell_ = 1.0f / 32.0f;
  int columns_ = 1, rows_ = 1;
  // Kept between frames so their memory is reused.
  std::vector<CellHeads> heads_;
  std::vector<BoxLink> boxLinks_;
  std::vector<CircleLink> circleLinks_;

  // Fine bit rasters over the part where candidates are searched. `inside_`
  // marks spots lying wholly inside some obstacle: a candidate sharing area
  // with one surely overlaps. `insideColumns_` holds the same marks column by
  // column, so a whole column of candidates is refused with a few words.
  // `touched_` marks every spot an obstacle reaches: a candidate covering
  // none is surely free. Only the rest walk the cells for the exact answer,
  // which keeps crowded frames cheap.
  float spotX_ = 0.0f, spotY_ = 0.0f;
  float step_ = 4.0f;
  float inverseStep_ = 0.5f;
  int spotColumns_ = 1, spotRows_ = 1;
  std::vector<uint64_t> inside_;
  std::vector<uint64_t> insideColumns_;
  int zoneX0_ = 0, zoneX1_ = 0, zoneY0_ = 0, zoneY1_ = 0;  // the spots ring candidates can cover
  std::vector<uint64_t> touched_;

  // Ring searches that found nothing, by anchor and width, with the label
  // they put down (an open-addressing table at most half full). Obstacles
  // are only ever added, so the same search later in the frame fails again;
  // a repeated fleet skips it.
  struct FailedSearch {
    uint32_t tag = 0;    // bits of the key's hash
    int32_t label = -1;  // index into the output; -1: a free slot
  };
  FailedSearch* FindFailedSearch(Vector2 anchor, float width, const std::vector<PlacedLabel>& out);
  std::vector<FailedSearch> failedSearches_;
};

// Convenience for callers that place one frame and throw the scratch away.
std::vector<PlacedLabel> PlaceLabels(const std::vector<LabelRequest>& requests,
                                     const std::vector<PlanetObstacle>& planets, Rectangle visible);

}  // namespace varnstar
