/*
 * Checks the two text forms of a map and the operations built on them. A random-map code starts
 * with AV1 and holds just the settings, so its planet list stays empty until MapPlanets generates
 * it; an authored code starts with AA1 and spells out each planet. EncodeMapCode picks the form
 * from the generated flag, and DecodeMapCode reads either one or returns nothing. Reseating to
 * another rival count turns a generated map into an authored one, so those tests pass from the
 * first form to the second.
 */
#include "maps/map_code.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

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
  // The name is the seed as eight upper-case hex digits padded with zeros, so 42 is 2A and becomes
  // 0000002A.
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


// GenerateGalaxy(42, 7, 0, 50, 1) spelled out. It pins the generator's output as well as the
// writer's format, so a change in how planets are drawn or placed shows up here too.
constexpr const char* Seed42Authored =
    "AA1.0.1.Sector~0000002A.Sol,18,82,1,32,3.Lyra,350,231,0,7,2.Mira,799,77,0,9,3.Vela,615,173,0,13,4."
    "Corvus,66,318,0,9,3.Pavo,258,318,0,7,2.Antares,724,279,2,32,3";

// EXPECT is used since an ASSERT cannot sit in a function that returns a value. If the code does
// not decode, the failure is recorded and the test goes on with a default map, so no empty
// optional is read.
GalaxyMap Decoded(std::string_view code) {
  std::optional<GalaxyMap> map = DecodeMapCode(code);
  EXPECT_TRUE(map.has_value()) << code;
  return map.value_or(GalaxyMap{});
}

TEST(RandomMapCode, DefaultCustomGameReadsAndWritesBack) {
  const GalaxyMap map = Decoded("AV1-42-7-0-50-1-0-1");
  EXPECT_EQ(map, NewRandomMap(Settings(42, 7, 0, 50, 1, MatchMode::TurnBased, Difficulty::Medium)));
  EXPECT_EQ(map.name, "Sector 0000002A");
  EXPECT_EQ(EncodeMapCode(map), "AV1-42-7-0-50-1-0-1");
  EXPECT_EQ(EncodeRandomMapCode(map.settings), "AV1-42-7-0-50-1-0-1");
}

TEST(RandomMapCode, ModeDifficultyAndLargestSeed) {
  EXPECT_EQ(Decoded("AV1-4294967295-7-0-50-1-0-1").name, "Sector FFFFFFFF");
  const GalaxyMap realTime = Decoded("AV1-42-7-0-50-1-1-2");
  EXPECT_EQ(realTime.mode, MatchMode::RealTime);
  EXPECT_EQ(realTime.difficulty, Difficulty::Hard);
  // Mode and difficulty are held twice, on the map and in its settings. Both copies have to follow
  // the code, because EncodeRandomMapCode sees only the settings.
  EXPECT_EQ(realTime.settings.mode, MatchMode::RealTime);
  EXPECT_EQ(realTime.settings.difficulty, Difficulty::Hard);
  EXPECT_EQ(EncodeAuthoredMapCode(realTime).rfind("AA1.1.2.", 0), 0u);
}

TEST(RandomMapCode, LeadingZerosReadButAreNotNormalForm) {
  EXPECT_EQ(EncodeMapCode(Decoded("AV1-042-7-0-50-1-0-1")), "AV1-42-7-0-50-1-0-1");
  EXPECT_EQ(EncodeMapCode(Decoded("AV1-0-007-00-050-01-0-01")), "AV1-0-7-0-50-1-0-1");
  // 64 bytes is the longest random-map code; the zeros pad the seed.
  const std::string padded = "AV1-" + std::string(41, '0') + "42-7-0-50-1-0-1";
  ASSERT_EQ(padded.size(), 60u);
  const std::string at64 = "AV1-" + std::string(45, '0') + "42-7-0-50-1-0-1";
  ASSERT_EQ(at64.size(), 64u);
  EXPECT_EQ(EncodeMapCode(Decoded(at64)), "AV1-42-7-0-50-1-0-1");
  // One more zero leaves the seed at 42 but makes 65 bytes, so the length alone gets it refused.
  EXPECT_FALSE(DecodeMapCode("AV1-0" + at64.substr(4)));
}

