#pragma once
// The main menu, with the menu picture blended in on the right.

#include "raylib.h"

namespace varnstar {

enum class MenuAction { None, CustomGame, Campaign, Online, Replays, Options, BackToGame, Exit };

struct MainMenuView {
  const Texture2D* picture = nullptr;  // "galaxy-icon.png", or null when it did not load
  bool matchPresent = false;            // offers "Back to game"
  bool onlineAvailable = false;         // without online play the button is shown disabled
  const char* version = "";             // the program's version, from the build
};

inline constexpr Rectangle MenuCustomGame{315, 153, 330, 48};
inline constexpr Rectangle MenuCampaign{315, 211, 330, 48};
inline constexpr Rectangle MenuOnline{315, 269, 330, 48};
inline constexpr Rectangle MenuReplays{315, 327, 330, 48};
inline constexpr Rectangle MenuOptions{265, 414, 102, 44};
inline constexpr Rectangle MenuBackToGame{377, 414, 206, 44};
inline constexpr Rectangle MenuExit{593, 414, 102, 44};

void DrawMainMenu(const MainMenuView& view, Vector2 pointer);
MenuAction MainMenuPress(const MainMenuView& view, Vector2 point);

}  // namespace varnstar
