/*
 * Plays one match without a screen, from the planets and an ArenaSetup to an ArenaOutcome, and
 * draws the map pools. The mode picks one of two loops: turn-based play places seat 1's orders,
 * resolves the turn with the rivals' and then advances a whole turn, while real-time play advances
 * tick by tick and lets seat 1 act on its cadence. Both loops change the same Match, report to the
 * optional hooks as they go, and stop when the match is over, seat 1 is defeated or the turn limit
 * is reached.
 */
#include "tools/arena/arena_match.h"

#include <cstdint>

#include "maps/map_random.h"
#include "sim/match.h"
#include "sim/orders.h"
#include "sim/policy.h"
#include "sim/rivals.h"

namespace varnstar {

namespace {

// Easy acts at an interval of its own; the other bots share RivalCadence.
int32_t Cadence(ArenaBot bot) { return bot == ArenaBot::Easy ? EasyRivalCadence : RivalCadence; }

ArenaOutcome OutcomeOf(const Match& match) {
  return ArenaOutcome{match.result.winner, match.result.over, match.defeated, match.tick};
}

// Seat 1's defeat ends the loops even while the match itself is not yet over.
bool Finished(const Match& match) { return match.result.over || match.defeated; }

// A negative index becomes one no map has, so the launch is refused.
uint64_t Index(int32_t planet) { return planet < 0 ? UINT64_MAX : static_cast<uint64_t>(planet); }

// An outside rival's turn, played the way RivalTurnOrders plays a built-in
// one: on a copy, after the seat's filed orders, returning what it launched.
std::vector<Fleet> OutsideTurnOrders(SeatPlayer& player, const Match& match, int32_t seat,
                                     const std::vector<Order>& filed) {
  // Launching on a copy leaves the real match untouched, and the filed orders go first so that the
  // player decides with those ships already gone.
  Match copy = match;
  const std::size_t before = copy.fleets.size();
  for (const Order& o : filed) LaunchFleet(copy, seat, Index(o.source), Index(o.destination), o.ships);
  // Decide runs once, before any of its orders is launched. A refused order is reported and
  // skipped, and the ones after it are still tried.
  for (const Order& o : player.Decide(copy, seat)) {
    if (!LaunchFleet(copy, seat, Index(o.source), Index(o.destination), o.ships)) player.Refused();
  }
  return std::vector<Fleet>(copy.fleets.begin() + static_cast<std::ptrdiff_t>(before), copy.fleets.end());
}

void PlayTurns(Match& match, const ArenaSetup& setup, const ArenaObserver& observe) {
  std::vector<Impact> impacts;
  const PolicyWeights& playerWeights = setup.playerWeights ? *setup.playerWeights : BuiltInPolicyWeights();
  const PolicyWeights& rivalWeights = setup.rivalWeights ? *setup.rivalWeights : BuiltInPolicyWeights();
  // Only seat 2 can be played from outside; any further rival seat stays with the built-in policy
  // and rivalWeights.
  const TurnRivalFn rivals = [&](const Match& m, int32_t seat, const std::vector<Order>& filed) {
    if (setup.outsideRival && seat == 2) return OutsideTurnOrders(*setup.outsideRival, m, seat, filed);
    return RivalTurnOrders(m, seat, filed, rivalWeights);
  };
  for (int32_t turn = 0; turn < setup.maxTurns && !Finished(match); ++turn) {
    if (setup.outsidePlayer) {
      // Placed one by one, as the built-in bot places its own below.
      for (const Order& order : setup.outsidePlayer->Decide(match, 1)) {
        if (!PlaceOrder(match, order)) setup.outsidePlayer->Refused();
      }
    } else if (setup.player != ArenaBot::None &&
               (setup.player != ArenaBot::Easy || (match.tick / TicksPerTurn) % 2 == 1)) {
      // An Easy player plans every second turn, like an Easy rival.
      Match copy = match;
      // The built-in planner goes by the match's difficulty, so the bot's own is set on a copy and
      // the real match keeps the rivals' difficulty for ResolveTurn. With 20-tick turns an Easy
      // bot skips tick 0, plans at tick 20 and skips again at 40.
      copy.difficulty = BotDifficulty(setup.player);
      for (const Fleet& f : RivalTurnOrders(copy, 1, {}, playerWeights)) {
        PlaceOrder(match, Order{static_cast<int32_t>(f.source), static_cast<int32_t>(f.destination), f.ships});
      }
    }
    // Seat 1's orders must be placed before this call, which commits the turn. The keyframe
    // follows it and comes before Advance, so a recording holds the new launches before they have
    // moved.
    ResolveTurn(match, rivals);
    if (setup.onKeyframe) setup.onKeyframe(match);
    // The vector is reused, so it is emptied to give onTicks the impacts of this step only.
    impacts.clear();
    const int64_t before = match.tick;
    Advance(match, TicksPerTurn * TickUnits, impacts);
    if (setup.onTicks && match.tick != before) setup.onTicks(match, impacts);
    if (observe) observe(match);
  }
}

void PlayRealTime(Match& match, const ArenaSetup& setup, const ArenaObserver& observe) {
  std::vector<Impact> impacts;
  const PolicyWeights& playerWeights = setup.playerWeights ? *setup.playerWeights : BuiltInPolicyWeights();
  // Widened before multiplying, so a large maxTurns cannot overflow 32 bits. The default of 400
  // turns gives 20 * 400 = 8000 ticks.
  const int64_t lastTick = static_cast<int64_t>(TicksPerTurn) * setup.maxTurns;
  while (!Finished(match) && match.tick < lastTick) {
    impacts.clear();
    const int64_t before = match.tick;
    Advance(match, TickUnits, impacts);  // the rivals move inside the tick
    if (setup.onTicks && match.tick != before) setup.onTicks(match, impacts);
    // Checked after the step, so the first decision falls on tick RivalCadence and not on tick 0.
    // The step may also have ended the match, hence the second look at Finished.
    if (setup.outsidePlayer && !Finished(match) && match.tick % RivalCadence == 0) {
      const std::size_t fleets = match.fleets.size();
      for (const Order& order : setup.outsidePlayer->Decide(match, 1)) {
        if (!LaunchFleet(match, 1, Index(order.source), Index(order.destination), order.ships)) {
          setup.outsidePlayer->Refused();
        }
      }
      // A keyframe is recorded only when the decision put fleets in flight; refused orders alone
      // leave the count unchanged.
      if (setup.onKeyframe && match.fleets.size() != fleets) setup.onKeyframe(match);
    } else if (setup.player != ArenaBot::None && !Finished(match) && match.tick % Cadence(setup.player) == 0) {
      const std::size_t fleets = match.fleets.size();
      // The move a rival of the bot's difficulty would make, for seat 1.
      const Difficulty rivals = match.difficulty;
      // RivalMove acts on the real match here, not on a copy, so the difficulty is swapped for
      // this one call. It must be put back before the next Advance, in which the rivals make their
      // own moves.
      match.difficulty = BotDifficulty(setup.player);
      RivalMove(match, 1, playerWeights);
      match.difficulty = rivals;
      if (setup.onKeyframe && match.fleets.size() != fleets) setup.onKeyframe(match);
    }
    if (observe) observe(match);
    // Without this a clock that stands still would keep the loop running forever, as lastTick
    // would never be reached.
    if (match.tick == before) break;  // nothing advanced: the match cannot go on
  }
}

}  // namespace

// Every name but "none" goes through the difficulty parser, so bots and rivals accept the same
// words.
std::optional<ArenaBot> ParseArenaBot(std::string_view name) {
  if (name == "none") return ArenaBot::None;
  if (const auto d = ParseArenaDifficulty(name)) return BotOf(*d);
  return std::nullopt;
}

std::optional<Difficulty> ParseArenaDifficulty(std::string_view name) {
  if (name == "easy") return Difficulty::Easy;
  if (name == "medium") return Difficulty::Medium;
  if (name == "hard") return Difficulty::Hard;
  if (name == "veryhard") return Difficulty::VeryHard;
  return std::nullopt;
}

// None leaves the switch and gets Medium only so that a value is returned.
Difficulty BotDifficulty(ArenaBot bot) {
  switch (bot) {
    case ArenaBot::Easy: return Difficulty::Easy;
    case ArenaBot::Medium: return Difficulty::Medium;
    case ArenaBot::Hard: return Difficulty::Hard;
    case ArenaBot::VeryHard: return Difficulty::VeryHard;
    case ArenaBot::None: break;
  }
  return Difficulty::Medium;
}

ArenaBot BotOf(Difficulty difficulty) {
  switch (difficulty) {
    case Difficulty::Easy: return ArenaBot::Easy;
    case Difficulty::Medium: return ArenaBot::Medium;
    case Difficulty::Hard: return ArenaBot::Hard;
    case Difficulty::VeryHard: return ArenaBot::VeryHard;
  }
  return ArenaBot::Medium;
}

// Either side playing Very Hard is enough to refuse; a map of exactly PolicyMaxPlanets planets is
// still accepted.
bool VeryHardRefusesMap(const std::vector<Planet>& planets, const ArenaSetup& setup) {
  const bool veryHard = setup.rivals == Difficulty::VeryHard || setup.player == ArenaBot::VeryHard;
  return veryHard && planets.size() > static_cast<std::size_t>(PolicyMaxPlanets);
}

ArenaOutcome PlayArenaMatch(std::vector<Planet> planets, const ArenaSetup& setup, const ArenaObserver& observe) {
  Match match = NewMatch(setup.mode, std::move(planets), setup.rivals);
  // The first keyframe shows the match before any order or tick.
  if (setup.onKeyframe) setup.onKeyframe(match);
  if (setup.mode == MatchMode::TurnBased) {
    PlayTurns(match, setup, observe);
  } else {
    PlayRealTime(match, setup, observe);
  }
  return OutcomeOf(match);
}

// The draws form one sequence, in the order seed, planets, crowns, density. Reordering or adding a
// draw changes every map after it, while a larger count only appends: the first 10 maps of 50 are
// the same as a pool of 10.
std::vector<MapSettings> QualifyingMaps(uint32_t seed, int32_t count) {
  MapRandom random(seed);
  std::vector<MapSettings> maps;
  for (int32_t k = 0; k < count; ++k) {
    MapSettings s;
    s.seed = random.Next();
    s.planets = random.UniformInt(5, 15);
    s.crowns = random.UniformInt(0, 2);
    s.density = random.UniformInt(0, 100);
    s.rivals = 1;
    s.mode = MatchMode::TurnBased;
    s.difficulty = Difficulty::Hard;
    maps.push_back(s);
  }
  return maps;
}

}  // namespace varnstar
