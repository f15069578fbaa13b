#pragma once
// The card that stands for a map on the setup screen and in My Maps: a small
// preview of its planets, its name and a line about it, or "Random Map".

#include <vector>

#include "maps/map_code.h"
#include "raylib.h"

namespace varnstar {

struct PreviewDot {
  Vector2 centre{};
  float radius = 0.0f;
  Color colour{};
};

inline constexpr Color PreviewCrownColour{255, 203, 0, 255};

// The preview of a card at `card`: 88 units wide and card height - 18 high,
// centred at (x + 55, y + h / 2), planets scaled to fit it without distortion.
std::vector<PreviewDot> MapPreviewDots(const std::vector<Planet>& planets, Rectangle card);

// "%d planets   %s" with "Turn based" or "Real time".
const char* MapCardDetail(const GalaxyMap& map);

struct MapCardStyle {
  bool current = false;  // the record's present choice: Accent outline
  bool chevron = false;
  bool share = false;    // a "Share" button at the right end
  Vector2 pointer{-1.0f, -1.0f};  // for the Share button's hover
};

// The "Share" button of a card: 82 x 44 at its right end, centred vertically.
Rectangle MapCardShareButton(Rectangle card);

// `map` null draws the "Random Map" card.
void DrawMapCard(Rectangle card, const GalaxyMap* map, const MapCardStyle& style);

}  // namespace varnstar
