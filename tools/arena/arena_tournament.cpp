#include "tools/arena/arena_tournament.h"

#include <algorithm>
#include <atomic>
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
  std::atomic<int32_t> next{0};
  std::mutex lock;
  int32_t done = 0;
  std::exception_ptr failure;
  auto worker = [&] {
    for (;;) {
      const int32_t index = next.fetch_add(1);
      if (index >= count) return;
      try {
        work(index);
      } catch (...) {
        const std::lock_guard<std::mutex> guard(lock);
        if (!failure) failure = std::current_exception();
        next.store(count);
        return;
      }
      const std::lock_guard<std::mutex> guard(lock);
      ++done;
      if (finished) finished(done);
    }
  };
  const int32_t threads = std::max(1, std::min(jobs, count));
  std::vector<std::thread> pool;
  for (int32_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

namespace {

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
        if (one) (aFirst ? aBots : bBots)[at] = one->Tally();
        if (two) (aFirst ? bBots : aBots)[at] = two->Tally();
        const int32_t seatOfA = aFirst ? 1 : 2;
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
