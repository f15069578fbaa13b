#pragma once
// The fleets' ship icons as pictures: each look (owner colour, group tint,
// flame size) is painted once, at the size it is shown at, into one texture;
// every fleet is then a single textured quad turned along its path. The
// trails and route lines go into the same batch as plain quads, so a crowd
// of thousands costs a handful of draw calls.
//
// The texture holds premultiplied colour: the quads are drawn with the
// premultiplied blend, and the icon's own overlapping parts have already been
// blended inside it exactly as on screen.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "raylib.h"

namespace varnstar {

// The flame flicker is shown in this many steps of its phase.
inline constexpr int FlamePhases = 8;

class ShipSprites {
 public:
  ShipSprites() = default;
  ShipSprites(const ShipSprites&) = delete;
  ShipSprites& operator=(const ShipSprites&) = delete;
  ~ShipSprites();

  // A new frame shown at `pixelsPerUnit` window pixels per view unit. The
  // icons are painted at a size class at least that large (steps of the
  // square root of two), so they are only ever shrunk, by at most 0.71.
  void BeginFrame(float pixelsPerUnit);
  // The sprite for this look: painted by PaintPending before first use; -1
  // when the texture is full this frame (the caller draws the icon itself).
  int Sprite(Color owner, Color tint, float phase);
  // Paints the sprites asked for since the last call. Draws into the texture,
  // so it must run outside any scissor or pushed matrix of the caller; the
  // camera and projection are put back as they were.
  void PaintPending();

  // The quads, between BeginQuads and EndQuads (nothing else drawn between).
  void BeginQuads();
  // A straight line `thickness` wide, as raylib's thick lines are drawn.
  void Line(Vector2 from, Vector2 to, float thickness, Color colour);
  // The sprite centred on the ship at `at`, its nose along `direction` (unit length).
  void Ship(int sprite, Vector2 at, Vector2 direction);
  void EndQuads();

  // Gives the texture back; the next frame starts afresh. Call before the
  // window (and its GL context) goes.
  void Release();

  // The icon's flame phase as painted: the nearest of FlamePhases steps.
  static float PaintedPhase(float phase);

 private:
  struct Cell {
    int column, row;
  };
  void Reset(int sizeClass);
  Cell CellOf(int sprite) const;

  RenderTexture2D atlas_{};
  bool loaded_ = false;
  int sizeClass_ = 1 << 20;  // none yet
  float scale_ = 1.0f;       // texture pixels per icon unit
  int cellWidth_ = 1, cellHeight_ = 1, columns_ = 1, rows_ = 1;
  float originX_ = 0.0f, originY_ = 0.0f;  // the icon's centre inside a cell, in pixels
  bool full_ = false;
  bool clearAll_ = false;
  std::unordered_map<uint64_t, int> sprites_;
  struct Pending {
    int sprite;
    Color owner, tint;
    float phase;
  };
  std::vector<Pending> pending_;
  int next_ = 1;  // cell 0 holds the white spot the lines are drawn with
  float whiteU_ = 0.0f, whiteV_ = 0.0f;
};

}  // namespace varnstar
