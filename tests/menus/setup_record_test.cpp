// The setup record's limits, the Very Hard rule, chosen maps and the
// planets stepper's hold-to-repeat timing.

#include <gtest/gtest.h>

#include "maps/map_code.h"
#include "ui/screens/setup_record.h"
#include "ui/screens/setup_screen.h"

namespace varnstar {
namespace {

// Writes the three values directly and only then applies the limits, so a test starts from a
// record that keeps the rules. Values beyond a bound come out lowered rather than rejected.
SetupRecord Offline(int32_t planets, int32_t ai, int32_t crowns) {
  SetupRecord record = NewSetupRecord(false);
  record.planets = planets;
  record.aiPlayers = ai;
  record.crowns = crowns;
  ApplySetupLimits(record);
  return record;
}

TEST(SetupRecord, DefaultsOfTheThreeRecords) {
  const SetupRecord custom = NewSetupRecord(false);
  EXPECT_FALSE(custom.online);
  EXPECT_FALSE(custom.map.has_value());
  EXPECT_EQ(custom.mode, MatchMode::TurnBased);
  EXPECT_EQ(custom.planets, 7);
  EXPECT_EQ(custom.crowns, 0);
  EXPECT_EQ(custom.density, 50);
  EXPECT_EQ(custom.aiPlayers, 1);
  // The difficulty is read through EffectiveDifficulty, since the stored choice and the one that
  // is played can differ.
  EXPECT_EQ(EffectiveDifficulty(custom), Difficulty::Medium);
  const SetupRecord room = NewSetupRecord(true);
  EXPECT_TRUE(room.online);
  // A room may start without AI players, whereas an offline game needs at least one rival.
  EXPECT_EQ(room.aiPlayers, 0);
}

TEST(SetupRecord, ThreePlanetsOfflineAllowOneRivalAndAtMostOneCrown) {
  // The smallest map: the rivals are bounded by 3 - 2 = 1 and the crowns by 3 - 1 - 1 = 1. With
  // the minimum of rivals also 1, neither direction of that stepper can move.
  SetupRecord record = Offline(3, 1, 0);
  EXPECT_EQ(MinAiPlayers(record), 1);
  EXPECT_EQ(MaxAiPlayers(record), 1);
  StepAiPlayers(record, +1);
  EXPECT_EQ(record.aiPlayers, 1);
  StepAiPlayers(record, -1);
  EXPECT_EQ(record.aiPlayers, 1);
  StepCrowns(record, +1);
  StepCrowns(record, +1);
  EXPECT_EQ(record.crowns, 1);
  // Three planets are the lower end of the range, so this step changes nothing.
  StepPlanets(record, -1);
  EXPECT_EQ(record.planets, 3);
}

// Each bound follows from the one before: planets, then AI players, then crowns.
TEST(SetupRecord, RaisingRivalsAndLoweringPlanetsLowerTheCrowns) {
  // Starts right at the crown limit, min(5, 7 - 1 - 1) = 5, so that each further rival has to push
  // the crowns down.
  SetupRecord record = Offline(7, 1, 5);
  ASSERT_EQ(record.crowns, 5);
  StepAiPlayers(record, +1);
  StepAiPlayers(record, +1);
  EXPECT_EQ(record.aiPlayers, 3);
  EXPECT_EQ(record.crowns, 3);  // min(5, 7 - 3 - 1)
  StepPlanets(record, -1);
  StepPlanets(record, -1);
  EXPECT_EQ(record.planets, 5);
  EXPECT_EQ(record.aiPlayers, 3);  // min(5, 5 - 2)
  EXPECT_EQ(record.crowns, 1);     // min(5, 5 - 3 - 1)
}

TEST(SetupRecord, LimitsTable) {
  struct Case {
    bool online;
    int32_t planets;
    int32_t ai;
    int32_t minAi, maxAi, maxCrowns;
  };
  // Offline the most rivals are min(5, planets - 2) and the most crowns min(5, planets - rivals -
  // 1). Online both bounds are one tighter before the cap of 5: 4 planets allow 4 - 3 = 1 AI
  // player, and 8 planets with 5 of them leave 8 - 5 - 2 = 1 crown.
  const Case cases[] = {
      {false, 3, 1, 1, 1, 1},  {false, 4, 2, 1, 2, 1},  {false, 7, 1, 1, 5, 5},  {false, 60, 5, 1, 5, 5},
      {true, 3, 0, 0, 0, 1},   {true, 4, 1, 0, 1, 1},   {true, 8, 5, 0, 5, 1},   {true, 60, 0, 0, 5, 5},
  };
  for (const Case& c : cases) {
    SetupRecord record = NewSetupRecord(c.online);
    record.planets = c.planets;
    record.aiPlayers = c.ai;
    ApplySetupLimits(record);
    SCOPED_TRACE(testing::Message() << (c.online ? "online " : "offline ") << c.planets << " planets, " << c.ai
                                    << " AI");
    // The rows use permitted numbers of AI players, so applying the limits must leave them alone.
    // The crown bound checked below depends on that number.
    EXPECT_EQ(record.aiPlayers, c.ai);
    EXPECT_EQ(MinAiPlayers(record), c.minAi);
    EXPECT_EQ(MaxAiPlayers(record), c.maxAi);
    EXPECT_EQ(MaxCrowns(record), c.maxCrowns);
  }
}

TEST(SetupRecord, ValuesOutsideTheirRangesAreClamped) {
  SetupRecord record = NewSetupRecord(false);
  record.planets = 99;
  record.density = -4;
  record.aiPlayers = 9;
  record.crowns = 9;
  // Planets are brought down to 60 first; the bounds for rivals and crowns then follow from 60 and
  // end at their cap of 5.
  ApplySetupLimits(record);
  EXPECT_EQ(record.planets, 60);
  EXPECT_EQ(record.density, 0);
  EXPECT_EQ(record.aiPlayers, 5);
  EXPECT_EQ(record.crowns, 5);
  // The setter clamps by itself, without another call of ApplySetupLimits.
  SetDensity(record, 130);
  EXPECT_EQ(record.density, 100);
}

TEST(SetupRecord, VeryHardOfferedOnlyForOneRivalInTurnsOnSmallMaps) {
  struct Case {
    MatchMode mode;
    int32_t planets, ai, crowns;
    bool offered;
  };
  // The rows sit on both sides of each limit: 5 to 15 planets, a single rival, at most two crowns,
  // turn-based. None of them is altered by ApplySetupLimits, so the offer is judged on the very
  // values listed.
  const Case cases[] = {
      {MatchMode::TurnBased, 7, 1, 0, true},   {MatchMode::TurnBased, 5, 1, 2, true},
      {MatchMode::TurnBased, 15, 1, 0, true},  {MatchMode::TurnBased, 16, 1, 0, false},
      {MatchMode::TurnBased, 4, 1, 0, false},  {MatchMode::TurnBased, 7, 2, 0, false},
      {MatchMode::TurnBased, 9, 1, 3, false},  {MatchMode::RealTime, 7, 1, 0, false},
  };
  for (const Case& c : cases) {
    SetupRecord record = NewSetupRecord(false);
    record.mode = c.mode;
    record.planets = c.planets;
    record.aiPlayers = c.ai;
    record.crowns = c.crowns;
    // Index 3 is Very Hard. It is written past the setter, whether or not the row offers it.
    record.difficulty = 3;
    ApplySetupLimits(record);
    SCOPED_TRACE(testing::Message() << c.planets << " planets, " << c.ai << " AI, " << c.crowns << " crowns");
    EXPECT_EQ(VeryHardOffered(record), c.offered);
    EXPECT_EQ(SetupDifficultyEntries(record), c.offered ? 4 : 3);
    // A record that holds Very Hard where it is not offered shows and plays Hard.
    EXPECT_EQ(EffectiveDifficulty(record), c.offered ? Difficulty::VeryHard : Difficulty::Hard);
  }
}

TEST(SetupRecord, VeryHardComesBackWhenTheMapIsSmallAgain) {
  SetupRecord record = Offline(15, 1, 0);
  // Fifteen planets are the most that still offer Very Hard, so a single step either way withdraws
  // it and brings it back. The stored choice stays at 3 throughout; only the effective difficulty
  // changes.
  SetDifficulty(record, 3);
  StepPlanets(record, +1);
  EXPECT_EQ(EffectiveDifficulty(record), Difficulty::Hard);
  StepPlanets(record, -1);
  EXPECT_EQ(EffectiveDifficulty(record), Difficulty::VeryHard);
  const Match match = MatchFromRecord(record, 42);
  // The match is given the effective difficulty, the same one the screen shows.
  EXPECT_EQ(match.difficulty, Difficulty::VeryHard);
}

GalaxyMap ThreeRivalMap() {
  // Seven planets, three of them rivals' and none a crown: capacity 3 + 1 + 3 = 7.
  return ReseatRivals(*DecodeMapCode("AV1-42-7-0-50-1-0-1"), 3, Difficulty::Hard);
}

TEST(SetupRecord, AChosenMapBringsItsRivalsAndTheRandomSettingsComeBack) {
  // Two rivals and Easy are the random settings to be remembered. The map differs in both, with
  // three rivals and Hard, so a mix-up would show.
  SetupRecord record = Offline(9, 2, 0);
  SetDifficulty(record, 0);
  SetMode(record, MatchMode::RealTime);
  const GalaxyMap map = ThreeRivalMap();
  ChooseMap(record, map);
  ASSERT_TRUE(record.map.has_value());
  EXPECT_EQ(record.aiPlayers, 3);
  EXPECT_EQ(EffectiveDifficulty(record), Difficulty::Hard);
  // The map's own mode overrides the real-time choice made before it.
  EXPECT_EQ(record.mode, MatchMode::TurnBased);
  // The bound on rivals comes from the map's seats, not the planets setting.
  EXPECT_EQ(MaxAiPlayers(record), 5);
  // Choosing another map keeps what the random map had, not the first map's.
  ChooseMap(record, *DecodeMapCode("AV1-7-5-0-50-1-0-2"));
  EXPECT_EQ(record.aiPlayers, 1);
  ChooseRandomMap(record);
  EXPECT_FALSE(record.map.has_value());
  // Back to the two rivals from before the first map. Had the second ChooseMap stored the current
  // values again, this would be 3 and the difficulty Hard.
  EXPECT_EQ(record.aiPlayers, 2);
  EXPECT_EQ(EffectiveDifficulty(record), Difficulty::Easy);
  EXPECT_EQ(record.planets, 9);
}

TEST(SetupRecord, TheOnlineRoomKeepsASeatFreeOnAChosenMap) {
  SetupRecord room = NewSetupRecord(true);
  const GalaxyMap map = *DecodeMapCode("AV1-42-7-2-50-1-0-1");  // capacity 1 + 1 + 3 = 5
  ChooseMap(room, map);
  // Online two of the five seats stay out of the AI players' reach, 5 - 2 = 3; offline it is one,
  // 5 - 1 = 4.
  EXPECT_EQ(MaxAiPlayers(room), 3);
  SetupRecord offline = NewSetupRecord(false);
  ChooseMap(offline, map);
  EXPECT_EQ(MaxAiPlayers(offline), 4);
}

TEST(SetupRecord, MatchesFromARandomRecordAndFromAChosenMap) {
  SetupRecord record = Offline(12, 3, 2);
  SetMode(record, MatchMode::RealTime);
  SetDifficulty(record, 2);
  GalaxyMap built;
  // The last argument is optional and receives the map that was built for the match, so the test
  // can check that its planets are the match's planets.
  const Match random = MatchFromRecord(record, 0xBEEF, &built);
  EXPECT_EQ(random.mode, MatchMode::RealTime);
  EXPECT_EQ(random.difficulty, Difficulty::Hard);
  EXPECT_EQ(random.planets.size(), 12u);
  EXPECT_EQ(random.rivalCount, 3);
  EXPECT_EQ(built.settings.seed, 0xBEEFu);
  EXPECT_EQ(built.crownCount, 2);
  EXPECT_EQ(random.planets, MapPlanets(built));

  // A chosen map plays its own planets, reseated to the record's rivals.
  SetupRecord chosen = NewSetupRecord(false);
  ChooseMap(chosen, *DecodeMapCode("AV1-42-7-0-50-1-0-1"));
  // A step may be larger than one: the map's single rival becomes three.
  StepAiPlayers(chosen, +2);
  const Match match = MatchFromRecord(chosen, 1, &built);
  EXPECT_EQ(match.rivalCount, 3);
  EXPECT_EQ(match.planets.size(), 7u);
  EXPECT_EQ(match.planets[0].name, "Sol");
  // The returned map is the reseated one, with three rivals, and not the map as it was chosen.
  EXPECT_EQ(built.rivalCount, 3);
}

// The step times since the press: 0 (the press itself), then every 200 ms,
// every 100 ms from 1.5 s and every 40 ms from 2.5 s.
TEST(StepperRepeat, StepsFollowTheSchedule) {
  EXPECT_DOUBLE_EQ(NextRepeatStep(0), 200);
  EXPECT_DOUBLE_EQ(NextRepeatStep(1200), 1400);
  // Where the pace changes, the next step is cut short: 1400 + 200 would be 1600, but the faster
  // stretch begins at 1500. The same happens from 2400 to 2500 in the last change of pace.
  EXPECT_DOUBLE_EQ(NextRepeatStep(1400), 1500);
  EXPECT_DOUBLE_EQ(NextRepeatStep(1500), 1600);
  EXPECT_DOUBLE_EQ(NextRepeatStep(2400), 2500);
  EXPECT_DOUBLE_EQ(NextRepeatStep(2500), 2540);
  EXPECT_DOUBLE_EQ(NextRepeatStep(3000), 3040);

  StepperRepeat repeat;
  StartRepeat(repeat, +1, 10000);
  const struct {
    double at;
    int32_t steps;  // further steps due since the previous check
  } checks[] = {{10199, 0}, {10200, 1}, {10999, 3}, {11500, 4}, {11550, 0}, {12500, 10}, {12620, 3}};
  // The checks build on each other, because DueRepeatSteps remembers the steps it has handed out.
  // By 10999 the steps at 400, 600 and 800 are due; by 11500 those at 1000, 1200, 1400 and 1500;
  // by 12620 those at 2540, 2580 and 2620.
  for (const auto& check : checks) {
    SCOPED_TRACE(check.at - 10000);
    EXPECT_EQ(DueRepeatSteps(repeat, check.at), check.steps);
  }
  repeat.active = false;
  // An ended repeat owes nothing, however much time has gone by.
  EXPECT_EQ(DueRepeatSteps(repeat, 20000), 0);
}

TEST(StepperRepeat, HoldingPlusFromSevenReachesSixtyAndStops) {
  SetupRecord record = NewSetupRecord(false);
  SetupScreenState state;
  const Vector2 plus{SetupPlanetsPlus.x + 10, SetupPlanetsPlus.y + 10};
  EXPECT_EQ(SetupPress(state, record, SetupKind::CustomGame, plus, 0), SetupAction::None);
  // The press itself makes the first step, from 7 to 8; the repeat adds the others.
  EXPECT_EQ(record.planets, 8);
  ASSERT_TRUE(state.planetsRepeat.active);
  // Plays a held button in frames of 16 ms. The remaining 52 steps are done after 3860 ms: 18 up
  // to 2500 ms, then 34 at 40 ms each. The loop runs on past that to show that the count stays at
  // 60.
  for (double now = 0; now <= 6000; now += 16) UpdateSetupRepeat(state, record, plus, true, true, now);
  EXPECT_EQ(record.planets, 60);
  // Reaching the limit ends the repeat although the button is still held.
  EXPECT_FALSE(state.planetsRepeat.active);
}

TEST(StepperRepeat, ReleaseLeavingTheButtonOrLosingFocusStopAtOnce) {
  const Vector2 minus{SetupPlanetsMinus.x + 10, SetupPlanetsMinus.y + 10};
  struct Case {
    const char* what;
    bool down, focused, onButton;
  };
  for (const Case& c : {Case{"release", false, true, true}, Case{"focus", true, false, true},
                        Case{"left the button", true, true, false}}) {
    SCOPED_TRACE(c.what);
    SetupRecord record = Offline(40, 1, 0);
    SetupScreenState state;
    SetupPress(state, record, SetupKind::CustomGame, minus, 0);
    UpdateSetupRepeat(state, record, minus, true, true, 450);  // steps at 200 and 400
    // 40, less one for the press and two for the repeat.
    EXPECT_EQ(record.planets, 37);
    // The step at 600 ms is overdue by now, but the reason to stop is looked at first, so it is
    // dropped.
    UpdateSetupRepeat(state, record, c.onButton ? minus : Vector2{10, 10}, c.down, c.focused, 650);
    // Coming back with the button down does not resume the repeat; it takes a new press.
    UpdateSetupRepeat(state, record, minus, true, true, 2000);
    EXPECT_EQ(record.planets, 37);
    EXPECT_FALSE(state.planetsRepeat.active);
  }
}

TEST(StepperRepeat, HoldingMinusStopsAtThree) {
  SetupRecord record = Offline(5, 1, 0);
  SetupScreenState state;
  const Vector2 minus{SetupPlanetsMinus.x + 10, SetupPlanetsMinus.y + 10};
  SetupPress(state, record, SetupKind::CustomGame, minus, 0);
  // The press gives 4 and the step at 200 ms gives 3, where the repeat must end.
  for (double now = 0; now <= 3000; now += 16) UpdateSetupRepeat(state, record, minus, true, true, now);
  EXPECT_EQ(record.planets, 3);
  EXPECT_FALSE(state.planetsRepeat.active);
}

}  // namespace
}  // namespace varnstar
