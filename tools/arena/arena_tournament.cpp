/*
 * Plays a series of games between two sides on a pool of threads and counts the results for side
 * a. RunInParallel hands out game indexes through an atomic counter, and each game writes only to
 * its own slots in vectors sized beforehand, so the results need no lock. The totals are added up
 * once the threads have joined. An exception from a game stops the handing out of further indexes
 * and reaches the caller.
 */
#include "tools/arena/arena_tournament.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tools/arena/arena_match.h"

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
  // Starts at the present time, so the first finished call is already due for a report.
  std::atomic<Clock::rep> nextReport{Clock::now().time_since_epoch().count()};
  int32_t reported = 0;  // written only while holding `reporting`
  std::mutex lock;
  std::exception_ptr failure;
  auto report = [&](Clock::rep now) {
    // This acquire pairs with the release below, so each reporter sees what the one before it
    // wrote to `reported`.
    if (reporting.exchange(true, std::memory_order_acquire)) return;
    nextReport.store(now + ReportEvery.count(), std::memory_order_relaxed);
    // Read while holding the flag, so a later report never carries a smaller number than an
    // earlier one.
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
        // Moving the counter to the end keeps the other workers from taking new indexes; calls
        // already running still finish.
        next.store(count);
        return;
      }
      done.fetch_add(1);
      if (!finished) continue;
      const Clock::rep now = Clock::now().time_since_epoch().count();
      if (now >= nextReport.load(std::memory_order_relaxed)) report(now);
    }
  };
  // The calling thread is one of the workers, so 4 jobs for 10 games start three more threads.
  const int32_t threads = std::max(1, std::min(jobs, count));
  std::vector<std::thread> pool;
  for (int32_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  // Rethrown only after the joins, because the workers use this function's locals by reference.
  if (failure) std::rethrow_exception(failure);
  // The final count is always heard, once, after every thread is done.
  if (finished && reported != done.load()) finished(done.load());
}

namespace {

// Builds the bot inside the caller's optional, so the returned reference is good only while that
// optional holds it. A failed start is thrown and so ends the whole tournament.
OutsideBot& StartBot(std::optional<OutsideBot>& bot, const BotCommand& command, const char* side, int32_t game,
                     int32_t botMs, const MapSettings& map) {
  bot.emplace(command, std::string("bot ") + side + " " + command.label + ", game " + std::to_string(game + 1), botMs);
  const std::string error = bot->Start(EncodeRandomMapCode(map), MatchMode::TurnBased);
  if (!error.empty()) throw std::runtime_error(error);
  return *bot;
}

}  // namespace

TournamentTally PlayTournament(const TournamentSetup& setup,
                               const std::function<void(int32_t done, int32_t total)>& progress) {
  const int32_t games = std::max(0, setup.games);
  // Two games share a map, so the number is rounded up: 5 games need 3 maps, and the last map is
  // played once.
  const std::vector<MapSettings> maps = QualifyingMaps(setup.seed, (games + 1) / 2);
  std::vector<int32_t> verdicts(static_cast<std::size_t>(games), 0);  // 1 win, -1 loss, 0 draw
  std::vector<BotTally> aBots(static_cast<std::size_t>(games)), bBots(static_cast<std::size_t>(games));
  RunInParallel(
      games, setup.jobs,
      [&](int32_t game) {
        const bool aFirst = game % 2 == 0;
        ArenaSetup arena;
        arena.mode = MatchMode::TurnBased;
        arena.player = BotOf(aFirst ? setup.a : setup.b);
        arena.rivals = aFirst ? setup.b : setup.a;
        arena.maxTurns = setup.maxTurns;
        const MapSettings& map = maps[static_cast<std::size_t>(game / 2)];
        const std::optional<BotCommand>& first = aFirst ? setup.aBot : setup.bBot;
        const std::optional<BotCommand>& second = aFirst ? setup.bBot : setup.aBot;
        // `arena` keeps pointers to these two, so they must stay alive until PlayArenaMatch has
        // returned.
        std::optional<OutsideBot> one, two;
        if (first) arena.outsidePlayer = &StartBot(one, *first, aFirst ? "a" : "b", game, setup.botMs, map);
        if (second) {
          arena.outsideRival = &StartBot(two, *second, aFirst ? "b" : "a", game, setup.botMs, map);
          arena.rivals = Difficulty::Medium;  // an outside rival decides every turn
        }
        const ArenaOutcome outcome = PlayArenaMatch(MapPlanets(NewRandomMap(map)), arena);
        if (one) one->Finish(outcome, 1);
        if (two) two->Finish(outcome, 2);
        const std::size_t at = static_cast<std::size_t>(game);
        // `one` sits in seat 1, which is side a in even games and side b in odd ones.
        if (one) (aFirst ? aBots : bBots)[at] = one->Tally();
        if (two) (aFirst ? bBots : aBots)[at] = two->Tally();
        const int32_t seatOfA = aFirst ? 1 : 2;
        // Zero covers both a match stopped at the turn limit and one that is over with winner 0.
        int32_t verdict = 0;
        if (outcome.over && outcome.winner == seatOfA) verdict = 1;
        if (outcome.over && outcome.winner != 0 && outcome.winner != seatOfA) verdict = -1;
        verdicts[static_cast<std::size_t>(game)] = verdict;
      },
      [&](int32_t done) {
        if (progress) progress(done, games);
      });
  TournamentTally tally;
  for (const int32_t verdict : verdicts) {
    if (verdict > 0) ++tally.wins;
    else if (verdict < 0) ++tally.losses;
    else ++tally.draws;
  }
  for (const BotTally& t : aBots) tally.aBot += t;
  for (const BotTally& t : bBots) tally.bBot += t;
  return tally;
}

}  // namespace varnstar
