// Whole matches through the real main loop under Xvfb: a scripted player
// taps planets, the fleet-size control and the turn button with pointer
// events fed exactly as the window hook queues them, against a computer
// rival, until the match ends. With VARNSTAR_SCREENSHOTS set to a folder the
// runs also leave pictures of the match screen there.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/screen_flow.h"
#include "maps/map_code.h"
#include "raylib.h"
#include "rlgl.h"
#include "sim/match.h"
#include "ui/match_hud.h"

namespace varnstar {
namespace {

// The default custom game's map, with the player's home made strong enough
// that the scripted player wins in reasonable time.
GalaxyMap StrongHome(MatchMode mode, Difficulty difficulty) {
  MapSettings settings = DefaultCustomGame(20261220);
  settings.mode = mode;
  settings.difficulty = difficulty;
  GalaxyMap map = NewRandomMap(settings);
  std::vector<Planet> planets = MapPlanets(map);
  planets[0].ships = 120;
  planets[0].production = 6;
  map.generated = false;
  map.planets = planets;
  map.mode = mode;
  map.difficulty = difficulty;
  return map;
}

class ScriptedPlayer {
 public:
  explicit ScriptedPlayer(bool floating) : floating_(floating) {}

  void Frame(MainLoopProbe& probe, std::vector<InputEvent>& events) {
    MatchSession& s = probe.session;
    const Match& m = s.match;
    camera_ = probe.camera;
    if (probe.frame == 0) SetWindowFocused();
    probe.keepAwake = true;  // a player at the controls keeps the loop busy
    if (GetTime() > 120.0) {
      timedOut_ = true;
      s.quit = true;
      return;
    }
    if (MatchOverOrLost(m)) {
      if (s.effects.empty() && ++framesAfterEnd_ > 30) s.quit = true;
      return;
    }
    if (!MayPlaceOrders(s)) {
      step_ = 0;
      return;
    }
    if (probe.frame < nextActionFrame_) return;
    nextActionFrame_ = probe.frame + (m.mode == MatchMode::RealTime ? 12 : 4);
    const MapView& view = probe.app.matchView;
    switch (step_) {
      case 0: {
        // The strongest own planet that can take some other planet outright.
        source_ = -1;
        target_ = -1;
        for (size_t i = 0; i < m.planets.size(); ++i) {
          if (m.planets[i].owner != 1 || m.planets[i].ships < 2) continue;
          if (source_ >= 0 && m.planets[i].ships <= m.planets[static_cast<size_t>(source_)].ships) continue;
          source_ = static_cast<int>(i);
        }
        if (source_ >= 0) {
          const int32_t have = m.planets[static_cast<size_t>(source_)].ships;
          for (size_t i = 0; i < m.planets.size(); ++i) {
            if (m.planets[i].owner == 1 || m.planets[i].ships + 1 >= have || Incoming(m, i)) continue;
            if (target_ < 0 || m.planets[i].ships < m.planets[static_cast<size_t>(target_)].ships) {
              target_ = static_cast<int>(i);
            }
          }
        }
        if (target_ < 0) {
          step_ = m.mode == MatchMode::TurnBased ? 3 : 0;
          return;
        }
        Tap(events, view.PlanetOnCanvas(m.planets[static_cast<size_t>(source_)]));
        step_ = 1;
        return;
      }
      case 1: {
        if (s.orders.selection.sources.empty()) {
          step_ = 0;
          return;
        }
        // All of it: the right end of the slider (snaps to 100).
        const ControlLayout layout = ComputeControlLayout(s, floating_);
        Tap(events, {layout.sliderArea.x + layout.sliderArea.width - 14, layout.sliderY});
        step_ = 2;
        return;
      }
      case 2:
        Tap(events, view.PlanetOnCanvas(m.planets[static_cast<size_t>(target_)]));
        ++sends_;
        step_ = 0;  // more sends while anything can still take something
        return;
      default:
        Tap(events, {735.5f, 32});  // "End turn"
        ++commits_;
        step_ = 4;  // until the turn has run and orders reopen
        return;
    }
  }

