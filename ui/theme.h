#pragma once
// The game's palette. Every screen draws with these; nothing picks its own colours.

#include "raylib.h"

namespace varnstar {

inline constexpr Color Background{8, 16, 29, 255};
inline constexpr Color BandTop{13, 27, 45, 255};
inline constexpr Color ButtonFill{16, 30, 47, 255};
inline constexpr Color ButtonHover{47, 72, 91, 255};
inline constexpr Color TextPrimary{231, 244, 248, 255};
inline constexpr Color TextSecondary{162, 184, 199, 255};
inline constexpr Color Accent{95, 224, 210, 255};
inline constexpr Color TickGreen{90, 215, 131, 255};
inline constexpr Color Warning{255, 207, 136, 255};
inline constexpr Color CrownGold{240, 192, 93, 255};

// A button that cannot act, whatever its style (plain, selected or primary):
// the plain face and outline with the label in the secondary text colour,
// so it reads as out of reach and its label stays legible.
inline constexpr Color DisabledFace = ButtonFill;
inline constexpr Color DisabledOutline = ButtonHover;
inline constexpr Color DisabledLabel = TextSecondary;

// Everything outside the current focus is drawn through this tint.
inline constexpr Color DimTint{138, 138, 138, 110};

}  // namespace varnstar
