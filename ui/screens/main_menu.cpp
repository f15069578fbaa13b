/*
 * Draws the start screen and turns a press into a MenuAction. Both halves work from the same
 * MainMenuView and button rectangles, so a condition that disables or hides a button in the
 * drawing has to be repeated in the press test. Neither half changes the view; acting on the
 * returned value is left to the caller.
 */
#include "ui/screens/main_menu.h"

#include "ui/screens/screen_widgets.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace varnstar {

void DrawMainMenu(const MainMenuView& view, Vector2 pointer) {
  DrawStarfieldBand(0, 540);
  if (view.picture && view.picture->id != 0) {
    const float w = static_cast<float>(view.picture->width), h = static_cast<float>(view.picture->height);
    // Takes 0.7 of the width and 0.675 of the height into 560 x 540. Both come to 800 units for a
    // whole side, so a square picture keeps its proportions.
    DrawTexturePro(*view.picture, {0, 0.14f * h, 0.7f * w, 0.675f * h}, {400, 0, 560, 540}, {0, 0}, 0, WHITE);
    // Blend the picture's left edge into the menu's background.
    DrawRectangleGradientH(0, 0, 400, 540, Fade(Background, 0.0f), Background);
    DrawRectangleGradientH(400, 0, 420, 540, Background, Fade(Background, 0.0f));
  }
  DrawLabel("Varnstar", 480, 92, 38, TextPrimary, true);
  DrawPrimaryButton(MenuCustomGame, "Custom Game");
  DrawButton(MenuCampaign, "Campaign", pointer);
  DrawButton(MenuOnline, "Online", pointer, view.onlineAvailable);
  DrawButton(MenuReplays, "Replays", pointer);
  DrawButton(MenuOptions, "Options", pointer);
  if (view.matchPresent) DrawButton(MenuBackToGame, "Back to game", pointer);
  DrawButton(MenuExit, "Exit", pointer);
  DrawLabel(TextFormat("Version %s", view.version), 20, 506, 18, TextSecondary);
}

MenuAction MainMenuPress(const MainMenuView& view, Vector2 point) {
  if (Pressed(MenuCustomGame, point)) return MenuAction::CustomGame;
  if (Pressed(MenuCampaign, point)) return MenuAction::Campaign;
  if (Pressed(MenuOnline, point) && view.onlineAvailable) return MenuAction::Online;
  if (Pressed(MenuReplays, point)) return MenuAction::Replays;
  if (Pressed(MenuOptions, point)) return MenuAction::Options;
  // This rectangle is tested even when the button was not drawn, so matchPresent must hold as well
  // or an invisible button would react.
  if (Pressed(MenuBackToGame, point) && view.matchPresent) return MenuAction::BackToGame;
  if (Pressed(MenuExit, point)) return MenuAction::Exit;
  return MenuAction::None;
}

}  // namespace varnstar
