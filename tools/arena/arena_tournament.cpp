/*
 * Plays a set of games between two computer players on a pool of threads and turns the results
 * into a tally and JSON lines. PlayTournament draws the maps up front and gives RunInParallel one
 * lambda to call per game index; each call seats the sides, starts outside bots through StartBot,
 * plays the match and fills its own slot in a shared record vector. The tally is counted once the
 * threads have joined, so it does not depend on the order in which games ended. An exception from
 * a game stops further games from being handed out and reaches PlayTournament's caller.
 */
#include "tools/arena/arena_tournament.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sim/policy.h"
#include "tools/arena/arena_match.h"
#include "tools/arena/planner_player.h"

namespace varnstar {

void RunInParallel(int32_t count, int32_t jobs, const std::function<void(int32_t)>& work,
                   const std::function<void(int32_t done)>& finished) {
  using Clock = std::chrono::steady_clock;
  // A game can take well under a millisecond, so reporting each one (a write
  // to a pipe, under a lock every thread waits on) would serialise the pool.
  // Progress goes out at most a few times a second, from whichever thread
  // finds the reporter free; the others never wait for it.
  constexpr Clock::duration ReportEvery = std::chrono::milliseconds(250);
  std::atomic<int32_t> next{0};
  std::atomic<int32_t> done{0};
  std::atomic<bool> reporting{false};
  // Starts at the present time, so the first finished call is reported at once and later ones wait
  // out the interval.
  std::atomic<Clock::rep> nextReport{Clock::now().time_since_epoch().count()};
  int32_t reported = 0;  // written only while holding `reporting`
  std::mutex lock;
  std::exception_ptr failure;
  auto report = [&](Clock::rep now) {
    // exchange returns the old value: true means another thread is reporting, and this one goes
    // back to work. The acquire pairs with the release below, so each holder sees the `reported`
    // left by the one before.
    if (reporting.exchange(true, std::memory_order_acquire)) return;
    nextReport.store(now + ReportEvery.count(), std::memory_order_relaxed);
    // Read after the flag is taken: a count picked up earlier could be lower than the one last
    // reported.
    reported = done.load();
    finished(reported);
    reporting.store(false, std::memory_order_release);
  };
  auto worker = [&] {
    for (;;) {
      const int32_t index = next.fetch_add(1);
      if (index >= count) return;
      try {
        work(index);
      } catch (...) {
        const std::lock_guard<std::mutex> guard(lock);
        if (!failure) failure = std::current_exception();
        // Moves the counter past the last index, so the other workers finish the call they are in
        // and then stop.
        next.store(count);
        return;
      }
      done.fetch_add(1);
      if (!finished) continue;
      const Clock::rep now = Clock::now().time_since_epoch().count();
      if (now >= nextReport.load(std::memory_order_relaxed)) report(now);
    }
  };
  // The calling thread is one of the workers: 8 jobs and 3 games give 3 threads, of which 2 are
  // started here. A count of 0 still gives 1, and that worker returns at once.
  const int32_t threads = std::max(1, std::min(jobs, count));
  std::vector<std::thread> pool;
  for (int32_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  // The final count is always heard, once, after every thread is done.
  if (finished && reported != done.load()) finished(done.load());
}

namespace {

// Builds the bot inside the caller's optional, so the returned reference is good for as long as
// that optional holds it. A failed start is thrown, which ends the whole tournament with that
// message.
OutsideBot& StartBot(std::optional<OutsideBot>& bot, const BotCommand& command, const char* side, int32_t game,
                     const TournamentSetup& setup, const std::string& mapCode, const std::string& opponent) {
  bot.emplace(command, std::string("bot ") + side + " " + command.label + ", game " + std::to_string(game + 1),
              setup.botMs);
  const std::string error = bot->Start(mapCode, opponent, setup.mode, setup.maxTurns);
  if (!error.empty()) throw std::runtime_error(error);
  return *bot;
}

std::string JsonText(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte above 0x7f would be negative and pass the test for
    // control characters; as unsigned it is copied through unchanged.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string GameRecordJson(const GameRecord& r, const std::string& a, const std::string& b) {
  const int32_t seatOfB = r.seatOfA == 1 ? 2 : 1;
  std::string winner = "null";
  // A finished game with winner 0 matches neither seat and stays null, just like an unfinished
  // one.
  if (r.over && r.winner == r.seatOfA) winner = "\"a\"";
  if (r.over && r.winner == seatOfB) winner = "\"b\"";
  const std::string& one = r.seatOfA == 1 ? a : b;
  const std::string& two = r.seatOfA == 1 ? b : a;
  // Turns are rounded up: a match that stops one tick into its fifth turn counts 5, one that stops
  // exactly at the end of the fourth counts 4.
  return "{\"game\":" + std::to_string(r.game) + ",\"map\":" + JsonText(r.mapCode) + ",\"seats\":{\"1\":" +
         JsonText(one) + ",\"2\":" + JsonText(two) + "},\"a\":" + JsonText(a) + ",\"b\":" + JsonText(b) +
         ",\"winner\":" + winner + ",\"winnerSeat\":" + std::to_string(r.over ? r.winner : 0) +
         ",\"turns\":" + std::to_string((r.tick + TicksPerTurn - 1) / TicksPerTurn) + ",\"ticks\":" +
         std::to_string(r.tick) + ",\"faults\":{\"a\":" + std::to_string(r.aBot.faults) + ",\"b\":" +
         std::to_string(r.bBot.faults) + "},\"refused\":{\"a\":" + std::to_string(r.aBot.refused) + ",\"b\":" +
         std::to_string(r.bBot.refused) + "}}";
}

TournamentTally PlayTournament(const TournamentSetup& setup,
                               const std::function<void(int32_t done, int32_t total)>& progress) {
  const int32_t games = std::max(0, setup.games);
  // Rounded up for an odd count: 5 games need (5 + 1) / 2 = 3 maps, and the last map is played
  // once.
  const std::vector<MapSettings> maps = QualifyingMaps(setup.seed, (games + 1) / 2);
  // Sized before the threads start and never resized while they run, so each game can write its
  // own slot without a lock.
  std::vector<GameRecord> records(static_cast<std::size_t>(games));
  RunInParallel(
      games, setup.jobs,
      [&](int32_t game) {
        const bool aFirst = game % 2 == 0;
        ArenaSetup arena;
        arena.mode = setup.mode;
        arena.player = BotOf(aFirst ? setup.a : setup.b);
        arena.rivals = aFirst ? setup.b : setup.a;
        arena.maxTurns = setup.maxTurns;
        const std::optional<BotCommand>& first = aFirst ? setup.aBot : setup.bBot;
        const std::optional<BotCommand>& second = aFirst ? setup.bBot : setup.aBot;
        const bool firstExploits = aFirst ? setup.aExploiter : setup.bExploiter;
        const bool secondExploits = aFirst ? setup.bExploiter : setup.aExploiter;
        // An outside program takes precedence over both flags, and the exploiter flag alone is
        // enough to seat a planner.
        const bool firstPlans = !first && (firstExploits || (aFirst ? setup.aPlanner : setup.bPlanner));
        const bool secondPlans = !second && (secondExploits || (aFirst ? setup.bPlanner : setup.aPlanner));
        // The code each side is greeted with carries the mode and the
        // difficulty of the built-in rival it faces (Hard, the nearest a
        // code holds, for any other); the word after it names that rival.
        MapSettings map = maps[static_cast<std::size_t>(game / 2)];
        map.mode = setup.mode;
        const auto codeFacing = [&](std::optional<Difficulty> opponent) {
          MapSettings facing = map;
          facing.difficulty = opponent && *opponent != Difficulty::VeryHard ? *opponent : Difficulty::Hard;
          return EncodeRandomMapCode(facing);
        };
        // Empty when the other side is not a built-in player. This has to be worked out before
        // arena.rivals is overwritten with Medium further down.
        const std::optional<Difficulty> firstFaces =
            second || secondPlans ? std::nullopt : std::optional<Difficulty>(arena.rivals);
        const std::optional<Difficulty> secondFaces =
            first || firstPlans ? std::nullopt : std::optional<Difficulty>(BotDifficulty(arena.player));
        const std::string firstCode = codeFacing(firstFaces);
        std::optional<OutsideBot> one, two;
        const PolicyWeights* exploited = &BuiltInPolicyWeights();
        PlannerPlayer planOne(firstExploits ? exploited : nullptr), planTwo(secondExploits ? exploited : nullptr);
        if (first) {
          arena.outsidePlayer = &StartBot(one, *first, aFirst ? "a" : "b", game, setup, firstCode,
                                          OpponentWord(firstFaces, secondPlans));
        }
        if (firstPlans) arena.outsidePlayer = &planOne;
        if (second) {
          arena.outsideRival = &StartBot(two, *second, aFirst ? "b" : "a", game, setup, codeFacing(secondFaces),
                                         OpponentWord(secondFaces, firstPlans));
        }
        if (secondPlans) arena.outsideRival = &planTwo;
        // An outside rival decides every turn, as the Medium one does.
        if (arena.outsideRival) arena.rivals = Difficulty::Medium;
        const ArenaOutcome outcome = PlayArenaMatch(MapPlanets(NewRandomMap(map)), arena);
        if (one) one->Finish(outcome, 1);
        if (two) two->Finish(outcome, 2);
        GameRecord& record = records[static_cast<std::size_t>(game)];
        record.game = game + 1;
        record.mapCode = firstCode;
        record.seatOfA = aFirst ? 1 : 2;
        record.winner = outcome.winner;
        record.over = outcome.over;
        record.tick = outcome.tick;
        // Maps the seat back to the side: in an odd-numbered index seat 1 belongs to b, so its
        // costs go to bBot.
        if (one) (aFirst ? record.aBot : record.bBot) = one->Tally();
        if (two) (aFirst ? record.bBot : record.aBot) = two->Tally();
      },
      [&](int32_t done) {
        if (progress) progress(done, games);
      });
  TournamentTally tally;
  for (const GameRecord& r : records) {
    if (r.over && r.winner == r.seatOfA) ++tally.wins;
    else if (r.over && r.winner != 0) ++tally.losses;
    else ++tally.draws;
    tally.aBot += r.aBot;
    tally.bBot += r.bBot;
  }
  tally.games = std::move(records);
  return tally;
}

}  // namespace varnstar
