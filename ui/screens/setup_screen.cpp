/*
 * Lays out, draws and handles presses for one setup panel shared by three kinds of screen. Drawing
 * and pressing use the same rectangles and both branch on whether the record holds a chosen map,
 * so a change on one side needs its match on the other. A press either changes the record through
 * its setters or returns an action for the caller to carry out. Presses on the planets stepper and
 * the density slider also leave a flag in the screen state, which the move and per-frame functions
 * act on until the release clears it.
 */
#include "ui/screens/setup_screen.h"

#include <algorithm>

#include "ui/screens/map_card.h"
#include "ui/screens/screen_widgets.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace varnstar {

namespace {

// A chosen map hides the settings rows, so the buttons move up into their place.
float ButtonRowY(bool chosenMap) { return chosenMap ? 234.0f : 435.0f; }

const char* Title(SetupKind kind) {
  switch (kind) {
    case SetupKind::PlayAgain: return "Play again?";
    case SetupKind::OnlineRoom: return "Create private room";
    // Breaking to the return below instead of using a default lets compilers warn when a new kind
    // has no case here.
    case SetupKind::CustomGame: break;
  }
  return "Custom Game";
}

const char* StartLabel(SetupKind kind) {
  switch (kind) {
    case SetupKind::PlayAgain: return "Yes";
    case SetupKind::OnlineRoom: return "Create room";
    case SetupKind::CustomGame: break;
  }
  return "Start game";
}

}  // namespace

Rectangle SetupPanel(SetupKind kind, bool chosenMap) {
  float height = chosenMap ? 296.0f : 491.0f;
  // Makes room below the button row for the replay button, at y 286 or 487; the panel then ends at
  // 342 or 537.
  if (kind == SetupKind::PlayAgain) height += 34.0f;
  return {235, 12, 490, height};
}

Rectangle SetupStartButton(SetupKind kind, bool chosenMap) {
  // At 138 wide, "Yes" ends at 403 and "No" starts at 557, which leaves the middle for the
  // 140-unit share button with 7 units on either side.
  return {265, ButtonRowY(chosenMap), kind == SetupKind::PlayAgain ? 138.0f : 208.0f, 48};
}

Rectangle SetupBackButton(SetupKind kind, bool chosenMap) {
  if (kind == SetupKind::PlayAgain) return {557, ButtonRowY(chosenMap), 138, 48};
  return {487, ButtonRowY(chosenMap), 208, 48};
}

// Counting from 1 puts the first entry at y 209, directly under the field, which itself takes the
// place of k = 0.
Rectangle SetupDifficultyEntry(int32_t k) { return {265, 165.0f + 44.0f * static_cast<float>(k), 208, 44}; }

int32_t SetupDifficultyEntries(const SetupRecord& record) { return VeryHardOffered(record) ? 4 : 3; }

