/*
 * Turns map records into text codes and back, and reseats a map for another number of rivals. A
 * generated map carries only its settings, and MapPlanets makes its planets afresh through
 * GenerateGalaxy; any other map carries its planet list. The encoders write what they are given,
 * while the decoders check each field and return nothing once one fails. An encoder and its
 * decoder must keep the same field order, or existing codes change their meaning.
 */
#include "maps/map_code.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "maps/galaxy.h"
#include "core/text_numbers.h"

namespace varnstar {
namespace {

constexpr std::string_view RandomPrefix = "AV1-";
constexpr std::string_view AuthoredPrefix = "AA1.";
constexpr size_t MaxCodeMapNameBytes = 32;
constexpr size_t MaxCodePlanetNameBytes = 16;
constexpr size_t MinAuthoredParts = 3 + 3;   // mode, difficulty, name, 3 planets
constexpr size_t MaxAuthoredParts = 3 + 60;
constexpr int32_t MaxCoordinate = 8192;
// Owner 0 is neutral, 1 the player and 2 to 6 the rivals, which gives the five of MaxMapRivals.
constexpr int32_t MaxAuthoredOwner = 6;
constexpr int32_t MaxShips = 999;
constexpr int64_t MinAuthoredSpacingSquared = 64 * 64;

// Mode travels as "0" for turn based, "1" for anything else.
char ModeDigit(MatchMode mode) { return mode == MatchMode::TurnBased ? '0' : '1'; }
MatchMode ModeFromDigit(uint64_t m) { return m == 0 ? MatchMode::TurnBased : MatchMode::RealTime; }

void AppendName(std::string& out, std::string_view name) {
  for (const char c : name) out.push_back(c == ' ' ? '~' : c);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '~' || c == '-' || c == '_';
}

// Random-map fields: digits only, leading zeros allowed, up to 4294967295.
std::optional<uint32_t> ReadUnsignedField(std::string_view text) { return ReadNumber<uint32_t>(text); }

// Authored fields: optional "-", no leading zeros, no "-0".
std::optional<int64_t> ReadSignedField(std::string_view text, int64_t lo, int64_t hi) {
  const std::optional<int64_t> value = ReadShortestNumber<int64_t>(text);
  if (!value || *value < lo || *value > hi) return std::nullopt;
  return value;
}

std::optional<std::string> ReadName(std::string_view text, size_t maxBytes) {
  if (text.empty() || text.size() > maxBytes) return std::nullopt;
  // A tilde at either end would become a leading or trailing space; inside a name it is fine, so
  // "Nova~Prime" reads as "Nova Prime".
  if (text.front() == '~' || text.back() == '~') return std::nullopt;
  std::string name;
  name.reserve(text.size());
  for (const char c : text) {
    if (!IsNameByte(c)) return std::nullopt;
    name.push_back(c == '~' ? ' ' : c);
  }
  return name;
}

// Splits the text after the prefix at its dashes into exactly seven numbers, then checks them in
// an order where each limit rests on values already checked. "AV1-7-20-3-50-2-0-1" gives seed 7,
// 20 planets, 3 crowns, density 50, 2 rivals, turn based, difficulty value 1.
std::optional<GalaxyMap> DecodeRandomMapCode(std::string_view code) {
  if (code.size() < RandomPrefix.size() || code.size() > MaxRandomMapCodeBytes) return std::nullopt;
  if (code.substr(0, RandomPrefix.size()) != RandomPrefix) return std::nullopt;
  std::string_view rest = code.substr(RandomPrefix.size());
  uint32_t fields[7];
  for (int i = 0; i < 7; ++i) {
    const size_t dash = rest.find('-');
    if ((dash == std::string_view::npos) != (i == 6)) return std::nullopt;
    const std::optional<uint32_t> value = ReadUnsignedField(rest.substr(0, dash));
    if (!value) return std::nullopt;
    fields[i] = *value;
    rest = i == 6 ? std::string_view{} : rest.substr(dash + 1);
  }
  const uint32_t seed = fields[0], planets = fields[1], crowns = fields[2], density = fields[3],
                 rivals = fields[4], m = fields[5], difficulty = fields[6];
  if (planets < 3 || planets > 60) return std::nullopt;
  // The lower bound on planets was checked first, so this unsigned subtraction cannot wrap. With 5
  // planets the limit is 3 rivals; from 7 planets on it is 5.
  if (rivals < 1 || rivals > std::min(planets, 7u) - 2) return std::nullopt;
  // The player and the rivals need a planet each, and crowns come out of the rest, up to five: 5
  // planets with 3 rivals leave room for 1 crown.
  if (crowns > std::min(planets - rivals - 1, 5u)) return std::nullopt;
  if (density > 100 || m > 1 || difficulty > 2) return std::nullopt;
  MapSettings settings;
  settings.seed = seed;
  settings.planets = static_cast<int32_t>(planets);
  settings.crowns = static_cast<int32_t>(crowns);
  settings.density = static_cast<int32_t>(density);
  settings.rivals = static_cast<int32_t>(rivals);
  settings.mode = ModeFromDigit(m);
  settings.difficulty = static_cast<Difficulty>(difficulty);
  return NewRandomMap(settings);
}

// Splits at dots into three header parts and one part per planet, then each planet at commas into
// six fields. Planets are checked one by one against those already accepted, and owners as a set
// at the end.
std::optional<GalaxyMap> DecodeAuthoredMapCode(std::string_view code) {
  if (code.size() < AuthoredPrefix.size() || code.size() > MaxMapCodeBytes) return std::nullopt;
  if (code.substr(0, AuthoredPrefix.size()) != AuthoredPrefix) return std::nullopt;
  std::string_view rest = code.substr(AuthoredPrefix.size());

  // An empty stretch between two dots, or after a final one, is a part too.
  std::string_view parts[MaxAuthoredParts];
  size_t count = 0;
  while (true) {
    // Tested before the write, so a 64th part ends the decode instead of running past the array.
    if (count == MaxAuthoredParts) return std::nullopt;
    const size_t dot = rest.find('.');
    parts[count++] = rest.substr(0, dot);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (count < MinAuthoredParts) return std::nullopt;

  const std::optional<int64_t> m = ReadSignedField(parts[0], 0, 1);
  const std::optional<int64_t> difficulty = ReadSignedField(parts[1], 0, 2);
  std::optional<std::string> name = ReadName(parts[2], MaxCodeMapNameBytes);
  if (!m || !difficulty || !name) return std::nullopt;

  GalaxyMap map;
  map.name = std::move(*name);
  map.mode = ModeFromDigit(static_cast<uint64_t>(*m));
  map.difficulty = static_cast<Difficulty>(*difficulty);
  map.planets.reserve(count - 3);
  bool ownerSeen[MaxAuthoredOwner + 1] = {};
  int32_t largestOwner = 0;
  int32_t crowns = 0;
  for (size_t i = 3; i < count; ++i) {
    std::string_view part = parts[i];
    std::string_view fields[6];
    for (int f = 0; f < 6; ++f) {
      const size_t comma = part.find(',');
      if ((comma == std::string_view::npos) != (f == 5)) return std::nullopt;
      fields[f] = part.substr(0, comma);
      part = f == 5 ? std::string_view{} : part.substr(comma + 1);
    }
    std::optional<std::string> pname = ReadName(fields[0], MaxCodePlanetNameBytes);
    const auto x = ReadSignedField(fields[1], -MaxCoordinate, MaxCoordinate);
    const auto y = ReadSignedField(fields[2], -MaxCoordinate, MaxCoordinate);
    const auto owner = ReadSignedField(fields[3], 0, MaxAuthoredOwner);
    const auto ships = ReadSignedField(fields[4], 0, MaxShips);
    const auto production = ReadSignedField(fields[5], 1, CrownProduction);
    if (!pname || !x || !y || !owner || !ships || !production) return std::nullopt;
    // Compares with every planet accepted so far, so all pairs are covered by the end. Offsets of
    // 48 and 42 give 2304 + 1764 = 4068, below 4096, and the code is refused.
    for (const Planet& earlier : map.planets) {
      const int64_t dx = *x - earlier.x;
      const int64_t dy = *y - earlier.y;
      if (dx * dx + dy * dy < MinAuthoredSpacingSquared) return std::nullopt;
    }
    Planet planet;
    planet.name = std::move(*pname);
    planet.x = static_cast<int32_t>(*x);
    planet.y = static_cast<int32_t>(*y);
    planet.owner = static_cast<int32_t>(*owner);
    planet.ships = static_cast<int32_t>(*ships);
    planet.production = static_cast<int32_t>(*production);
    ownerSeen[planet.owner] = true;
    largestOwner = std::max(largestOwner, planet.owner);
    if (planet.production == CrownProduction) ++crowns;
    map.planets.push_back(std::move(planet));
  }
  // A player and at least one rival, and no seat number skipped.
  if (largestOwner < 2) return std::nullopt;
  for (int32_t owner = 1; owner <= largestOwner; ++owner) {
    if (!ownerSeen[owner]) return std::nullopt;
  }
  map.planetCount = static_cast<int32_t>(map.planets.size());
  map.crownCount = crowns;
  map.density = 50;
  map.rivalCount = largestOwner - 1;
  map.generated = false;
  return map;
}

int64_t SquaredDistance(const Planet& a, const Planet& b) {
  const int64_t dx = int64_t{a.x} - b.x;
  const int64_t dy = int64_t{a.y} - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

std::string RandomMapName(uint32_t seed) {
  char text[24];
  std::snprintf(text, sizeof text, "Sector %08X", static_cast<unsigned>(seed));
  return text;
}

// Copies the settings without checking or clamping them, and leaves the planet list empty because
// MapPlanets builds it from settings.
GalaxyMap NewRandomMap(const MapSettings& settings) {
  GalaxyMap map;
  map.name = RandomMapName(settings.seed);
  map.mode = settings.mode;
  map.difficulty = settings.difficulty;
  map.planetCount = settings.planets;
  map.crownCount = settings.crowns;
  map.density = settings.density;
  map.rivalCount = settings.rivals;
  map.settings = settings;
  map.generated = true;
  return map;
}

// Runs the generator on each call for a generated map, so keep the result rather than calling it
// again in a loop.
std::vector<Planet> MapPlanets(const GalaxyMap& map) {
  if (!map.generated) return map.planets;
  const MapSettings& s = map.settings;
  return GenerateGalaxy(s.seed, s.planets, s.crowns, s.density, s.rivals);
}

std::string EncodeMapCode(const GalaxyMap& map) {
  return map.generated ? EncodeRandomMapCode(map.settings) : EncodeAuthoredMapCode(map);
}

std::string EncodeRandomMapCode(const MapSettings& settings) {
  std::string out(RandomPrefix);
  AppendNumber(out, settings.seed);
  for (const int32_t value : {settings.planets, settings.crowns, settings.density, settings.rivals}) {
    out.push_back('-');
    AppendNumber(out, value);
  }
  out.push_back('-');
  out.push_back(ModeDigit(settings.mode));
  out.push_back('-');
  AppendNumber(out, static_cast<int32_t>(settings.difficulty));
  return out;
}

std::string EncodeAuthoredMapCode(const GalaxyMap& map) {
  // Also spells out a generated map, whose own planet list is empty, by asking MapPlanets for it.
  const std::vector<Planet> planets = MapPlanets(map);
  std::string out(AuthoredPrefix);
  out.reserve(64 + planets.size() * 32);
  out.push_back(ModeDigit(map.mode));
  out.push_back('.');
  AppendNumber(out, static_cast<int32_t>(map.difficulty));
  out.push_back('.');
  AppendName(out, map.name);
  for (const Planet& p : planets) {
    out.push_back('.');
    AppendName(out, p.name);
    for (const int32_t value : {p.x, p.y, p.owner, p.ships, p.production}) {
      out.push_back(',');
      AppendNumber(out, value);
    }
  }
  return out;
}

std::optional<GalaxyMap> DecodeMapCode(std::string_view code) {
  if (std::optional<GalaxyMap> map = DecodeRandomMapCode(code)) return map;
  return DecodeAuthoredMapCode(code);
}

// Counts the seats already taken, then adds the planets a new rival could get in ReseatRivals,
// which is why crowns are left out. One rival and five such planets give 7, if MaxSeat allows it.
int32_t MapSeatCapacity(const GalaxyMap& map) {
  int64_t seats = int64_t{map.rivalCount} + 1;
  for (const Planet& p : MapPlanets(map)) {
    if (p.owner == 0 && p.production != CrownProduction) ++seats;
  }
  return static_cast<int32_t>(std::min<int64_t>(seats, MaxSeat));
}

GalaxyMap ReseatRivals(const GalaxyMap& map, int32_t rivals, Difficulty difficulty) {
  GalaxyMap copy = map;
  copy.difficulty = difficulty;
  if (rivals == map.rivalCount) {
    // Difficulty is held twice, and the random-map code is written from settings, so both must
    // change together.
    if (copy.generated) copy.settings.difficulty = difficulty;
    return copy;
  }
  std::vector<Planet> planets = MapPlanets(map);
  for (Planet& p : planets) {
    // Seats above the new count become neutral but keep their ships and production: going down to
    // 1 rival frees owners 3 and up.
    if (p.owner > int64_t{rivals} + 1) p.owner = 0;
  }
  // New rivals take the free planet farthest from everyone already seated;
  // crowns stay neutral so the map keeps its objectives.
  for (int64_t owner = int64_t{map.rivalCount} + 2; owner <= int64_t{rivals} + 1; ++owner) {
    int64_t best = -1;
    int64_t bestDistance = -1;
    for (size_t k = 0; k < planets.size(); ++k) {
      const Planet& candidate = planets[k];
      if (candidate.owner != 0 || candidate.production == CrownProduction) continue;
      int64_t nearest = std::numeric_limits<int64_t>::max();
      for (const Planet& other : planets) {
        if (other.owner != 0) nearest = std::min(nearest, SquaredDistance(candidate, other));
      }
      // Strictly greater keeps the first of equally distant planets, so a tie is settled by list
      // order. Nearest squared distances of 100, 400 and 400 pick the second planet.
      if (nearest > bestDistance) {
        best = static_cast<int64_t>(k);
        bestDistance = nearest;
      }
    }
    // With too few free planets the copy comes back with an empty planet list, although rivalCount
    // still takes the number asked for; a caller can tell from the list.
    if (best < 0) {
      planets.clear();
      break;
    }
    // Seated before the next round, so the next rival is measured against this one too.
    planets[static_cast<size_t>(best)].owner = static_cast<int32_t>(owner);
  }
  copy.planets = std::move(planets);
  copy.generated = false;
  // Settings count only for generated maps but take part in map comparison, so they return to
  // their defaults.
  copy.settings = MapSettings{};
  copy.rivalCount = rivals;
  return copy;
}

}  // namespace varnstar
