/*
 * Decides when the victory screen may show and draws it as a function of one time value. The
 * caller keeps that time and moves it on with AdvanceVictoryTime; the picture, fireworks, ships
 * and title are each computed afresh from it, so no animation state is stored here. DrawVictory
 * paints from back to front, ending with the button that VictoryPress tests.
 */
#include "ui/screens/victory_screen.h"

#include <algorithm>
#include <cmath>

#include "ui/screens/screen_widgets.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace varnstar {

namespace {

constexpr float Pi = 3.14159265358979f;
constexpr Color Gold{255, 202, 105, 255};
constexpr Color Teal{92, 235, 218, 255};
constexpr Color Pale{255, 242, 198, 255};
constexpr float RocketSeconds = 0.35f;
constexpr float BurstSeconds = 1.35f;
constexpr int SparksPerBurst = 34;

float Clamp01(double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); }

void DrawFirework(const FireworkEntry& entry, double t) {
  const float tau = static_cast<float>(t) - entry.start;
  switch (FireworkStageAt(entry, t)) {
    case FireworkStage::Hidden: return;
    case FireworkStage::Rocket: {
      // q falls from 1 to 0 during the climb; its square in y makes the rocket slow down towards
      // the burst point.
      const float q = -tau / RocketSeconds;
      const Vector2 head{entry.x - 15.0f * q, entry.y + 82.0f * q * q};
      DrawLineEx({head.x - 3.0f, head.y + 12.0f}, head, 1.6f, entry.colour);
      DrawCircleV(head, 2.0f, Pale);
      return;
    }
    case FireworkStage::Burst: break;
  }
  const float p = tau / BurstSeconds;
  // The sparks fly out fast and slow down, then sink as they fade.
  const float expand = 1.0f - std::pow(1.0f - std::min(1.0f, tau / 0.55f), 3.0f);
  const float sink = 30.0f * p * p;
  // pow with a fractional exponent needs a base that is not negative, so p must not pass 1; the
  // Burst stage ends there.
  const float alpha = std::pow(1.0f - p, 1.3f);
  for (int k = 0; k < SparksPerBurst; ++k) {
    const float angle = static_cast<float>(k) * 2.0f * Pi / SparksPerBurst + entry.start;
    // The sine gives each spark its own reach, between 0.36 and 1.0 of the radius. It depends on k
    // alone, so a spark keeps its length from frame to frame.
    const float reach = (0.68f + 0.32f * std::sin(13.7f * static_cast<float>(k) + 1.0f)) * entry.radius;
    const Vector2 dir{std::cos(angle), std::sin(angle)};
    const Vector2 tip{entry.x + dir.x * reach * expand, entry.y + dir.y * reach * expand + sink};
    // The tail stays at the centre until expand passes 0.22, then follows the tip at that
    // distance.
    const float tailReach = reach * std::max(0.0f, expand - 0.22f);
    const Vector2 tail{entry.x + dir.x * tailReach, entry.y + dir.y * tailReach + sink * 0.8f};
    DrawLineEx(tail, tip, 1.8f, Fade(entry.colour, alpha * 0.85f));
    DrawCircleV(tip, 2.2f, Fade(k % 3 == 0 ? Pale : entry.colour, alpha));
  }
}

void DrawTitle(double t) {
  const VictoryTitleLayout title = VictoryTitle(t);
  const Font font = GetFontDefault();
  const char* text = "VICTORY!";
  // Size and spacing change during the animation, so the width is measured on each draw to keep
  // the title centred on 480.
  const float w = MeasureTextEx(font, text, title.size, title.spacing).x;
  const float x = 480.0f - w / 2.0f;
  DrawTextEx(font, text, {x + 2.0f, title.y + 6.0f}, title.size, title.spacing, Color{16, 32, 48, 255});
  DrawTextEx(font, text, {x, title.y + 3.0f}, title.size, title.spacing, Color{183, 117, 48, 255});
  DrawTextEx(font, text, {x, title.y}, title.size, title.spacing, Pale);
  DrawLineEx({468.0f - title.lineLength, 168.0f}, {468.0f, 168.0f}, 1.5f, Gold);
  DrawLineEx({492.0f, 168.0f}, {492.0f + title.lineLength, 168.0f}, 1.5f, Gold);
  DrawPoly({480.0f, 168.0f}, 4, 5.0f, 0.0f, Gold);
}

}  // namespace

const std::array<FireworkEntry, 8> VictoryFireworks = {{
    {202, 118, 0.45f, 75, Gold},
    {758, 135, 0.88f, 84, Teal},
    {286, 204, 1.5f, 48, Color{255, 149, 133, 255}},
    {864, 78, 1.94f, 58, Gold},
    {112, 74, 2.55f, 64, Teal},
    {701, 166, 2.97f, 71, Color{255, 149, 133, 255}},
    {228, 130, 3.53f, 92, Gold},
    {788, 105, 3.61f, 94, Gold},
}};

