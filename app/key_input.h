#pragma once
// The keys a player reaches for, on top of the pointer: Space is the turn
// button, Escape closes or goes back (and never quits), 1, 2 and 3 are the
// fleet-size presets, plus and minus zoom the map. Each key does what a
// press on the screen's own button would, and only where that button
// would take it.

#include <cstdint>
#include <vector>

#include "app/layers.h"
#include "app/screen_flow.h"

namespace varnstar {

// The commands of one frame's keys (raylib key codes, in the order pressed)
// and typed characters. Digits come from the keys (either row), zoom from
// the characters, so "+" is found on any keyboard layout and a keypad key
// that also types a character counts once.
std::vector<KeyCommand> KeyCommandsOf(const std::vector<int32_t>& keys, const std::vector<int32_t>& characters);

// One zoom step, the same as a wheel notch.
inline constexpr float KeyZoomFactor = 1.25f;

// Applies one command to the layers on screen (app/layers.h): Escape from
// the top, the others down to the first layer that answers or covers the
// match.
void ApplyKeyCommand(const ScreenFrame& frame, KeyCommand command);

// The one reader of raylib's key and character queues, once a frame after
// the pointer input: the frame's keys go to the layer that takes text (the
// room code, the replay name, the Friends screen's entry pages), else they
// become key commands.
void KeyStep(const ScreenFrame& frame);

}  // namespace varnstar
