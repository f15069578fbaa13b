/*
 * Paints ship icons into a grid of equal cells in one texture, then draws them back as turned
 * quads. BeginFrame picks the painting scale and may empty the grid; Sprite hands out cell numbers
 * and queues new looks; PaintPending paints the queue; Line and Ship then emit quads between
 * BeginQuads and EndQuads. That is also the order a frame needs, since a number from Sprite has no
 * picture until PaintPending has run. Numbers hold only until the grid is next emptied, so they
 * must not be kept across BeginFrame.
 */
#include "ui/ship_sprites.h"

#include <cmath>
#include <cstring>

#include "rlgl.h"
#include "ui/galaxy_view.h"

namespace varnstar {

namespace {

constexpr int AtlasSize = 2048;
// The icon's reach in its own units, flames at their longest, plus a unit of
// clear margin so the smoothing never reads a neighbour.
constexpr float IconLeft = 24.5f, IconRight = 18.5f, IconHalfHeight = 17.5f;
constexpr int SmallestClass = -10, LargestClass = 6;  // 1/32 to 8 texture pixels per unit
constexpr float TwoPi = 6.28318530718f;

Color Premultiplied(Color c) {
  const unsigned a = c.a;
  return {static_cast<unsigned char>((c.r * a + 127) / 255), static_cast<unsigned char>((c.g * a + 127) / 255),
          static_cast<unsigned char>((c.b * a + 127) / 255), c.a};
}

uint64_t LookKey(Color owner, Color tint, int phase) {
  uint32_t o = 0, t = 0;
  std::memcpy(&o, &owner, sizeof o);
  std::memcpy(&t, &tint, sizeof t);
  return (uint64_t{o} << 32) ^ (uint64_t{t} << 3) ^ static_cast<uint64_t>(phase);
}

int PhaseStep(float phase) {
  const float turns = phase / TwoPi;
  const int step = static_cast<int>(std::lround((turns - std::floor(turns)) * FlamePhases));
  return step % FlamePhases;
}

}  // namespace

ShipSprites::~ShipSprites() {
  // The GL context may be gone by now; Release is the orderly way out.
  loaded_ = false;
}

float ShipSprites::PaintedPhase(float phase) {
  return static_cast<float>(PhaseStep(phase)) * TwoPi / FlamePhases;
}

void ShipSprites::Release() {
  if (loaded_ && IsWindowReady()) UnloadRenderTexture(atlas_);
  loaded_ = false;
  sprites_.clear();
  pending_.clear();
  // No clamped class can equal this, so the next BeginFrame is sure to call Reset.
  sizeClass_ = 1 << 20;
}

// Only the bookkeeping changes here; the texture itself is wiped by the next PaintPending. At
// class 0 the scale is 1, a cell is 45 by 37 pixels and the grid 45 by 55, which leaves 2474 looks
// beside the white cell.
void ShipSprites::Reset(int sizeClass) {
  sizeClass_ = sizeClass;
  scale_ = std::exp2(static_cast<float>(sizeClass) / 2.0f);
  cellWidth_ = static_cast<int>(std::ceil((IconLeft + IconRight) * scale_)) + 2;
  cellHeight_ = static_cast<int>(std::ceil(2.0f * IconHalfHeight * scale_)) + 2;
  columns_ = AtlasSize / cellWidth_;
  rows_ = AtlasSize / cellHeight_;
  originX_ = 1.0f + IconLeft * scale_;
  originY_ = 1.0f + IconHalfHeight * scale_;
  sprites_.clear();
  pending_.clear();
  next_ = 1;
  full_ = false;
  clearAll_ = true;
  // The middle of cell 0, painted white: lines sample it.
  whiteU_ = (static_cast<float>(cellWidth_) / 2.0f) / AtlasSize;
  whiteV_ = 1.0f - (static_cast<float>(cellHeight_) / 2.0f) / AtlasSize;
}

void ShipSprites::BeginFrame(float pixelsPerUnit) {
  int sizeClass = LargestClass;
  if (pixelsPerUnit > 0.0f && std::isfinite(pixelsPerUnit)) {
    // Two classes per doubling, rounded up: 1.5 pixels per unit gives 1.17, so class 2 and scale
    // 2. The small subtraction keeps an exact fit such as 2.0 from slipping into the next class
    // through rounding error.
    sizeClass = static_cast<int>(std::ceil(2.0f * std::log2(pixelsPerUnit) - 0.001f));
  }
  sizeClass = std::max(SmallestClass, std::min(sizeClass, LargestClass));
  // A full texture holds looks of earlier frames too: start again, once.
  if (sizeClass != sizeClass_ || full_) Reset(sizeClass);
}

int ShipSprites::Sprite(Color owner, Color tint, float phase) {
  const int step = PhaseStep(phase);
  const uint64_t key = LookKey(owner, tint, step);
  const auto it = sprites_.find(key);
  if (it != sprites_.end()) return it->second;
  // Looks already in the grid are still found above when it is full; only new ones get -1.
  if (next_ >= columns_ * rows_) {
    full_ = true;
    return -1;
  }
  const int sprite = next_++;
  sprites_.emplace(key, sprite);
  pending_.push_back({sprite, owner, tint, static_cast<float>(step) * TwoPi / FlamePhases});
  return sprite;
}

ShipSprites::Cell ShipSprites::CellOf(int sprite) const { return {sprite % columns_, sprite / columns_}; }

void ShipSprites::PaintPending() {
  // After a Reset the pass runs even with nothing queued, because Line needs the white cell.
  if (pending_.empty() && !clearAll_) return;
  if (!loaded_) {
    atlas_ = LoadRenderTexture(AtlasSize, AtlasSize);
    SetTextureFilter(atlas_.texture, TEXTURE_FILTER_BILINEAR);
    loaded_ = true;
  }
  // Texture mode replaces both matrices, and leaving it does not bring back the caller's camera.
  const Matrix projection = rlGetMatrixProjection();
  const Matrix modelview = rlGetMatrixModelview();
  BeginTextureMode(atlas_);
  if (clearAll_) {
    ClearBackground(BLANK);
    DrawRectangle(1, 1, cellWidth_ - 2, cellHeight_ - 2, WHITE);
    clearAll_ = false;
  }
  // Blended as on screen, but the texture's own alpha accumulates as
  // coverage: the result is premultiplied colour.
  rlSetBlendFactorsSeparate(RL_SRC_ALPHA, RL_ONE_MINUS_SRC_ALPHA, RL_ONE, RL_ONE_MINUS_SRC_ALPHA, RL_FUNC_ADD,
                            RL_FUNC_ADD);
  // The factors must be set before this call, which applies them. Two half-covering layers give
  // alpha 0.5 + 0.5 * 0.5 = 0.75.
  BeginBlendMode(BLEND_CUSTOM_SEPARATE);
  for (const Pending& p : pending_) {
    const Cell cell = CellOf(p.sprite);
    const Vector2 at{static_cast<float>(cell.column * cellWidth_) + originX_,
                     static_cast<float>(cell.row * cellHeight_) + originY_};
    DrawShipIcon(at, {1.0f, 0.0f}, p.owner, scale_, p.phase, p.tint);
  }
  EndBlendMode();
  EndTextureMode();
  pending_.clear();
  rlSetMatrixProjection(projection);
  rlSetMatrixModelview(modelview);
}

void ShipSprites::BeginQuads() {
  rlSetBlendMode(BLEND_ALPHA_PREMULTIPLY);
  rlSetTexture(loaded_ ? atlas_.texture.id : rlGetTextureIdDefault());
  rlBegin(RL_QUADS);
}

void ShipSprites::EndQuads() {
  rlEnd();
  rlSetTexture(0);
  // Plain alpha blending is what remains afterwards, whatever mode was set before BeginQuads.
  rlSetBlendMode(BLEND_ALPHA);
}

void ShipSprites::Line(Vector2 from, Vector2 to, float thickness, Color colour) {
  const float dx = to.x - from.x, dy = to.y - from.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 0.0f) || !(thickness > 0.0f)) return;
  // Makes (nx, ny) half the thickness long and square to the line: from (0, 0) to (10, 0) at
  // thickness 4, s is 0.2 and the offset (0, 2).
  const float s = thickness / (2.0f * length);
  const float nx = -s * dy, ny = s * dx;
  const Color c = Premultiplied(colour);
  rlColor4ub(c.r, c.g, c.b, c.a);
  rlTexCoord2f(whiteU_, whiteV_);
  // The corner order of raylib's own quads, so face culling keeps them.
  rlVertex2f(from.x - nx, from.y - ny);
  rlVertex2f(from.x + nx, from.y + ny);
  rlVertex2f(to.x + nx, to.y + ny);
  rlVertex2f(to.x - nx, to.y - ny);
}

