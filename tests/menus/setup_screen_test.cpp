// Presses on the setup screen: its buttons, the difficulty list and the
// density slider, in its three uses.

#include <gtest/gtest.h>

#include "maps/map_code.h"
#include "tests/ui/owner_palette.h"
#include "ui/screens/map_card.h"
#include "ui/screens/setup_screen.h"
#include "ui/widgets.h"

namespace varnstar {
namespace {

// The middle of a control, as the point to press.
Vector2 Inside(Rectangle r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

TEST(SetupScreen, ButtonsOfTheThreeKinds) {
  struct Case {
    SetupKind kind;
    bool chosenMap;
    SetupAction back;
  };
  // The places of the buttons depend on the kind and on whether a map is chosen, so each row sets
  // up a record that matches both. The second button leaves the screen in each row, but after a
  // match its action is Quit instead of Back.
  for (const Case& c : {Case{SetupKind::CustomGame, false, SetupAction::Back},
                        Case{SetupKind::CustomGame, true, SetupAction::Back},
                        Case{SetupKind::PlayAgain, false, SetupAction::Quit},
                        Case{SetupKind::PlayAgain, true, SetupAction::Quit},
                        Case{SetupKind::OnlineRoom, false, SetupAction::Back}}) {
    // Only the room uses an online record; the other two kinds share the offline one.
    SetupRecord record = NewSetupRecord(c.kind == SetupKind::OnlineRoom);
    if (c.chosenMap) ChooseMap(record, *DecodeMapCode("AV1-42-7-0-50-1-0-1"));
    SetupScreenState state;
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << (c.chosenMap ? " with a map" : ""));
    // The three presses share one state. That works because these buttons only report an action
    // and open nothing that would catch the next press.
    EXPECT_EQ(SetupPress(state, record, c.kind, Inside(SetupStartButton(c.kind, c.chosenMap)), 0), SetupAction::Start);
    EXPECT_EQ(SetupPress(state, record, c.kind, Inside(SetupBackButton(c.kind, c.chosenMap)), 0), c.back);
    EXPECT_EQ(SetupPress(state, record, c.kind, Inside(SetupMapCard), 0), SetupAction::OpenMyMaps);
  }
  // The row sits lower on a random map; "Yes" and "No" are narrower.
  EXPECT_EQ(SetupStartButton(SetupKind::CustomGame, false).y, 435);
  EXPECT_EQ(SetupStartButton(SetupKind::CustomGame, true).y, 234);
  EXPECT_EQ(SetupStartButton(SetupKind::PlayAgain, false).width, 138);
  EXPECT_EQ(SetupBackButton(SetupKind::PlayAgain, true).x, 557);
  EXPECT_EQ(SetupPanel(SetupKind::PlayAgain, false).height, 491 + 34);
  EXPECT_EQ(SetupPanel(SetupKind::CustomGame, true).height, 296);
}

// While the list is open it takes a press before the controls beneath it do. Without that order,
// choosing an entry could also set off whatever lies under it.
TEST(SetupScreen, DifficultyListTakesTheNextPress) {
  SetupRecord record = NewSetupRecord(false);
  SetupScreenState state;
  SetupPress(state, record, SetupKind::CustomGame, Inside(SetupDifficultyField), 0);
  ASSERT_TRUE(state.difficultyListOpen);
  // A press on "Start game" while the list is open only closes the list.
  EXPECT_EQ(SetupPress(state, record, SetupKind::CustomGame, Inside(SetupStartButton(SetupKind::CustomGame, false)), 0),
            SetupAction::None);
  EXPECT_FALSE(state.difficultyListOpen);
  EXPECT_EQ(EffectiveDifficulty(record), Difficulty::Medium);

  SetupPress(state, record, SetupKind::CustomGame, Inside(SetupDifficultyField), 0);
  // The entries count from 1, while SetDifficulty counts from 0: entry 3 is Hard, which is index
  // 2.
  SetupPress(state, record, SetupKind::CustomGame, Inside(SetupDifficultyEntry(3)), 0);
  EXPECT_FALSE(state.difficultyListOpen);
  EXPECT_EQ(EffectiveDifficulty(record), Difficulty::Hard);

  // "Very Hard" is the fourth entry only while it is offered.
  SetupPress(state, record, SetupKind::CustomGame, Inside(SetupDifficultyField), 0);
  // The default record, with seven planets, one rival, turns and no crowns, meets the conditions
  // for Very Hard, so a fourth entry exists.
  SetupPress(state, record, SetupKind::CustomGame, Inside(SetupDifficultyEntry(4)), 0);
  EXPECT_EQ(EffectiveDifficulty(record), Difficulty::VeryHard);
  StepAiPlayers(record, +1);
  EXPECT_EQ(EffectiveDifficulty(record), Difficulty::Hard);
  // Medium is set first so that a wrongly accepted press would be visible: a stored Very Hard
  // would read as Hard here, with two rivals.
  SetDifficulty(record, 1);
  SetupPress(state, record, SetupKind::CustomGame, Inside(SetupDifficultyField), 0);
  SetupPress(state, record, SetupKind::CustomGame, Inside(SetupDifficultyEntry(4)), 0);
  EXPECT_EQ(EffectiveDifficulty(record), Difficulty::Medium);
}

TEST(SetupScreen, ModeSteppersAndDensity) {
  SetupRecord record = NewSetupRecord(false);
  SetupScreenState state;
  SetupPress(state, record, SetupKind::CustomGame, Inside(SetupRealTime), 0);
  EXPECT_EQ(record.mode, MatchMode::RealTime);
  SetupPress(state, record, SetupKind::CustomGame, Inside(SetupAiPlus), 0);
  SetupPress(state, record, SetupKind::CustomGame, Inside(SetupCrownsPlus), 0);
  EXPECT_EQ(record.aiPlayers, 2);
  EXPECT_EQ(record.crowns, 1);
  // Steppers other than planets step once per press: no repeat runs.
  EXPECT_FALSE(state.planetsRepeat.active);

  // A press on the track sets the value at once, 52 units from the left end being 25, and also
  // starts a drag.
  SetupPress(state, record, SetupKind::CustomGame, {SetupSliderLeft + 52, SetupSliderY + 3}, 0);
  EXPECT_EQ(record.density, 25);
  EXPECT_TRUE(state.densityDrag);
  // The drag follows the pointer even 60 units below the track, and past the right end the value
  // stays at 100.
  SetupPointerMove(state, record, {SetupSliderRight + 40, SetupSliderY + 60});
  EXPECT_EQ(record.density, 100);
  SetupPointerRelease(state);
  // The left end would mean density 0, but after the release a move no longer counts.
  SetupPointerMove(state, record, {SetupSliderLeft, SetupSliderY});
  EXPECT_EQ(record.density, 100);
}

TEST(SetupScreen, AChosenMapHidesTheRandomMapSettings) {
  SetupRecord record = NewSetupRecord(false);
  // This map seats one rival and could take more, so a stepper that still reacted would change the
  // number checked below.
  ChooseMap(record, *DecodeMapCode("AV1-42-7-0-50-1-0-1"));
  SetupScreenState state;
  // (The mode buttons' place is under the button row here.)
  for (Rectangle r : {SetupDifficultyField, SetupAiPlus, SetupAiMinus, SetupCrownsPlus, SetupCrownsMinus}) {
    // The controls are not drawn for a chosen map, and their old places must not react either.
    EXPECT_EQ(SetupPress(state, record, SetupKind::CustomGame, Inside(r), 0), SetupAction::None);
  }
  EXPECT_FALSE(state.difficultyListOpen);
  EXPECT_EQ(record.aiPlayers, 1);
  EXPECT_EQ(record.mode, MatchMode::TurnBased);
  EXPECT_EQ(record.planets, 7);
}

}  // namespace
}  // namespace varnstar