bool VictoryShown(const VictoryConditions& c) {
  if (!c.matchPresent || !c.onMatchScreen || c.dismissed) return false;
  if (!c.result.over || c.result.winner != 1) return false;
  if (c.effectsLeft || c.turnRunning) return false;
  // In an online room the local result is not enough: the screen waits until the room itself is
  // finished.
  if (c.inOnlineRoom && !c.roomFinished) return false;
  return !(c.replayScreenOpen || c.friendsOpen || c.optionsOpen || c.updateNoticeOpen);
}

void AdvanceVictoryTime(double& t, double elapsedMs, bool focusedNow, bool focusedBefore) {
  // The range test is written as a negation so that a NaN gap is rejected too.
  if (!focusedNow || !focusedBefore || !(elapsedMs >= 0.0 && elapsedMs < 1000.0)) return;
  t = std::min(VictoryAnimationSeconds, t + elapsedMs / 1000.0);
}

Rectangle VictoryPictureSource(double t, float width, float height) {
  const double b = std::clamp(t / VictoryAnimationSeconds, 0.0, 1.0);
  // The larger ratio makes the picture fill the canvas both ways and crops the excess evenly. A
  // 1920 x 1080 picture has cover 0.5: at t = 0 the source is about 1820 x 1024, and at 5 s it is
  // the whole picture.
  const double cover = std::max(540.0 / height, 960.0 / width);
  const double scale = (1.0 + 0.055 * (1.0 - b) * (1.0 - b)) * cover;
  const double w = 960.0 / scale, h = 540.0 / scale;
  return {static_cast<float>((width - w) / 2.0), static_cast<float>((height - h) / 2.0), static_cast<float>(w),
          static_cast<float>(h)};
}

FireworkStage FireworkStageAt(const FireworkEntry& entry, double t) {
  const double tau = t - entry.start;
  if (tau < -RocketSeconds || tau >= BurstSeconds) return FireworkStage::Hidden;
  return tau < 0.0 ? FireworkStage::Rocket : FireworkStage::Burst;
}

std::vector<FormationShip> VictoryFormation(double t) {
  std::vector<FormationShip> ships;
  const double u = (t - 0.4) / 3.1;
  if (u < 0.0 || u > 1.0) return ships;
  const double pi = 3.14159265358979323846;
  // This is the derivative of the y path over that of x, so the ships point along their flight;
  // 119.38 is 38 times pi. Change it together with the position below.
  const double slope = (-88.0 - 119.38 * std::cos(pi * u)) / 1200.0;
  for (int i = -1; i <= 1; ++i) {
    FormationShip ship;
    // The leader flies from x -75 to 1125, so the ships appear and vanish off the canvas. The
    // other two keep 32 units behind it, 13 above and below.
    ship.position = {static_cast<float>(1200.0 * u - 75.0 - 32.0 * std::abs(i)),
                     static_cast<float>(286.0 - 88.0 * u - 38.0 * std::sin(pi * u) + 13.0 * i)};
    ship.slope = static_cast<float>(slope);
    ship.colour = i == 0 ? Gold : Teal;
    ship.enginePhase = static_cast<float>(14.0 * t + i);
    ships.push_back(ship);
  }
  return ships;
}

VictoryTitleLayout VictoryTitle(double t) {
  const float p = Clamp01(t / 0.85);
  // Cubic ease-out: the title grows quickly, slows down and rests from 0.85 s on, at size 85 and y
  // 75.
  const float e = 1.0f - (1.0f - p) * (1.0f - p) * (1.0f - p);
  return {75.0f + 10.0f * e, 4.0f + 4.0f * e, 87.0f - 12.0f * e, 35.0f + 65.0f * e};
}

void DrawVictory(double t, const Texture2D* picture, ShipIconDrawer drawShip) {
  if (picture && picture->id != 0) {
    const Rectangle source = VictoryPictureSource(t, static_cast<float>(picture->width),
                                                  static_cast<float>(picture->height));
    DrawTexturePro(*picture, source, {0, 0, 960, 540}, {0, 0}, 0.0f, WHITE);
  } else {
    DrawRectangleGradientV(0, 0, 960, 540, Color{8, 18, 40, 255}, Color{24, 78, 95, 255});
  }
  for (const FireworkEntry& entry : VictoryFireworks) DrawFirework(entry, t);
  for (const FormationShip& ship : VictoryFormation(t)) {
    const Vector2 p = ship.position;
    DrawLineEx({p.x - 51.0f, p.y - 51.0f * ship.slope}, p, 2.0f, Fade(ship.colour, 0.7f));
    if (drawShip) drawShip(p, {1.0f, ship.slope}, ship.colour, 0.63f, ship.enginePhase, WHITE);
  }
  DrawTitle(t);
  // A dark rim 3 units wide around VictoryYay; its numbers must follow if the button moves.
  DrawRectangle(386, 430, 188, 56, Background);
  NoteDrawnButton(VictoryYay);
  DrawRectangleRec(VictoryYay, Accent);
  DrawRectangleLinesEx(VictoryYay, 1.0f, TextPrimary);
  DrawLabel("Yay!", 480, 448, 20, Background, true);
}

// Changes nothing itself; the caller has to record the dismissal that VictoryShown checks.
bool VictoryPress(Vector2 point) { return Pressed(VictoryYay, point); }

}  // namespace varnstar
