// The main loop's per-frame rules that need no window: when the local match
// advances, and how long the loop may sleep before the next frame.

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/main_loop.h"
#include "app/screen_flow.h"
#include "sim/match.h"

namespace varnstar {
namespace {

TEST(FrameRules, TheMatchAdvancesOnlyWhileFocusedUncoveredAndWithoutAStall) {
  struct Case {
    const char* what;
    FrameGate gate;
    bool advances;
  };
  const FrameGate running{true, true, true, false, false, 16};
  auto with = [&](auto change) {
    FrameGate g = running;
    change(g);
    return g;
  };
  const Case cases[] = {
      {"a normal frame", running, true},
      {"unfocused", with([](FrameGate& g) { g.focused = false; }), false},
      {"focus just came back", with([](FrameGate& g) { g.wasFocused = false; }), false},
      {"a 999 ms gap", with([](FrameGate& g) { g.elapsedMs = 999; }), true},
      {"a one-second gap", with([](FrameGate& g) { g.elapsedMs = 1000; }), false},
      {"a minute minimised", with([](FrameGate& g) { g.elapsedMs = 60000; }), false},
      {"paused", with([](FrameGate& g) { g.paused = true; }), false},
      {"Options over it", with([](FrameGate& g) { g.covered = true; }), false},
      {"not on the match screen", with([](FrameGate& g) { g.onMatch = false; }), false},
  };
  for (const Case& c : cases) EXPECT_EQ(LocalMatchAdvances(c.gate), c.advances) << c.what;
}

std::vector<Planet> TwoPlanets() {
  Planet a;
  a.name = "A";
  a.owner = 1;
  a.ships = 10;
  a.production = 3;
  Planet b = a;
  b.name = "B";
  b.x = 300;
  b.owner = 2;
  return {a, b};
}

struct Loop {
  MatchSession session;
  AppState app;
  explicit Loop(MatchMode mode) {
    BeginNewMatch(session, NewMatch(mode, TwoPlanets(), Difficulty::Medium));
    app.matchView.ResetView(session.match.planets);
  }
  int Wait(bool firstFrame = false) {
    ScreenFrame frame;
    frame.session = &session;
    frame.app = &app;
    return IdleWaitMs(firstFrame, ScreenAnimating(frame));
  }
};

TEST(FrameRules, IdleFramesWaitHalfASecondAndAnythingMovingWaitsNothing) {
  Loop turns(MatchMode::TurnBased);
  EXPECT_EQ(turns.Wait(true), 0);  // the first frame never waits
  EXPECT_EQ(turns.Wait(), 500);    // waiting for orders: twice a second
  turns.session.match.turnTicksLeft = 12;
  EXPECT_EQ(turns.Wait(), 0);
  turns.session.match.turnTicksLeft = 0;
  turns.session.effects.push_back({});
  EXPECT_EQ(turns.Wait(), 0);  // arrival effects still play
  turns.session.effects.clear();
  turns.app.gestures.mapDrag = true;
  EXPECT_EQ(turns.Wait(), 500);  // a press that has not moved yet
  turns.app.gestures.mapDragMoved = true;
  EXPECT_EQ(turns.Wait(), 0);
  turns.app.gestures = {};
  turns.session.quit = true;
  EXPECT_EQ(turns.Wait(), 0);

  Loop clock(MatchMode::RealTime);
  EXPECT_EQ(clock.Wait(), 0);  // real time runs
  clock.session.paused = true;
  EXPECT_EQ(clock.Wait(), 500);
  clock.session.paused = false;
  clock.app.optionsOpen = true;
  EXPECT_EQ(clock.Wait(), 500);
  clock.app.optionsOpen = false;
  clock.session.match.result = {1, true};
  EXPECT_EQ(clock.Wait(), 500);  // over: nothing moves any more
}

}  // namespace
}  // namespace varnstar
