/*
 * Holds the galaxy generator to its results at three levels. The layout tests check the grid that
 * LayoutGalaxy works out from planet count and density, the seeded tests compare whole planet
 * lists with fixed ones, and the sweeps check owners, crowns and spacing without knowing
 * positions. A change to the arithmetic or to the order of random draws fails here, because equal
 * inputs must go on giving equal maps.
 */
#include "maps/galaxy.h"
#include "tests/maps/map_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace varnstar {
namespace {

struct Row {
  std::string name;
  int32_t x, y, owner, ships, production;
};

// Planets are matched by position, so their order counts too. The size check is fatal because the
// loop indexes got by want's size; it ends this helper only, and the calling test goes on.
void ExpectPlanets(const std::vector<Planet>& got, const std::vector<Row>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const Planet& p = got[i];
    const Row& w = want[i];
    EXPECT_EQ(std::tie(p.name, p.x, p.y, p.owner, p.ships, p.production),
              std::tie(w.name, w.x, w.y, w.owner, w.ships, w.production))
        << "index " << i << ": got " << p.name << " " << p.x << "," << p.y << " owner " << p.owner
        << " ships " << p.ships << " production " << p.production;
  }
}

TEST(GalaxyLayout, DefaultCustomGameIsTheUnscaledSmallGrid) {
  const GalaxyLayout layout = LayoutGalaxy(7, 50);
  EXPECT_FALSE(layout.large);
  EXPECT_DOUBLE_EQ(layout.scale, 1.0);
  EXPECT_EQ(layout.width, 810);
  EXPECT_EQ(layout.height, 242);
  EXPECT_EQ(layout.columnSpacing, 184);
  EXPECT_EQ(layout.rowSpacing, 113);
  EXPECT_EQ(layout.originX, -5);
  EXPECT_EQ(layout.originY, 76);
  // Columns step by 184 and rows by 113. Cells are numbered down each column first: index 4 is
  // column 1, row 1, at (216, 197).
  const int32_t xs[] = {32, 216, 400, 584, 768};
  const int32_t ys[] = {84, 197, 310};
  for (int32_t column = 0; column < 5; ++column) {
    for (int32_t row = 0; row < 3; ++row) {
      EXPECT_EQ(LayoutCellPoint(layout, column * 3 + row), (GalaxyPoint{xs[column], ys[row]}))
          << "column " << column << " row " << row;
    }
  }
}

TEST(GalaxyLayout, DensestSmallMapKeepsTheMinimumRowSpacing) {
  const GalaxyLayout layout = LayoutGalaxy(7, 100);
  // Density 100 scales by 2^((50 - 100) / 100), about 0.707. The width follows, 810 to 573, but a
  // row spacing of 113 would shrink to about 80 and is held at 97. The height is then 2 * 97 + 16
  // = 210, just as the unscaled grid has 2 * 113 + 16 = 242.
  EXPECT_DOUBLE_EQ(layout.scale, 0.70710678118654757);
  EXPECT_EQ(layout.width, 573);
  EXPECT_EQ(layout.rowSpacing, 97);
  EXPECT_EQ(layout.height, 210);
  EXPECT_EQ(layout.originX, 113);
  // The middle stays put: 92 + 210 / 2 is 197, and so is 76 + 242 / 2 in the unscaled grid.
  EXPECT_EQ(layout.originY, 92);
}

TEST(GalaxyLayout, SizeDecidesBetweenSmallAndLargeGrids) {
  struct Case {
    int32_t planets, density;
    bool large;
    int32_t slots, rows, columns;
  };
  // Fifteen planets still get the small grid and sixteen the large one. A large grid has more
  // slots the lower the density: 60 planets at density 0 get 60 * 4 = 240, and 20 at density 80
  // get 20 * 2^0.4 = 26.4, rounded to 26, on 4 by 7 cells with two to spare.
  const Case cases[] = {
      {15, 50, false, 15, 3, 5},  {16, 100, true, 16, 3, 6}, {60, 0, true, 240, 10, 24},
      {20, 80, true, 26, 4, 7},   {3, 0, false, 3, 3, 5},
  };
  for (const Case& c : cases) {
    const GalaxyLayout layout = LayoutGalaxy(c.planets, c.density);
    EXPECT_EQ(std::tie(layout.large, layout.slots, layout.rows, layout.columns),
              std::tie(c.large, c.slots, c.rows, c.columns))
        << c.planets << " planets, density " << c.density << ": slots " << layout.slots << " rows "
        << layout.rows << " columns " << layout.columns;
  }
}

