/*
 * Draws one card for a map or, given none, the "Random Map" card. The planets are first turned
 * into coloured dots in canvas units, then drawn with the name and detail line to their right. The
 * share button's rectangle is computed from the card, so drawing and press handling can both
 * derive the same place.
 */
#include "ui/screens/map_card.h"

#include <algorithm>

#include "ui/screens/screen_widgets.h"

namespace varnstar {

std::vector<PreviewDot> MapPreviewDots(const std::vector<Planet>& planets, Rectangle card) {
  std::vector<PreviewDot> dots;
  if (planets.empty()) return dots;
  // The bounds start from the first planet, which is why an empty list has to return before this.
  float minX = static_cast<float>(planets[0].x), maxX = minX;
  float minY = static_cast<float>(planets[0].y), maxY = minY;
  for (const Planet& p : planets) {
    minX = std::min(minX, static_cast<float>(p.x));
    maxX = std::max(maxX, static_cast<float>(p.x));
    minY = std::min(minY, static_cast<float>(p.y));
    maxY = std::max(maxY, static_cast<float>(p.y));
  }
  const float previewHeight = card.height - 18.0f;
  // The tighter axis sets one scale for both. On a card 74 high, planets spanning 400 x 200 give
  // 56 / 200 = 0.28 and 88 / 400 = 0.22, so 0.22 wins and the dots span 88 x 44. The floor of 1
  // avoids dividing by zero for a lone planet or a straight row.
  const float scale = std::min(previewHeight / std::max(maxY - minY, 1.0f), 88.0f / std::max(maxX - minX, 1.0f));
  const Vector2 middle{card.x + 55.0f, card.y + card.height / 2.0f};
  const float midX = (minX + maxX) / 2.0f, midY = (minY + maxY) / 2.0f;
  dots.reserve(planets.size());
  for (const Planet& p : planets) {
    PreviewDot dot;
    dot.centre = {middle.x + (static_cast<float>(p.x) - midX) * scale,
                  middle.y + (static_cast<float>(p.y) - midY) * scale};
    dot.radius = p.owner != 0 ? 3.3f : 2.0f;
    // The crown colour replaces the owner's colour, so on such a planet only the larger radius
    // still tells that it is owned.
    dot.colour = p.production == 7 ? PreviewCrownColour : OwnerColour(p.owner);
    dots.push_back(dot);
  }
  return dots;
}

// The text sits in a buffer that raylib's TextFormat reuses, so draw or copy it before making many
// more TextFormat calls.
const char* MapCardDetail(const GalaxyMap& map) {
  return TextFormat("%d planets   %s", map.planetCount, map.mode == MatchMode::TurnBased ? "Turn based" : "Real time");
}

void DrawMapCard(Rectangle card, const GalaxyMap* map, const MapCardStyle& style) {
  NoteDrawnButton(card);  // every card is pressed to choose it
  DrawRectangleRec(card, Background);
  DrawRectangleLinesEx(card, 1.0f, style.current ? Accent : ButtonHover);
  if (map) {
    for (const PreviewDot& dot : MapPreviewDots(MapPlanets(*map), card)) DrawCircleV(dot.centre, dot.radius, dot.colour);
    const float middle = card.y + card.height / 2.0f;
    DrawLabel(map->name.c_str(), card.x + 111.0f, middle - 20.0f, 18.0f, TextPrimary);
    DrawLabel(MapCardDetail(*map), card.x + 111.0f, middle + 3.0f, 16.0f, TextSecondary);
  } else {
    DrawLabel("Random Map", card.x + 18.0f, card.y + (card.height - 18.0f) / 2.0f, 18.0f, TextPrimary);
  }
  if (style.chevron) DrawChevronRight(card.x + card.width - 26.0f, card.y + card.height / 2.0f, 7.0f);
  if (style.share) DrawButton(MapCardShareButton(card), "Share", style.pointer, true);
}

Rectangle MapCardShareButton(Rectangle card) {
  return {card.x + card.width - 82.0f - 10.0f, card.y + (card.height - 44.0f) / 2.0f, 82.0f, 44.0f};
}

}  // namespace varnstar
