// Memory per open idle room and per running real-time match of 60 planets,
// and whether 1,000 real-time matches keep their 10 ticks a second, measured
// in-process on the server's own RoomService. Prints one line per figure.
//   varnstar-room-memory [ROOMS]   (default 1000)

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/random.h"
#include "protocol/handshake.h"
#include "protocol/requests.h"
#include "protocol/room_answer.h"
#include "room_bench_support.h"
#include "server/rooms.h"
#include "sim/snapshot.h"

namespace {

using namespace varnstar;

// Resident set size in bytes, from the kernel's view of this process.
long long ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}


std::string RoomCode(const std::string& answer) { return ParseRoomAnswer(answer, false, "connecting").roomCode; }

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::stoi(argv[1]) : 1000;
  BenchRooms bench;

  const long long base = ResidentBytes();
  std::vector<std::string> hosts;
  for (int i = 0; i < count; ++i) {
    hosts.push_back(RandomHexId());
    bench.Send("CREATE " + hosts.back() + " random 60 0 50 0 1 live lobby Host");
  }
  const long long idle = ResidentBytes();
  std::printf("idle rooms: %d, %.1f KiB each\n", count, static_cast<double>(idle - base) / count / 1024.0);

  std::vector<std::string> guests;
  const auto firstStart = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    guests.push_back(RandomHexId());
    std::string code = RoomCode(bench.Send("POLL " + hosts[static_cast<std::size_t>(i)]));
    bench.Send("JOIN " + guests.back() + " " + code + " lobby");
    bench.Send("START " + hosts[static_cast<std::size_t>(i)]);
  }
  // Every match sends a fleet from each home world, so the boards carry
  // fleets in flight as a played match does.
  for (int i = 0; i < count; ++i) {
    bench.Send("LAUNCH " + hosts[static_cast<std::size_t>(i)] + " 1 1 0 1 10");
    bench.Send("LAUNCH " + guests[static_cast<std::size_t>(i)] + " 1 1 59 58 10");
  }
  const auto lastStart = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const long long live = ResidentBytes();
  std::printf("running real-time matches (60 planets): %d, %.1f KiB each beyond the idle room\n", count,
              static_cast<double>(live - idle) / count / 1024.0);

  // Each answer's board tells how far its match has ticked.
  int64_t least = INT64_MAX, most = 0;
  for (const std::string& host : hosts) {
    RoomAnswer answer = ParseRoomAnswer(bench.Send("POLL " + host), false, "playing");
    Match board = DecodeSnapshot(answer.board, 1, MatchMode::RealTime, -1);
    least = std::min(least, board.tick);
    most = std::max(most, board.tick);
  }
  const auto polled = std::chrono::steady_clock::now();
  auto seconds = [&](auto since) { return std::chrono::duration<double>(polled - since).count(); };
  std::printf("concurrent real-time rooms: %d on %u threads, ticks run %lld to %lld, on schedule %.0f to %.0f\n", count,
              bench.threadCount(), static_cast<long long>(least), static_cast<long long>(most), seconds(lastStart) * 10,
              seconds(firstStart) * 10);
  return 0;
}
