#pragma once
// My Maps: the saved maps, three to a page, opened from a setup screen's map
// card to choose the map of that screen's record.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "maps/map_code.h"
#include "raylib.h"
#include "ui/screens/setup_record.h"
#include "ui/screens/setup_screen.h"

namespace varnstar {

struct MyMapsState {
  bool open = false;
  SetupKind record = SetupKind::CustomGame;  // the setup record it serves
  std::vector<GalaxyMap> maps;
  bool readFailed = false;
  int32_t offset = 0;  // first map shown, a multiple of 3
  // A card's "Share" was pressed: the Friends screen takes this map to send.
  std::optional<GalaxyMap> toShare;
};

using MyMapsLoader = std::function<std::optional<std::vector<GalaxyMap>>()>;

// Reads the list afresh every time it opens.
void OpenMyMaps(MyMapsState& state, SetupKind record, const MyMapsLoader& load);
void OpenMyMaps(MyMapsState& state, SetupKind record);

inline constexpr Rectangle MyMapsPanel{189, 42, 582, 458};
inline constexpr Rectangle MyMapsRandomCard{212, 99, 536, 43};
Rectangle MyMapsCard(int32_t slot);  // 0 .. 2
inline constexpr Rectangle MyMapsPrevious{212, 430, 130, 46};
inline constexpr Rectangle MyMapsNext{618, 430, 130, 46};
inline constexpr Rectangle MyMapsBack{390, 430, 180, 46};

// The record is the one the screen serves: its chosen map is outlined.
void DrawMyMaps(const MyMapsState& state, const SetupRecord& record, Vector2 pointer);

enum class MyMapsAction { None, Closed, Share };
// A card chooses its map for the record and closes; "Random Map" clears the
// record's map and closes; "Back" closes; a card's "Share" leaves its map
// in `toShare` and the screen open.
MyMapsAction MyMapsPress(MyMapsState& state, SetupRecord& record, Vector2 point);

void DigestFields(StateDigest& d, const MyMapsState& state);

}  // namespace varnstar