  bool timedOut() const { return timedOut_; }
  int sends() const { return sends_; }
  int commits() const { return commits_; }

 private:
  void Tap(std::vector<InputEvent>& events, Vector2 canvas) {
    const Vector2 window = ToWindow(canvas, camera_);
    const float x = window.x / static_cast<float>(GetScreenWidth());
    const float y = window.y / static_cast<float>(GetScreenHeight());
    events.push_back({PointerKind::Press, x, y, 0.0f});
    events.push_back({PointerKind::Release, x, y, 0.0f});
  }

  // A planet one of our fleets already flies to is left to that fleet.
  static bool Incoming(const Match& m, size_t planet) {
    for (const Fleet& fleet : m.fleets) {
      if (fleet.owner == 1 && fleet.destination == planet) return true;
    }
    return false;
  }

  bool floating_;
  ScreenCamera camera_{};
  int source_ = -1;
  int target_ = -1;
  int step_ = 0;
  int64_t nextActionFrame_ = 30;
  int framesAfterEnd_ = 0;
  bool timedOut_ = false;
  int sends_ = 0;
  int commits_ = 0;
};

// Saves the frame being drawn when the screenshot folder is set.
void Shot(const char* name) {
  const char* folder = std::getenv("VARNSTAR_SCREENSHOTS");
  if (folder == nullptr || *folder == '\0') return;
  rlDrawRenderBatchActive();
  Image image = LoadImageFromScreen();
  std::filesystem::create_directories(folder);
  const std::string path = (std::filesystem::path(folder) / name).string();
  ExportImage(image, path.c_str());
  UnloadImage(image);
}

struct Outcome {
  Match match;
  bool hookInstalled = false;
  bool sawFleets = false;
};

Outcome Play(MatchMode mode, Difficulty difficulty, bool bottomBar, const char* shotName) {
  MainLoopOptions options;
  options.firstMap = StrongHome(mode, difficulty);
  DisplaySettings display;
  display.bottomBar = bottomBar;
  options.display = display;
  ScriptedPlayer player(!bottomBar);
  Outcome outcome;
  bool shotTaken = false;
  options.beforeInput = [&](MainLoopProbe& probe, std::vector<InputEvent>& events) {
    outcome.hookInstalled = probe.hookInstalled;
    player.Frame(probe, events);
    outcome.match = probe.session.match;
  };
  options.afterDraw = [&](MainLoopProbe& probe) {
    const MatchSession& s = probe.session;
    if (!s.match.fleets.empty()) outcome.sawFleets = true;
    // A moment with ships in flight, a source selected and its control shown.
    if (!shotTaken && s.match.fleets.size() >= 2 && ControlActive(s) && s.match.tick > 20) {
      Shot(shotName);
      shotTaken = true;
    }
  };
  EXPECT_EQ(RunMainLoop(options), 0);
  EXPECT_FALSE(player.timedOut()) << "the match did not end in time";
  EXPECT_GT(player.sends(), 0);
  if (mode == MatchMode::TurnBased) {
    EXPECT_GT(player.commits(), 0);
  }
  return outcome;
}

TEST(PlayedMatch, TurnBasedMatchInTheFloatingLayoutEndsInAResult) {
  const Outcome outcome = Play(MatchMode::TurnBased, Difficulty::Medium, false, "match-floating.png");
  EXPECT_TRUE(outcome.hookInstalled);
  EXPECT_TRUE(outcome.sawFleets);
  EXPECT_TRUE(outcome.match.result.over || outcome.match.defeated);
  EXPECT_EQ(outcome.match.result.winner, 1);
  EXPECT_GT(outcome.match.tick, 0);
}

TEST(PlayedMatch, RealTimeMatchInTheBottomBarLayoutEndsInAResult) {
  const Outcome outcome = Play(MatchMode::RealTime, Difficulty::Easy, true, "match-bottom-bar.png");
  EXPECT_TRUE(outcome.sawFleets);
  EXPECT_TRUE(outcome.match.result.over || outcome.match.defeated);
  EXPECT_EQ(outcome.match.result.winner, 1);
}

}  // namespace
}  // namespace varnstar