namespace varnstar {
namespace {

TEST(MapCard, PreviewFitsThePlanetsIntoItsBox) {
  // The planets span 200 by 50 around the middle (100, 25), which gives the two axes different
  // scales to choose from; the smaller one keeps the shape and fits both.
  const std::vector<Planet> planets = {Planet{"A", 0, 0, 1, 5, 3}, Planet{"B", 100, 0, 0, 5, 7},
                                       Planet{"C", 200, 50, 2, 5, 3}};
  const std::vector<PreviewDot> dots = MapPreviewDots(planets, SetupMapCard);
  ASSERT_EQ(dots.size(), 3u);
  // Scale min(44 / 50, 88 / 200) = 0.44 around the box's middle (320, 106).
  EXPECT_FLOAT_EQ(dots[0].centre.x, 276);
  // A lies 25 above the middle of the map: 106 - 25 * 0.44 = 95. C lies as far below it, at 106 +
  // 11 = 117, and 100 * 0.44 = 44 to the right, at 364.
  EXPECT_FLOAT_EQ(dots[0].centre.y, 95);
  EXPECT_FLOAT_EQ(dots[2].centre.x, 364);
  EXPECT_FLOAT_EQ(dots[2].centre.y, 117);
  EXPECT_FLOAT_EQ(dots[0].radius, 3.3f);
  EXPECT_FLOAT_EQ(dots[1].radius, 2.0f);  // neutral
  // B has no owner, but it is a crown and takes that colour; it keeps the small radius of a
  // neutral planet.
  EXPECT_EQ(dots[1].colour.r, PreviewCrownColour.r);
  EXPECT_EQ(dots[1].colour.g, PreviewCrownColour.g);
  // C belongs to player 2, whose colour is orange.
  EXPECT_EQ(dots[2].colour.r, test::OrangeColour.r);
  EXPECT_EQ(dots[2].colour.g, test::OrangeColour.g);
  EXPECT_EQ(dots[2].colour.b, test::OrangeColour.b);
  // A single planet (spans below 1 count as 1) sits in the middle.
  const std::vector<PreviewDot> one = MapPreviewDots({Planet{"A", 40, 40, 1, 5, 3}}, {212, 150, 536, 74});
  // The preview box is at the left of the card, not in its centre: its middle is 212 + 55 = 267
  // across, and 150 + 74 / 2 = 187 down.
  EXPECT_FLOAT_EQ(one[0].centre.x, 267);
  EXPECT_FLOAT_EQ(one[0].centre.y, 187);
}

TEST(MapCard, DetailLine) {
  // The two codes differ only in the planet count, 9 against 12, and in the number before the
  // last, where 0 reads as turn based and 1 as real time.
  EXPECT_STREQ(MapCardDetail(*DecodeMapCode("AV1-42-9-0-50-1-0-1")), "9 planets   Turn based");
  EXPECT_STREQ(MapCardDetail(*DecodeMapCode("AV1-42-12-0-50-1-1-1")), "12 planets   Real time");
}

}  // namespace
}  // namespace varnstar
