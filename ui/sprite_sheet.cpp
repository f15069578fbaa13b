#include "ui/sprite_sheet.h"

#include <algorithm>
#include <cmath>

#include "rlgl.h"

namespace varnstar {

namespace {

constexpr int SheetSize = 2048;
constexpr int SmallestClass = -10, LargestClass = 6;  // 1/32 to 8 texture pixels per unit
constexpr float TwoPi = 6.28318530718f;
constexpr int WhiteSpot = 4;
constexpr int RepaintFullAfter = 120;  // frames: two seconds at full rate

Color Premultiplied(Color c) {
  const unsigned a = c.a;
  return {static_cast<unsigned char>((c.r * a + 127) / 255), static_cast<unsigned char>((c.g * a + 127) / 255),
          static_cast<unsigned char>((c.b * a + 127) / 255), c.a};
}

}  // namespace

int FlameStep(float phase) {
  const float turns = phase / TwoPi;
  const int step = static_cast<int>(std::lround((turns - std::floor(turns)) * FlamePhases));
  return step % FlamePhases;
}

float PaintedFlamePhase(float phase) { return static_cast<float>(FlameStep(phase)) * TwoPi / FlamePhases; }

void SpriteSheet::Release() {
  if (loaded_ && IsWindowReady()) UnloadRenderTexture(texture_);
  loaded_ = false;
  keys_.clear();
  entries_.clear();
  pending_.clear();
  sizeClass_ = 1 << 20;
}

void SpriteSheet::Reset(int sizeClass) {
  sizeClass_ = sizeClass;
  scale_ = std::exp2(static_cast<float>(sizeClass) / 2.0f);
  keys_.clear();
  entries_.clear();
  pending_.clear();
  full_ = false;
  fullFrames_ = 0;
  clearAll_ = true;
  // The white spot sits in the first row's corner; sprites follow it.
  shelfX_ = WhiteSpot + 2;
  shelfY_ = 0;
  shelfHeight_ = WhiteSpot + 2;
  whiteU_ = (1.0f + WhiteSpot / 2.0f) / SheetSize;
  whiteV_ = 1.0f - (1.0f + WhiteSpot / 2.0f) / SheetSize;
}

void SpriteSheet::BeginFrame(float pixelsPerUnit) {
  int sizeClass = LargestClass;
  if (pixelsPerUnit > 0.0f && std::isfinite(pixelsPerUnit)) {
    sizeClass = static_cast<int>(std::ceil(2.0f * std::log2(pixelsPerUnit) - 0.001f));
  }
  sizeClass = std::max(SmallestClass, std::min(sizeClass, LargestClass));
  // A full texture also holds pictures of earlier frames that may be gone
  // now: it starts again, but only every so often, since a frame that needs
  // more than it holds would otherwise repaint it every time.
  if (full_) ++fullFrames_;
  if (sizeClass != sizeClass_ || fullFrames_ >= RepaintFullAfter) Reset(sizeClass);
}

int SpriteSheet::Sprite(uint64_t key, float left, float right, float up, float down, const Painter& paint) {
  const auto it = keys_.find(key);
  if (it != keys_.end()) return it->second;
  if (full_) return -1;
  // A pixel of clear margin all round, so the smoothing never reads a neighbour.
  Entry entry{};
  entry.width = static_cast<int>(std::ceil((left + right) * scale_)) + 2;
  entry.height = static_cast<int>(std::ceil((up + down) * scale_)) + 2;
  if (shelfX_ + entry.width > SheetSize) {
    shelfX_ = 0;
    shelfY_ += shelfHeight_;
    shelfHeight_ = 0;
  }
  if (entry.width > SheetSize || shelfY_ + entry.height > SheetSize) {
    full_ = true;
    return -1;
  }
  entry.x = shelfX_;
  entry.y = shelfY_;
  entry.originX = 1.0f + left * scale_;
  entry.originY = 1.0f + up * scale_;
  shelfX_ += entry.width;
  shelfHeight_ = std::max(shelfHeight_, entry.height);
  const int sprite = static_cast<int>(entries_.size());
  entries_.push_back(entry);
  keys_.emplace(key, sprite);
  pending_.emplace_back(sprite, paint);
  return sprite;
}

void SpriteSheet::PaintPending() {
  if (pending_.empty() && !clearAll_) return;
  if (!loaded_) {
    texture_ = LoadRenderTexture(SheetSize, SheetSize);
    SetTextureFilter(texture_.texture, TEXTURE_FILTER_BILINEAR);
    loaded_ = true;
  }
  const Matrix projection = rlGetMatrixProjection();
  const Matrix modelview = rlGetMatrixModelview();
  BeginTextureMode(texture_);
  if (clearAll_) {
    ClearBackground(BLANK);
    DrawRectangle(1, 1, WhiteSpot, WhiteSpot, WHITE);
    clearAll_ = false;
  }
  // Blended as on screen, but the texture's own alpha accumulates as
  // coverage: the result is premultiplied colour.
  rlSetBlendFactorsSeparate(RL_SRC_ALPHA, RL_ONE_MINUS_SRC_ALPHA, RL_ONE, RL_ONE_MINUS_SRC_ALPHA, RL_FUNC_ADD,
                            RL_FUNC_ADD);
  BeginBlendMode(BLEND_CUSTOM_SEPARATE);
  for (const auto& [sprite, paint] : pending_) {
    const Entry& e = entries_[static_cast<size_t>(sprite)];
    rlPushMatrix();
    rlTranslatef(static_cast<float>(e.x) + e.originX, static_cast<float>(e.y) + e.originY, 0.0f);
    rlScalef(scale_, scale_, 1.0f);
    paint();
    rlPopMatrix();
  }
  EndBlendMode();
  EndTextureMode();
  pending_.clear();
  rlSetMatrixProjection(projection);
  rlSetMatrixModelview(modelview);
}

void SpriteSheet::BeginQuads() {
  rlSetBlendMode(BLEND_ALPHA_PREMULTIPLY);
  rlSetTexture(loaded_ ? texture_.texture.id : rlGetTextureIdDefault());
  rlBegin(RL_QUADS);
}

void SpriteSheet::EndQuads() {
  rlEnd();
  rlSetTexture(0);
  rlSetBlendMode(BLEND_ALPHA);
}

void SpriteSheet::Line(Vector2 from, Vector2 to, float thickness, Color colour) {
  const float dx = to.x - from.x, dy = to.y - from.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 0.0f) || !(thickness > 0.0f)) return;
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

void SpriteSheet::Quad(int sprite, Vector2 at, Vector2 d) {
  const Entry& e = entries_[static_cast<size_t>(sprite)];
  // The entry's edges in picture units around its origin.
  const float left = -e.originX / scale_, right = (static_cast<float>(e.width) - e.originX) / scale_;
  const float top = -e.originY / scale_, bottom = (static_cast<float>(e.height) - e.originY) / scale_;
  const float u0 = static_cast<float>(e.x) / SheetSize, u1 = static_cast<float>(e.x + e.width) / SheetSize;
  // The texture's rows run bottom up.
  const float v0 = 1.0f - static_cast<float>(e.y) / SheetSize;
  const float v1 = 1.0f - static_cast<float>(e.y + e.height) / SheetSize;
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