TEST(RandomMapCode, WriterPrintsWhateverTheSettingsHold) {
  // Difficulty 3 and odd modes still write; no reader takes the result back.
  const std::string veryHard = EncodeRandomMapCode(Settings(1, 7, 0, 50, 1, MatchMode::TurnBased, Difficulty::VeryHard));
  EXPECT_EQ(veryHard, "AV1-1-7-0-50-1-0-3");
  EXPECT_FALSE(DecodeMapCode(veryHard));
  // A mode outside the two known values is written as 1. The minus of -3 follows the separator,
  // which gives two dashes in a row.
  EXPECT_EQ(EncodeRandomMapCode(Settings(4294967295u, -3, 0, 50, 1, static_cast<MatchMode>(5))),
            "AV1-4294967295--3-0-50-1-1-1");
}

struct ReaderCase {
  const char* code;
  bool accepted;
};

// A random code needs seven fields of plain digits: 3 to 60 planets, 1 to 5 rivals, at most 5
// crowns, density 0 to 100, mode 0 or 1, difficulty 0 to 2. Two limits tie fields together: rivals
// may not exceed planets minus 2, and crowns may not exceed planets minus rivals minus 1. With 4
// planets and 2 rivals that leaves 4 - 2 - 1 = 1 crown, so 1 passes and 2 fails.
TEST(RandomMapCode, ReaderRules) {
  // 4294967295 is tried in the count fields because it fits 32 unsigned bits yet becomes -1 as a
  // signed count, which would slip past a check of the upper limit alone.
  const ReaderCase cases[] = {
      {"AV1-42-7-0-50-1-0-1", true},
      {"AV1-42-7-0-50-6-0-1", false},   // rivals 6
      {"AV1-42-7-6-50-1-0-1", false},   // crowns 6
      {"AV1-42-7-5-50-1-0-1", true},    // 7 planets, 1 rival: 5 crowns
      {"AV1-42-7-0-101-1-0-1", false},  // density 101
      {"AV1-42-7-0-100-1-0-1", true},
      {"AV1-42-7-0-0-1-0-1", true},
      {"AV1-42-7-0-50-1-0-3", false},   // difficulty 3
      {"AV1-42-7-0-50-1-2-1", false},   // mode 2
      {"AV1-42-7-0-50-1-0-1-1", false}, // eighth field
      {"AV1-42-7-0-50-1-0-1-", false},  // trailing dash
      {"AV1-42-7-0-50-1-0-", false},
      {"AV1-42-7--50-1-0-1", false},    // empty field
      {"AV1--42-7-0-50-1-0-1", false},
      {"AV1-42-7-0-50-1-0", false},     // six fields
      {"AV1-+42-7-0-50-1-0-1", false},
      {"AV1-42-7-0-50-1-0-+1", false},
      {"AV1- 42-7-0-50-1-0-1", false},
      {"AV1-42-7-0-50-1-0-1 ", false},
      {" AV1-42-7-0-50-1-0-1", false},
      {"AV1-42-7-0-50-1-0-1\n", false},
      {"av1-42-7-0-50-1-0-1", false},
      {"AV1-", false},
      {"AV1", false},
      {"", false},
      {"AV1-4294967296-7-0-50-1-0-1", false},  // seed beyond 32 bits
      {"AV1-99999999999999999999-7-0-50-1-0-1", false},
      {"AV1-0-7-0-50-1-0-1", true},
      {"AV1-42-2-0-50-1-0-1", false},   // planets 2
      {"AV1-42-3-0-50-1-0-1", true},
      {"AV1-42-3-1-50-1-0-1", true},
      {"AV1-42-3-2-50-1-0-1", false},
      {"AV1-42-3-0-50-2-0-1", false},
      {"AV1-42-60-0-50-1-0-1", true},
      {"AV1-42-61-0-50-1-0-1", false},
      {"AV1-42-7-0-50-0-0-1", false},   // rivals 0
      {"AV1-42-4-1-50-2-0-1", true},    // 4 planets, 2 rivals: one crown
      {"AV1-42-4-2-50-2-0-1", false},
      {"AV1-42-4-0-50-3-0-1", false},
      {"AV1-42-60-5-0-5-0-1", true},    // 60 planets: at most 5 rivals
      {"AV1-42-60-0-0-6-0-1", false},
      {"AV1-42-6-0-50-4-0-0", true},
      {"AV1-42-6-0-50-5-0-0", false},
      {"AV1-42-7-0-50-4294967295-0-1", false},
      {"AV1-42-7-4294967295-50-1-0-1", false},
      {"AV1-42-4294967295-0-50-1-0-1", false},
      {"AV1-42-7-0-50-1-4294967295-1", false},
  };
  for (const ReaderCase& c : cases) {
    EXPECT_EQ(DecodeMapCode(c.code).has_value(), c.accepted) << c.code;
  }
}

