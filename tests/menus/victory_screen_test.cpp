// When the victory screen shows, how its clock runs, and where its parts
// stand at the start and after the animation.

#include <gtest/gtest.h>

#include <cmath>

#include "ui/screens/victory_screen.h"

namespace varnstar {
namespace {

// Baseline for the table below: each value the screen needs is set and the rest keep their
// defaults. The first number in MatchResult decides between victory and defeat: 1 counts as won
// here, and the "defeat" case changes it to 2.
VictoryConditions Won() {
  VictoryConditions c;
  c.matchPresent = true;
  c.onMatchScreen = true;
  c.result = MatchResult{1, true};
  return c;
}

TEST(VictoryShown, OnlyAWonMatchWithNothingElseOnScreen) {
  // The unchanged baseline has to show first. Otherwise the cases that expect false could pass for
  // a reason other than the field they change.
  EXPECT_TRUE(VictoryShown(Won()));
  struct Case {
    const char* what;
    void (*change)(VictoryConditions&);
    bool shown;
  };
  // A case changes one condition, except "room finished", which sets two: being in an online room
  // hides the screen by itself, and the finished flag lifts that again.
  const Case cases[] = {
      {"defeat", [](VictoryConditions& c) { c.result = MatchResult{2, true}; }, false},
      {"not over", [](VictoryConditions& c) { c.result.over = false; }, false},
      {"no match yet", [](VictoryConditions& c) { c.matchPresent = false; }, false},
      {"main menu", [](VictoryConditions& c) { c.onMatchScreen = false; }, false},
      {"dismissed", [](VictoryConditions& c) { c.dismissed = true; }, false},
      {"effects playing", [](VictoryConditions& c) { c.effectsLeft = true; }, false},
      {"turn running", [](VictoryConditions& c) { c.turnRunning = true; }, false},
      {"room not finished", [](VictoryConditions& c) { c.inOnlineRoom = true; }, false},
      {"room finished", [](VictoryConditions& c) { c.inOnlineRoom = c.roomFinished = true; }, true},
      {"replays", [](VictoryConditions& c) { c.replayScreenOpen = true; }, false},
      {"friends", [](VictoryConditions& c) { c.friendsOpen = true; }, false},
      {"options", [](VictoryConditions& c) { c.optionsOpen = true; }, false},
      {"update notice", [](VictoryConditions& c) { c.updateNoticeOpen = true; }, false},
  };
  for (const Case& c : cases) {
    // A new baseline for each case, so that one case's change does not leak into the next.
    VictoryConditions conditions = Won();
    c.change(conditions);
    EXPECT_EQ(VictoryShown(conditions), c.shown) << c.what;
  }
}

TEST(VictoryTime, RunsOnlyWhileFocusedNowAndBeforeAndStopsAtFive) {
  double t = 0;
  // Both flags must be true for time to count. These three calls cover the other combinations, so
  // the clock is still exactly zero afterwards.
  AdvanceVictoryTime(t, 16, false, false);
  AdvanceVictoryTime(t, 16, true, false);  // focus just came back
  AdvanceVictoryTime(t, 16, false, true);
  EXPECT_EQ(t, 0.0);
  // Frame times come in as milliseconds and the clock counts seconds: 250 becomes 0.25.
  AdvanceVictoryTime(t, 250, true, true);
  EXPECT_DOUBLE_EQ(t, 0.25);
  AdvanceVictoryTime(t, 1000, true, true);  // a stalled frame adds nothing
  EXPECT_DOUBLE_EQ(t, 0.25);
  // 999 ms still counts where 1000 did not. From 0.25, four steps give 4.246 and the fifth would
  // give 5.245, so the clock is cut to exactly 5.0 and the remaining steps leave it there.
  for (int i = 0; i < 40; ++i) AdvanceVictoryTime(t, 999, true, true);
  EXPECT_EQ(t, 5.0);
}

TEST(VictoryPicture, CoversTheCanvasAndZoomsOutToTheCoverScale) {
  // At the start the picture is shown 5.5 % larger than needed to cover.
  const Rectangle start = VictoryPictureSource(0, 1920, 1080);
  // A larger picture means a smaller source rectangle: 1920 / 1.055 is about 1819.9, which leaves
  // about 50 pixels cut off on the left and on the right.
  EXPECT_NEAR(start.width, 1920 / 1.055, 0.01);
  EXPECT_NEAR(start.height, 1080 / 1.055, 0.01);
  EXPECT_NEAR(start.x, (1920 - start.width) / 2, 0.01);
  // From five seconds on, exactly the cover scale: the whole 16:9 picture.
  for (double t : {5.0, 9.0}) {
    const Rectangle end = VictoryPictureSource(t, 1920, 1080);
    EXPECT_FLOAT_EQ(end.x, 0);
    EXPECT_FLOAT_EQ(end.y, 0);
    EXPECT_FLOAT_EQ(end.width, 1920);
    EXPECT_FLOAT_EQ(end.height, 1080);
  }
  // A square picture is cut to the canvas's shape around its middle.
  const Rectangle square = VictoryPictureSource(5, 1024, 1024);
  // The full width is kept and the height follows 16:9: 1024 * 9 / 16 = 576. The rest is split
  // evenly, (1024 - 576) / 2 = 224 above and below.
  EXPECT_FLOAT_EQ(square.width, 1024);
  EXPECT_FLOAT_EQ(square.height, 576);
  EXPECT_FLOAT_EQ(square.y, 224);
}

TEST(VictoryFireworks, RocketThenBurstThenNothing) {
  const FireworkEntry& first = VictoryFireworks[0];
  // Times are chosen on both sides of the changes: the rocket is up at 0.10, has burst by 0.45,
  // and the burst ends between 1.79 and 1.81.
  EXPECT_EQ(FireworkStageAt(first, 0.0), FireworkStage::Hidden);
  EXPECT_EQ(FireworkStageAt(first, 0.10), FireworkStage::Rocket);
  EXPECT_EQ(FireworkStageAt(first, 0.45), FireworkStage::Burst);
  EXPECT_EQ(FireworkStageAt(first, 1.79), FireworkStage::Burst);
  EXPECT_EQ(FireworkStageAt(first, 1.81), FireworkStage::Hidden);
  EXPECT_FLOAT_EQ(VictoryFireworks[7].start, 3.61f);
  // The clock stops at 5.0, so an entry still visible at that moment would stay on the screen for
  // good.
  for (const FireworkEntry& entry : VictoryFireworks) {
    EXPECT_EQ(FireworkStageAt(entry, 5.0), FireworkStage::Hidden);
  }
}

TEST(VictoryFormation, CrossesBetweenNoughtPointFourAndThreePointFive) {
  EXPECT_TRUE(VictoryFormation(0.39).empty());
  EXPECT_TRUE(VictoryFormation(3.51).empty());
  EXPECT_TRUE(VictoryFormation(5.0).empty());
  // The ships come back as wing, leader, wing, so index 1 is the leader. Times just outside 0.4 to
  // 3.5 give an empty list, not ships beyond the edge.
  const std::vector<FormationShip> start = VictoryFormation(0.4);
  ASSERT_EQ(start.size(), 3u);
  // u = 0: the leader at (-75, 286), the wings 32 behind and 13 above and below.
  EXPECT_FLOAT_EQ(start[1].position.x, -75);
  EXPECT_FLOAT_EQ(start[1].position.y, 286);
  EXPECT_FLOAT_EQ(start[0].position.x, -107);
  EXPECT_FLOAT_EQ(start[0].position.y, 273);
  EXPECT_FLOAT_EQ(start[2].position.y, 299);
  // Slope is the change of y over the change of x. The numbers fit y = 286 - 88u - 38 sin(pi u)
  // with x moving 1200 per u: at u = 0 the sine adds -38 * pi, about -119.38.
  EXPECT_NEAR(start[1].slope, (-88 - 119.38) / 1200.0, 1e-6);
  EXPECT_EQ(start[1].colour.g, 202);  // the gold leader
  EXPECT_EQ(start[0].colour.g, 235);  // teal wings
  // The engine phase follows the clock and not u: it is already 14 * 0.4 + 1 = 6.6 where u is
  // still 0.
  EXPECT_NEAR(start[2].enginePhase, 14 * 0.4 + 1, 1e-5);
  // Halfway, u = 0.5 at 1.95 seconds: x = -75 + 600 = 525 and y = 286 - 44 - 38 = 204. The sine is
  // at its peak there, so only -88 is left in the slope.
  const std::vector<FormationShip> middle = VictoryFormation(0.4 + 3.1 / 2);
  EXPECT_NEAR(middle[1].position.x, 525, 1e-3);
  EXPECT_NEAR(middle[1].position.y, 286 - 44 - 38, 1e-3);
  EXPECT_NEAR(middle[1].slope, -88 / 1200.0, 1e-6);
}

TEST(VictoryTitle, GrowsIntoPlaceInTheFirstSecond) {
  const VictoryTitleLayout start = VictoryTitle(0);
  EXPECT_FLOAT_EQ(start.size, 75);
  EXPECT_FLOAT_EQ(start.spacing, 4);
  EXPECT_FLOAT_EQ(start.y, 87);
  EXPECT_FLOAT_EQ(start.lineLength, 35);
  // The end values are reached by 0.85 seconds and must hold until the clock stops, so the growth
  // may not run past its end.
  for (double t : {0.85, 5.0}) {
    const VictoryTitleLayout end = VictoryTitle(t);
    EXPECT_FLOAT_EQ(end.size, 85);
    EXPECT_FLOAT_EQ(end.spacing, 8);
    EXPECT_FLOAT_EQ(end.y, 75);
    EXPECT_FLOAT_EQ(end.lineLength, 100);
  }
}

TEST(VictoryButton, OnlyYayDismisses) {
  // The second point has the same x as this hit, so it fails on height alone.
  EXPECT_TRUE(VictoryPress({480, 458}));
  EXPECT_FALSE(VictoryPress({480, 300}));
  EXPECT_FALSE(VictoryPress({387, 432}));  // on the dark frame around it
}

}  // namespace
}  // namespace varnstar