void DrawSetupScreen(const SetupRecord& record, const SetupScreenState& state, const SetupView& view,
                     Vector2 pointer) {
  const bool chosen = record.map.has_value();
  DrawPanel(SetupPanel(view.kind, chosen));
  // The higher title ends at y 49, just above the result line at 51.
  DrawLabel(Title(view.kind), 480, view.kind == SetupKind::PlayAgain ? 17.0f : 26.0f, 32, TextPrimary, true);
  if (view.kind == SetupKind::PlayAgain) {
    DrawLabel(view.victory ? "Victory" : "Defeat", 480, 51, 16, TextSecondary, true);
  }
  DrawMapCard(SetupMapCard, chosen ? &*record.map : nullptr, MapCardStyle{false, true});

  if (!chosen) {
    DrawLabel("AI difficulty", 265, 143, 17, TextSecondary);
    DrawLabel("AI players", 487, 143, 17, TextSecondary);
    NoteDrawnButton(SetupDifficultyField);
    DrawRectangleRec(SetupDifficultyField, Hovered(SetupDifficultyField, pointer) ? ButtonHover : Background);
    DrawRectangleLinesEx(SetupDifficultyField, 1.0f, Accent);
    // Shows the effective difficulty, not the stored one, so a Very Hard that is no longer offered
    // reads as Hard here and in the list.
    DrawLabel(DifficultyName(EffectiveDifficulty(record)), 279, 177, 20, TextPrimary);
    DrawChevronDown(446, 456, 187);
    DrawStepper({SetupAiMinus, SetupAiPlus}, record.aiPlayers, MinAiPlayers(record), MaxAiPlayers(record), pointer);

    DrawChoiceButton(SetupRealTime, "Real time", record.mode == MatchMode::RealTime, pointer);
    DrawChoiceButton(SetupTurnBased, "Turn based", record.mode == MatchMode::TurnBased, pointer);

    DrawLabel("Planets", 265, 271, 22, TextPrimary);
    DrawStepper({SetupPlanetsMinus, SetupPlanetsPlus}, record.planets, SetupMinPlanets, SetupMaxPlanets, pointer);
    DrawLabel("Crown planets", 265, 322, 22, TextPrimary);
    DrawStepper({SetupCrownsMinus, SetupCrownsPlus}, record.crowns, 0, MaxCrowns(record), pointer);
    DrawLabel("Density", 265, 370, 22, TextPrimary);
    DrawSlider(SetupSliderLeft, SetupSliderRight, SetupSliderY, static_cast<float>(record.density), Accent,
               state.densityDrag);
    DrawLabel("Sparse", 487, 399, 16, TextSecondary);
    DrawLabel("Dense", 695 - MeasureLabel("Dense", 16), 399, 16, TextSecondary);
  }

  DrawPrimaryButton(SetupStartButton(view.kind, chosen), StartLabel(view.kind));
  DrawButton(SetupBackButton(view.kind, chosen), view.kind == SetupKind::PlayAgain ? "No" : "Back", pointer);
  if (view.kind == SetupKind::PlayAgain && view.shareMap) DrawButton(SetupShareButton(chosen), "Share map", pointer);

  // Drawn last because the open list lies over the rows below the field.
  if (state.difficultyListOpen && !chosen) {
    // A panel behind the entries reaches down past any label row that the
    // list cuts through, so no label shows half covered below it.
    const int32_t entries = SetupDifficultyEntries(record);
    const Rectangle last = SetupDifficultyEntry(entries);
    float bottom = last.y + last.height;
    // With three entries the list ends at 341 and cuts the label at 322, so bottom becomes 344;
    // with four it ends at 385, cuts the one at 370 and becomes 392. The tops must stay in
    // ascending order, since each extension can reach the next label.
    for (float labelTop : {271.0f, 322.0f, 370.0f}) {
      if (labelTop < bottom) bottom = std::max(bottom, labelTop + 22.0f);
    }
    const Rectangle first = SetupDifficultyEntry(1);
    DrawPanel({first.x - 6, first.y, first.width + 12, bottom + 6 - first.y});
    const Difficulty current = EffectiveDifficulty(record);
    for (int32_t k = 1; k <= SetupDifficultyEntries(record); ++k) {
      const Difficulty entry = static_cast<Difficulty>(k - 1);
      DrawChoiceButton(SetupDifficultyEntry(k), DifficultyName(entry), entry == current, pointer);
    }
  }
}

Rectangle SetupShareButton(bool chosenMap) { return {410, ButtonRowY(chosenMap), 140, 48}; }