// The layout's powers of two are kept as numbers; at every density they must
// be the correctly rounded powers that pow gave when the maps were made (the
// C runtimes of both builds give them correctly rounded here).
TEST(GalaxyLayout, EveryDensityScalesAsThePowerOfTwo) {
  for (int32_t e = 0; e <= 100; ++e) {
    const GalaxyLayout small = LayoutGalaxy(7, e);
    // The doubles are compared exactly, since a difference in the last bit could tip a rounded
    // coordinate and move a planet.
    EXPECT_EQ(small.scale, std::pow(2.0, (50 - e) / 100.0)) << "density " << e;
    // w is the number of slots per planet: 4 at density 0, 2 at 50 and 1 at 100, so 40 planets get
    // 160, 80 and 40 slots. The scale is the square root of those slots over 15, the cell count of
    // the small grid.
    const double w = std::pow(2.0, (100 - e) / 50.0);
    const GalaxyLayout large = LayoutGalaxy(40, e);
    EXPECT_EQ(large.scale, std::sqrt(40 * w / 15.0)) << "density " << e;
    EXPECT_EQ(large.slots, static_cast<int32_t>(std::round(40 * w))) << "density " << e;
  }
}

TEST(GenerateGalaxy, Seed42DefaultCustomGame) {
  // The arguments are seed, planets, crowns, density and rivals. Owner 1 comes first, owner 2
  // last, and 0 is neutral. In these lists a neutral's ships go with its production: 7 ships for
  // production 2, 9 for 3, 13 for 4, and 18 for 7, which marks a crown.
  ExpectPlanets(GenerateGalaxy(42, 7, 0, 50, 1), {{"Sol", 18, 82, 1, 32, 3},
                                                  {"Lyra", 350, 231, 0, 7, 2},
                                                  {"Mira", 799, 77, 0, 9, 3},
                                                  {"Vela", 615, 173, 0, 13, 4},
                                                  {"Corvus", 66, 318, 0, 9, 3},
                                                  {"Pavo", 258, 318, 0, 7, 2},
                                                  {"Antares", 724, 279, 2, 32, 3}});
}

TEST(GenerateGalaxy, Seed1SmallestMapWithACrown) {
  ExpectPlanets(GenerateGalaxy(1, 3, 1, 50, 1),
                {{"Sol", 13, 190, 1, 32, 3}, {"Lyra", 451, 267, 0, 18, 7}, {"Antares", 782, 298, 2, 32, 3}});
}

TEST(GenerateGalaxy, Seed7LargeMapTrimmedWithRivalsAndCrowns) {
  // Density 80 lays out 26 slots for these 20 planets, so six go unused. Rivals after the first
  // sit inside the list, here Orion as owner 4 and Lupus as owner 3, and a coordinate may fall
  // below zero, as for Indus.
  ExpectPlanets(GenerateGalaxy(7, 20, 2, 80, 3), {{"Sol", 1008, 109, 1, 32, 3},
                                                  {"Lyra", 461, 351, 0, 18, 7},
                                                  {"Mira", 101, 272, 0, 18, 7},
                                                  {"Vela", 649, 218, 0, 13, 4},
                                                  {"Corvus", 678, 324, 0, 9, 3},
                                                  {"Pavo", 818, 347, 0, 7, 2},
                                                  {"Ara", 1064, 231, 0, 7, 2},
                                                  {"Orion", 169, 371, 4, 32, 3},
                                                  {"Carina", 906, 81, 0, 13, 4},
                                                  {"Draco", 768, 207, 0, 9, 3},
                                                  {"Lupus", 564, 342, 3, 32, 3},
                                                  {"Vega", 210, 272, 0, 7, 2},
                                                  {"Eridanus", 970, 202, 0, 9, 3},
                                                  {"Phoenix", 316, 93, 0, 13, 4},
                                                  {"Cetus", 312, 220, 0, 9, 3},
                                                  {"Aquila", 939, 295, 0, 7, 2},
                                                  {"Indus", -1, 301, 0, 7, 2},
                                                  {"Hydra", 391, 161, 0, 9, 3},
                                                  {"Perseus", 474, 254, 0, 13, 4},
                                                  {"Antares", 35, 106, 2, 32, 3}});
}

