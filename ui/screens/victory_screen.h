#pragma once
// The short celebration after a won match: the slowly zooming homecoming
// picture, eight fireworks, three ships flying across, "VICTORY!" and the
// one button "Yay!". Everything on it follows from one number, the
// animation time t (seconds, 0 .. 5).

#include <array>
#include <cstdint>
#include <vector>

#include "raylib.h"
#include "core/types.h"

namespace varnstar {

inline constexpr double VictoryAnimationSeconds = 5.0;

// Everything VictoryShown looks at. The match fields come from the match on
// screen, the rest from the screens around it.
struct VictoryConditions {
  bool matchPresent = false;
  bool onMatchScreen = false;  // screen state 2
  bool dismissed = false;
  MatchResult result;
  bool effectsLeft = false;  // arrival effects still playing
  bool turnRunning = false;
  bool inOnlineRoom = false;
  bool roomFinished = false;  // the room's status is "finished"
  bool replayScreenOpen = false;
  bool friendsOpen = false;
  bool optionsOpen = false;
  bool updateNoticeOpen = false;
};

// True when the local player has won the match on screen and nothing else
// claims the screen; the loop then draws only this screen.
bool VictoryShown(const VictoryConditions& conditions);

// The animation runs only while the window is focused now and was in the
// previous frame, and a gap of a second or more adds nothing; it stops at 5 s.
void AdvanceVictoryTime(double& t, double elapsedMs, bool focusedNow, bool focusedBefore);

// The picture's source rectangle: it covers the canvas and zooms out by 5.5 %
// over the five seconds.
Rectangle VictoryPictureSource(double t, float width, float height);

struct FireworkEntry {
  float x, y, start, radius;
  Color colour;
};
extern const std::array<FireworkEntry, 8> VictoryFireworks;

enum class FireworkStage { Hidden, Rocket, Burst };
FireworkStage FireworkStageAt(const FireworkEntry& entry, double t);

struct FormationShip {
  Vector2 position{};
  float slope = 0.0f;  // heading along (1, slope)
  Color colour{};
  float enginePhase = 0.0f;
};
// The three ships while they cross (empty before 0.4 s and after 3.5 s).
std::vector<FormationShip> VictoryFormation(double t);

struct VictoryTitleLayout {
  float size, spacing, y, lineLength;
};
VictoryTitleLayout VictoryTitle(double t);

inline constexpr Rectangle VictoryYay{389, 433, 182, 50};

// Draws one ship icon: the galaxy view passes DrawShipIcon, tests a stand-in
// whose pixels they can find.
using ShipIconDrawer = void (*)(Vector2 at, Vector2 direction, Color owner, float scale, float enginePhase,
                                Color tint);

// `picture` null (or not loaded) draws the gradient instead. `drawShip` null
// leaves the formation's ships out and keeps their trails.
void DrawVictory(double t, const Texture2D* picture, ShipIconDrawer drawShip);

// A press on "Yay!" dismisses the screen.
bool VictoryPress(Vector2 point);

}  // namespace varnstar
