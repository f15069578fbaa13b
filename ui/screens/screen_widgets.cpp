/*
 * Draws the primary button, the outlined panel and the two chevrons from raylib shapes in theme
 * colours, keeping no state of its own.
 */
#include "ui/screens/screen_widgets.h"

namespace varnstar {

void DrawPrimaryButton(Rectangle rect, const char* label, bool enabled, float labelTop, float labelSize) {
  if (enabled) NoteDrawnButton(rect);
  DrawRectangleRec(rect, enabled ? Accent : DisabledFace);
  DrawRectangleLinesEx(rect, 1.0f, enabled ? TextPrimary : DisabledOutline);
  // Zero is a real position, so only a negative labelTop centres: a 48-unit button at y 435 with a
  // 20-unit label gives 449.
  const float top = labelTop >= 0.0f ? labelTop : rect.y + (rect.height - labelSize) / 2.0f;
  DrawLabel(label, rect.x + rect.width / 2.0f, top, labelSize, enabled ? Background : DisabledLabel, true);
}

void DrawPanel(Rectangle rect) {
  DrawRectangleRec(rect, ButtonFill);
  DrawRectangleLinesEx(rect, 1.0f, ButtonHover);
}

void DrawChevronDown(float x0, float x1, float centreY) {
  const float middle = (x0 + x1) / 2.0f;
  // From 446 to 456 around y 187, half is 5 and the tip lies at 189.5, 5 units below the ends.
  const float half = (x1 - x0) / 2.0f;
  DrawLineEx({x0, centreY - half / 2.0f}, {middle, centreY + half / 2.0f}, 2.0f, Accent);
  DrawLineEx({middle, centreY + half / 2.0f}, {x1, centreY - half / 2.0f}, 2.0f, Accent);
}

void DrawChevronRight(float x, float centreY, float size) {
  DrawLineEx({x, centreY - size}, {x + size, centreY}, 2.0f, Accent);
  DrawLineEx({x + size, centreY}, {x, centreY + size}, 2.0f, Accent);
}

}  // namespace varnstar