TEST(GenerateGalaxy, OutOfRangeRequestsGiveTheNearestAllowedMap) {
  struct Case {
    int32_t planets, crowns, density, rivals;  // as asked
    int32_t wantPlanets, wantCrowns, wantDensity, wantRivals;
  };
  // The limits build on each other: planets lie in 3..60, rivals in 1..planets - 2, and crowns in
  // 0..min(5, planets - rivals - 1). Asking for 20 planets, 9 crowns and 15 rivals so leaves 20 -
  // 15 - 1 = 4 crowns. The row of extreme values would show up a limit computed with overflow.
  const Case cases[] = {
      {0, 0, 50, 1, 3, 0, 50, 1},      {100, 0, 50, 1, 60, 0, 50, 1},   {7, 0, 50, 0, 7, 0, 50, 1},
      {7, 0, 50, 99, 7, 0, 50, 5},     {7, -1, 50, 1, 7, 0, 50, 1},     {7, 9, 50, 1, 7, 5, 50, 1},
      {7, 0, -5, 1, 7, 0, 0, 1},       {7, 0, 300, 1, 7, 0, 100, 1},    {3, 9, 50, 99, 3, 1, 50, 1},
      {-2147483647 - 1, 2147483647, 2147483647, -2147483647 - 1, 3, 1, 100, 1},
      {60, 9, -1, 99, 60, 1, 0, 58},   {20, 9, 80, 15, 20, 4, 80, 15},
  };
  for (const Case& c : cases) {
    for (uint32_t seed : {0u, 42u, 4294967295u}) {
      EXPECT_EQ(GenerateGalaxy(seed, c.planets, c.crowns, c.density, c.rivals),
                GenerateGalaxy(seed, c.wantPlanets, c.wantCrowns, c.wantDensity, c.wantRivals))
          << "seed " << seed << " asked " << c.planets << "/" << c.crowns << "/" << c.density << "/" << c.rivals;
    }
  }
}

TEST(GenerateGalaxy, SmallestMapIsPlayerCentreAndRival) {
  const std::vector<Planet> planets = GenerateGalaxy(5, 3, 0, 50, 4);
  ASSERT_EQ(planets.size(), 3u);
  EXPECT_EQ(planets[0].name, "Sol");
  EXPECT_EQ(planets[1].name, "Lyra");
  EXPECT_EQ(std::tie(planets[1].owner, planets[1].ships, planets[1].production), std::make_tuple(0, 7, 2));
  EXPECT_EQ(planets[2].name, "Antares");
}

