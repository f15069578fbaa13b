/*
 * Draws the Options overlay and applies presses to the display settings, passing each changed
 * switch to storage right away. OptionsPress changes the settings itself and returns an action, so
 * that the caller can do the work that lies outside the overlay. Whether the last switch was
 * stored is kept in OptionsState, and the next draw shows a line if it was not. A null map takes
 * away saving and sharing and moves "Done" to the middle, so drawing and pressing must be given
 * the same map.
 */
#include "ui/screens/options_overlay.h"

#include <cmath>

#include "storage/my_maps.h"
#include "storage/progress.h"
#include "ui/screens/screen_widgets.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace varnstar {

namespace {

// An unset saveSwitch counts as a failure; calling an empty std::function would throw. The setting
// itself stays changed after a failure, and the next switch that stores well clears the flag.
void Store(OptionsState& state, const OptionsStorage& storage, int32_t which, bool on) {
  state.storeFailed = !(storage.saveSwitch && storage.saveSwitch(which, on));
}

// "Saved (as Hard)" is wider than the button at the usual size; every label
// shrinks as far as it must to stay inside, with a little margin.
void DrawSaveMapButton(MapSaveState mapSave, Vector2 pointer) {
  const Rectangle r = OptionsSaveMap;
  const bool enabled = !MapSaved(mapSave);
  DrawButton(r, "", pointer, enabled);
  const char* label = SaveMapLabel(mapSave);
  // The text may take 136 - 12 = 124 of the button's width. The fitted size also sets the y below,
  // so a shrunken label stays centred in height.
  const float size = FittedTextSize(MeasureLabel(label, 20.0f), r.width - 12.0f, 20.0f);
  DrawLabel(label, r.x + r.width / 2.0f, r.y + (r.height - size) / 2.0f, size, enabled ? TextPrimary : TextSecondary,
            true);
}

// A 24 x 24 check box: ticked is Accent with a Background tick.
void DrawTickBox(Rectangle box, bool ticked) {
  if (ticked) {
    DrawRectangleRec(box, Accent);
    const float x = box.x, y = box.y;
    // Two strokes share the point (x + 10, y + 17), which makes them one tick: a short one down to
    // it and a longer one up to the right.
    DrawLineEx({x + 5, y + 12}, {x + 10, y + 17}, 2.5f, Background);
    DrawLineEx({x + 10, y + 17}, {x + 19, y + 7}, 2.5f, Background);
  } else {
    DrawRectangleRec(box, Background);
    DrawRectangleLinesEx(box, 1.0f, ButtonHover);
  }
}

void DrawCheckRow(Rectangle row, Rectangle box, bool ticked, Vector2 pointer) {
  // The row is drawn by hand rather than through DrawButton, so it has to be noted as a button
  // here. The Sound row without an audio device skips this call.
  NoteDrawnButton(row);
  DrawRectangleRec(row, Hovered(row, pointer) ? ButtonHover : ButtonFill);
  DrawRectangleLinesEx(row, 1.0f, ButtonHover);
  DrawTickBox(box, ticked);
}

}  // namespace

OptionsStorage DefaultOptionsStorage() { return OptionsStorage{SaveSwitch, SaveToMyMaps}; }

// The search starts from 25 and replaces it only when strictly nearer, which is what keeps the
// lower preset on a tie: 75 is 25 away from both 50 and 100 and gives 50.
double NearestPreset(double percent) {
  double best = 25.0;
  for (double preset : {50.0, 100.0}) {
    if (std::fabs(percent - preset) < std::fabs(percent - best)) best = preset;
  }
  return best;
}

// With a map, "Done" is the last of three buttons 136 wide with gaps of 14, at x 262, 412 and 562.
// Alone, it is centred on x 480.
Rectangle OptionsDoneButton(bool withMap) { return withMap ? Rectangle{562, 388, 136, 46} : Rectangle{390, 388, 180, 46}; }

bool MapSaved(MapSaveState state) { return state == MapSaveState::Saved || state == MapSaveState::SavedAsHard; }

const char* SaveMapLabel(MapSaveState state) {
  switch (state) {
    case MapSaveState::Saved: return "Saved";
    case MapSaveState::SavedAsHard: return "Saved (as Hard)";
    case MapSaveState::Failed: return "Retry save";
    // NotSaved leaves the switch for the return below. With no default case, a compiler can warn
    // when a new state is left out.
    case MapSaveState::NotSaved: break;
  }
  return "Save map";
}

