#pragma once
// What the screens around a match keep for the whole run: the three setup
// records, the campaign, replay and My Maps screens, the map of the match on
// screen and the two pictures. Part of AppState.

#include <optional>

#include "maps/map_code.h"
#include "raylib.h"
#include "storage/campaign_progress.h"
#include "ui/screens/campaign_screens.h"
#include "ui/screens/my_maps.h"
#include "ui/screens/options_overlay.h"
#include "ui/screens/replay_screens.h"
#include "ui/screens/setup_record.h"
#include "ui/screens/setup_screen.h"

namespace varnstar {

struct MenuScreensState {
  SetupRecord customGame = NewSetupRecord(false);
  SetupRecord playAgain = NewSetupRecord(false);
  SetupRecord onlineRoom = NewSetupRecord(true);
  SetupScreenState setup;  // the drags and repeats of whichever setup screen shows
  CampaignScreenState campaign;
  std::optional<CampaignRun> campaignRun;  // while the match on screen is a campaign level
  ReplayScreens replays;
  MyMapsState myMaps;

  // The map of the local match on screen (none for campaign levels), for
  // "Save map" and for telling the "Play again?" dialog it had a map.
  std::optional<GalaxyMap> matchMap;
  MapSaveState mapSave = MapSaveState::NotSaved;

  Texture2D menuPicture{};
  Texture2D victoryPicture{};
  bool victoryPictureTried = false;

  bool pointerDown = false;  // the primary pointer is held (stepper repeat)
};

}  // namespace varnstar
