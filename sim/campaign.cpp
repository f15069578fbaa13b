/*
 * Turns a universe and level number into a playable match, and a played match into a score and
 * result text. Fixed seed tables feed LevelSeed, LevelSettingsFor expands the seed into map
 * parameters, and BuildLevelMap passes those to the galaxy generator before StartLevel wraps the
 * planets in a turn-based match. Nothing is kept between calls: the settings depend only on the
 * arguments, so a level can be described or rebuilt at any time without storing its map.
 */
#include "sim/campaign.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <utility>

#include "maps/galaxy.h"
#include "sim/match.h"

namespace varnstar {

namespace {

// Indexed by level - 1, so reordering or editing entries changes the maps of existing levels. A
// list shorter than the array size still compiles and leaves zero seeds at the end.
constexpr std::array<uint32_t, 10> Universe1Seeds = {
    0xC1CF43A3, 0xD5C82B2F, 0xC59C8D52, 0x09E15B38, 0xFB50EB3F,
    0xCE14F425, 0x2B6386DB, 0x81E9348F, 0x9DCA91FB, 0xB8A66881,
};

constexpr std::array<uint32_t, 10> Universe2Seeds = {
    0xACFF4EA1, 0x002B7FCF, 0x9180DF2E, 0xFB9529B6, 0x3220C943,
    0x39EC42C3, 0xDF80F999, 0x783A38CD, 0x464645C2, 0xDCC23DC3,
};

constexpr std::array<uint32_t, 100> Universe3Seeds = {
    0x45F63151, 0x4EB4EAB8, 0xF057284A, 0xF752C695, 0xE4F7B653,
    0x8493CE7D, 0x74521E38, 0xE32E2E45, 0x48E0BDF3, 0x1C6B0A75,
    0xECB5A928, 0xD48BF463, 0xB92CC69C, 0x76D230B9, 0xD37955AE,
    0x3611E77A, 0x7D8F08A1, 0xA6E535E0, 0x244F1B15, 0x8254BC3D,
    0x3F7AE62E, 0x864994BE, 0xCAFB3331, 0xD1CF9A90, 0xDC7D76D3,
    0x65D6B98F, 0xB15B2828, 0x955FC8D3, 0x96EF2EAA, 0x8D2C3BD0,
    0x087171A0, 0xC6B040AC, 0x53C6C4CC, 0xD1E36254, 0x1774264B,
    0x4D0171C6, 0xD761FF85, 0xEDFCBEF9, 0x371E14B3, 0xC4F7EE84,
    0x1F99C670, 0xDDB8E3A9, 0xDEB5C7CB, 0xF294E7F9, 0x75A9EB9A,
    0x0FED852B, 0xC4D9C32F, 0xAD8D1F8F, 0x78016E20, 0x6D80C2F0,
    0x06B601AA, 0xEC1A6A55, 0x33E9B9FB, 0x277EA713, 0xD09B585B,
    0x1500E2B6, 0x43CD4AC5, 0x60623192, 0x3CA62632, 0x261E2219,
    0x9BAA1B9A, 0xF608FC3A, 0x26880495, 0x5149FA62, 0x1F67484B,
    0x66104014, 0x7C6C6F86, 0x37699E18, 0xCC678E57, 0x32FE287B,
    0x903F0802, 0x2DD3FBE8, 0x290B5C0D, 0x5C158412, 0x848B1669,
    0x2C380E28, 0x698B15DB, 0x9165C4B6, 0xE36BF9CD, 0xFA613B54,
    0x6419B48D, 0x98EE810F, 0x41C4F316, 0x23DCD46D, 0xF68DA90B,
    0xB4BD9DE6, 0x3217DEE1, 0x45846670, 0x6FD56E01, 0xB21376AA,
    0x3E1925D7, 0xDAF8BB39, 0xF394551B, 0x5D986153, 0x725A6421,
    0x6D27C2C1, 0xF556E3EC, 0xCBEC002F, 0x17698951, 0xF9D2234B,
};

// Universe 4 plays every map twice, home and away, so it has one seed per
// pair of levels.
constexpr std::array<uint32_t, 10> Universe4Seeds = {
    0xA8A92DCF, 0x00295CA0, 0x042613EC, 0x36D55B67, 0x6C56DD7F,
    0xE914FEB6, 0x0E6DF4CD, 0x93EA957D, 0x4C1BF289, 0x8623FD5A,
};

// Keeps the level settings stream apart from the map generator's stream,
// which is seeded with the bare seed.
constexpr uint32_t SettingsSalt = 0x43504731;

// Being noreturn lets a switch end in this call without a return value after it.
[[noreturn]] void UnknownUniverse() { throw std::out_of_range("Unknown campaign universe"); }
[[noreturn]] void UnknownLevel() { throw std::out_of_range("Unknown campaign level"); }

// A level count of 0 is the mark of an unknown universe, so UniverseLevelCount decides which
// numbers are accepted here.
void CheckUniverse(int32_t universe) {
  if (UniverseLevelCount(universe) == 0) UnknownUniverse();
}

// One 32-bit output scaled onto 0 .. k - 1 by its high bits.
int32_t Draw(std::mt19937& random, int32_t k) {
  // Widened to 64 bits so the product cannot overflow. With k = 58, an output of 0x80000000 gives
  // 29. The standard fixes the output of mt19937 but not that of its distributions, so this
  // arithmetic keeps draws equal on every platform.
  uint64_t x = static_cast<uint32_t>(random());
  return static_cast<int32_t>((x * static_cast<uint64_t>(k)) >> 32);
}

// The values go through C varargs, so strings must be passed as char pointers and each type must
// match its format specifier.
std::string Format(const char* format, auto... values) {
  char buffer[160];
  int n = std::snprintf(buffer, sizeof buffer, format, values...);
  if (n < 0) return {};
  // snprintf returns the length the full text needed, which can exceed the buffer; longer text is
  // cut to the 159 characters that were written.
  return std::string(buffer, static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n)
                                                                           : sizeof buffer - 1);
}

}  // namespace

