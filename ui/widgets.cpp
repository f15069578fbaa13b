/*
 * Draws labels, buttons, sliders and backdrops straight through raylib from the values passed in,
 * so the widgets keep no state of their own. The one thing shared between calls is a list of
 * button rectangles: enabled buttons add themselves as they are drawn, and OnDrawnButton searches
 * it. ForgetDrawnButtons has to run before a picture's first button, or rectangles of earlier
 * pictures would still count as hits. Text goes through MeasureLabel and DrawLabel, so layout and
 * drawing agree on width.
 */
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace varnstar {

namespace {
constexpr float LetterSpacing = 1.0f;
}

float MeasureLabel(const char* text, float size) {
  return MeasureTextEx(GetFontDefault(), text, size, LetterSpacing).x;
}

void DrawLabel(const char* text, float x, float y, float size, Color colour, bool centred) {
  if (centred) x -= MeasureLabel(text, size) / 2.0f;
  DrawTextEx(GetFontDefault(), text, {x, y}, size, LetterSpacing, colour);
}

float FittedTextSize(float widthAtMax, float rectWidth, float maxSize) {
  // Width is taken as proportional to size and rounded down to a whole size: 200 wide at size 20
  // in a 155 wide rectangle gives 15.5, so 15. The floor of 1 on the divisor keeps empty text from
  // dividing by zero.
  const float scaled = std::floor(rectWidth * maxSize / std::max(widthAtMax, 1.0f));
  return std::min(maxSize, scaled);
}

void DrawFittedText(const char* text, Rectangle rect, float maxSize, Color colour, bool alignRight) {
  const float size = FittedTextSize(MeasureLabel(text, maxSize), rect.width, maxSize);
  const float y = rect.y + (rect.height - size) / 2.0f;
  float x = rect.x;
  if (alignRight) x = rect.x + rect.width - MeasureLabel(text, size);
  DrawLabel(text, x, y, size, colour);
}

Color OwnerColour(int owner) {
  switch (owner) {
    case 0: return {157, 175, 205, 255};
    case 1: return {95, 224, 210, 255};
    case 2: return {255, 155, 115, 255};
    case 3: return {186, 145, 255, 255};
    case 4: return {130, 205, 106, 255};
    case 5: return {255, 128, 179, 255};
    case 6: return {100, 174, 255, 255};
    default: break;
  }
  // Each owner past the fixed colours turns the hue by 137.508 degrees, which keeps consecutive
  // owners far apart. Owner 7 lands on 962.556 - 720 = 242.556, with saturation 0.67.
  const double hue = std::fmod(static_cast<double>(owner) * 137.508, 360.0);
  const float saturation = 0.55f + 0.12f * static_cast<float>(owner % 3);
  return ColorFromHSV(static_cast<float>(hue), saturation, 0.95f);
}

std::string OwnerName(int owner, bool online, int localSeat) {
  if (owner == 1) return "You";
  if (owner == 0) return "Neutral";
  if (online || owner > 6) {
    // Owner 1 has already returned, so the owner matching the local seat is really seat 1's
    // player. With local seat 3, owner 3 reads "P1" and owner 2 stays "P2".
    const int shown = owner == localSeat ? 1 : owner;
    // Appended rather than "P" + ...: GCC 12's optimiser warns falsely about
    // the literal-plus-string form at -O3.
    std::string name = "P";
    name += std::to_string(shown);
    return name;
  }
  static const char* const names[] = {"Orange", "Violet", "Green", "Pink", "Blue"};
  // Owners above 6 were numbered earlier, so 2 to 6 map to entries 0 to 4; the owner must not be
  // negative. The order follows the colours in OwnerColour.
  return names[owner - 2];
}

bool Hovered(Rectangle rect, Vector2 pointer) { return CheckCollisionPointRec(pointer, rect); }

namespace {

// The enabled buttons of the picture being drawn (main thread only).
std::vector<Rectangle>& DrawnButtons() {
  static std::vector<Rectangle> buttons;
  return buttons;
}

void NoteButton(Rectangle rect, bool enabled) {
  if (enabled) NoteDrawnButton(rect);
}

}  // namespace

void NoteDrawnButton(Rectangle rect) { DrawnButtons().push_back(rect); }

void ForgetDrawnButtons() { DrawnButtons().clear(); }

bool OnDrawnButton(Vector2 point) {
  for (const Rectangle& rect : DrawnButtons()) {
    if (CheckCollisionPointRec(point, rect)) return true;
  }
  return false;
}

void DrawButton(Rectangle rect, const char* label, bool hovered, bool enabled) {
  NoteButton(rect, enabled);
  DrawRectangleRec(rect, !enabled ? DisabledFace : hovered ? ButtonHover : ButtonFill);
  DrawRectangleLinesEx(rect, 1.0f, enabled ? ButtonHover : DisabledOutline);
  DrawLabel(label, rect.x + rect.width / 2.0f, rect.y + (rect.height - 20.0f) / 2.0f, 20.0f,
            enabled ? TextPrimary : DisabledLabel, true);
}

void DrawButton(Rectangle rect, const char* label, Vector2 pointer, bool enabled) {
  DrawButton(rect, label, Hovered(rect, pointer), enabled);
}

// Disabled wins over selected, and selected over hovered, so hovering a selected choice changes
// nothing.
void DrawChoiceButton(Rectangle rect, const char* label, bool selected, bool hovered, bool enabled) {
  NoteButton(rect, enabled);
  Color face = ButtonFill;
  Color outline = ButtonHover;
  Color text = TextPrimary;
  if (!enabled) {
    // A secondary label on the accent face could hardly be read.
    face = DisabledFace;
    outline = DisabledOutline;
    text = DisabledLabel;
  } else if (selected) {
    face = Accent;
    outline = TextPrimary;
    text = Background;
  } else if (hovered) {
    face = ButtonHover;
  }
  DrawRectangleRec(rect, face);
  DrawRectangleLinesEx(rect, 1.0f, outline);
  DrawLabel(label, rect.x + rect.width / 2.0f, rect.y + (rect.height - 20.0f) / 2.0f, 20.0f, text, true);
}

void DrawChoiceButton(Rectangle rect, const char* label, bool selected, Vector2 pointer, bool enabled) {
  DrawChoiceButton(rect, label, selected, Hovered(rect, pointer), enabled);
}

Color DrawCheckBox(Rectangle rect, bool ticked, bool hovered) {
  NoteButton(rect, true);
  if (ticked) {
    DrawRectangleRec(rect, TickGreen);
    DrawRectangleLinesEx(rect, 1.0f, TextPrimary);
    return Background;
  }
  DrawRectangleRec(rect, hovered ? ButtonHover : ButtonFill);
  DrawRectangleLinesEx(rect, 1.0f, ButtonHover);
  return TextPrimary;
}

void DrawStepper(const StepperLayout& layout, int value, int minimum, int maximum, Vector2 pointer) {
  DrawButton(layout.minus, "-", pointer, value > minimum);
  DrawButton(layout.plus, "+", pointer, value < maximum);
  // Middle of the gap between the buttons: minus ending at 140 and plus starting at 200 centre the
  // value on 170.
  const float middle = (layout.minus.x + layout.minus.width + layout.plus.x) / 2.0f;
  DrawLabel(TextFormat("%d", value), middle, layout.minus.y + 10.0f, 24.0f, TextPrimary, true);
}

void DrawSlider(float left, float right, float y, float percent, Color colour, bool active) {
  DrawLineEx({left, y}, {right, y}, 6.0f, ButtonHover);
  const float x = left + (right - left) * percent / 100.0f;
  if (percent > 0.0f) DrawLineEx({left, y}, {x, y}, 6.0f, colour);
  DrawCircleV({x, y}, active ? 12.0f : 10.0f, colour);
  DrawCircleV({x, y}, 4.0f, Background);
}

int SliderPercent(float pointerX, float left, float right) {
  // Clamping lets a drag run past either end: on a track from 100 to 300, a pointer at 350 gives
  // 1.25, held to 100 percent. The ends must differ, as their distance is the divisor.
  const float t = std::clamp((pointerX - left) / (right - left), 0.0f, 1.0f);
  return static_cast<int>(std::lround(t * 100.0f));
}

void DrawStarfieldBand(int top, int bottom) {
  DrawRectangleGradientV(0, top, 960, bottom - top, BandTop, Background);
  const int span = bottom - top - 3;
  // The span is the modulus for the star heights below, so it must be positive; a thinner band
  // keeps just its gradient.
  if (span <= 0) return;
  for (int i = 0; i < 180; ++i) {
    // Positions come from the index alone: star 1 gives 2847 % 960 = 927.
    const int x = (i * (i * 37 + 2791) + 19) % 960;
    const int y = top + 1 + ((i * (i * 13 + 3571) + 31) % span);
    const float radius = i % 8 == 0 ? 1.4f : 0.8f;
    const Color star = Fade(Color{157, 175, 205, 255}, i % 4 == 0 ? 0.48f : 0.23f);
    // A star is a pixel or two across: eight sides look the same as a full
    // circle and keep idle frames cheap for software renderers.
    DrawCircleSector({static_cast<float>(x), static_cast<float>(y)}, radius, 0.0f, 360.0f, 8, star);
  }
}

void DimCanvas(float alpha) { DrawRectangle(0, 0, 960, 540, Fade(Background, alpha)); }

}  // namespace varnstar