TEST(AuthoredMapCode, GeneratedMapWritesEveryPlanet) {
  // The writer has to generate the planets itself, since a decoded random map carries none.
  EXPECT_EQ(EncodeAuthoredMapCode(Decoded("AV1-42-7-0-50-1-0-1")), Seed42Authored);
}

TEST(AuthoredMapCode, ReadsBackAsAnAuthoredMap) {
  const GalaxyMap map = Decoded(Seed42Authored);
  EXPECT_FALSE(map.generated);
  EXPECT_EQ(map.name, "Sector 0000002A");
  EXPECT_EQ(map.mode, MatchMode::TurnBased);
  EXPECT_EQ(map.difficulty, Difficulty::Medium);
  EXPECT_EQ(map.planetCount, 7);
  EXPECT_EQ(map.crownCount, 0);
  // The authored form has no density field, so the reader fills in 50. The other counts come from
  // the planets: owners 1 and 2 mean one rival, and no production of 7 means no crowns.
  EXPECT_EQ(map.density, 50);
  EXPECT_EQ(map.rivalCount, 1);
  EXPECT_EQ(map.planets, GenerateGalaxy(42, 7, 0, 50, 1));
  EXPECT_EQ(EncodeMapCode(map), Seed42Authored);
}

// Three planets, the smallest map; each case swaps one piece of it.
std::string ThreePlanets(const std::string& header, const std::string& a, const std::string& b,
                         const std::string& c) {
  return "AA1." + header + "." + a + "." + b + "." + c;
}