void DrawOptionsOverlay(const OptionsState& state, const DisplaySettings& settings, const GalaxyMap* map,
                        MapSaveState mapSave, Vector2 pointer) {
  DimCanvas(0.91f);
  DrawPanel(OptionsPanel);
  DrawLabel("Options", 480, 89, 32, TextPrimary, true);

  DrawLabel("Fleet size control", 279, 145, 20, TextSecondary);
  DrawChoiceButton(OptionsSlider, "Slider", !settings.presetButtons, pointer);
  DrawChoiceButton(OptionsPresets, "Preset buttons", settings.presetButtons, pointer);
  DrawLabel("Placement", 279, 230, 20, TextSecondary);
  DrawChoiceButton(OptionsBottomBar, "Bottom bar", settings.bottomBar, pointer);
  DrawChoiceButton(OptionsFloating, "Floating", !settings.bottomBar, pointer);

  DrawCheckRow(OptionsHidePathRow, OptionsHidePathBox, settings.hidePath, pointer);
  DrawLabel("Hide path behind ships", 320, 327, 20, TextPrimary);

  if (settings.audioDevice) {
    DrawCheckRow(OptionsSoundRow, OptionsSoundBox, settings.sound, pointer);
    DrawLabel("Sound", 638, 94, 20, TextPrimary);
  } else {
    // Nothing to switch: the row is out of reach and says why.
    DrawRectangleRec(OptionsSoundRow, DisabledFace);
    DrawRectangleLinesEx(OptionsSoundRow, 1.0f, DisabledOutline);
    DrawTickBox(OptionsSoundBox, false);
    DrawLabel("Sound", 638, 94, 20, DisabledLabel);
    const float right = OptionsSoundRow.x + OptionsSoundRow.width;
    // Right-aligned under the row: the text ends at 596 + 106 = 702 and starts its own width
    // before that.
    DrawLabel(NoAudioDeviceText, right - MeasureLabel(NoAudioDeviceText, 14), OptionsSoundRow.y + OptionsSoundRow.height + 3,
              14, DisabledLabel);
  }

  if (state.storeFailed) DrawLabel("Could not save this setting for next time.", 480, 364, 18, ErrorText, true);

  if (map) {
    DrawSaveMapButton(mapSave, pointer);
    DrawButton(OptionsShareMap, "Share map", pointer);
  }
  DrawButton(OptionsDoneButton(map != nullptr), "Done", pointer);
}

OptionsAction OptionsPress(OptionsState& state, DisplaySettings& settings, const GalaxyMap* map,
                           MapSaveState& mapSave, Vector2 point, const OptionsStorage& storage) {
  if (Pressed(OptionsSlider, point) || Pressed(OptionsPresets, point)) {
    // Setting the value from the pressed button, not toggling it, means that pressing the choice
    // already in force keeps it. It is still stored and reported again.
    settings.presetButtons = Pressed(OptionsPresets, point);
    Store(state, storage, SwitchFleetButtons, settings.presetButtons);
    return OptionsAction::FleetStyleChanged;
  }
  if (Pressed(OptionsBottomBar, point) || Pressed(OptionsFloating, point)) {
    settings.bottomBar = Pressed(OptionsBottomBar, point);
    Store(state, storage, SwitchFleetBottomBar, settings.bottomBar);
    return OptionsAction::LayoutChanged;
  }
  if (Pressed(OptionsHidePathRow, point)) {
    settings.hidePath = !settings.hidePath;
    Store(state, storage, SwitchHidePathBehind, settings.hidePath);
    return OptionsAction::HidePathChanged;
  }
  // Without an audio device the press falls through and nothing is changed or stored.
  if (Pressed(OptionsSoundRow, point) && settings.audioDevice) {
    settings.sound = !settings.sound;
    // The stored switch means "sound off", so the value is inverted: turning sound on stores
    // false.
    Store(state, storage, SwitchSoundOff, !settings.sound);
    return OptionsAction::SoundChanged;
  }
  // A map saved once is not saved again, but after Failed the button works as a retry.
  if (map && Pressed(OptionsSaveMap, point) && !MapSaved(mapSave)) {
    if (!(storage.saveMap && storage.saveMap(*map))) {
      mapSave = MapSaveState::Failed;
    } else {
      mapSave = map->difficulty == Difficulty::VeryHard ? MapSaveState::SavedAsHard : MapSaveState::Saved;
    }
    return OptionsAction::MapSaveAttempted;
  }
  if (map && Pressed(OptionsShareMap, point)) {
    state.open = false;
    return OptionsAction::ShareMap;
  }
  if (Pressed(OptionsDoneButton(map != nullptr), point)) {
    state.open = false;
    return OptionsAction::Done;
  }
  return OptionsAction::None;
}

}  // namespace varnstar
