/*
 * Converts match state to and from space-separated numbers and names. The encoders append tokens
 * in a fixed order, and the decoders pull them through Reader in that same order, so a change to
 * one side needs the same change on the other. Decoders check values as they go and throw before
 * returning anything partial. They also renumber seats so that the local player is seat 1. An
 * impact list is checked against a match, so its snapshot has to be decoded first.
 */
#include "sim/snapshot.h"

#include <algorithm>
#include <limits>

#include "core/text_numbers.h"
#include "sim/match.h"

namespace varnstar {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A forward-only cursor over text it does not own; the text must outlive the reader and the tokens
// taken from it.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::string_view Token() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
    // Running out of text, even after trailing spaces, counts as a read error, so a truncated
    // snapshot fails here.
    if (pos_ >= text_.size()) throw DecodeError(MissingValueMessage, true);
    std::size_t start = pos_;
    while (pos_ < text_.size() && !IsSpace(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // The whole token must be the number: no "+" sign, and a value outside T
  // is unreadable.
  template <typename T>
  T Number() {
    const std::optional<T> value = ReadNumber<T>(Token());
    if (!value) throw DecodeError(UnreadableNumberMessage, true);
    return *value;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Seat 0 stands for no owner and is valid in the data, but the local seat must be a real one.
bool ValidSeat(int64_t seat) { return seat >= 0 && seat <= MaxSeat; }
bool ValidLocalSeat(int32_t seat) { return seat >= 1 && seat <= MaxSeat; }

// Swaps the local seat with seat 1 and leaves the others alone. For local seat 3, 3 becomes 1, 1
// becomes 3, and 2 and 0 stay. Applying it twice gives the original seat back.
int32_t MapSeat(int32_t seat, int32_t local) {
  if (seat == local) return 1;
  if (seat == 1) return local;
  return seat;
}

template <typename T>
void PutSpaced(std::string& out, T value) {
  out.push_back(' ');
  AppendNumber(out, value);
}

}  // namespace

std::string EncodeSnapshot(const Match& match) {
  std::string out;
  out.reserve(64 + match.planets.size() * 80 + match.fleets.size() * 64);
  AppendNumber(out, match.tick);
  PutSpaced(out, match.result.over ? match.result.winner : 0);
  PutSpaced(out, static_cast<uint64_t>(match.planets.size()));
  for (const Planet& planet : match.planets) {
    out.push_back(' ');
    // A space would split the name into two tokens and shift every later value, so it travels as
    // '~' and DecodeSnapshot turns it back.
    for (char c : planet.name) out.push_back(c == ' ' ? '~' : c);
    PutSpaced(out, planet.x);
    PutSpaced(out, planet.y);
    PutSpaced(out, planet.owner);
    PutSpaced(out, planet.ships);
    PutSpaced(out, planet.production);
  }
  PutSpaced(out, static_cast<uint64_t>(match.fleets.size()));
  for (const Fleet& fleet : match.fleets) {
    PutSpaced(out, fleet.owner);
    PutSpaced(out, fleet.source);
    PutSpaced(out, fleet.destination);
    PutSpaced(out, fleet.ships);
    PutSpaced(out, fleet.launchTick);
    PutSpaced(out, fleet.arrivalTick);
  }
  return out;
}

Match DecodeSnapshot(std::string_view text, int32_t localSeat, MatchMode mode, int64_t fleetLimit) {
  Reader in(text);
  const int64_t tick = in.Number<int64_t>();
  const int32_t winner = in.Number<int32_t>();
  const int32_t planetCount = in.Number<int32_t>();
  // The count is checked before it is used to reserve memory or to drive the loop.
  if (tick < 0 || planetCount < 3 || planetCount > static_cast<int32_t>(MaxPlanets)) {
    throw DecodeError(InvalidMapMessage);
  }

  std::vector<Planet> planets;
  planets.reserve(static_cast<std::size_t>(planetCount));
  for (int32_t i = 0; i < planetCount; ++i) {
    Planet planet;
    std::string_view name = in.Token();
    planet.x = in.Number<int32_t>();
    planet.y = in.Number<int32_t>();
    int32_t owner = in.Number<int32_t>();
    planet.ships = in.Number<int32_t>();
    planet.production = in.Number<int32_t>();
    planet.name.assign(name);
    std::replace(planet.name.begin(), planet.name.end(), '~', ' ');
    // Tested after the planet's tokens are read, so a malformed number is reported ahead of a bad
    // seat. At least 3 planets are read, so an invalid local seat never gets past this loop.
    if (!ValidLocalSeat(localSeat) || !ValidSeat(owner)) throw DecodeError(InvalidSeatMessage);
    planet.owner = MapSeat(owner, localSeat);
    if (planet.name.size() > MaxPlanetNameBytes || planet.ships < 0 || planet.production < 0) {
      throw DecodeError(InvalidPlanetMessage);
    }
    planets.push_back(std::move(planet));
  }

  // A limit of 0 is a real limit that allows no fleets; only negative values select the mode's
  // default.
  const int64_t limit = fleetLimit >= 0 ? fleetLimit
                                        : (mode == MatchMode::TurnBased ? TurnBasedFleetLimit : RealTimeFleetLimit);
  const int32_t fleetCount = in.Number<int32_t>();
  // Rejecting negative counts here also keeps the cast to an unsigned size below from producing a
  // huge number.
  if (fleetCount < 0 || fleetCount > limit) throw DecodeError(InvalidFleetCountMessage);

  std::vector<Fleet> fleets;
  // A fleet takes at least 12 characters, so the text bounds what is worth
  // reserving however large a count it claims.
  fleets.reserve(std::min<std::size_t>(static_cast<std::size_t>(fleetCount), text.size() / 12 + 1));
  for (int32_t i = 0; i < fleetCount; ++i) {
    Fleet fleet;
    int32_t owner = in.Number<int32_t>();
    fleet.source = in.Number<uint64_t>();
    fleet.destination = in.Number<uint64_t>();
    fleet.ships = in.Number<int32_t>();
    fleet.launchTick = in.Number<int64_t>();
    fleet.arrivalTick = in.Number<int64_t>();
    if (!ValidSeat(owner) || !ValidLocalSeat(localSeat)) throw DecodeError(InvalidSeatMessage);
    fleet.owner = MapSeat(owner, localSeat);
    // Only fleets still in flight belong in a snapshot. At tick 100 a fleet launched at 100 and
    // arriving at 101 passes, while one arriving at 100 has already landed and is refused. Both
    // planet indices must fall inside the list just read.
    if (fleet.owner == 0 || fleet.source >= static_cast<uint64_t>(planetCount) ||
        fleet.destination >= static_cast<uint64_t>(planetCount) || fleet.ships < 1 || fleet.launchTick > tick ||
        fleet.arrivalTick <= tick) {
      throw DecodeError(InvalidFleetMessage);
    }
    fleets.push_back(fleet);
  }

  // A winner of 0 leaves the match running; any other valid seat marks it as over.
  MatchResult result{0, false};
  if (winner != 0) {
    if (!ValidSeat(winner) || !ValidLocalSeat(localSeat)) throw DecodeError(InvalidSeatMessage);
    result = MatchResult{MapSeat(winner, localSeat), true};
  }

  // The match is built from the planets first, then given the decoded fleets, clock and result.
  // All checks have passed by now.
  Match match = NewMatch(mode, std::move(planets), Difficulty::Medium);
  match.remote = true;
  match.fleets = std::move(fleets);
  match.tick = tick;
  match.result = result;
  return match;
}

// The last token says whether the planet was captured, the opposite of `held`: 0 when the defender
// kept it, 1 when it fell. DecodeImpacts reverses this.
std::string EncodeImpact(const Impact& impact) {
  std::string out;
  out.reserve(96);
  AppendNumber(out, impact.fleet.arrivalTick);
  PutSpaced(out, impact.fleet.launchTick);
  PutSpaced(out, impact.fleet.owner);
  PutSpaced(out, impact.fleet.source);
  PutSpaced(out, impact.fleet.destination);
  PutSpaced(out, impact.fleet.ships);
  PutSpaced(out, impact.defender);
  out.append(impact.held ? " 0" : " 1");
  return out;
}

std::vector<Impact> DecodeImpacts(std::string_view text, const Match& match, int32_t localSeat, int64_t sinceTick) {
  Reader in(text);
  const int32_t count = in.Number<int32_t>();
  // The cap of 512 also bounds the reservation below, whatever count the text claims.
  if (count < 0 || count > MaxImpactCount) throw DecodeError(InvalidImpactCountMessage);

  std::vector<Impact> impacts;
  impacts.reserve(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    Impact impact;
    Fleet& fleet = impact.fleet;
    fleet.arrivalTick = in.Number<int64_t>();
    fleet.launchTick = in.Number<int64_t>();
    int32_t owner = in.Number<int32_t>();
    fleet.source = in.Number<uint64_t>();
    fleet.destination = in.Number<uint64_t>();
    fleet.ships = in.Number<int32_t>();
    int32_t defender = in.Number<int32_t>();
    int32_t captured = in.Number<int32_t>();
    if (captured != 0 && captured != 1) throw DecodeError(UnreadableNumberMessage, true);
    if (!ValidSeat(owner) || !ValidLocalSeat(localSeat)) throw DecodeError(InvalidSeatMessage);
    // The defender may be 0, for a planet nobody owned, whereas an attacker of 0 is refused
    // further down.
    if (!ValidSeat(defender)) throw DecodeError(InvalidSeatMessage);
    fleet.owner = MapSeat(owner, localSeat);
    impact.defender = MapSeat(defender, localSeat);
    impact.held = captured == 0;
    // Impacts lie in the past, unlike the fleets of a snapshot: the arrival may be at most the
    // match's tick, and the launch must come before it, at 0 or later.
    if (fleet.owner == 0 || fleet.arrivalTick > match.tick || fleet.launchTick < 0 ||
        fleet.launchTick >= fleet.arrivalTick || fleet.source >= match.planets.size() ||
        fleet.destination >= match.planets.size() || fleet.ships < 1) {
      throw DecodeError(InvalidImpactMessage);
    }
    // The filter comes after the checks, so a bad entry fails the whole list even if it is too old
    // to keep. With sinceTick 40, an arrival at 40 is dropped and one at 41 is kept.
    if (fleet.arrivalTick > sinceTick) impacts.push_back(impact);
  }
  return impacts;
}

// An empty list is written as "0". Two orders, 10 ships from 0 to 3 and 25 from 4 to 1, give "2 0
// 3 10 4 1 25".
std::string EncodeOrders(const std::vector<Order>& orders) {
  std::string out;
  out.reserve(8 + orders.size() * 24);
  AppendNumber(out, static_cast<uint64_t>(orders.size()));
  for (const Order& order : orders) {
    PutSpaced(out, order.source);
    PutSpaced(out, order.destination);
    PutSpaced(out, order.ships);
  }
  return out;
}

}  // namespace varnstar