int32_t UniverseLevelCount(int32_t universe) {
  switch (universe) {
    case 1: return 10;
    case 2: return 10;
    case 3: return 100;
    case 4: return 20;
    default: return 0;
  }
}

int32_t UniverseServerId(int32_t universe) { return universe == 3 ? 1003 : universe; }

std::string UniverseSubtitle(int32_t universe) {
  switch (universe) {
    case 1: return "Seven worlds. Ten ranked battles.";
    case 2: return "Crown Worlds";
    case 3: return "Wild Frontier";
    case 4: return "Home and Away";
    default: UnknownUniverse();
  }
}

uint32_t LevelSeed(int32_t universe, int32_t level) {
  CheckUniverse(universe);
  if (level < 1 || level > UniverseLevelCount(universe)) UnknownLevel();
  const auto index = static_cast<std::size_t>(level - 1);
  switch (universe) {
    case 1: return Universe1Seeds[index];
    case 2: return Universe2Seeds[index];
    case 3: return Universe3Seeds[index];
    // Only universe 4 gets here, since CheckUniverse has rejected unknown ones; a new universe
    // needs its own case. Halving pairs the levels: 1 and 2 both use entry 0, 19 and 20 both use
    // entry 9.
    default: return Universe4Seeds[index / 2];
  }
}

// The level matters only in universe 3, for the crown; everything else follows from the universe
// and the seed. Fields a case does not set keep their LevelSettings defaults.
LevelSettings LevelSettingsFor(int32_t universe, int32_t level, uint32_t seed) {
  CheckUniverse(universe);
  LevelSettings settings;
  settings.seed = seed;
  std::mt19937 random(seed ^ SettingsSalt);
  switch (universe) {
    case 1:
      break;
    case 2:
      settings.planets = 9;
      settings.crowns = 1;
      break;
    case 3:
      // The order of the draws is part of the level: changing it changes
      // every map of the universe.
      settings.planets = 3 + Draw(random, 58);
      settings.density = Draw(random, 101);
      // The bound depends on the planet count drawn above and leaves at least two planets beyond
      // the number of rivals: 3 planets allow exactly 1 rival, 7 or more allow 1 to 5.
      settings.rivals = 1 + Draw(random, std::min(settings.planets - 2, 5));
      settings.crowns = level % 10 == 0 ? 1 : 0;
      break;
    case 4:
      // Gives 11 to 15 planets, and the next draw a density of 25 to 75.
      settings.planets = 11 + Draw(random, 5);
      settings.density = 25 + Draw(random, 51);
      settings.crowns = 1;
      break;
  }
  return settings;
}

