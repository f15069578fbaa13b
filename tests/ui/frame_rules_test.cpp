// The main loop's per-frame rules that need no window: when the local match
// advances, and how long the loop may sleep before the next frame.

#include <gtest/gtest.h>

#include <functional>

#include "app/app_state.h"
#include "app/main_loop.h"
#include "app/screen_flow.h"
#include "sim/match.h"
#include "tests/ui/four_planet_map.h"

namespace varnstar {
namespace {

// Starts from a gate that lets the match advance and spoils one condition at a time, so a failure
// points at a single rule. The gap limit is exclusive: 999 ms still advances the match, 1000 ms
// does not.
TEST(FrameRules, TheMatchAdvancesOnlyWhileFocusedUncoveredAndWithoutAStall) {
  struct Case {
    const char* what;
    FrameGate gate;
    bool advances;
  };
  const FrameGate running{true, true, true, false, false, 16};
  // Works on a copy, so one case's change cannot leak into the next.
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

// One planet each for owners 1 and 2. The second starts as a copy of the first, so both hold 10
// ships and produce 3.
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

// The session and app state that the wait and fingerprint rules read, set up with a fresh match.
// The match must begin before ResetView, which takes the planets from it.
struct Loop {
  MatchSession session;
  AppState app;
  explicit Loop(MatchMode mode) {
    BeginNewMatch(session, NewMatch(mode, TwoPlanets(), Difficulty::Medium));
    app.matchView.ResetView(session.match.planets);
  }
  // Builds a new frame around the current state on each call, so a test can change a field and ask
  // again. ScreenAnimating decides whether something moves, and IdleWaitMs turns that into
  // milliseconds.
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
  // Ticks left in the turn mean it is still playing out, so the loop must not sleep. Setting them
  // back to zero below keeps this cause out of the next check.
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
  // Clears the drag first, so that quitting alone must bring the wait down to 0.
  turns.app.gestures = {};
  turns.session.quit = true;
  EXPECT_EQ(turns.Wait(), 0);

  Loop clock(MatchMode::RealTime);
  EXPECT_EQ(clock.Wait(), 0);  // real time runs
  clock.session.paused = true;
  EXPECT_EQ(clock.Wait(), 500);
  clock.session.paused = false;
  // Covering a real-time match with Options stops its clock, just as pausing does, so the loop may
  // sleep again.
  clock.app.optionsOpen = true;
  EXPECT_EQ(clock.Wait(), 500);
  clock.app.optionsOpen = false;
  clock.session.match.result = {1, true};
  EXPECT_EQ(clock.Wait(), 500);  // over: nothing moves any more
}

// MatchScreenUpkeep drops sources the player no longer owns. The select-more and auto modes
// survive only while some source remains.
TEST(FrameRules, PlanetsLostToARivalLeaveTheSelection) {
  MatchSession session;
  AppState app;
  BeginNewMatch(session, NewMatch(MatchMode::TurnBased, test::FourPlanetMap(), Difficulty::Medium));
  app.matchView.ResetView(session.match.planets);
  ScreenFrame frame;
  frame.session = &session;
  frame.app = &app;
  frame.camera = UpdateScreenCamera(960, 540);
  Selection& selection = session.orders.selection;
  Match& match = session.match;
  selection.sources = {0, 3};  // Sol and Deneb
  selection.selectMore = true;
  // Both planets still belong to owner 1, so this first upkeep must leave the selection alone.
  // Without this check, a later loss could not be put down to the capture.
  MatchScreenUpkeep(frame);
  ASSERT_EQ(selection.sources, (std::vector<int32_t>{0, 3}));

  // Twenty of Rigel's ships land on Deneb's eight.
  ASSERT_TRUE(LaunchFleet(match, 2, 2, 3, 20));
  // The tick limit ends the loop even if the planet never changes hands, and the assertion after
  // it then reports the failure.
  std::vector<Impact> impacts;
  while (match.planets[3].owner == 1 && match.tick < 200) StepTick(match, impacts);
  ASSERT_EQ(match.planets[3].owner, 2);
  MatchScreenUpkeep(frame);
  EXPECT_EQ(selection.sources, std::vector<int32_t>{0});
  EXPECT_TRUE(selection.selectMore);  // a source is left to add to

  selection.autoMode = true;
  // Setting the owner directly is enough, because upkeep compares the selection with current
  // ownership and needs no battle to have been seen.
  match.planets[0].owner = 2;  // and Sol falls too
  MatchScreenUpkeep(frame);
  EXPECT_TRUE(selection.sources.empty());
  EXPECT_FALSE(selection.selectMore);
  EXPECT_FALSE(selection.autoMode);
}

TEST(FrameRules, AFrameIsDrawnWhenThePictureCanHaveChanged) {
  // The baseline in which no reason to draw applies. Only the equality of the two fingerprints
  // matters, not the value 42, so a case that sets one of them to 43 stands for changed state.
  PictureInputs idle;
  idle.presented = true;
  idle.lastFrameWaited = true;
  idle.windowActivity = false;
  idle.fingerprint = idle.shownFingerprint = 42;
  auto with = [&](auto change) {
    PictureInputs in = idle;
    change(in);
    return in;
  };
  struct Case {
    const char* what;
    PictureInputs in;
    bool draws;
  };
  const Case cases[] = {
      {"left alone after an idle frame", idle, false},
      {"nothing presented yet", with([](PictureInputs& in) { in.presented = false; }), true},
      {"the frame before was moving", with([](PictureInputs& in) { in.lastFrameWaited = false; }), true},
      {"a key, the pointer, a resize or an exposure", with([](PictureInputs& in) { in.windowActivity = true; }),
       true},
      {"a driver at work", with([](PictureInputs& in) { in.driven = true; }), true},
      {"the state changed without input", with([](PictureInputs& in) { in.fingerprint = 43; }), true},
  };
  for (const Case& c : cases) EXPECT_EQ(FrameNeedsDrawing(c.in), c.draws) << c.what;
}

// The fingerprint must stay equal while the picture's inputs are equal and differ once one of them
// changes. A missed input would let FrameNeedsDrawing leave an outdated picture on screen.
TEST(FrameRules, ThePictureFingerprintFollowsWhatTheScreensDraw) {
  Loop loop(MatchMode::TurnBased);
  const ScreenCamera camera = UpdateScreenCamera(960, 540);
  auto print = [&](Vector2 pointer = {100, 100}) {
    return PictureFingerprint(loop.session, loop.app, camera, pointer, true);
  };
  const uint64_t before = print();
  EXPECT_EQ(print(), before) << "the same state gives the same print";
  EXPECT_NE(print({101, 100}), before) << "hover follows the pointer";
  EXPECT_NE(PictureFingerprint(loop.session, loop.app, camera, {100, 100}, false), before) << "focus";
  EXPECT_NE(PictureFingerprint(loop.session, loop.app, UpdateScreenCamera(1000, 1000), {100, 100}, true), before)
      << "the window's size";
  struct Change {
    const char* what;
    std::function<void(Loop&)> apply;
  };
  // Each entry must really differ from the starting state. Planet 1, for example, starts with
  // owner 2 and 10 ships, so giving it to owner 1 or adding a ship is a true change.
  const Change changes[] = {
      {"a garrison", [](Loop& l) { l.session.match.planets[1].ships += 1; }},
      {"a planet changing hands", [](Loop& l) { l.session.match.planets[1].owner = 1; }},
      {"a fleet launched", [](Loop& l) { l.session.match.fleets.push_back({1, 0, 1, 5, 0, 20}); }},
      {"the next turn", [](Loop& l) { l.session.match.tick = 20; }},
      {"a selection", [](Loop& l) { l.session.orders.selection.sources = {0}; }},
      {"a standing order", [](Loop& l) { l.session.orders.standingOrders[0] = AutoOrder{3, 10, {1}}; }},
      {"Options", [](Loop& l) { l.app.optionsOpen = true; }},
      {"a status line", [](Loop& l) { l.app.optionsStatus = "Could not save this setting for next time."; }},
      {"the main menu", [](Loop& l) { l.session.screen = ScreenState::MainMenu; }},
      {"the map zoomed", [](Loop& l) { l.app.matchView.zoom *= 1.25f; }},
      {"the victory clock", [](Loop& l) { l.session.victoryTime = 1.5; }},
      {"the replay list", [](Loop& l) { l.app.menus.replays.page = ReplayPage::List; }},
      // Records the screens draw that a hand-kept field list once left out.
      {"a planet's name", [](Loop& l) { l.session.match.planets[0].name.assign(1, 'Z'); }},
      {"the custom game's record", [](Loop& l) { l.app.menus.customGame.planets = 9; }},
      {"the play-again record", [](Loop& l) { l.app.menus.playAgain.density = 80; }},
      {"the density slider held", [](Loop& l) { l.app.menus.setup.densityDrag = true; }},
      {"campaign progress", [](Loop& l) { l.app.menus.campaign.progress.cleared[0][1] = 3; }},
      {"My Maps unreadable", [](Loop& l) { l.app.menus.myMaps.readFailed = true; }},
      {"the replay dialog's subtitle", [](Loop& l) { l.app.menus.replays.subtitle = "Turn based"; }},
      {"the online order list", [](Loop& l) {
         // Static because the session keeps only a pointer to the list, which must outlive this
         // lambda for the fingerprint taken afterwards.
         static std::vector<Order> list{{0, 1, 4}};
         l.session.orders.orderList = &list;
       }},
  };
  // A fresh Loop for each change keeps the changes from piling up, so one that goes unnoticed
  // cannot hide behind an earlier one.
  for (const Change& change : changes) {
    Loop changed(MatchMode::TurnBased);
    // Copying the match and the view gives both loops the same starting contents.
    changed.session.match = loop.session.match;
    changed.app.matchView = loop.app.matchView;
    // Equal prints from two separate objects show that contents count, not memory addresses. They
    // also make the applied change the only possible cause of the difference checked next.
    ASSERT_EQ(PictureFingerprint(changed.session, changed.app, camera, {100, 100}, true), before);
    change.apply(changed);
    EXPECT_NE(PictureFingerprint(changed.session, changed.app, camera, {100, 100}, true), before) << change.what;
  }
}

}  // namespace
}  // namespace varnstar
