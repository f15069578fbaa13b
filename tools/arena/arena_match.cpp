/*
 * Plays one match without a display, from the starting planets to an ArenaOutcome. PlayArenaMatch
 * makes the match and hands it to PlayTurns or PlayRealTime, which alternate between collecting
 * launches and advancing the clock. Built-in bots plan through the rival code, also for seat 1,
 * while outside seats go through SeatPlayer and PlaceDecided. Callbacks in the setup see the match
 * between steps. The name parsers, the refusal texts and the map pool at the end serve callers as
 * well.
 */
#include "tools/arena/arena_match.h"

#include <cstdint>
#include <string>

#include "maps/map_random.h"
#include "sim/match.h"
#include "sim/orders.h"
#include "sim/policy.h"
#include "sim/rivals.h"

namespace varnstar {

namespace {

// Ticks between two decisions of a bot in real time; None gets the ordinary cadence, but its seat
// is not asked to move.
int32_t Cadence(ArenaBot bot) { return bot == ArenaBot::Easy ? EasyRivalCadence : RivalCadence; }

// With `over` and `defeated` both false, play stopped at the turn limit or because the clock no
// longer moved.
ArenaOutcome OutcomeOf(const Match& match) {
  return ArenaOutcome{match.result.winner, match.result.over, match.defeated, match.tick};
}

// Tested apart from `over` because seat 1's defeat also ends an arena match.
bool Finished(const Match& match) { return match.result.over || match.defeated; }

// A negative index becomes one no map has, so the launch is refused.
uint64_t Index(int32_t planet) { return planet < 0 ? UINT64_MAX : static_cast<uint64_t>(planet); }

// An outside seat's orders placed one by one, the way the built-in bots
// place theirs; each refused one is told with the rules' reason.
template <typename Place>
void PlaceDecided(SeatPlayer& player, Match& match, int32_t seat, const std::vector<Order>& orders, Place place) {
  const int32_t count = static_cast<int32_t>(orders.size());
  for (int32_t k = 0; k < count; ++k) {
    const Order& o = orders[static_cast<std::size_t>(k)];
    // Checked on the board as the earlier orders of this decision left it, not as Decide saw it.
    // An order that was possible alone can thus be refused after another from the same planet.
    std::string why = RefusalReason(match, seat, o);
    // `place` runs only when no reason was found, and its own refusal still gets a text. Either
    // way the loop goes on to the next order.
    if (why.empty() && !place(o)) why = "refused by the rules";
    if (!why.empty()) player.Refused(match, o, k, count, why);
  }
}

// An outside rival's turn, played the way RivalTurnOrders plays a built-in
// one: on a copy, after the seat's filed orders, returning what it launched.
std::vector<Fleet> OutsideTurnOrders(SeatPlayer& player, const Match& match, int32_t seat,
                                     const std::vector<Order>& filed) {
  Match copy = match;
  // Taken before the filed orders are launched, so the returned tail holds their fleets as well as
  // the newly decided ones.
  const std::size_t before = copy.fleets.size();
  for (const Order& o : filed) LaunchFleet(copy, seat, Index(o.source), Index(o.destination), o.ships);
  // Decide runs before any of its orders is placed, on a copy that already contains the filed
  // launches.
  PlaceDecided(player, copy, seat, player.Decide(copy, seat, FirstToPlace(match)), [&](const Order& o) {
    return LaunchFleet(copy, seat, Index(o.source), Index(o.destination), o.ships);
  });
  return std::vector<Fleet>(copy.fleets.begin() + static_cast<std::ptrdiff_t>(before), copy.fleets.end());
}

// One turn is: seat 1's orders go in, ResolveTurn commits them and calls `rivals` for the other
// seats, then the clock advances by a whole turn. Seat 1 must come first, since its orders belong
// to the commit that follows.
void PlayTurns(Match& match, const ArenaSetup& setup, const ArenaObserver& observe) {
  std::vector<Impact> impacts;
  const PolicyWeights& playerWeights = setup.playerWeights ? *setup.playerWeights : BuiltInPolicyWeights();
  const PolicyWeights& rivalWeights = setup.rivalWeights ? *setup.rivalWeights : BuiltInPolicyWeights();
  const TurnRivalFn rivals = [&](const Match& m, int32_t seat, const std::vector<Order>& filed) {
    // The outside rival takes seat 2 alone; further rivals stay built in.
    if (setup.outsideRival && seat == 2) return OutsideTurnOrders(*setup.outsideRival, m, seat, filed);
    return RivalTurnOrders(m, seat, filed, rivalWeights);
  };
  for (int32_t turn = 0; turn < setup.maxTurns && !Finished(match); ++turn) {
    if (setup.outsidePlayer) {
      // Placed one by one, as the built-in bot places its own below.
      PlaceDecided(*setup.outsidePlayer, match, 1, setup.outsidePlayer->Decide(match, 1, FirstToPlace(match)),
                   [&](const Order& o) { return PlaceOrder(match, o); });
    } else if (setup.player != ArenaBot::None &&
               (setup.player != ArenaBot::Easy || (match.tick / TicksPerTurn) % 2 == 1)) {
      // An Easy player plans every second turn, like an Easy rival.
      Match copy = match;
      // The match carries the rivals' difficulty, so seat 1's own level is set on a copy and
      // leaves theirs alone.
      copy.difficulty = BotDifficulty(setup.player);
      for (const Fleet& f : RivalTurnOrders(copy, 1, {}, playerWeights)) {
        // The planned fleets enter the real match as orders, to be committed with everyone else's
        // by ResolveTurn.
        PlaceOrder(match, Order{static_cast<int32_t>(f.source), static_cast<int32_t>(f.destination), f.ships});
      }
    }
    ResolveTurn(match, rivals);
    if (setup.onKeyframe) setup.onKeyframe(match);
    impacts.clear();
    // Read after the commit, so the comparison below covers the clock movement of Advance alone.
    const int64_t before = match.tick;
    Advance(match, TicksPerTurn * TickUnits, impacts);
    if (setup.onTicks && match.tick != before) setup.onTicks(match, impacts);
    if (observe) observe(match);
  }
}

// The fleets a built-in bot of `level` launches for `seat` on `board`.
std::vector<Fleet> BuiltInLaunches(Match board, int32_t seat, Difficulty level, const PolicyWeights& weights) {
  // `board` is a by-value copy, so changing its level and launching on it leave the caller's match
  // untouched. The fleets beyond the old count are the bot's move.
  board.difficulty = level;
  const std::size_t before = board.fleets.size();
  RivalMove(board, seat, weights);
  return std::vector<Fleet>(board.fleets.begin() + static_cast<std::ptrdiff_t>(before), board.fleets.end());
}

// Real time. Every seat that moves at a tick decides on the board as the
// tick's landings and production left it, none seeing another's launches of
// that tick; the launches go out rivals first (seats 2 and up, as the match's
// own tick sends them), then seat 1.
void PlayRealTime(Match& match, const ArenaSetup& setup, const ArenaObserver& observe) {
  std::vector<Impact> impacts;
  const PolicyWeights& playerWeights = setup.playerWeights ? *setup.playerWeights : BuiltInPolicyWeights();
  const PolicyWeights& rivalWeights = setup.rivalWeights ? *setup.rivalWeights : BuiltInPolicyWeights();
  // Widened before the multiplication so that a large turn limit cannot overflow 32 bits. The
  // default 400 turns of 20 ticks give 8000.
  const int64_t lastTick = static_cast<int64_t>(TicksPerTurn) * setup.maxTurns;
  const int32_t rivalCadence = match.difficulty == Difficulty::Easy ? EasyRivalCadence : RivalCadence;
  const int32_t playerCadence = setup.outsidePlayer ? RivalCadence : Cadence(setup.player);
  while (!Finished(match) && match.tick < lastTick) {
    impacts.clear();
    const int64_t before = match.tick;
    // The tick without its rivals' moves (a remote match has none), which
    // are made below from the board the tick leaves.
    match.remote = true;
    Advance(match, TickUnits, impacts);
    match.remote = false;
    // Done before any seat moves, so a match decided by this tick's landings gets no further
    // launches.
    CheckGameOver(match);
    // Outside seats and seat 1's bot decide on this copy while launches go into `match`. Without
    // it, seat 1 would see the fleets the rivals sent a moment earlier.
    const Match board = match;
    if (!Finished(match) && match.tick % rivalCadence == 0) {
      for (int32_t seat = 2; seat <= match.rivalCount + 1; ++seat) {
        if (setup.outsideRival && seat == 2) {
          if (match.tick % RivalCadence != 0) continue;
          // The final 2 is the first seat to launch: in real time the rivals go out before seat 1.
          PlaceDecided(*setup.outsideRival, match, seat, setup.outsideRival->Decide(board, seat, 2),
                       [&](const Order& o) {
                         return LaunchFleet(match, seat, Index(o.source), Index(o.destination), o.ships);
                       });
        } else {
          RivalMove(match, seat, rivalWeights);
        }
      }
    }
    // Reported after the rivals' launches but before seat 1's, which is why those get a keyframe
    // of their own below.
    if (setup.onTicks && match.tick != before) setup.onTicks(match, impacts);
    const bool playerMoves = setup.outsidePlayer || setup.player != ArenaBot::None;
    if (playerMoves && !Finished(match) && match.tick % playerCadence == 0) {
      // Remembered so that a keyframe is sent only if seat 1 really launched something; a decision
      // without orders, or with all of them refused, sends none.
      const std::size_t fleets = match.fleets.size();
      if (setup.outsidePlayer) {
        PlaceDecided(*setup.outsidePlayer, match, 1, setup.outsidePlayer->Decide(board, 1, 2), [&](const Order& o) {
          return LaunchFleet(match, 1, Index(o.source), Index(o.destination), o.ships);
        });
      } else {
        // The move a rival of the bot's difficulty would make, for seat 1.
        for (const Fleet& f : BuiltInLaunches(board, 1, BotDifficulty(setup.player), playerWeights)) {
          // The fleets were launched on a scratch board, so each is launched again here on the
          // real one.
          LaunchFleet(match, 1, f.source, f.destination, f.ships);
        }
      }
      if (setup.onKeyframe && match.fleets.size() != fleets) setup.onKeyframe(match);
    }
    if (observe) observe(match);
    if (match.tick == before) break;  // nothing advanced: the match cannot go on
  }
}

}  // namespace

// Everything but "none" goes through ParseArenaDifficulty, so bots and difficulties share one
// spelling. A new level must be added there and in BotOf.
std::optional<ArenaBot> ParseArenaBot(std::string_view name) {
  if (name == "none") return ArenaBot::None;
  if (const auto d = ParseArenaDifficulty(name)) return BotOf(*d);
  return std::nullopt;
}

// The match is exact and case-sensitive: "Hard" gives nothing.
std::optional<Difficulty> ParseArenaDifficulty(std::string_view name) {
  if (name == "easy") return Difficulty::Easy;
  if (name == "medium") return Difficulty::Medium;
  if (name == "hard") return Difficulty::Hard;
  if (name == "veryhard") return Difficulty::VeryHard;
  return std::nullopt;
}

// None leaves the switch and comes back as Medium, so the result does not tell an idle seat from a
// Medium bot.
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

// The first failing check supplies the text. Both range checks must stay ahead of the planet
// lookup, which indexes without a check of its own. Sending all of a planet's ships is allowed;
// one more is refused.
std::string RefusalReason(const Match& match, int32_t seat, const Order& o) {
  const auto planet = [&](int32_t index) { return "planet " + std::to_string(index); };
  const int32_t n = static_cast<int32_t>(match.planets.size());
  const std::string range = " is not a planet of the map (0 to " + std::to_string(n - 1) + ")";
  if (match.result.over) return "the match is over";
  if (o.source < 0 || o.source >= n) return "source " + std::to_string(o.source) + range;
  if (o.destination < 0 || o.destination >= n) return "destination " + std::to_string(o.destination) + range;
  if (o.source == o.destination) return "source and destination are the same planet";
  const Planet& source = match.planets[static_cast<std::size_t>(o.source)];
  if (source.owner != seat) return planet(o.source) + " is not yours";
  if (o.ships < 1) return "ships must be at least 1, not " + std::to_string(o.ships);
  if (o.ships > source.ships) {
    return planet(o.source) + " holds " + std::to_string(source.ships) + " ships at that moment, not " +
           std::to_string(o.ships);
  }
  return {};
}

// With two rivals the start rotates through seats 1, 2, 3 and back to 1 on turns 0 to 3. On Easy,
// even turns give seat 1; with a single rival, the odd ones then give seat 2.
int32_t FirstToPlace(const Match& match) {
  const int64_t turn = match.tick / TicksPerTurn;
  if (match.difficulty == Difficulty::Easy && turn % 2 == 0) return 1;
  return static_cast<int32_t>(turn % (match.rivalCount + 1)) + 1;
}

// A map of exactly PolicyMaxPlanets planets is still accepted.
bool VeryHardRefusesMap(const std::vector<Planet>& planets, const ArenaSetup& setup) {
  const bool veryHard = setup.rivals == Difficulty::VeryHard || setup.player == ArenaBot::VeryHard;
  return veryHard && planets.size() > static_cast<std::size_t>(PolicyMaxPlanets);
}

ArenaOutcome PlayArenaMatch(std::vector<Planet> planets, const ArenaSetup& setup, const ArenaObserver& observe) {
  Match match = NewMatch(setup.mode, std::move(planets), setup.rivals);
  // Sent before the first step, so a recording begins with the untouched starting position.
  if (setup.onKeyframe) setup.onKeyframe(match);
  if (setup.mode == MatchMode::TurnBased) {
    PlayTurns(match, setup, observe);
  } else {
    PlayRealTime(match, setup, observe);
  }
  return OutcomeOf(match);
}

// The draws come from one running sequence, so a larger `count` with the same seed begins with the
// same maps. Their order is part of the result: adding, removing or swapping a draw changes the
// pool for every seed. A count of zero or less gives an empty pool.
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
