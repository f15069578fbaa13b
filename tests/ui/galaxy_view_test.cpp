// Where fleets are drawn, what is highlighted, and the effect randomness.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/match.h"
#include "ui/galaxy_view.h"

namespace varnstar {
namespace {

Planet MakePlanet(int x, int y, int owner, int ships, int production) {
  Planet p;
  p.name = "P";
  p.x = x;
  p.y = y;
  p.owner = owner;
  p.ships = ships;
  p.production = production;
  return p;
}

Match Line() {
  // Three planets on one row, 280 map units apart.
  return NewMatch(MatchMode::TurnBased,
                  {MakePlanet(100, 200, 1, 50, 3), MakePlanet(380, 200, 0, 5, 0), MakePlanet(660, 200, 2, 20, 3)},
                  Difficulty::Medium);
}

TEST(GalaxyView, FleetPathRunsRimToRimAndClampsItsProgress) {
  Match m = Line();
  Fleet f{1, 0, 1, 10, 0, 40};
  struct Case {
    double now;
    float x;
  };
  // Source rim: 180 + 22 + 15 = 217; destination rim: 460 - 16 - 13 = 431.
  const Case cases[] = {{0, 217}, {20, 324}, {40, 431}, {-5, 217}, {90, 431}};
  for (const Case& c : cases) {
    const FleetPath path = ComputeFleetPath(m, f, false, c.now, false, {});
    EXPECT_FLOAT_EQ(path.position.x, c.x) << c.now;
    EXPECT_FLOAT_EQ(path.position.y, 272.0f);
    EXPECT_FLOAT_EQ(path.trailStart.x, 217.0f);
  }
  f.arrivalTick = f.launchTick;  // no travel time: drawn at the end
  EXPECT_FLOAT_EQ(ComputeFleetPath(m, f, false, 0, false, {}).position.x, 431.0f);
}

TEST(GalaxyView, HiddenPathsStartAtTheShipExceptAlongAStandingRoute) {
  Match m = Line();
  const Fleet mine{1, 0, 1, 10, 0, 40};
  StandingOrders standing;
  EXPECT_FLOAT_EQ(ComputeFleetPath(m, mine, false, 20, true, standing).trailStart.x, 324.0f);
  standing[0] = AutoOrder{5, 50, {1}};
  EXPECT_FLOAT_EQ(ComputeFleetPath(m, mine, false, 20, true, standing).trailStart.x, 217.0f);
  // Another destination, or a source the player lost, hides the path again.
  standing[0].destinations = {2};
  EXPECT_FLOAT_EQ(ComputeFleetPath(m, mine, false, 20, true, standing).trailStart.x, 324.0f);
  standing[0].destinations = {1};
  m.planets[0].owner = 2;
  EXPECT_FLOAT_EQ(ComputeFleetPath(m, mine, false, 20, true, standing).trailStart.x, 324.0f);
}

TEST(GalaxyView, HighlightFollowsSelectionInspectionAndPathFocus) {
  Match m = Line();
  const Fleet attack{1, 0, 2, 10, 0, 80};
  const Fleet rival{2, 2, 1, 4, 0, 40};
  const Fleet reinforce{2, 1, 2, 3, 0, 40};
  Selection selection;
  InspectedPlanet inspected;
  PathFocus focus;
  EXPECT_TRUE(FleetHighlighted(m, rival, selection, inspected, focus));  // no focus: all
  selection.sources = {0};
  EXPECT_TRUE(FleetHighlighted(m, attack, selection, inspected, focus));
  EXPECT_FALSE(FleetHighlighted(m, rival, selection, inspected, focus));
  selection.sources.clear();
  inspected = {true, 1};
  EXPECT_TRUE(FleetHighlighted(m, rival, selection, inspected, focus));
  EXPECT_FALSE(FleetHighlighted(m, attack, selection, inspected, focus));
  inspected = {};
  // A path focus on planet 2, attacking: every attacker of 2, not its reinforcements.
  focus.set = true;
  focus.kind = FocusKind::Path;
  focus.destination = 2;
  focus.reinforce = false;
  EXPECT_TRUE(FleetHighlighted(m, attack, selection, inspected, focus));
  EXPECT_FALSE(FleetHighlighted(m, reinforce, selection, inspected, focus));
  focus.kind = FocusKind::Fleet;
  focus.fleet = reinforce;
  EXPECT_FALSE(FleetHighlighted(m, attack, selection, inspected, focus));
}

TEST(GalaxyView, PathFocusPanelGroupsByArrivalAndPagesLongLists) {
  Match m = Line();
  m.mode = MatchMode::RealTime;
  m.fleets = {{1, 0, 2, 1, 0, 15}, {1, 0, 2, 4, 0, 18}, {1, 1, 2, 6, 0, 35}};
  PathFocus focus;
  focus.set = true;
  focus.kind = FocusKind::Path;
  focus.destination = 2;
  focus.source = 0;
  focus.fraction = 0.5f;
  const std::vector<std::string> lines = PathFocusLines(m, focus, 0.0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "5 ships in 2 seconds");  // ticks 15 and 18 both round up to 2 s
  EXPECT_EQ(lines[1], "6 ships in 4 seconds");
  m.mode = MatchMode::TurnBased;
  m.fleets = {{1, 0, 2, 1, 0, 15}};
  EXPECT_EQ(PathFocusLines(m, focus, 0.0), std::vector<std::string>{"1 ship in 1 turn"});

  // 30 arrival times: more than fit, so pages of (438 - 48) / 22 = 17 rows.
  m.fleets.clear();
  for (int i = 1; i <= 30; ++i) m.fleets.push_back({1, 0, 2, 1, 0, 20 * i});
  MapView view;
  view.ResetView(m.planets);
  auto width = [](const char* text, float) { return static_cast<float>(std::char_traits<char>::length(text)) * 8.0f; };
  const PathPanel panel = LayoutPathPanel(m, focus, view, 0.0, false, {}, width);
  ASSERT_TRUE(panel.shown);
  EXPECT_TRUE(panel.pager);
  EXPECT_EQ(panel.pages, 2);
  EXPECT_EQ(panel.lines.size(), 17u);
  EXPECT_FLOAT_EQ(panel.rect.height, 17 * 22 + 8 + 34);
  // Kept inside the map area.
  EXPECT_GE(panel.rect.y, 105.0f);
  EXPECT_LE(panel.rect.y + panel.rect.height, 102.0f + 438.0f - 3.0f + 0.01f);
}

// What each label says, in placement order.
std::vector<std::string> LabelTexts(const std::vector<FleetLabel>& labels) {
  std::vector<std::string> texts;
  for (const FleetLabel& label : labels) {
    texts.push_back(std::string(label.request.kind == LabelKind::Arrival ? "arrival " : "count ") + label.text +
                    (label.highlighted ? "" : " dim"));
  }
  return texts;
}

TEST(GalaxyView, LabelsCountEveryFleetAndOneArrivalPerPathAndTickHighlightedFirst) {
  Match m = Line();
  m.mode = MatchMode::RealTime;
  m.fleets = {
      {1, 0, 1, 10, 0, 30},  // two fleets on one path landing together: one arrival label
      {1, 0, 1, 11, 0, 30},  //
      {1, 0, 1, 12, 0, 50},  // same path, later: a second one
      {2, 1, 0, 13, 0, 30},  // the way back is another path
      {2, 2, 1, 14, 0, 30},  // not touching the selection: dimmed, placed last
  };
  Selection selection;
  selection.sources = {0};
  auto width = [](const char* text, float) { return static_cast<float>(std::char_traits<char>::length(text)) * 8.0f; };
  MapView view;
  view.ResetView(m.planets);
  std::vector<FleetLabel> labels;
  BuildFleetLabels(m, view, selection, {}, {}, 0.0, width, labels);
  EXPECT_EQ(LabelTexts(labels), (std::vector<std::string>{"count 10", "count 11", "count 12", "count 13", "arrival 3s",
                                                         "arrival 5s", "arrival 3s", "count 14 dim", "arrival 3s dim"}));
  EXPECT_FLOAT_EQ(labels[0].request.width, 2 * 8 + 8);
  EXPECT_FLOAT_EQ(labels[4].request.width, 2 * 8 + 8);
  EXPECT_FLOAT_EQ(labels[4].request.pathFrom.x, PlanetViewPosition(m.planets[0], false).x);
  EXPECT_FLOAT_EQ(labels[6].request.pathFrom.x, PlanetViewPosition(m.planets[1], false).x);

  // A long column of fleets on one path with three landing times: one label
  // for each time, in the order the times first appear, spoken by that fleet.
  m.mode = MatchMode::TurnBased;
  m.fleets.clear();
  const int64_t ticks[] = {60, 40, 60, 80};
  for (int i = 0; i < 40; ++i) m.fleets.push_back({1, 0, 2, 100 + i, 0, ticks[i % 4]});
  BuildFleetLabels(m, view, {}, {}, {}, 0.0, width, labels);
  ASSERT_EQ(labels.size(), 43u);
  std::vector<std::string> arrivals;
  for (size_t i = 40; i < labels.size(); ++i) arrivals.push_back(labels[i].text);
  EXPECT_EQ(arrivals, (std::vector<std::string>{"3t", "2t", "4t"}));
  EXPECT_STREQ(labels[39].text, "139");
}

TEST(GalaxyView, EffectRandomnessMatchesItsHashOnKnownValues) {
  Impact impact;
  impact.fleet = {2, 2, 5, 7, 60, 100};
  EXPECT_EQ(EffectSeed(impact), 3176u);
  // Values worked out independently from the hash's definition.
  EXPECT_NEAR(EffectFraction(3176u, 0, 0x9E3779B9u), 0.20869764, 1e-6);
  EXPECT_NEAR(EffectFraction(3176u, 3, 0x11A25CCAu), 0.66436255, 1e-6);
  EXPECT_NEAR(EffectFraction(3176u + 17u, 10, 0x035E2A92u), 0.34686809, 1e-6);
  // Only the low 32 bits of the arrival tick count.
  impact.fleet = {2, 1, 2, 9, 0, (int64_t{1} << 40) + 5};
  EXPECT_EQ(EffectSeed(impact), 195u);
}

}  // namespace
}  // namespace varnstar
