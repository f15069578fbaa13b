#pragma once
// The owner colours written out, so that the tests of what is drawn in them
// never ask the colour function they are checking. Owners above 6 follow the
// golden-angle hue rule; their values here were worked out by hand from it.

#include "raylib.h"

namespace varnstar::test {

struct OwnerRgba {
  int owner;
  Color colour;
};

inline constexpr OwnerRgba OwnerPalette[] = {
    {0, {157, 175, 205, 255}}, {1, {95, 224, 210, 255}},  {2, {255, 155, 115, 255}}, {3, {186, 145, 255, 255}},
    {4, {130, 205, 106, 255}}, {5, {255, 128, 179, 255}}, {6, {100, 174, 255, 255}}, {7, {86, 79, 242, 255}},
    {8, {242, 114, 50, 255}},  {61, {112, 242, 79, 255}},
};

inline constexpr Color PlayerColour{95, 224, 210, 255};
inline constexpr Color NeutralColour{157, 175, 205, 255};
inline constexpr Color OrangeColour{255, 155, 115, 255};

// The palette entry of owners 0 to 8.
inline Color PaletteColour(int owner) {
  for (const OwnerRgba& entry : OwnerPalette) {
    if (entry.owner == owner) return entry.colour;
  }
  return {0, 0, 0, 0};
}

}  // namespace varnstar::test
