#pragma once
// The Options overlay over the main menu or a match: the display switches
// and the sound switch, stored at once, and saving the current match's map to My Maps.

#include <cstdint>
#include <functional>

#include "maps/map_code.h"
#include "raylib.h"
#include "ui/hud_state.h"

namespace varnstar {

// SavedAsHard: map codes carry no Very Hard, so such a map went to My Maps
// as Hard, and the button says so.
enum class MapSaveState { NotSaved, Saved, SavedAsHard, Failed };

// Saved either way: "Save map" has nothing more to do.
bool MapSaved(MapSaveState state);

struct OptionsState {
  bool open = false;
  bool storeFailed = false;  // the last switch could not be stored
};

// Where the overlay stores things; tests put failing stand-ins here.
struct OptionsStorage {
  std::function<bool(int32_t which, bool on)> saveSwitch;
  std::function<bool(const GalaxyMap&)> saveMap;
};
OptionsStorage DefaultOptionsStorage();

enum class OptionsAction {
  None,
  Done,
  FleetStyleChanged,  // the caller moves the send percentage (NearestPreset) for presets
  LayoutChanged,      // the caller re-lays the map view and the floating control
  HidePathChanged,
  SoundChanged,
  MapSaveAttempted,   // `mapSave` tells how it went
  ShareMap,           // closed; the caller opens the send-map page of the Friends screen
};

// 25, 50 or 100, whichever is nearest (the lower one on a tie).
double NearestPreset(double percent);

inline constexpr Rectangle OptionsPanel{244, 73, 472, 384};
inline constexpr Rectangle OptionsSlider{279, 174, 195, 46};
inline constexpr Rectangle OptionsPresets{486, 174, 195, 46};
inline constexpr Rectangle OptionsBottomBar{279, 259, 195, 46};
inline constexpr Rectangle OptionsFloating{486, 259, 195, 46};
inline constexpr Rectangle OptionsHidePathRow{279, 315, 402, 44};
inline constexpr Rectangle OptionsHidePathBox{283, 325, 24, 24};
// The sound switch sits in the title row, right of "Options", so nothing of
// the panel below has to move.
inline constexpr Rectangle OptionsSoundRow{596, 84, 106, 40};
// Under the Sound switch when the game found no audio device to play on.
inline constexpr const char* NoAudioDeviceText = "No audio device";
inline constexpr Rectangle OptionsSoundBox{604, 92, 24, 24};
inline constexpr Rectangle OptionsSaveMap{262, 388, 136, 46};
inline constexpr Rectangle OptionsShareMap{412, 388, 136, 46};
Rectangle OptionsDoneButton(bool withMap);

// "Save map", "Saved", "Saved (as Hard)" or "Retry save".
const char* SaveMapLabel(MapSaveState state);

// `map` is the map of the local match on screen, or null (then only "Done").
void DrawOptionsOverlay(const OptionsState& state, const DisplaySettings& settings, const GalaxyMap* map,
                        MapSaveState mapSave, Vector2 pointer);
OptionsAction OptionsPress(OptionsState& state, DisplaySettings& settings, const GalaxyMap* map,
                           MapSaveState& mapSave, Vector2 point, const OptionsStorage& storage);

}  // namespace varnstar
