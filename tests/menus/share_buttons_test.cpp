// The buttons that hand a map to the Friends screen's send-map page: "Share
// map" in Options and "Share" on a My Maps card.

#include <gtest/gtest.h>

#include "maps/map_code.h"
#include "ui/screens/map_card.h"
#include "ui/screens/my_maps.h"
#include "ui/screens/options_overlay.h"

namespace varnstar {
namespace {

Vector2 Centre(Rectangle r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

TEST(ShareButtons, OptionsShareMapClosesTheOverlayOnlyWithAMap) {
  const GalaxyMap map = *DecodeMapCode("AV1-42-7-2-50-1-0-1");
  OptionsStorage storage{[](int32_t, bool) { return true; }, [](const GalaxyMap&) { return true; }};
  DisplaySettings settings;
  MapSaveState mapSave = MapSaveState::NotSaved;
  OptionsState state{true, false};
  EXPECT_EQ(OptionsPress(state, settings, &map, mapSave, Centre(OptionsShareMap), storage), OptionsAction::ShareMap);
  EXPECT_FALSE(state.open);
  EXPECT_EQ(mapSave, MapSaveState::NotSaved);
  state.open = true;
  // Without a map the place is inside the lone "Done" button.
  EXPECT_EQ(OptionsPress(state, settings, nullptr, mapSave, Centre(OptionsShareMap), storage), OptionsAction::Done);
}

TEST(ShareButtons, AMyMapsCardSharesItsMapWithoutChoosingIt) {
  std::vector<GalaxyMap> maps;
  for (const char* code : {"AV1-1-7-0-50-1-1-1", "AV1-2-8-0-50-1-1-1", "AV1-3-9-0-50-1-1-1", "AV1-4-10-0-50-1-1-1"}) {
    maps.push_back(*DecodeMapCode(code));
  }
  MyMapsState state;
  OpenMyMaps(state, SetupKind::CustomGame, [&] { return maps; });
  SetupRecord record = NewSetupRecord(false);
  state.offset = 3;  // the second page holds the fourth map
  EXPECT_EQ(MyMapsPress(state, record, Centre(MapCardShareButton(MyMapsCard(0)))), MyMapsAction::Share);
  EXPECT_EQ(state.toShare, maps[3]);
  EXPECT_TRUE(state.open);
  EXPECT_FALSE(record.map);
  // Elsewhere on the card it is still chosen.
  EXPECT_EQ(MyMapsPress(state, record, {MyMapsCard(0).x + 20, MyMapsCard(0).y + 20}), MyMapsAction::Closed);
  EXPECT_EQ(record.map, maps[3]);
}

}  // namespace
}  // namespace varnstar