// Mode, difficulty and map name come first, then 3 to 60 planets of six comma-separated fields.
// Numbers must be in shortest form, unlike in a random code, so 007 and -0 are refused.
// Coordinates run from -8192 to 8192, ships from 0 to 999, production from 1 to 7. Owners other
// than 0 must form an unbroken run from 1 up to at least 2, in any order: 1, 3, 2 passes while 1
// and 3 fail.
TEST(AuthoredMapCode, ReaderRules) {
  // The base case has owner 1, a neutral planet and owner 2, spaced 100 apart. A replacement has
  // to keep both owners and the spacing unless it tests them, or it would be refused for another
  // reason.
  const std::string h = "0.1.Test";
  const std::string a = "Sol,0,0,1,32,3";
  const std::string b = "Mira,100,0,0,9,3";
  const std::string c = "Antares,200,0,2,32,3";
  std::string many = "AA1.0.1.Big";
  // A grid with 100 units between planets and one planet each for owners 1 and 2 leaves the planet
  // count as the one thing that can be refused.
  for (int i = 0; i < 61; ++i) {
    many += ".P" + std::to_string(i) + "," + std::to_string((i % 10) * 100) + "," + std::to_string((i / 10) * 100) +
            "," + (i == 0 ? "1" : i == 1 ? "2" : "0") + ",5,1";
  }
  // The last dot opens the entry of P60, so cutting there drops exactly the 61st planet.
  const std::string sixty = many.substr(0, many.rfind('.'));
  struct Case {
    std::string code;
    bool accepted;
    const char* why;
  };
  // Any two planets must be at least 64 apart, which is 4096 squared. An offset of 63 and 1 gives
  // 3969 + 1 = 3970 and fails; 64 and 0 gives 4096 and passes. The offset 35 and 53 gives 1225 +
  // 2809 = 4034 between the first and last planet, so comparing neighbours in the list would not
  // be enough.
  const std::vector<Case> cases = {
      {ThreePlanets(h, a, b, c), true, "plain"},
      {"AA1." + h + "." + a + "." + c, false, "2 planets"},
      {sixty, true, "60 planets"},
      {many, false, "61 planets"},
      {ThreePlanets(h, "Abcdefghijklmnop,0,0,1,32,3", b, c), true, "16-byte planet name"},
      {ThreePlanets(h, "Abcdefghijklmnopq,0,0,1,32,3", b, c), false, "17-byte planet name"},
      {ThreePlanets("0.1.Abcdefghijklmnopqrstuvwxyz012345", a, b, c), true, "32-byte map name"},
      {ThreePlanets("0.1.Abcdefghijklmnopqrstuvwxyz0123456", a, b, c), false, "33-byte map name"},
      {ThreePlanets(h, "~Sol,0,0,1,32,3", b, c), false, "name starts with ~"},
      {ThreePlanets(h, "Sol~,0,0,1,32,3", b, c), false, "name ends with ~"},
      {ThreePlanets("0.1.~Test", a, b, c), false, "map name starts with ~"},
      {ThreePlanets("0.1.Test~", a, b, c), false, "map name ends with ~"},
      {ThreePlanets("0.1.", a, b, c), false, "empty map name"},
      {ThreePlanets(h, ",0,0,1,32,3", b, c), false, "empty planet name"},
      {ThreePlanets(h, "S\xc3\xa9l,0,0,1,32,3", b, c), false, "non-ASCII name"},
      {ThreePlanets(h, "S.l,0,0,1,32,3", b, c), false, "dot inside a name"},
      {ThreePlanets(h, "S l,0,0,1,32,3", b, c), false, "space inside a name"},
      {ThreePlanets(h, "S-l_9,0,0,1,32,3", b, c), true, "dash, underscore and digit"},
      {ThreePlanets(h, a, "Mira,100,0,7,9,3", c), false, "owner 7"},
      {ThreePlanets(h, a, "Mira,100,0,0,9,0", c), false, "production 0"},
      {ThreePlanets(h, a, "Mira,100,0,0,9,8", c), false, "production 8"},
      {ThreePlanets(h, a, "Mira,100,0,0,1000,3", c), false, "ships 1000"},
      {ThreePlanets(h, a, "Mira,100,0,0,999,3", c), true, "ships 999"},
      {ThreePlanets(h, a, "Mira,100,0,0,0,3", c), true, "ships 0"},
      {ThreePlanets(h, a, "Mira,8193,0,0,9,3", c), false, "x 8193"},
      {ThreePlanets(h, a, "Mira,8192,-8192,0,9,3", c), true, "x and y at the edges"},
      {ThreePlanets(h, a, "Mira,-8193,0,0,9,3", c), false, "x -8193"},
      {ThreePlanets(h, a, "Mira,0,8193,0,9,3", c), false, "y 8193"},
      {ThreePlanets(h, "Sol,0,0,1,32,3", "Mira,63,0,0,9,3", c), false, "63 units apart"},
      {ThreePlanets(h, "Sol,0,0,1,32,3", "Mira,63,1,0,9,3", c), false, "squared distance 3970"},
      {ThreePlanets(h, "Sol,0,0,1,32,3", "Mira,64,0,0,9,3", c), true, "exactly 64 apart"},
      {ThreePlanets(h, "Sol,0,0,1,32,3", "Mira,300,0,0,9,3", "Antares,35,53,2,32,3"), false,
       "last planet too close to the first"},
      {ThreePlanets(h, a, "Mira,100,0,3,9,3", "Antares,200,0,1,32,3"), false, "owners 1 and 3, no 2"},
      {ThreePlanets(h, a, b, "Antares,200,0,1,32,3"), false, "owner 1 only"},
      {ThreePlanets(h, "Sol,0,0,2,32,3", b, "Antares,200,0,3,32,3"), false, "no owner 1"},
      {ThreePlanets(h, a, "Mira,100,0,3,9,3", "Antares,200,0,2,32,3"), true, "owners 1, 3, 2"},
      {ThreePlanets(h, a, "Mira,-5,-500,0,9,3", c), true, "negative coordinates"},
      {ThreePlanets(h, a, "Mira,100,0,0,007,3", c), false, "leading zeros"},
      {ThreePlanets(h, a, "Mira,-0,100,0,9,3", c), false, "minus zero"},
      {ThreePlanets(h, a, "Mira,100,0,0,+7,3", c), false, "plus sign"},
      {ThreePlanets(h, a, "Mira,100,0,0,-,3", c), false, "lone minus"},
      {ThreePlanets(h, a, "Mira,100,0,0,9", c), false, "five fields"},
      {ThreePlanets(h, a, "Mira,100,0,0,9,3,1", c), false, "seven fields"},
      {ThreePlanets(h, a, "Mira,100,,0,9,3", c), false, "empty field"},
      {ThreePlanets(h, a, "Mira,100,0,0,9,3 ", c), false, "trailing space"},
      {ThreePlanets(h, a, "Mira,4294967296,0,0,9,3", c), false, "beyond 32 bits"},
      {ThreePlanets(h, a, "Mira,99999999999999999999,0,0,9,3", c), false, "far beyond 32 bits"},
      {ThreePlanets(h, a, b, c) + ".", false, "final dot"},
      {"AA1.0.1.Test.." + a + "." + b + "." + c, false, "empty part"},
      {ThreePlanets("2.1.Test", a, b, c), false, "mode 2"},
      {ThreePlanets("1.2.Test", a, b, c), true, "real time, Hard"},
      {ThreePlanets("0.3.Test", a, b, c), false, "difficulty 3"},
      {ThreePlanets("00.1.Test", a, b, c), false, "mode 00"},
      {ThreePlanets("-0.1.Test", a, b, c), false, "mode -0"},
      {ThreePlanets("0.-1.Test", a, b, c), false, "difficulty -1"},
      {"aa1." + h + "." + a + "." + b + "." + c, false, "lower-case prefix"},
      {"AA1.", false, "prefix only"},
      {"AA1", false, "short prefix"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(DecodeMapCode(k.code).has_value(), k.accepted) << k.why << ": " << k.code;
  }
}

TEST(AuthoredMapCode, TildesBecomeSpacesAndCountsFollowThePlanets) {
  const GalaxyMap map = Decoded(
      "AA1.1.0.Deep~~Space~9.New~Sol,-5,-5,1,32,7.Mira,100,0,0,9,7.Hub,300,0,2,32,3.Rim,400,0,3,20,1");
  // Each tilde becomes one space, so two in a row stay two and the same text can be written back.
  // A literal space or dot in a name is refused; the dot separates the parts.
  EXPECT_EQ(map.name, "Deep  Space 9");
  EXPECT_EQ(map.mode, MatchMode::RealTime);
  EXPECT_EQ(map.difficulty, Difficulty::Easy);
  ASSERT_EQ(map.planets.size(), 4u);
  EXPECT_EQ(map.planets[0], (Planet{"New Sol", -5, -5, 1, 32, 7}));
  EXPECT_EQ(map.planetCount, 4);
  EXPECT_EQ(map.crownCount, 2);  // an owned planet of production 7 counts too
  EXPECT_EQ(map.density, 50);
  EXPECT_EQ(map.rivalCount, 2);
  EXPECT_EQ(EncodeMapCode(map),
            "AA1.1.0.Deep~~Space~9.New~Sol,-5,-5,1,32,7.Mira,100,0,0,9,7.Hub,300,0,2,32,3.Rim,400,0,3,20,1");
}

// Sixty planets with the longest names and numbers every field allows: the
// longest text any writer can produce for a readable map.
TEST(AuthoredMapCode, LongestReadableCodeRoundTrips) {
  std::string code = "AA1.0.2.Abcdefghijklmnopqrstuvwxyz012345";
  for (int i = 0; i < 60; ++i) {
    const int owner = i < 6 ? i + 1 : 0;
    code += ".Abcdefghijklmn";
    // The last two letters keep the names apart: planet 0 ends in Aa, planet 26 in Ab and planet
    // 59 in Hc.
    code += static_cast<char>('A' + i % 26);
    code += static_cast<char>('a' + i / 26);
    code += ",-" + std::to_string(8192 - (i % 10) * 100) + ",-" + std::to_string(8192 - (i / 10) * 100) + "," +
            std::to_string(owner) + ",999,7";
  }
  // The header takes 8 bytes and the map name 32. Each planet adds 37: a dot, 16 for the name, 6
  // for each coordinate with its comma and sign, 2 for the owner, 4 for the ships and 2 for the
  // production. That makes 40 + 60 * 37 = 2260.
  EXPECT_EQ(code.size(), 2260u);
  const GalaxyMap longest = Decoded(code);
  EXPECT_EQ(longest.planetCount, 60);
  EXPECT_EQ(longest.rivalCount, 5);
  EXPECT_EQ(longest.crownCount, 60);
  EXPECT_EQ(longest.difficulty, Difficulty::Hard);
  EXPECT_EQ(EncodeMapCode(longest), code);
}

// Every writer output reads back and writes the very same text again.
TEST(MapCodes, WritersRoundTrip) {
  for (uint32_t seed : {0u, 1u, 42u, 4294967295u}) {
    for (int32_t planets : {3, 7, 15, 16, 33, 60}) {
      for (int32_t density : {0, 50, 100}) {
        // Both counts are pushed to the reader's limit. Three planets give min(5, 1) = 1 rival and
        // min(5, 1) = 1 crown, seven give 5 rivals and 1 crown, and from 15 up both are 5.
        const int32_t rivals = std::min(5, planets - 2);
        const int32_t crowns = std::min(5, planets - rivals - 1);
        for (Difficulty difficulty : {Difficulty::Easy, Difficulty::Hard}) {
          const GalaxyMap map = NewRandomMap(Settings(seed, planets, crowns, density, rivals, MatchMode::RealTime, difficulty));
          const std::string code = EncodeMapCode(map);
          EXPECT_EQ(Decoded(code), map) << code;
          const std::string authored = EncodeAuthoredMapCode(map);
          const GalaxyMap expanded = Decoded(authored);
          EXPECT_EQ(expanded.planets, MapPlanets(map)) << authored;
          // Density, settings and the generated flag are left out of the comparison: the authored
          // text holds neither a density nor a seed, so they cannot come back.
          EXPECT_EQ(std::tie(expanded.name, expanded.mode, expanded.difficulty, expanded.planetCount,
                             expanded.crownCount, expanded.rivalCount),
                    std::tie(map.name, map.mode, map.difficulty, map.planetCount, map.crownCount, map.rivalCount))
              << authored;
          EXPECT_EQ(EncodeMapCode(expanded), authored);
        }
      }
    }
  }
}

// Capacity is the seats already taken plus the neutral planets that are not crowns. Seven planets
// with two crowns and one rival give 2 seats and 3 free planets, so 5.
TEST(MapSeatCapacity, CountsRivalsPlayerAndFreePlanets) {
  EXPECT_EQ(MapSeatCapacity(Decoded("AV1-42-7-0-50-1-0-1")), 7);
  EXPECT_EQ(MapSeatCapacity(Decoded("AV1-42-7-2-50-1-0-1")), 5);
  EXPECT_EQ(MapSeatCapacity(Decoded("AV1-42-60-0-100-5-0-1")), 59);
  EXPECT_EQ(MapSeatCapacity(Decoded("AA1.0.1.T.A,0,0,1,5,1.B,100,0,0,5,7.C,200,0,2,5,1.D,300,0,0,5,1")), 3);
}

// The expected seats follow from giving each new rival the free planet whose nearest owned planet
// is farthest away, measured again after each seat. In squared units Lyra is 132425 from Sol and
// beats Pavo at 113296, so it becomes owner 3. Pavo is then just 16033 from Lyra, which leaves
// Corvus, 58000 from Sol, as owner 4.
TEST(ReseatRivals, MoreRivalsTakeTheFarthestFreePlanets) {
  const GalaxyMap map = Decoded("AV1-42-7-0-50-1-0-1");
  const GalaxyMap three = ReseatRivals(map, 3, Difficulty::Hard);
  // With other owners the planets no longer follow from the settings, so the map has to count as
  // authored or its code would lose the new seats.
  EXPECT_FALSE(three.generated);
  EXPECT_EQ(three.rivalCount, 3);
  EXPECT_EQ(three.planetCount, 7);
  EXPECT_EQ(three.crownCount, 0);
  EXPECT_EQ(three.difficulty, Difficulty::Hard);
  EXPECT_EQ(EncodeMapCode(three),
            "AA1.0.2.Sector~0000002A.Sol,18,82,1,32,3.Lyra,350,231,3,7,2.Mira,799,77,0,9,3."
            "Vela,615,173,0,13,4.Corvus,66,318,4,9,3.Pavo,258,318,0,7,2.Antares,724,279,2,32,3");
  EXPECT_EQ(Decoded(EncodeMapCode(three)).rivalCount, 3);

  // Back to one rival: the extra seats turn neutral and keep their ships.
  const GalaxyMap one = ReseatRivals(three, 1, Difficulty::Hard);
  EXPECT_EQ(one.rivalCount, 1);
  EXPECT_FALSE(one.generated);
  ASSERT_EQ(one.planets.size(), 7u);
  EXPECT_EQ(one.planets[1], (Planet{"Lyra", 350, 231, 0, 7, 2}));
  EXPECT_EQ(one.planets[4], (Planet{"Corvus", 66, 318, 0, 9, 3}));
  EXPECT_EQ(one.planets, GenerateGalaxy(42, 7, 0, 50, 1));
}

TEST(ReseatRivals, SameRivalCountOnlyChangesTheDifficulty) {
  const GalaxyMap map = Decoded("AV1-42-7-0-50-1-0-1");
  const GalaxyMap hard = ReseatRivals(map, 1, Difficulty::Hard);
  // No seat moves, so the short form still describes the map. The new difficulty has to reach the
  // settings as well, or a code written from them would still end in 1.
  EXPECT_TRUE(hard.generated);
  EXPECT_EQ(hard.difficulty, Difficulty::Hard);
  EXPECT_EQ(hard.settings.difficulty, Difficulty::Hard);
  EXPECT_EQ(EncodeMapCode(hard), "AV1-42-7-0-50-1-0-2");

  const GalaxyMap authored = Decoded(Seed42Authored);
  const GalaxyMap easy = ReseatRivals(authored, 1, Difficulty::Easy);
  EXPECT_EQ(easy.planets, authored.planets);
  EXPECT_EQ(easy.difficulty, Difficulty::Easy);
}

TEST(ReseatRivals, RunningOutOfFreePlanetsLeavesNoPlanets) {
  const GalaxyMap map = Decoded("AV1-42-7-2-50-1-0-1");
  const GalaxyMap five = ReseatRivals(map, 5, Difficulty::Easy);
  // Seven planets less two crowns and two seats leave three free, but four more rivals are needed.
  // The result is an empty list, not a partly seated one. A caller has to test the list itself,
  // because the counts still read 7 planets, 5 rivals and 2 crowns.
  EXPECT_TRUE(five.planets.empty());
  EXPECT_FALSE(five.generated);
  EXPECT_EQ(five.rivalCount, 5);
  EXPECT_EQ(five.planetCount, 7);
  EXPECT_EQ(five.crownCount, 2);
  EXPECT_EQ(EncodeMapCode(five), "AA1.0.0.Sector~0000002A");
  EXPECT_FALSE(DecodeMapCode(EncodeMapCode(five)));
  // Crowns are never handed out: with four rivals all three free planets go.
  const GalaxyMap four = ReseatRivals(map, 4, Difficulty::Easy);
  ASSERT_EQ(four.planets.size(), 7u);
  for (const Planet& p : four.planets) {
    EXPECT_TRUE(p.owner != 0 || p.production == 7) << p.name;
  }
}

}  // namespace
}  // namespace varnstar
