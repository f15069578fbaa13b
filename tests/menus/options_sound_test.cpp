// The "Sound" switch of Options: on by default, stored at once as the
// "sound-off" marker, and out of the way of the panel's other rows.

#include <gtest/gtest.h>

#include "storage/progress.h"
#include "tests/storage/storage_fixture.h"
#include "ui/screens/options_overlay.h"

namespace varnstar {
namespace {

namespace fs = std::filesystem;

Vector2 Inside(Rectangle r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

class SoundSwitch : public testing::StorageTest {};

TEST_F(SoundSwitch, OnByDefaultAndStoredAsAnOffMarker) {
  // The stored switch is the reverse of the setting: false, with no marker file, means sound on. A
  // fresh folder therefore agrees with the default of DisplaySettings.
  EXPECT_FALSE(LoadSwitch(SwitchSoundOff));
  EXPECT_TRUE(DisplaySettings{}.sound);

  OptionsState state{true, false};
  DisplaySettings settings;
  MapSaveState mapSave = MapSaveState::NotSaved;
  const OptionsStorage storage = DefaultOptionsStorage();
  // The box is pressed here and the whole row further down; both must flip the switch. The null
  // pointer means that no map is open.
  EXPECT_EQ(OptionsPress(state, settings, nullptr, mapSave, Inside(OptionsSoundBox), storage),
            OptionsAction::SoundChanged);
  EXPECT_FALSE(settings.sound);
  EXPECT_TRUE(fs::is_regular_file(Folder() / "sound-off"));
  EXPECT_TRUE(LoadSwitch(SwitchSoundOff));
  // The other switches are untouched.
  EXPECT_FALSE(LoadSwitch(SwitchFleetButtons) || LoadSwitch(SwitchFleetBottomBar) || LoadSwitch(SwitchHidePathBehind));

  EXPECT_EQ(OptionsPress(state, settings, nullptr, mapSave, Inside(OptionsSoundRow), storage),
            OptionsAction::SoundChanged);
  EXPECT_TRUE(settings.sound);
  // Switching on removes the marker instead of writing a second value, so the file's presence
  // alone is the stored state.
  EXPECT_FALSE(fs::exists(Folder() / "sound-off"));
  EXPECT_FALSE(state.storeFailed);
  EXPECT_TRUE(state.open);
}

TEST_F(SoundSwitch, AFailedStoreWarnsButTheChoiceHolds) {
  OptionsState state{true, false};
  DisplaySettings settings;
  MapSaveState mapSave = MapSaveState::NotSaved;
  OptionsStorage storage = DefaultOptionsStorage();
  // Storage is handed in as functions, so a failed write can be played without harming the disk.
  // The setting still changes for this session, and storeFailed records that it was not kept.
  storage.saveSwitch = [](int32_t, bool) { return false; };
  OptionsPress(state, settings, nullptr, mapSave, Inside(OptionsSoundRow), storage);
  EXPECT_FALSE(settings.sound);
  EXPECT_TRUE(state.storeFailed);
}

TEST_F(SoundSwitch, WithoutAnAudioDeviceThePressChangesNothing) {
  OptionsState state{true, false};
  DisplaySettings settings;
  // Without a device the press must neither flip the setting nor write the marker, or the player's
  // choice would be lost for a later run with sound.
  settings.audioDevice = false;
  MapSaveState mapSave = MapSaveState::NotSaved;
  EXPECT_EQ(OptionsPress(state, settings, nullptr, mapSave, Inside(OptionsSoundRow), DefaultOptionsStorage()),
            OptionsAction::None);
  EXPECT_TRUE(settings.sound) << "the stored choice waits for a machine with sound";
  EXPECT_FALSE(fs::exists(Folder() / "sound-off"));
}

TEST(SoundSwitchLayout, StaysInsideThePanelAndClearOfEverythingElse) {
  const Rectangle row = OptionsSoundRow;
  EXPECT_GE(row.x, OptionsPanel.x + 4);
  EXPECT_LE(row.x + row.width, OptionsPanel.x + OptionsPanel.width - 4);
  EXPECT_GE(row.y, OptionsPanel.y + 4);
  // Right of the centred title ("Options", size 32, about 130 wide).
  EXPECT_GE(row.x, 480 + 80);
  // The Done button has two places, chosen by its flag, and the row must clear both. Rectangles
  // that only share an edge do not count as colliding.
  for (Rectangle other : {OptionsSlider, OptionsPresets, OptionsBottomBar, OptionsFloating, OptionsHidePathRow,
                          OptionsSaveMap, OptionsDoneButton(true), OptionsDoneButton(false)}) {
    EXPECT_FALSE(CheckCollisionRecs(row, other));
  }
  // Above the "Fleet size control" caption at y = 145.
  EXPECT_LE(row.y + row.height, 140);
  // This asks only that the box and the row overlap, not that the box lies wholly inside.
  EXPECT_TRUE(CheckCollisionRecs(OptionsSoundBox, row));
}

}  // namespace
}  // namespace varnstar
