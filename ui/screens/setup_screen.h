#pragma once
// The setup screen: the custom game, the "Play again?" dialog over a finished
// match, and the room setup of online play. One layout, three records.

#include "raylib.h"
#include "ui/screens/setup_record.h"

namespace varnstar {

enum class SetupKind { CustomGame, PlayAgain, OnlineRoom };

struct SetupScreenState {
  bool difficultyListOpen = false;
  StepperRepeat planetsRepeat;  // hold-to-repeat of the planets stepper
  bool densityDrag = false;
};

// What the screen shows besides its record.
struct SetupView {
  SetupKind kind = SetupKind::CustomGame;
  bool victory = false;  // "Play again?": how the finished match ended
  bool shareMap = false; // "Play again?": the finished match had a map to share
};

enum class SetupAction {
  None,
  Start,       // "Start game", "Yes" or "Create room"
  Back,        // "Back"
  Quit,        // "No" in "Play again?"
  OpenMyMaps,  // the map card
};

// Layout, on the canvas.
Rectangle SetupPanel(SetupKind kind, bool chosenMap);
Rectangle SetupStartButton(SetupKind kind, bool chosenMap);
Rectangle SetupBackButton(SetupKind kind, bool chosenMap);
// "Share map" between "Yes" and "No" of "Play again?".
Rectangle SetupShareButton(bool chosenMap);
inline constexpr Rectangle SetupMapCard{265, 75, 430, 62};
inline constexpr Rectangle SetupDifficultyField{265, 165, 208, 44};
inline constexpr Rectangle SetupAiMinus{487, 165, 52, 44};
inline constexpr Rectangle SetupAiPlus{643, 165, 52, 44};
inline constexpr Rectangle SetupRealTime{265, 216, 208, 40};
inline constexpr Rectangle SetupTurnBased{487, 216, 208, 40};
inline constexpr Rectangle SetupPlanetsMinus{487, 260, 52, 44};
inline constexpr Rectangle SetupPlanetsPlus{643, 260, 52, 44};
inline constexpr Rectangle SetupCrownsMinus{487, 311, 52, 44};
inline constexpr Rectangle SetupCrownsPlus{643, 311, 52, 44};
inline constexpr float SetupSliderLeft = 487.0f;
inline constexpr float SetupSliderRight = 695.0f;
inline constexpr float SetupSliderY = 382.0f;
// Where a press takes the density knob: the track and the knob around it.
inline constexpr Rectangle SetupSliderArea{475, 368, 232, 28};
// Entry k of the open difficulty list, k = 1 .. 4.
Rectangle SetupDifficultyEntry(int32_t k);
// How many entries the list offers: 3, or 4 with "Very Hard".
int32_t SetupDifficultyEntries(const SetupRecord& record);

void DrawSetupScreen(const SetupRecord& record, const SetupScreenState& state, const SetupView& view,
                     Vector2 pointer);

// A press at `point` (canvas units) at time `nowMs` (steady milliseconds,
// for the stepper repeat).
SetupAction SetupPress(SetupScreenState& state, SetupRecord& record, SetupKind kind, Vector2 point, double nowMs);
// Pointer moves while the button is held: the density drag follows.
void SetupPointerMove(SetupScreenState& state, SetupRecord& record, Vector2 point);
void SetupPointerRelease(SetupScreenState& state);
// Once a frame: the planets stepper repeats while held on its button with
// the window focused, and stops at the end of its range.
void UpdateSetupRepeat(SetupScreenState& state, SetupRecord& record, Vector2 pointer, bool pointerDown, bool focused,
                       double nowMs);
// Closes the list and ends every drag and repeat (the screen was left).
void ResetSetupScreen(SetupScreenState& state);

void DigestFields(StateDigest& d, const SetupScreenState& state);

}  // namespace varnstar
