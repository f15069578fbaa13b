// The screens around a match, drawn in a real window: their key parts must
// land at their canvas places in their colours. Each frame is also kept as a
// picture under the build's screen-output folder.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "maps/map_code.h"
#include "sim/match.h"
#include "tests/screens/canvas_frame_test.h"
#include "ui/canvas.h"
#include "ui/galaxy_view.h"
#include "ui/screens/campaign_screens.h"
#include "ui/screens/main_menu.h"
#include "ui/screens/my_maps.h"
#include "ui/screens/options_overlay.h"
#include "ui/screens/replay_screens.h"
#include "ui/screens/screen_widgets.h"
#include "ui/screens/setup_screen.h"
#include "ui/screens/victory_screen.h"
#include "ui/theme.h"

namespace varnstar {
namespace {

using testing::CaptureFrame;
using testing::Describe;
using testing::Near;
using testing::PixelAt;

// Tests put a screen's state together by hand, draw it through Draw under a picture name, then
// read the frame back with ExpectColour, At and Count. The checks belong to the latest Draw, so a
// change of state shows in them only after another Draw.
class MenuScreens : public testing::CanvasFrameTest {
 protected:
  MenuScreens() : CanvasFrameTest("menus", 10) {}
  // Needs the open window, since raylib puts the texture on the graphics card. A failed load gives
  // id 0 and skips the filter; the caller has to assert on the id and later unload the texture.
  Texture2D LoadPicture(const char* name) {
    const std::string path = std::string(VARNSTAR_BINARY_DIR) + "/app/" + name;
    Texture2D texture = LoadTexture(path.c_str());
    if (texture.id != 0) SetTextureFilter(texture, TEXTURE_FILTER_BILINEAR);
    return texture;
  }

