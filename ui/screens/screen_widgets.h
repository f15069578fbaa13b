#pragma once
// Pieces the menus share beyond the common widgets: the primary button style
// (one main action per screen), panels, chevrons and the error colour.

#include "raylib.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace varnstar {

// Messages that something went wrong (the colour of owner 2).
inline constexpr Color ErrorText{255, 155, 115, 255};

// Face Accent, outline TextPrimary, label Background. `labelTop` < 0 centres
// the 20-unit label vertically like DrawButton; a disabled primary button
// takes the theme's one disabled look (DisabledFace, DisabledLabel).
void DrawPrimaryButton(Rectangle rect, const char* label, bool enabled = true, float labelTop = -1.0f,
                       float labelSize = 20.0f);

// ButtonFill with a 1-unit ButtonHover outline.
void DrawPanel(Rectangle rect);

// Two 2-unit Accent lines between x0 and x1 meeting at the tip: pointing down
// ("v", for lists that open below) or right (">", for pages that open).
void DrawChevronDown(float x0, float x1, float centreY);
void DrawChevronRight(float x, float centreY, float size);

// Buttons act on the press inside them.
inline bool Pressed(Rectangle rect, Vector2 point) { return CheckCollisionPointRec(point, rect); }

}  // namespace varnstar
