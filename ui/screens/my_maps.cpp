/*
 * Lists the saved maps in pages and lets a press choose one for a setup record, clear the record's
 * map, or hand a map over for sharing. Opening loads the whole list into MyMapsState; drawing and
 * presses then work from that copy and its offset. Both compute the visible cards in the same way,
 * so a press reaches the map that was drawn there.
 */
#include "ui/screens/my_maps.h"

#include <algorithm>

#include "storage/my_maps.h"
#include "ui/screens/map_card.h"
#include "ui/screens/screen_widgets.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace varnstar {

namespace {

constexpr int32_t PerPage = 3;

int32_t Count(const MyMapsState& state) { return static_cast<int32_t>(state.maps.size()); }

// Maps are compared by their encoded codes, so two saved maps with the same code are both
// outlined. A record without a map matches none.
bool IsChosen(const SetupRecord& record, const GalaxyMap& map) {
  return record.map && EncodeMapCode(*record.map) == EncodeMapCode(map);
}

}  // namespace

// Starting from a fresh state drops the previous page, error and toShare. A missing loader counts
// as a failed read, which is kept apart from a successful read of an empty list because the screen
// words them differently.
void OpenMyMaps(MyMapsState& state, SetupKind record, const MyMapsLoader& load) {
  state = MyMapsState{};
  state.open = true;
  state.record = record;
  std::optional<std::vector<GalaxyMap>> maps = load ? load() : std::nullopt;
  if (maps) {
    state.maps = std::move(*maps);
  } else {
    state.readFailed = true;
  }
}

void OpenMyMaps(MyMapsState& state, SetupKind record) { OpenMyMaps(state, record, LoadMyMaps); }

Rectangle MyMapsCard(int32_t slot) { return {212, 150.0f + 82.0f * static_cast<float>(slot), 536, 74}; }

void DrawMyMaps(const MyMapsState& state, const SetupRecord& record, Vector2 pointer) {
  DrawStarfieldBand(0, 540);
  DrawPanel(MyMapsPanel);
  DrawLabel("My Maps", 480, 54, 32, TextPrimary, true);
  DrawMapCard(MyMapsRandomCard, nullptr, MapCardStyle{!record.map.has_value(), false});
  // The last page may be short: 7 maps at offset 6 leave one card. An empty list gives 0 and skips
  // the loop.
  const int32_t shown = std::min(PerPage, Count(state) - state.offset);
  for (int32_t i = 0; i < shown; ++i) {
    const GalaxyMap& map = state.maps[static_cast<size_t>(state.offset + i)];
    DrawMapCard(MyMapsCard(i), &map, MapCardStyle{IsChosen(record, map), false, true, pointer});
  }
  if (state.readFailed) {
    DrawLabel("Could not open your saved maps.", 480, 239, 20, ErrorText, true);
  } else if (state.maps.empty()) {
    DrawLabel("Save a map during or after a Custom Game.", 480, 239, 20, TextSecondary, true);
  } else {
    // Rounds up so that a partial page counts: 7 maps give 9 / 3 = 3 pages, and offset 3 shows "2
    // / 3".
    const int32_t pages = (Count(state) + PerPage - 1) / PerPage;
    DrawLabel(TextFormat("%d / %d", state.offset / PerPage + 1, pages), 480, 403, 18, TextSecondary, true);
  }
  DrawButton(MyMapsPrevious, "Previous", pointer, state.offset > 0);
  DrawButton(MyMapsNext, "Next", pointer, state.offset + PerPage < Count(state));
  DrawButton(MyMapsBack, "Back", pointer);
}

MyMapsAction MyMapsPress(MyMapsState& state, SetupRecord& record, Vector2 point) {
  if (Pressed(MyMapsRandomCard, point)) {
    ChooseRandomMap(record);
    state.open = false;
    return MyMapsAction::Closed;
  }
  const int32_t shown = std::min(PerPage, Count(state) - state.offset);
  for (int32_t i = 0; i < shown; ++i) {
    if (!Pressed(MyMapsCard(i), point)) continue;
    // The share button lies inside the card, so it must be tested before the card itself counts as
    // a choice.
    if (Pressed(MapCardShareButton(MyMapsCard(i)), point)) {
      state.toShare = state.maps[static_cast<size_t>(state.offset + i)];
      return MyMapsAction::Share;
    }
    ChooseMap(record, state.maps[static_cast<size_t>(state.offset + i)]);
    state.open = false;
    return MyMapsAction::Closed;
  }
  // These are the conditions that enable the buttons in DrawMyMaps. They keep the offset from
  // going below 0 or past the last map.
  if (Pressed(MyMapsPrevious, point) && state.offset > 0) {
    state.offset -= PerPage;
  } else if (Pressed(MyMapsNext, point) && state.offset + PerPage < Count(state)) {
    state.offset += PerPage;
  } else if (Pressed(MyMapsBack, point)) {
    state.open = false;
    return MyMapsAction::Closed;
  }
  return MyMapsAction::None;
}

void DigestFields(StateDigest& d, const MyMapsState& state) {
  // The binding must name every field, so adding one to MyMapsState stops compilation here until
  // the digest is considered too.
  const auto& [open, record, maps, readFailed, offset, toShare] = state;
  d.Add(open, record, maps, readFailed, offset, toShare);
}

}  // namespace varnstar