SetupAction SetupPress(SetupScreenState& state, SetupRecord& record, SetupKind kind, Vector2 point, double nowMs) {
  const bool chosen = record.map.has_value();
  if (state.difficultyListOpen) {
    // The open list covers the screen: any press closes it, and only its
    // entries act.
    state.difficultyListOpen = false;
    // A press on the field itself matches no entry, so it just closes the list.
    for (int32_t k = 1; k <= SetupDifficultyEntries(record); ++k) {
      if (Pressed(SetupDifficultyEntry(k), point)) SetDifficulty(record, k - 1);
    }
    return SetupAction::None;
  }
  if (Pressed(SetupMapCard, point)) return SetupAction::OpenMyMaps;
  if (Pressed(SetupStartButton(kind, chosen), point)) return SetupAction::Start;
  if (Pressed(SetupBackButton(kind, chosen), point)) {
    return kind == SetupKind::PlayAgain ? SetupAction::Quit : SetupAction::Back;
  }
  // The controls below are not drawn with a chosen map, so their places must not react.
  if (chosen) return SetupAction::None;

  if (Pressed(SetupDifficultyField, point)) {
    state.difficultyListOpen = true;
  } else if (Pressed(SetupAiMinus, point)) {
    StepAiPlayers(record, -1);
  } else if (Pressed(SetupAiPlus, point)) {
    StepAiPlayers(record, +1);
  } else if (Pressed(SetupRealTime, point)) {
    SetMode(record, MatchMode::RealTime);
  } else if (Pressed(SetupTurnBased, point)) {
    SetMode(record, MatchMode::TurnBased);
  } else if (Pressed(SetupPlanetsMinus, point) && record.planets > SetupMinPlanets) {
    StepPlanets(record, -1);
    StartRepeat(state.planetsRepeat, -1, nowMs);
  } else if (Pressed(SetupPlanetsPlus, point) && record.planets < SetupMaxPlanets) {
    StepPlanets(record, +1);
    StartRepeat(state.planetsRepeat, +1, nowMs);
  } else if (Pressed(SetupCrownsMinus, point)) {
    StepCrowns(record, -1);
  } else if (Pressed(SetupCrownsPlus, point)) {
    StepCrowns(record, +1);
  } else if (Pressed(SetupSliderArea, point)) {
    state.densityDrag = true;
    SetDensity(record, SliderPercent(point.x, SetupSliderLeft, SetupSliderRight));
  }
  return SetupAction::None;
}

void SetupPointerMove(SetupScreenState& state, SetupRecord& record, Vector2 point) {
  // Only x counts and no rectangle is tested, so the drag goes on when the pointer strays above or
  // below the slider.
  if (state.densityDrag) SetDensity(record, SliderPercent(point.x, SetupSliderLeft, SetupSliderRight));
}

void SetupPointerRelease(SetupScreenState& state) {
  state.densityDrag = false;
  state.planetsRepeat.active = false;
}

void UpdateSetupRepeat(SetupScreenState& state, SetupRecord& record, Vector2 pointer, bool pointerDown, bool focused,
                       double nowMs) {
  StepperRepeat& repeat = state.planetsRepeat;
  if (!repeat.active) return;
  const Rectangle button = repeat.direction < 0 ? SetupPlanetsMinus : SetupPlanetsPlus;
  const int32_t end = repeat.direction < 0 ? SetupMinPlanets : SetupMaxPlanets;
  // Any of these ends the repeat for good: sliding off the button and back does not resume it, and
  // a new press is needed. The map test covers a record that gained a chosen map during the hold,
  // when the stepper is no longer shown.
  if (!pointerDown || !focused || !Pressed(button, pointer) || record.map || record.planets == end) {
    repeat.active = false;
    return;
  }
  // A slow frame can have several steps due. At 59 planets with three due, the first reaches 60
  // and the others are dropped.
  for (int32_t steps = DueRepeatSteps(repeat, nowMs); steps > 0; --steps) {
    StepPlanets(record, repeat.direction);
    if (record.planets == end) {
      repeat.active = false;
      break;
    }
  }
}

void ResetSetupScreen(SetupScreenState& state) { state = SetupScreenState{}; }

void DigestFields(StateDigest& d, const SetupScreenState& state) {
  // The binding has to name every field, so adding one to SetupScreenState stops this from
  // compiling until the digest is looked at too.
  const auto& [difficultyListOpen, planetsRepeat, densityDrag] = state;
  d.Add(difficultyListOpen, planetsRepeat, densityDrag);
}

}  // namespace varnstar
