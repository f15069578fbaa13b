#pragma once
// Pictures the galaxy view would otherwise rebuild from dozens of shapes
// every frame (the fleets' ship icons, the fleet labels), painted once at the
// size they are shown at into one texture, then drawn as a single textured
// quad each. Lines go into the same batch as plain quads, so a crowd of
// thousands costs a handful of draw calls.
//
// The texture holds premultiplied colour: the quads are drawn with the
// premultiplied blend, and a picture's own overlapping parts have already
// been blended inside it exactly as on screen.

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "raylib.h"

namespace varnstar {

class SpriteSheet {
 public:
  SpriteSheet() = default;
  SpriteSheet(const SpriteSheet&) = delete;
  SpriteSheet& operator=(const SpriteSheet&) = delete;

  // A new frame shown at `pixelsPerUnit` window pixels per unit. Pictures
  // are painted at a size class at least that large (steps of the square
  // root of two), so they are only ever shrunk, by at most 0.71.
  void BeginFrame(float pixelsPerUnit);

  // Paints a picture in its own units, with (0, 0) at the point the quad is
  // later placed at; the painter draws as on screen, scaled and moved.
  using Painter = std::function<void()>;
  // The sprite under `key`, or a new one reaching `left`/`right`, `up`/`down`
  // units from its origin, painted by PaintPending before first use. -1 when
  // the texture is full: the caller draws the picture itself.
  int Sprite(uint64_t key, float left, float right, float up, float down, const Painter& paint);

  // Paints the sprites asked for since the last call. Draws into the texture,
  // so it must run outside any scissor or pushed matrix of the caller; the
  // camera and projection are put back as they were.
  void PaintPending();

  // The quads, between BeginQuads and EndQuads (nothing else drawn between).
  void BeginQuads();
  // A straight line `thickness` wide, as raylib's thick lines are drawn.
  void Line(Vector2 from, Vector2 to, float thickness, Color colour);
  // The sprite with its origin at `at`, its x axis along `direction` (unit length).
  void Quad(int sprite, Vector2 at, Vector2 direction = {1.0f, 0.0f});
  void EndQuads();

  // Gives the texture back; the next frame starts afresh. Call before the
  // window (and its GL context) goes.
  void Release();

 private:
  struct Entry {
    int x, y, width, height;  // texture pixels
    float originX, originY;   // the picture's (0, 0) inside it, in pixels
  };
  void Reset(int sizeClass);

  RenderTexture2D texture_{};
  bool loaded_ = false;
  int sizeClass_ = 1 << 20;  // none yet
  float scale_ = 1.0f;       // texture pixels per unit
  bool full_ = false;
  int fullFrames_ = 0;
  bool clearAll_ = false;
  std::unordered_map<uint64_t, int> keys_;
  std::vector<Entry> entries_;
  std::vector<std::pair<int, Painter>> pending_;
  // Shelf packing: pictures fill a row left to right; a row is as tall as
  // its tallest picture.
  int shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;
  float whiteU_ = 0.0f, whiteV_ = 0.0f;  // a white spot the lines are drawn with
};

// The flame flicker of ship pictures is shown in this many steps of its phase.
inline constexpr int FlamePhases = 8;
// The nearest step's phase, and the step itself.
float PaintedFlamePhase(float phase);
int FlameStep(float phase);

}  // namespace varnstar
