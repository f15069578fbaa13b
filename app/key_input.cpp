/*
 * Empties raylib's key and character queues and passes the result to the layers. KeyStep first
 * offers the whole frame's input as text; only when no layer takes it does KeyCommandsOf turn it
 * into commands, sent on one by one.
 */
#include "app/key_input.h"

#include "raylib.h"

namespace varnstar {

std::vector<KeyCommand> KeyCommandsOf(const std::vector<int32_t>& keys, const std::vector<int32_t>& characters) {
  std::vector<KeyCommand> commands;
  for (int32_t key : keys) {
    switch (key) {
      case KEY_SPACE: commands.push_back(KeyCommand::TurnButton); break;
      case KEY_ESCAPE: commands.push_back(KeyCommand::Back); break;
      case KEY_ONE:
      case KEY_KP_1: commands.push_back(KeyCommand::Preset25); break;
      case KEY_TWO:
      case KEY_KP_2: commands.push_back(KeyCommand::Preset50); break;
      case KEY_THREE:
      case KEY_KP_3: commands.push_back(KeyCommand::Preset100); break;
      default: break;
    }
  }
  // Zoom commands follow all key commands: "+" and then Space in one frame gives TurnButton, then
  // ZoomIn.
  for (int32_t c : characters) {
    // "=" is the plus key without Shift on many keyboards.
    if (c == '+' || c == '=') commands.push_back(KeyCommand::ZoomIn);
    if (c == '-') commands.push_back(KeyCommand::ZoomOut);
  }
  return commands;
}

void ApplyKeyCommand(const ScreenFrame& frame, KeyCommand command) { LayerCommand(frame, command); }

void KeyStep(const ScreenFrame& frame) {
  FrameKeys keys;
  for (int key = GetKeyPressed(); key != 0; key = GetKeyPressed()) keys.keys.push_back(key);
  for (int c = GetCharPressed(); c != 0; c = GetCharPressed()) keys.characters.push_back(c);
  // Holding Backspace queues no further key presses, so its repeat is asked for separately and
  // alone keeps the frame from being dropped below.
  keys.backspaceRepeat = IsKeyPressedRepeat(KEY_BACKSPACE);
  if (keys.keys.empty() && keys.characters.empty() && !keys.backspaceRepeat) return;
  if (LayerText(frame, keys)) return;
  for (KeyCommand command : KeyCommandsOf(keys.keys, keys.characters)) ApplyKeyCommand(frame, command);
}

}  // namespace varnstar
