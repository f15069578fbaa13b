#include "maps/map_code.h"

#include <gtest/gtest.h>

#include "maps/galaxy.h"
#include "tests/maps/map_test_support.h"

namespace varnstar {
namespace {

MapSettings Settings(uint32_t seed, int32_t planets, int32_t crowns, int32_t density, int32_t rivals,
                     MatchMode mode = MatchMode::TurnBased, Difficulty difficulty = Difficulty::Medium) {
  MapSettings s;
  s.seed = seed;
  s.planets = planets;
  s.crowns = crowns;
  s.density = density;
  s.rivals = rivals;
  s.mode = mode;
  s.difficulty = difficulty;
  return s;
}

TEST(NewRandomMap, CarriesTheSettingsAndNoPlanets) {
  const MapSettings s = Settings(0xDEADBEEF, 12, 2, 30, 3, MatchMode::RealTime, Difficulty::Hard);
  const GalaxyMap map = NewRandomMap(s);
  EXPECT_EQ(map.name, "Sector DEADBEEF");
  EXPECT_EQ(map.mode, MatchMode::RealTime);
  EXPECT_EQ(map.difficulty, Difficulty::Hard);
  EXPECT_EQ(map.planetCount, 12);
  EXPECT_EQ(map.crownCount, 2);
  EXPECT_EQ(map.density, 30);
  EXPECT_EQ(map.rivalCount, 3);
  EXPECT_EQ(map.settings, s);
  EXPECT_TRUE(map.generated);
  EXPECT_TRUE(map.planets.empty());
  EXPECT_EQ(NewRandomMap(Settings(42, 7, 0, 50, 1)).name, "Sector 0000002A");
  EXPECT_EQ(NewRandomMap(Settings(0, 7, 0, 50, 1)).name, "Sector 00000000");
}

TEST(MapPlanets, GeneratesForGeneratedMapsAndCopiesOtherwise) {
  const GalaxyMap generated = NewRandomMap(Settings(7, 20, 2, 80, 3));
  EXPECT_EQ(MapPlanets(generated), GenerateGalaxy(7, 20, 2, 80, 3));
  GalaxyMap authored;
  authored.planets = {{"A", 0, 0, 1, 5, 1}, {"B", 100, 0, 2, 5, 1}, {"C", 200, 0, 0, 5, 7}};
  EXPECT_EQ(MapPlanets(authored), authored.planets);
}

}  // namespace
}  // namespace varnstar
