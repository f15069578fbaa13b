// The texts every room request pays for on both ends: reading the request
// line on the server, writing the answer there, and reading it in the game.
// The board is a 60-planet real-time match with about two hundred fleets.

#include <benchmark/benchmark.h>

#include "maps/galaxy.h"
#include "platform/random.h"
#include "protocol/handshake.h"
#include "protocol/requests.h"
#include "protocol/room_answer.h"
#include "sim/match.h"
#include "sim/snapshot.h"

namespace varnstar {
namespace {

RoomAnswer LiveAnswer() {
  Match match = NewMatch(MatchMode::RealTime, GenerateGalaxy(7, 60, 0, 100, 5), Difficulty::Hard);
  match.remote = true;
  for (int32_t round = 0; round < 40; ++round) {
    for (std::size_t i = 0; i < match.planets.size(); ++i) {
      const Planet& planet = match.planets[i];
      if (planet.owner != 0 && planet.ships > 1) {
        LaunchFleet(match, planet.owner, i, (i + 7 * static_cast<std::size_t>(round + 1)) % match.planets.size(), 1);
      }
    }
  }
  RoomAnswer answer;
  answer.roomCode = "123456";
  answer.seat = 2;
  answer.matchNumber = 1;
  answer.turnNumber = 1;
  answer.status = "playing";
  answer.live = true;
  answer.hasAck = true;
  answer.ackId = 12;
  answer.board = EncodeSnapshot(match);
  answer.lastLine.assign(1, '0');  // a one-letter literal here trips a spurious -Wrestrict in optimised builds
  answer.roster = {2, 2, 2, 0, 1};
  return answer;
}

void BM_ReadRoomRequest(benchmark::State& state) {
  const std::string line = BuildLaunchRequest(RandomHexId(), 1, 17, 3, 41, 25);
  for (auto _ : state) benchmark::DoNotOptimize(ReadRoomRequest(line));
}
BENCHMARK(BM_ReadRoomRequest);

void BM_WriteLiveAnswer(benchmark::State& state) {
  const RoomAnswer answer = LiveAnswer();
  for (auto _ : state) benchmark::DoNotOptimize(WriteRoomAnswer(answer));
  state.SetLabel(std::to_string(WriteRoomAnswer(answer).size()) + " bytes");
}
BENCHMARK(BM_WriteLiveAnswer);

void BM_ParseLiveAnswer(benchmark::State& state) {
  const std::string text = WriteRoomAnswer(LiveAnswer());
  for (auto _ : state) benchmark::DoNotOptimize(ParseRoomAnswer(text, true, "playing"));
}
BENCHMARK(BM_ParseLiveAnswer);

}  // namespace
}  // namespace varnstar