  // Buttons change face under the pointer, so a frame that expects resting colours must be drawn
  // with a pointer that hovers over none of them.
  const Vector2 away_{5, 5};  // a pointer over nothing
};

TEST_F(MenuScreens, MainMenu) {
  Texture2D picture = LoadPicture("galaxy-icon.png");
  // ASSERT, not EXPECT: without the texture the pixel checks on the picture would mean nothing, so
  // the test stops here.
  ASSERT_NE(picture.id, 0u) << "the pictures are built beside the game";
  MainMenuView view{&picture, false, false, "0.28.8"};
  Draw("main-menu", [&] { DrawMainMenu(view, away_); });
  ExpectColour(320, 157, Accent, "the primary Custom Game button");
  ExpectColour(320, 215, ButtonFill, "Campaign");
  ExpectColour(320, 331, ButtonFill, "Replays");
  ExpectColour(270, 418, ButtonFill, "Options");
  ExpectColour(598, 418, ButtonFill, "Exit");
  // No match yet: the place of "Back to game" shows the galaxy's faded edge, not a button.
  EXPECT_FALSE(Near(At(381, 418), ButtonFill, 2));
  // Count gives the pixels in an area that match a colour within the tolerance, the last argument.
  // Text is checked by a low minimum because its edges blend into the background and exact counts
  // would hang on the font's rendering.
  EXPECT_GT(Count({400, 92, 160, 38}, TextPrimary, 40), 30) << "the title";
  EXPECT_GT(Count({20, 506, 140, 18}, TextSecondary, 20), 20) << "the version line";
  // The picture shows at the right, where the fade has let go of it, and
  // the left stays the menu's own background.
  int bright = 0;
  // Every second pixel both ways: 65 columns by 170 rows, 11050 samples, of which more than 20
  // must be bright.
  for (float x = 830; x < 960; x += 2)
    for (float y = 100; y < 440; y += 2) {
      const Color c = At(x, y);
      // The channels are bytes but add up as int, so the sum can reach 765 without wrapping. A dim
      // grey of 70, 70, 70 gives 210 and counts as bright.
      if (c.r + c.g + c.b > 200) ++bright;
    }
  EXPECT_GT(bright, 20) << "galaxy stars on the right";

  view.matchPresent = true;
  // The pointer at 400, 430 lies on the button, so the point that showed no button before must now
  // have the hover face.
  Draw("main-menu-back-to-game", [&] { DrawMainMenu(view, {400, 430}); });
  ExpectColour(381, 418, ButtonHover, "Back to game, hovered");
  // The view keeps a pointer to this texture, so it may be unloaded only after the last Draw that
  // uses the view. The next frame builds its own view with a null picture.
  UnloadTexture(picture);

  Draw("main-menu-no-picture", [&] { DrawMainMenu(MainMenuView{nullptr, false, false, "0.28.8"}, away_); });
  ExpectColour(320, 157, Accent, "the menu without its picture");
}

TEST_F(MenuScreens, CustomGameSetup) {
  SetupRecord record = NewSetupRecord(false);
  SetupScreenState state;
  Draw("setup", [&] { DrawSetupScreen(record, state, SetupView{}, away_); });
  ExpectColour(240, 30, ButtonFill, "panel");
  ExpectColour(235, 300, ButtonHover, "panel outline");
  ExpectColour(240, 500, ButtonFill, "panel bottom, random map");
  ExpectColour(265, 190, Accent, "difficulty field outline");
  ExpectColour(300, 170, Background, "difficulty field face");
  ExpectColour(490, 220, Accent, "Turn based, selected");
  ExpectColour(270, 220, ButtonFill, "Real time");
  ExpectColour(270, 440, Accent, "Start game");
  ExpectColour(492, 440, ButtonFill, "Back");
  // Density 50: the accent fill reaches the middle of the track.
  ExpectColour(540, 382, Accent, "density fill");
  // The slider is counted further down over x 486 to 686, with its middle at 586. At density 50, x
  // 540 falls in the filled half and x 650 in the bare one.
  ExpectColour(650, 382, ButtonHover, "density track");
  EXPECT_GT(Count({265, 75, 430, 62}, ButtonHover, 6), 300) << "map card outline";

  // The difficulty list over the rest, "Medium" chosen.
  state.difficultyListOpen = true;
  Draw("setup-difficulty-list", [&] { DrawSetupScreen(record, state, SetupView{}, away_); });
  ExpectColour(270, 213, ButtonFill, "Easy");
  ExpectColour(270, 257, Accent, "Medium, selected");
  ExpectColour(270, 301, ButtonFill, "Hard");
  // Entries are sampled 44 apart at 213, 257 and 301, so a fourth starts near 345 and y 362 lies
  // within it. The half in 265.5 aims at the centre of a one-unit outline, not at its edge.
  ExpectColour(265.5f, 362, ButtonHover, "Very Hard's outline: offered for this record");
  // "Density" (top 370, size 22) is cut by the list's last entry: covered whole.
  EXPECT_EQ(Count({265, 386, 120, 12}, TextPrimary, 30), 0) << "no half of the Density label";
  EXPECT_GT(Count({486, 371, 200, 20}, Accent, 30), 20) << "the slider beside it still shows";
  // The list stays open while the record gains a second rival. It must lose its fourth entry,
  // which uncovers the panel at the point that was an outline just before.
  StepAiPlayers(record, +1);
  Draw("setup-difficulty-list-two-rivals", [&] { DrawSetupScreen(record, state, SetupView{}, away_); });
  ExpectColour(265.5f, 362, ButtonFill, "no Very Hard against two rivals: the panel");
  EXPECT_EQ(Count({265, 342, 160, 8}, TextPrimary, 30), 0) << "no sliver of the Crown planets label";
  EXPECT_GT(Count({265, 370, 90, 22}, TextPrimary, 30), 20) << "Density, below the list, shows whole";
}

TEST_F(MenuScreens, PlayAgainWithAChosenMap) {
  SetupRecord record = NewSetupRecord(false);
  // The decoded result is dereferenced without a check, so the literal must stay a valid map code.
  ChooseMap(record, *DecodeMapCode("AV1-42-7-0-50-1-0-1"));
  SetupScreenState state;
  Draw("play-again", [&] { DrawSetupScreen(record, state, SetupView{SetupKind::PlayAgain, true}, away_); });
  // Panel 296 + 34 high: it ends at y = 342.
  ExpectColour(240, 335, ButtonFill, "panel");
  // The panel is 330 high and ends at 342, so it starts at 12. The two samples, 335 and 350, lie
  // on either side of that end.
  EXPECT_FALSE(Near(At(240, 350), ButtonFill, 2)) << "below the panel";
  ExpectColour(270, 240, Accent, "Yes");
  ExpectColour(560, 240, ButtonFill, "No");
  // The same point shows the difficulty field's Background face in the custom game setup, so a
  // field left in by mistake would fail here.
  ExpectColour(300, 170, ButtonFill, "no difficulty field with a chosen map");
  // The map preview: Sol, the player's world, is a dot in the player's colour.
  EXPECT_GT(Count({265, 80, 90, 52}, Accent, 30), 5) << "preview dots";
  EXPECT_GT(Count({430, 51, 100, 16}, TextSecondary, 30), 10) << "the result line";
}

TEST_F(MenuScreens, CampaignPages) {
  CampaignScreenState state;
  // Has to come before the fields set below. The later pages are reached by writing to the state
  // directly, with no taps.
  OpenCampaign(state);
  Draw("campaign-difficulty", [&] { DrawCampaignScreen(state, away_, false); });
  ExpectColour(220, 80, ButtonFill, "panel");
  ExpectColour(320, 168, ButtonFill, "Easy");
  ExpectColour(320, 236, Accent, "Medium, selected");
  ExpectColour(395, 437, ButtonFill, "Back");

  state.page = CampaignPage::Universe;
  state.universe = 2;
  // The count for universe 2 at Medium, the difficulty still chosen. With 3 cleared the page must
  // offer level 4 and show 3 of 10.
  state.progress.cleared[1][1] = 3;
  Draw("campaign-universe", [&] { DrawCampaignScreen(state, away_, false); });
  ExpectColour(240, 150, ButtonFill, "Universe 1 tab");
  ExpectColour(364, 150, Accent, "Universe 2 tab, chosen");
  ExpectColour(315, 306, Accent, "Play level 4");
  ExpectColour(252, 366, ButtonFill, "Replay cleared levels");
  // No leaderboard yet: its place stays the panel.
  ExpectColour(520, 366, ButtonFill, "panel where the Leaderboard button will go");
  // Panel and resting buttons share ButtonFill, so the fill alone cannot show that a button is
  // absent. Its outline colour can.
  EXPECT_EQ(Count({514, 362, 198, 44}, ButtonHover, 4), 0);
  EXPECT_GT(Count({380, 271, 200, 19}, Accent, 30), 20) << "3 of 10 cleared";

  state.page = CampaignPage::Levels;
  state.listPage = 0;
  Draw("campaign-levels", [&] { DrawCampaignScreen(state, away_, false); });
  for (int slot = 0; slot < 3; ++slot) {
    // Four units in from the corner clears the outline and stays away from the label.
    const Rectangle r = CampaignLevelButton(slot);
    ExpectColour(r.x + 4, r.y + 4, ButtonFill, "a cleared level");
  }
  // Three cleared levels fill slots 0 to 2, so slot 3 must not have even an outline.
  EXPECT_EQ(Count(CampaignLevelButton(3), ButtonHover, 4), 0) << "no fourth level";
}

TEST_F(MenuScreens, CampaignResult) {
  CampaignRun run = NewCampaignRun(CampaignLevel{1, 4, Difficulty::Medium});
  // The outcome is written by hand, so no match has to be played.
  run.finished = true;
  run.outcome.victory = true;
  // A failed save comes together with a victory here: the screen must show both the win and the
  // error, and still offer the next level.
  run.outcome.message = "Could not save progress on this device.";
  Draw("campaign-result", [&] { DrawCampaignResult(run, away_); });
  EXPECT_GT(Count({300, 208, 360, 38}, Accent, 30), 100) << "Level cleared!";
  EXPECT_GT(Count({280, 288, 400, 18}, ErrorText, 30), 30) << "the saving failure";
  ExpectColour(270, 390, Accent, "Next level");
  ExpectColour(492, 390, ButtonFill, "Levels");
}

TEST_F(MenuScreens, OptionsOverlay) {
  // storeFailed starts out true, which brings up the error line. It is cleared further down, and
  // the same area must then be empty.
  OptionsState state{true, true};
  DisplaySettings settings;
  settings.hidePath = true;
  const GalaxyMap map = *DecodeMapCode("AV1-42-7-0-50-1-0-1");
  Draw("options", [&] { DrawOptionsOverlay(state, settings, &map, MapSaveState::NotSaved, away_); });
  ExpectColour(250, 80, ButtonFill, "panel");
  ExpectColour(283, 178, Accent, "Slider, chosen");
  ExpectColour(490, 178, ButtonFill, "Preset buttons");
  ExpectColour(283, 263, ButtonFill, "Bottom bar");
  ExpectColour(490, 263, Accent, "Floating, chosen");
  ExpectColour(285, 327, Accent, "ticked box");
  // The tick is drawn in the Background colour on an Accent box, so the box needs both this count
  // and the sample above.
  EXPECT_GT(Count({283, 325, 24, 24}, Background, 30), 10) << "the tick";
  EXPECT_GT(Count({300, 364, 360, 18}, ErrorText, 30), 30) << "could not save the setting";
  ExpectColour(266, 392, ButtonFill, "Save map");
  ExpectColour(566, 392, ButtonFill, "Done");
  ExpectColour(416, 392, ButtonFill, "Share map");

  state.storeFailed = false;
  // The longest label of the button stays inside it.
  Draw("options-saved-as-hard", [&] { DrawOptionsOverlay(state, settings, &map, MapSaveState::SavedAsHard, away_); });
  // The three counts work together: greyed text inside the button, and none in the strips to its
  // left and right, where a label too wide would spill.
  EXPECT_GT(Count({262, 388, 136, 46}, TextSecondary, 20), 20) << "Saved (as Hard), greyed";
  EXPECT_EQ(Count({244, 396, 17, 28}, TextSecondary, 20), 0) << "left of the button";
  EXPECT_EQ(Count({399, 396, 40, 28}, TextSecondary, 20), 0) << "right of the button";

  Draw("options-no-map", [&] { DrawOptionsOverlay(state, settings, nullptr, MapSaveState::NotSaved, away_); });
  // With no map there is nothing to save or share, so Done moves from x 566 to the middle.
  ExpectColour(394, 392, ButtonFill, "Done, alone");
  EXPECT_EQ(Count({300, 364, 360, 18}, ErrorText, 30), 0);
  EXPECT_GT(Count(OptionsSoundBox, Accent, 30), 300) << "Sound, on";
  EXPECT_EQ(Count({560, 126, 150, 16}, TextSecondary, 20), 0);

  // No audio device: the switch cannot say "on", and says why.
  settings.audioDevice = false;
  // The pointer is put on the sound row on purpose, to show that a disabled row does not react to
  // it.
  Draw("options-no-audio", [&] { DrawOptionsOverlay(state, settings, nullptr, MapSaveState::NotSaved, Vector2{640, 104}); });
  EXPECT_EQ(Count(OptionsSoundBox, Accent, 30), 0) << "no tick";
  ExpectColour(OptionsSoundRow.x + 60, OptionsSoundRow.y + 3, DisabledFace, "no hover face under the pointer");
  EXPECT_GT(Count({560, 126, 150, 16}, TextSecondary, 20), 30) << "No audio device";
  EXPECT_GT(Count({638, 94, 60, 20}, DisabledLabel, 20), 20) << "Sound, in the disabled label colour";
}

TEST_F(MenuScreens, MyMaps) {
  MyMapsState state;
  // The loader stands in for storage and fills state.maps in this order. It may also return
  // nullopt, which means the maps could not be read, unlike an empty list.
  OpenMyMaps(state, SetupKind::CustomGame, [] {
    std::vector<GalaxyMap> maps;
    for (const char* code : {"AV1-42-7-0-50-1-0-1", "AV1-9-12-1-30-2-1-2"}) maps.push_back(*DecodeMapCode(code));
    return maps;
  });
  SetupRecord record = NewSetupRecord(false);
  Draw("my-maps", [&] { DrawMyMaps(state, record, away_); });
  ExpectColour(195, 50, ButtonFill, "panel");
  ExpectColour(212, 120, Accent, "Random Map, the current choice");
  ExpectColour(212, 190, ButtonHover, "a saved map's card outline");
  ExpectColour(300, 160, Background, "card face");
  // Cards count from 0, so two maps take 0 and 1, and card 2 would be a third.
  EXPECT_EQ(Count(MyMapsCard(2), ButtonHover, 4), 0) << "no third map";
  ExpectColour(395, 434, ButtonFill, "Back");

  // The choice lives in the record, not in the screen's state. Taking maps[1] must move the accent
  // outline from Random Map to the second saved card.
  ChooseMap(record, state.maps[1]);
  Draw("my-maps-chosen", [&] { DrawMyMaps(state, record, away_); });
  ExpectColour(212, 120, ButtonHover, "Random Map no longer chosen");
  ExpectColour(212, 272, Accent, "the chosen map");

  OpenMyMaps(state, SetupKind::CustomGame, [] { return std::nullopt; });
  Draw("my-maps-unreadable", [&] { DrawMyMaps(state, record, away_); });
  EXPECT_GT(Count({320, 239, 320, 20}, ErrorText, 30), 30) << "Could not open your saved maps.";
}

TEST_F(MenuScreens, ReplayNameDialog) {
  Match match = NewMatch(MatchMode::TurnBased, {Planet{"Sol", 0, 0, 1, 5, 3}, Planet{"Vega", 200, 0, 2, 5, 3}},
                         Difficulty::Medium);
  // The result is set by hand so that the dialog gets a finished match without any play.
  match.result = MatchResult{1, true};
  ReplayRecorder recorder;
  ResetRecorder(recorder, match);
  ReplayScreens screens;
  FinishedMatch finished;
  // finished holds only pointers, so match and recorder must outlive the dialog that is opened
  // from it.
  finished.match = &match;
  finished.recorder = &recorder;
  OpenSaveDialog(screens, finished);
  Draw("replay-name", [&] { DrawReplayScreens(screens, away_, camera_); });
  ExpectColour(260.5f, 230, Accent, "name box outline");
  ExpectColour(300, 210, ButtonFill, "name box face");
  EXPECT_GT(Count({274, 215, 300, 30}, TextPrimary, 30), 30) << "the default name";
  ExpectColour(275, 378, ButtonFill, "Cancel");
  ExpectColour(495, 378, Accent, "Save replay");
  // An enabled label is Background on the Accent face, a disabled one TextSecondary on a grey
  // face. Face and label are both checked so that they cannot fall out of step.
  EXPECT_GT(Count({520, 385, 140, 20}, Background, 20), 20) << "an enabled label";

  // One call is enough to empty the suggested name, and an empty name must switch Save off.
  BackspaceReplayName(screens);
  Draw("replay-name-empty", [&] { DrawReplayScreens(screens, away_, camera_); });
  ExpectColour(495, 378, DisabledFace, "Save replay, out of reach");
  EXPECT_EQ(Count(ReplaySaveButton, Accent, 30), 0) << "no accent face under a grey label";
  EXPECT_GT(Count({520, 385, 140, 20}, TextSecondary, 20), 20) << "a disabled label";
}

TEST_F(MenuScreens, ReplayList) {
  ReplayScreens screens;
  ReplayStorage storage;
  storage.list = [] {
    // Nine entries at four rows a page make pages that start at 0, 4 and 8, the last with a single
    // row.
    std::vector<ReplayEntry> entries(9);
    for (int i = 0; i < 9; ++i) {
      entries[i].header.name = "Replay " + std::to_string(i);
      entries[i].header.subtitle = "Custom Game / Medium";
      entries[i].header.turnBased = i % 2 == 0;
    }
    return std::optional<std::vector<ReplayEntry>>(entries);
  };
  OpenReplayList(screens, storage);
  Draw("replay-list", [&] { DrawReplayScreens(screens, away_, camera_); });
  for (int i = 0; i < 4; ++i) ExpectColour(195, ReplayRow(i).y + 4, ButtonFill, "a row");
  EXPECT_GT(Count({720, 122, 40, 17}, Accent, 30), 10) << "Play";
  ExpectColour(216, 434, ButtonFill, "Previous, disabled but drawn");
  // A disabled button keeps its face here, so only the missing TextPrimary pixels tell it from an
  // enabled one.
  EXPECT_EQ(Count({230, 443, 100, 20}, TextPrimary, 20), 0) << "its label is dimmed";
  ExpectColour(622, 434, ButtonFill, "Next");
  EXPECT_GT(Count({640, 443, 90, 20}, TextPrimary, 20), 10) << "Next is enabled";

  // The offset counts entries, not pages: 8 puts the ninth replay in row 0 and leaves nothing for
  // row 1 or for Next.
  screens.listOffset = 8;
  Draw("replay-list-last-page", [&] { DrawReplayScreens(screens, away_, camera_); });
  ExpectColour(195, ReplayRow(0).y + 4, ButtonFill, "the ninth replay");
  EXPECT_EQ(Count(ReplayRow(1), ButtonHover, 4), 0) << "no second row";
  EXPECT_EQ(Count({640, 443, 90, 20}, TextPrimary, 20), 0) << "Next is disabled on the last page";
}

// A plain disc of radius 9 in the owner's colour, with the other arguments ignored. The pixel at a
// ship's place then has exactly its colour, which a detailed icon would not promise.
void ShipIconStandIn(Vector2 at, Vector2, Color owner, float, float, Color) { DrawCircleV(at, 9, owner); }

TEST_F(MenuScreens, Victory) {
  Draw("victory-start-no-picture", [&] { DrawVictory(0.0, nullptr, ShipIconStandIn); });
  ExpectColour(5, 3, Color{8, 18, 40, 255}, "gradient top");
  ExpectColour(5, 537, Color{24, 78, 95, 255}, "gradient bottom");
  // The two samples are 4 units apart across the button's corner: the first on the dark frame, the
  // second on the accent face.
  ExpectColour(388, 432, Background, "the frame around Yay!");
  ExpectColour(392, 436, Accent, "Yay!");

  // Mid-animation: the formation's ships are drawn through the ship icon.
  const std::vector<FormationShip> ships = VictoryFormation(2.0);
  Draw("victory-formation", [&] { DrawVictory(2.0, nullptr, ShipIconStandIn); });
  for (const FormationShip& ship : ships) ExpectColour(ship.position.x, ship.position.y, ship.colour, "a ship");

  // With the galaxy view's icon each ship shows its light metal body and
  // wings around its place.
  constexpr Color Metal{188, 210, 220, 255};
  Draw("victory-formation-icons", [&] { DrawVictory(2.0, nullptr, DrawShipIcon); });
  for (const FormationShip& ship : ships) {
    const Rectangle around{ship.position.x - 12, ship.position.y - 12, 24, 24};
    // The real icon is not one solid colour, so metal pixels are counted in the 24 by 24 square
    // around the ship, more than 20 out of 576.
    EXPECT_GT(Count(around, Metal, 24), 20) << "a ship icon at " << ship.position.x << ", " << ship.position.y;
  }

  Texture2D picture = LoadPicture("victory-homecoming.png");
  ASSERT_NE(picture.id, 0u);
  // Late enough in the animation for the title to have reached its full size, which the high count
  // below relies on.
  Draw("victory", [&] { DrawVictory(5.0, &picture, ShipIconStandIn); });
  EXPECT_GT(Count({300, 75, 360, 85}, Color{255, 242, 198, 255}, 30), 400) << "VICTORY! in full size";
  ExpectColour(392, 436, Accent, "Yay!");
  UnloadTexture(picture);
}

}  // namespace
}  // namespace varnstar
