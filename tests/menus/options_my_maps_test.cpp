// The Options switches are stored at once (and keep working when they cannot
// be), "Save map" records how it went; My Maps chooses maps for a record.

#include <gtest/gtest.h>

#include <vector>

#include "maps/map_code.h"
#include "storage/my_maps.h"
#include "storage/storage.h"
#include "storage/progress.h"
#include "tests/storage/storage_fixture.h"
#include "ui/screens/my_maps.h"
#include "ui/screens/options_overlay.h"
#include "ui/screens/setup_record.h"

namespace varnstar {
namespace {

// Presses the Options overlay and the My Maps screen against real storage in a temporary folder.
// OptionsPress changes the settings and the map's save state in place, stores through the
// functions in OptionsStorage, and returns what the caller must update. Tests swap one of those
// functions to make storing fail or to count the attempts. My Maps reads its list on opening, from
// storage or from a loader passed in, and a press on a card writes the choice into a SetupRecord.
Vector2 Inside(Rectangle r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

class Options : public testing::StorageTest {
 protected:
  OptionsState state_{true, false};
  DisplaySettings settings_;
  MapSaveState mapSave_ = MapSaveState::NotSaved;
};

// The switches as the markers hold them, as the game reads them at start.
DisplaySettings Stored() {
  // Starts from fresh settings and reads every switch back, so a test can tell what was stored
  // from what is merely held in settings_.
  DisplaySettings d;
  d.presetButtons = LoadSwitch(SwitchFleetButtons);
  d.bottomBar = LoadSwitch(SwitchFleetBottomBar);
  d.hidePath = LoadSwitch(SwitchHidePathBehind);
  return d;
}

void ExpectDisplay(const DisplaySettings& d, bool presets, bool bottomBar, bool hidePath) {
  EXPECT_EQ(d.presetButtons, presets);
  EXPECT_EQ(d.bottomBar, bottomBar);
  EXPECT_EQ(d.hidePath, hidePath);
}

TEST_F(Options, EachChoiceIsStoredAtOnce) {
  const OptionsStorage storage = DefaultOptionsStorage();
  // A switch that was never stored reads as off.
  ExpectDisplay(Stored(), false, false, false);
  // Each of the three choices returns its own action, since each changes a different part of the
  // display. The null pointer means there is no map to save.
  EXPECT_EQ(OptionsPress(state_, settings_, nullptr, mapSave_, Inside(OptionsPresets), storage),
            OptionsAction::FleetStyleChanged);
  EXPECT_EQ(OptionsPress(state_, settings_, nullptr, mapSave_, Inside(OptionsBottomBar), storage),
            OptionsAction::LayoutChanged);
  EXPECT_EQ(OptionsPress(state_, settings_, nullptr, mapSave_, Inside(OptionsHidePathRow), storage),
            OptionsAction::HidePathChanged);
  ExpectDisplay(settings_, true, true, true);
  ExpectDisplay(Stored(), true, true, true);
  EXPECT_TRUE(MarkerExists(Folder() / "fleet-buttons"));
  EXPECT_FALSE(state_.storeFailed);

  // These undo the three choices. The row and the box of "hide path" are two places for one
  // toggle, so pressing the box after the row switches it off again.
  OptionsPress(state_, settings_, nullptr, mapSave_, Inside(OptionsFloating), storage);
  OptionsPress(state_, settings_, nullptr, mapSave_, Inside(OptionsHidePathBox), storage);
  OptionsPress(state_, settings_, nullptr, mapSave_, Inside(OptionsSlider), storage);
  ExpectDisplay(Stored(), false, false, false);
  ExpectDisplay(settings_, false, false, false);
}

TEST_F(Options, AFailedStoreWarnsAndALaterSuccessClearsTheWarning) {
  bool works = false;
  OptionsStorage storage = DefaultOptionsStorage();
  // While `works` is false the && stops before SaveSwitch, so the store reports failure and
  // nothing is written.
  storage.saveSwitch = [&](int32_t which, bool on) { return works && SaveSwitch(which, on); };
  OptionsPress(state_, settings_, nullptr, mapSave_, Inside(OptionsFloating), storage);
  OptionsPress(state_, settings_, nullptr, mapSave_, Inside(OptionsBottomBar), storage);
  EXPECT_TRUE(state_.storeFailed);
  EXPECT_TRUE(settings_.bottomBar);  // the choice holds for this run all the same
  works = true;
  // A different switch is stored here: the warning follows the latest attempt, not the switch that
  // failed.
  OptionsPress(state_, settings_, nullptr, mapSave_, Inside(OptionsHidePathRow), storage);
  EXPECT_FALSE(state_.storeFailed);
}

TEST_F(Options, SaveMapOnlyWithAMapAndOnlyUntilSaved) {
  const GalaxyMap map = *DecodeMapCode("AV1-42-7-0-50-1-0-1");
  int attempts = 0;
  bool works = false;
  OptionsStorage storage = DefaultOptionsStorage();
  // Counts every attempt, including failed ones, so the test can see whether a press reached the
  // store at all.
  storage.saveMap = [&](const GalaxyMap& m) {
    ++attempts;
    return works && SaveToMyMaps(m);
  };
  // Without a map the place of "Save map" does nothing and "Done" is centred.
  EXPECT_EQ(OptionsPress(state_, settings_, nullptr, mapSave_, Inside(OptionsSaveMap), storage), OptionsAction::None);
  EXPECT_EQ(OptionsDoneButton(false).x, 390);
  EXPECT_EQ(attempts, 0);

  EXPECT_EQ(OptionsPress(state_, settings_, &map, mapSave_, Inside(OptionsSaveMap), storage),
            OptionsAction::MapSaveAttempted);
  // A failed save keeps the button alive under the label "Retry save", which the next press relies
  // on.
  EXPECT_EQ(mapSave_, MapSaveState::Failed);
  EXPECT_STREQ(SaveMapLabel(mapSave_), "Retry save");
  works = true;
  OptionsPress(state_, settings_, &map, mapSave_, Inside(OptionsSaveMap), storage);
  EXPECT_EQ(mapSave_, MapSaveState::Saved);
  EXPECT_STREQ(SaveMapLabel(mapSave_), "Saved");
  EXPECT_TRUE(MarkerExists(Folder() / "maps" / "AV1-42-7-0-50-1-0-1.avmap"));
  OptionsPress(state_, settings_, &map, mapSave_, Inside(OptionsSaveMap), storage);
  // One failed and one successful attempt. The third press found the map saved and never reached
  // the store.
  EXPECT_EQ(attempts, 2);

  // With a map, "Done" makes room for "Save map", so its place depends on the argument.
  EXPECT_EQ(OptionsPress(state_, settings_, &map, mapSave_, Inside(OptionsDoneButton(true)), storage),
            OptionsAction::Done);
  EXPECT_FALSE(state_.open);
}

// Map codes carry no Very Hard (other copies of the game read 0 to 2), so
// the map of a Very Hard match goes to My Maps as Hard, and the button says
// so instead of claiming a save that My Maps would never list.
TEST_F(Options, AVeryHardMatchsMapIsSavedAsHardAndListed) {
  SetupRecord record = NewSetupRecord(false);
  // Index 3 is Very Hard, one above the highest difficulty a map code can hold.
  SetDifficulty(record, 3);
  GalaxyMap map;
  // Fills in the map beside the match, so the map saved below is the one this match is played on.
  const Match match = MatchFromRecord(record, 4242, &map);
  ASSERT_EQ(match.difficulty, Difficulty::VeryHard);
  ASSERT_EQ(map.difficulty, Difficulty::VeryHard);

  EXPECT_EQ(OptionsPress(state_, settings_, &map, mapSave_, Inside(OptionsSaveMap), DefaultOptionsStorage()),
            OptionsAction::MapSaveAttempted);
  EXPECT_EQ(mapSave_, MapSaveState::SavedAsHard);
  EXPECT_STREQ(SaveMapLabel(mapSave_), "Saved (as Hard)");
  EXPECT_TRUE(MapSaved(mapSave_));

  const auto maps = LoadMyMaps();
  ASSERT_TRUE(maps);
  ASSERT_EQ(maps->size(), 1u);
  EXPECT_EQ(maps->front().difficulty, Difficulty::Hard);
  // Only the difficulty is lowered; the planets must be the ones that were played.
  EXPECT_EQ(MapPlanets(maps->front()), MapPlanets(map));
  EXPECT_EQ(maps->front(), StoredForm(map));
}

TEST(OptionsPresets, SnapToTheNearestOfTheThree) {
  const struct {
    double percent, preset;
  } cases[] = {{0, 25}, {37.5, 25}, {38, 50}, {50, 50}, {74, 50}, {75, 50}, {76, 100}, {100, 100}};
  for (const auto& c : cases) EXPECT_EQ(NearestPreset(c.percent), c.preset) << c.percent;
}

// Adds nothing to the storage fixture but a suite name of its own.
class MyMaps : public testing::StorageTest {};

// The seeds run from 1 to 5 in list order, so a chosen map's seed tells which place it was taken
// from.
std::vector<GalaxyMap> FiveMaps() {
  std::vector<GalaxyMap> maps;
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    MapSettings settings;
    settings.seed = seed;
    maps.push_back(NewRandomMap(settings));
  }
  return maps;
}

TEST_F(MyMaps, ReadsTheStoreEachTimeItOpens) {
  MyMapsState state;
  OpenMyMaps(state, SetupKind::CustomGame);
  EXPECT_TRUE(state.open);
  // An empty store is not a failure: the list is empty but readFailed stays false.
  EXPECT_FALSE(state.readFailed);
  EXPECT_TRUE(state.maps.empty());
  ASSERT_TRUE(SaveToMyMaps(*DecodeMapCode("AV1-42-7-0-50-1-0-1")));
  OpenMyMaps(state, SetupKind::PlayAgain);
  ASSERT_EQ(state.maps.size(), 1u);
  EXPECT_EQ(state.record, SetupKind::PlayAgain);

  // A loader without a value stands for a failed read. It must raise the flag and also drop the
  // map listed by the opening before.
  OpenMyMaps(state, SetupKind::CustomGame, [] { return std::nullopt; });
  EXPECT_TRUE(state.readFailed);
  EXPECT_TRUE(state.maps.empty());
}

TEST_F(MyMaps, PagesOfThreeAndChoosingForTheRecord) {
  MyMapsState state;
  OpenMyMaps(state, SetupKind::CustomGame, [] { return FiveMaps(); });
  SetupRecord record = NewSetupRecord(false);
  MyMapsPress(state, record, Inside(MyMapsPrevious));
  EXPECT_EQ(state.offset, 0);
  MyMapsPress(state, record, Inside(MyMapsNext));
  // offset is the index of the first map shown, so the second page of three starts at 3, and with
  // five maps it is the last.
  EXPECT_EQ(state.offset, 3);
  MyMapsPress(state, record, Inside(MyMapsNext));
  EXPECT_EQ(state.offset, 3);
  // Only two maps on the second page.
  EXPECT_EQ(MyMapsPress(state, record, Inside(MyMapsCard(2))), MyMapsAction::None);
  EXPECT_EQ(MyMapsPress(state, record, Inside(MyMapsCard(1))), MyMapsAction::Closed);
  EXPECT_FALSE(state.open);
  ASSERT_TRUE(record.map.has_value());
  // Card 1 at offset 3 is index 4, the fifth map, whose seed is 5.
  EXPECT_EQ(record.map->settings.seed, 5u);

  OpenMyMaps(state, SetupKind::CustomGame, [] { return FiveMaps(); });
  // The random card takes the chosen map out of the record, which leaves the map open again.
  EXPECT_EQ(MyMapsPress(state, record, Inside(MyMapsRandomCard)), MyMapsAction::Closed);
  EXPECT_FALSE(record.map.has_value());

  OpenMyMaps(state, SetupKind::CustomGame, [] { return FiveMaps(); });
  // Back closes the screen like a choice does, but must put no map into the record.
  EXPECT_EQ(MyMapsPress(state, record, Inside(MyMapsBack)), MyMapsAction::Closed);
  EXPECT_FALSE(record.map.has_value());
}

}  // namespace
}  // namespace varnstar
