// What room checkpoints cost with many real-time matches running: 1,000
// live matches of 60 planets on the server's own RoomService, saved once a
// second into a SQLite store as the server's writer saves them. Prints the
// store's write rate, the time each batch took, and whether the matches kept
// their 10 ticks a second, first without checkpoints, then with them.
//   varnstar-checkpoint-load [MATCHES] [SECONDS]   (defaults 1000 and 10)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/random.h"
#include "protocol/handshake.h"
#include "protocol/requests.h"
#include "protocol/room_answer.h"
#include "server/checkpoint_writer.h"
#include "server/room_timers.h"
#include "room_bench_support.h"
#include "server/rooms.h"
#include "sim/snapshot.h"

namespace {

using namespace varnstar;
using Clock = std::chrono::steady_clock;


// How far behind its schedule the slowest and the average match are, in
// ticks, from each match's own start.
void PrintSchedule(BenchRooms& bench, const std::vector<std::string>& hosts, const std::vector<Clock::time_point>& starts,
                   const char* phase) {
  double worst = 0, total = 0;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const Clock::time_point asked = Clock::now();
    RoomAnswer answer = ParseRoomAnswer(bench.Send("POLL " + hosts[i]), false, "playing");
    const double due = std::chrono::duration<double>(asked - starts[i]).count() * 10;
    const double behind = due - static_cast<double>(DecodeSnapshot(answer.board, 1, MatchMode::RealTime, -1).tick);
    worst = std::max(worst, behind);
    total += behind;
  }
  std::printf("%s: ticks behind schedule %.2f on average, %.2f at most (1 is a tick in progress)\n", phase,
              total / static_cast<double>(hosts.size()), worst);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::stoi(argv[1]) : 1000;
  const int seconds = argc > 2 ? std::stoi(argv[2]) : 10;
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("varnstar-checkpoint-load-" + RandomHexId().substr(0, 8));
  std::filesystem::create_directories(folder);
  std::unique_ptr<Store> store = OpenSqliteStore((folder / "store.db").string());

  BenchRooms bench;
  const ServerLimits limits = BenchRooms::Limits();

  std::vector<std::string> hosts;
  std::vector<Clock::time_point> starts;
  for (int i = 0; i < count; ++i) {
    hosts.push_back(RandomHexId());
    std::string guest = RandomHexId();
    std::string code = ParseRoomAnswer(bench.Send("CREATE " + hosts.back() + " random 60 0 50 0 1 live lobby Host"),
                                       false, "connecting")
                           .roomCode;
    bench.Send("JOIN " + guest + " " + code + " lobby");
    starts.push_back(Clock::now());
    bench.Send("START " + hosts.back());
    bench.Send("LAUNCH " + hosts.back() + " 1 1 0 1 10");
    bench.Send("LAUNCH " + guest + " 1 1 59 58 10");
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds / 2));
  PrintSchedule(bench, hosts, starts, "without checkpoints");

  // The writer's own loop, timed batch by batch.
  CheckpointWriter writer(bench.rooms(), StoreCheckpoints(*store), limits.checkpointMs);
  double slowest = 0, spent = 0;
  uint64_t failures = 0;
  const Clock::time_point begin = Clock::now();
  for (int i = 0; i < seconds; ++i) {
    const Clock::time_point at = Clock::now();
    if (!writer.WriteNow()) ++failures;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - at).count();
    slowest = std::max(slowest, ms);
    spent += ms;
    std::this_thread::sleep_until(at + std::chrono::milliseconds(limits.checkpointMs));
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
  const CheckpointWriter::Counts counts = writer.counts();
  PrintSchedule(bench, hosts, starts, "with checkpoints");
  std::printf("checkpoints of %d live matches: %.0f store transactions a second, %.0f room rows a second,"
              " a batch took %.1f ms on average and %.1f ms at most (%llu failed), database %.1f MiB\n",
              count, static_cast<double>(counts.batches) / elapsed, static_cast<double>(counts.rooms) / elapsed,
              spent / seconds, slowest, static_cast<unsigned long long>(failures),
              static_cast<double>(std::filesystem::file_size(folder / "store.db")) / (1024.0 * 1024.0));

  store.reset();
  std::filesystem::remove_all(folder);
  return failures == 0 ? 0 : 1;
}
