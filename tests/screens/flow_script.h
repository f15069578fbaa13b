#pragma once
// A scripted player for tests that run the real main loop under Xvfb: it
// waits for each step's screen, may take its picture, then acts (pointer
// events fed as the window hook queues them, or real keys through xdotool).
// One action per frame; a step that waits too long fails and ends the loop.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "maps/map_code.h"
#include "raylib.h"
#include "rlgl.h"
#include "ui/canvas.h"
#include "ui/match_session.h"

namespace varnstar {

// Looks at the picture of a step's frame (window pixels, with the frame's
// screen camera).
using ShotCheck = std::function<void(const Image& picture, MainLoopProbe& probe)>;

struct Step {
  Step(std::string what_, std::function<bool(MainLoopProbe&)> ready_, std::function<void(MainLoopProbe&)> act_ = {},
       std::string shot_ = {}, ShotCheck check_ = {})
      : what(std::move(what_)),
        ready(std::move(ready_)),
        act(std::move(act_)),
        shot(std::move(shot_)),
        check(std::move(check_)) {}
  std::string what;
  std::function<bool(MainLoopProbe&)> ready;
  std::function<void(MainLoopProbe&)> act;  // may call Click
  std::string shot;                          // taken of the frame in which `ready` held
  ShotCheck check;                           // run on that picture
};

// Runs the steps in order, one action per frame; fails the step that waits
// longer than its time and ends the loop.
class Script {
 public:
  explicit Script(std::vector<Step> steps) : steps_(std::move(steps)) {}

  MainLoopOptions Options() {
    MainLoopOptions options;
    options.beforeInput = [this](MainLoopProbe& probe, std::vector<InputEvent>& events) { Before(probe, events); };
    options.afterDraw = [this](MainLoopProbe& probe) { After(probe); };
    return options;
  }

  void Click(Vector2 canvas) {
    const Vector2 window = ToWindow(canvas, camera_);
    const float x = window.x / static_cast<float>(GetScreenWidth());
    const float y = window.y / static_cast<float>(GetScreenHeight());
    events_->push_back({PointerKind::Press, x, y, 0.0f});
    events_->push_back({PointerKind::Release, x, y, 0.0f});
  }

  bool finished() const { return next_ == steps_.size(); }
  const std::string& failedStep() const { return failed_; }

 private:
  void Before(MainLoopProbe& probe, std::vector<InputEvent>& events) {
    camera_ = probe.camera;
    events_ = &events;
    if (probe.frame == 0) SetWindowFocused();
    if (next_ >= steps_.size()) {
      probe.session.quit = true;
      return;
    }
    Step& step = steps_[next_];
    if (++waited_ > 60 * 40) {
      failed_ = step.what;
      probe.session.quit = true;
      return;
    }
    if (!acting_) {
      if (!step.ready(probe)) return;
      if (!step.shot.empty()) {
        pendingShot_ = step.shot;
        pendingCheck_ = step.check;
        acting_ = true;  // act on the next frame, after the picture
        return;
      }
    }
    acting_ = false;
    if (step.act) step.act(probe);
    ++next_;
    waited_ = 0;
  }

  void After(MainLoopProbe& probe) {
    if (pendingShot_.empty()) return;
    rlDrawRenderBatchActive();
    Image image = LoadImageFromScreen();
    const std::filesystem::path folder = std::filesystem::path(VARNSTAR_BINARY_DIR) / "screen-output";
    std::filesystem::create_directories(folder);
    ExportImage(image, (folder / ("flow-" + pendingShot_ + ".png")).string().c_str());
    if (pendingCheck_) pendingCheck_(image, probe);
    UnloadImage(image);
    pendingShot_.clear();
    pendingCheck_ = {};
  }

  std::vector<Step> steps_;
  size_t next_ = 0;
  int waited_ = 0;
  bool acting_ = false;
  std::string pendingShot_;
  ShotCheck pendingCheck_;
  std::string failed_;
  ScreenCamera camera_{};
  std::vector<InputEvent>* events_ = nullptr;
};

inline Vector2 Centre(Rectangle r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

inline Vector2 PlanetAt(MainLoopProbe& p, size_t index) {
  return p.app.matchView.PlanetOnCanvas(p.session.match.planets[index]);
}

inline bool OnMatch(MainLoopProbe& p) { return p.session.present && p.session.screen == ScreenState::Match; }

// A map of these planets, as if chosen from My Maps.
inline GalaxyMap MapOf(std::vector<Planet> planets, MatchMode mode) {
  GalaxyMap map;
  map.name = "Test map";
  map.mode = mode;
  map.difficulty = Difficulty::Easy;
  map.planetCount = static_cast<int32_t>(planets.size());
  map.planets = std::move(planets);
  return map;
}

// The player's 400 ships next to the rival's only world, which has none.
inline GalaxyMap EasyWin() {
  return MapOf({Planet{"Sol", 120, 200, 1, 400, 3}, Planet{"Vega", 260, 200, 2, 0, 1},
                Planet{"Mira", 560, 120, 0, 20, 2}, Planet{"Rigel", 760, 300, 0, 25, 3}},
               MatchMode::TurnBased);
}

inline void Play(Script& script, const MainLoopOptions& options) {
  const int code = RunMainLoop(options);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(script.finished()) << "stuck at: " << script.failedStep();
}

}  // namespace varnstar