// Counts and spacing over a sweep of sizes, densities, rival and crown
// counts: every map must hold exactly what its clamped inputs ask for.
TEST(GenerateGalaxy, EveryMapHoldsItsSeatsCrownsAndSpacing) {
  for (int32_t planets : {3, 4, 7, 11, 15, 16, 17, 24, 40, 60}) {
    for (int32_t density : {0, 33, 50, 77, 100}) {
      for (int32_t rivals : {1, 2, 5}) {
        for (int32_t crowns : {0, 1, 5}) {
          for (uint32_t seed : {0u, 3u, 1000u}) {
            // The expected counts are worked out apart from the generator. With 7 planets and 5
            // rivals, s is 5 and c is at most 7 - 5 - 1 = 1.
            const int32_t s = std::min(rivals, planets - 2);
            const int32_t c = std::min(crowns, std::min(5, planets - s - 1));
            const auto map = GenerateGalaxy(seed, planets, crowns, density, rivals);
            SCOPED_TRACE(testing::Message() << "seed " << seed << " planets " << planets << " density "
                                            << density << " rivals " << rivals << " crowns " << crowns);
            ASSERT_EQ(map.size(), static_cast<size_t>(planets));
            EXPECT_EQ(map.front().name, "Sol");
            EXPECT_EQ(map.front().owner, 1);
            EXPECT_EQ(map.back().name, "Antares");
            EXPECT_EQ(map.back().owner, 2);
            // One counter per owner, from 0 for neutrals up to s + 1; the fatal owner checks below
            // keep the index inside it.
            std::vector<int> seats(static_cast<size_t>(s) + 2, 0);
            int crownCount = 0;
            std::set<std::string> names;
            for (size_t i = 0; i < map.size(); ++i) {
              const Planet& p = map[i];
              names.insert(p.name);
              ASSERT_GE(p.owner, 0);
              ASSERT_LE(p.owner, s + 1);
              ++seats[static_cast<size_t>(p.owner)];
              if (p.owner != 0) {
                EXPECT_EQ(std::tie(p.ships, p.production), std::make_tuple(32, 3));
              }
              if (p.production == 7) {
                ++crownCount;
                EXPECT_EQ(p.owner, 0);
                EXPECT_EQ(p.ships, 18);
              }
              for (size_t j = 0; j < i; ++j) {
                // Squared distances need no root: 9409 is 97 * 97, the same 97 that limits the row
                // spacing.
                const int64_t dx = p.x - map[j].x;
                const int64_t dy = p.y - map[j].y;
                EXPECT_GE(dx * dx + dy * dy, 9409) << p.name << " and " << map[j].name;
              }
            }
            for (int32_t owner = 1; owner <= s + 1; ++owner) EXPECT_EQ(seats[static_cast<size_t>(owner)], 1);
            EXPECT_EQ(crownCount, c);
            EXPECT_EQ(names.size(), map.size());
            if (c > 0) {
              EXPECT_EQ(map[1].production, 7);  // the centre is the first crown
            }
          }
        }
      }
    }
  }
}

TEST(GenerateGalaxy, CentreGoesToARivalOnlyWithoutCrowns) {
  bool centreTaken = false;
  for (uint32_t seed = 0; seed < 300; ++seed) {
    // An owner above 2 is one of the extra rivals. No single seed has to put one in the centre, so
    // one hit in 300 is enough, while the crowned maps must hold for every seed.
    if (GenerateGalaxy(seed, 7, 0, 50, 5)[1].owner > 2) centreTaken = true;
    const auto withCrown = GenerateGalaxy(seed, 7, 1, 50, 4);
    ASSERT_EQ(withCrown[1].owner, 0) << "seed " << seed;
    ASSERT_EQ(withCrown[1].production, 7) << "seed " << seed;
  }
  EXPECT_TRUE(centreTaken);
}

TEST(GenerateGalaxy, EqualInputsGiveEqualMaps) {
  for (uint32_t seed : {1u, 77u, 123456789u}) {
    EXPECT_EQ(GenerateGalaxy(seed, 60, 5, 0, 5), GenerateGalaxy(seed, 60, 5, 0, 5));
    EXPECT_EQ(GenerateGalaxy(seed, 9, 2, 30, 2), GenerateGalaxy(seed, 9, 2, 30, 2));
  }
  // Without this, a generator that ignored its seed would pass the checks above.
  EXPECT_NE(GenerateGalaxy(1, 7, 0, 50, 1), GenerateGalaxy(2, 7, 0, 50, 1));
}

}  // namespace
}  // namespace varnstar