void ShipSprites::Ship(int sprite, Vector2 at, Vector2 d) {
  const Cell cell = CellOf(sprite);
  const float x0 = static_cast<float>(cell.column * cellWidth_), y0 = static_cast<float>(cell.row * cellHeight_);
  // The cell's edges in icon units around the ship.
  const float left = -originX_ / scale_, right = (static_cast<float>(cellWidth_) - originX_) / scale_;
  const float top = -originY_ / scale_, bottom = (static_cast<float>(cellHeight_) - originY_) / scale_;
  const float u0 = x0 / AtlasSize, u1 = (x0 + static_cast<float>(cellWidth_)) / AtlasSize;
  // The texture's rows run bottom up.
  const float v0 = 1.0f - y0 / AtlasSize, v1 = 1.0f - (y0 + static_cast<float>(cellHeight_)) / AtlasSize;
  // Turns by using d as the x axis and its perpendicular as the y axis; a d that is not of unit
  // length would also resize the icon.
  auto corner = [&](float x, float y) { rlVertex2f(at.x + x * d.x - y * d.y, at.y + x * d.y + y * d.x); };
  rlColor4ub(255, 255, 255, 255);
  rlTexCoord2f(u0, v0);
  corner(left, top);
  rlTexCoord2f(u0, v1);
  corner(left, bottom);
  rlTexCoord2f(u1, v1);
  corner(right, bottom);
  rlTexCoord2f(u1, v0);
  corner(right, top);
}

}  // namespace varnstar