std::vector<Planet> BuildLevelMap(int32_t universe, int32_t level) {
  const LevelSettings settings = LevelSettingsFor(universe, level, LevelSeed(universe, level));
  std::vector<Planet> planets =
      GenerateGalaxy(settings.seed, settings.planets, settings.crowns, settings.density, settings.rivals);
  if (universe == 2 && planets.size() > 1) {
    planets[1].name = "Crown";
  }
  // Both levels of a pair generate the same galaxy, so exchanging the owners of the first and last
  // planets is what makes the even level the away leg. Only ownership moves; the planets keep
  // their other values.
  if (universe == 4 && level % 2 == 0 && planets.size() > 1) {
    std::swap(planets.front().owner, planets.back().owner);
  }
  return planets;
}

Match StartLevel(int32_t universe, int32_t level, Difficulty difficulty) {
  return NewMatch(MatchMode::TurnBased, BuildLevelMap(universe, level), difficulty);
}

// Negative progress counts as none, so it yields level 1. Finished universes stay on their last
// level: in universe 1, progress 9 and 10 both give 10.
int32_t NextLevelAfter(int32_t universe, int32_t progress) {
  CheckUniverse(universe);
  const int32_t count = UniverseLevelCount(universe);
  if (progress < 0) progress = 0;
  return progress >= count ? count : progress + 1;
}

std::string DescribeLevel(int32_t universe, int32_t level) {
  switch (universe) {
    case 1: return "Turn based  /  One rival";
    case 2: return "Race for the Crown. It produces 7 ships per turn.";
    case 3: {
      // Recomputes the settings from the seed, so the text agrees with the map without generating
      // one.
      const LevelSettings s = LevelSettingsFor(3, level, LevelSeed(3, level));
      return Format("%d planets  /  %d rival%s  /  %d Crown%s", s.planets, s.rivals, s.rivals == 1 ? "" : "s",
                    s.crowns, s.crowns == 1 ? "" : "s");
    }
    case 4:
      return Format("Map %d of %d  /  %s", (level + 1) / 2, 10,
                    level % 2 == 1 ? "Home leg" : "Away leg - swap starting worlds");
    default: UnknownUniverse();
  }
}

// Owner 1 is the campaign player, here and in ScoreVictory.
bool IsCampaignVictory(const Match& match) { return match.result.over && match.result.winner == 1; }

LevelScore ScoreVictory(const Match& match) {
  LevelScore score;
  // (tick + 19) / 20 without the overflow at the top of the range.
  score.turns = match.tick > 0 ? match.tick / 20 + (match.tick % 20 != 0 ? 1 : 0) : 0;
  // A match won before the first tick still counts as one turn. Otherwise 20 ticks make one turn
  // and 21 make two.
  if (score.turns < 1) score.turns = 1;
  for (const Planet& planet : match.planets) {
    if (planet.owner == 1) score.ships += planet.ships;
  }
  // Ships in flight count as well as those on planets, so launching a fleet just before the win
  // does not lower the score.
  for (const Fleet& fleet : match.fleets) {
    if (fleet.owner == 1) score.ships += fleet.ships;
  }
  if (score.ships < 0) score.ships = 0;
  return score;
}

std::string LevelResultLine(const CampaignLevel& level) {
  return Format("Universe %d  /  Level %d  /  %s", level.universe, level.level, DifficultyName(level.difficulty));
}

std::string LevelResultTitle(const CampaignLevel& level, bool victory) {
  if (!victory) return "Defeat";
  if (level.level >= UniverseLevelCount(level.universe)) return "Universe complete!";
  return "Level cleared!";
}

}  // namespace varnstar
