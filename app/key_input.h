#pragma once
// The keys a player reaches for, on top of the pointer: Space is the turn
// button, Escape closes or goes back (and never quits), 1, 2 and 3 are the
// fleet-size presets, plus and minus zoom the map. Each key does what a
// press on the screen's own button would, and only where that button
// would take it.

#include <cstdint>
#include <vector>

#include "app/screen_flow.h"

namespace varnstar {

enum class KeyCommand { TurnButton, Back, Preset25, Preset50, Preset100, ZoomIn, ZoomOut };

// The commands of one frame's keys (raylib key codes, in the order pressed)
// and typed characters. Digits come from the keys (either row), zoom from
// the characters, so "+" is found on any keyboard layout and a keypad key
// that also types a character counts once.
std::vector<KeyCommand> KeyCommandsOf(const std::vector<int32_t>& keys, const std::vector<int32_t>& characters);

// One zoom step, the same as a wheel notch.
inline constexpr float KeyZoomFactor = 1.25f;

// Applies one command to the current screen.
void ApplyKeyCommand(const ScreenFrame& frame, KeyCommand command);

// Once a frame after the screens' own keyboard entry: takes what is left in
// raylib's key queues and applies it. Nothing while a text field has the
// keyboard (the replay name takes its keys itself).
void KeyStep(const ScreenFrame& frame);

}  // namespace varnstar
