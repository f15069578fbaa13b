// What a flood of fresh keys leaves in the server's per-client tables, and
// the limits no test over HTTP reaches: the live catch-up per wake, the
// orders per turn, and the time a node waits for another. In-process, on
// the same classes the program runs.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <thread>

#include "protocol/handshake.h"
#include "protocol/scores.h"
#include "server/forwarding.h"
#include "server/room_state.h"
#include "server/rooms.h"
#include "server/server_core.h"
#include "server/store.h"
#include "server_harness.h"

namespace varnstar {
namespace {

constexpr int64_t Cap = 256;

ServerLimits SmallTables() {
  ServerLimits limits;
  limits.maxTrackedKeys = Cap;
  limits.newPilotsPerMinute = 1'000'000;
  return limits;
}

TEST(BoundedTables, FreshSessionsPilotKeysAndBoardKeysNeverOutgrowTheCap) {
  testing::TempFolder folder;
  std::unique_ptr<Store> store = OpenSqliteStore((folder.path / "server.db").string());
  boost::asio::io_context io;
  ServerCore core(io, *store, SmallTables(), "0.28.8");
  // Each table holds at most the cap; five tables (sessions, the handshake's,
  // new pilots', Friends' and scores' limiters) can hold five caps.
  const std::size_t most = 5 * Cap;
  struct Flood {
    std::string name;
    std::function<std::string()> request;
  };
  const Flood floods[] = {
      {"keyless HELLO", [] { return "HELLO " + RandomHexId() + " 0.28.8"; }},
      {"keyed HELLO", [] { return "HELLO " + RandomHexId() + " 0.28.8 " + RandomHexId(); }},
      {"BOARD", [] { return BuildBoardRequest(RandomHexId(), 1, 0, false); }},
      {"SOCIAL", [] { return "SOCIAL " + RandomHexId() + " LIST"; }},
  };
  for (const Flood& flood : floods) {
    SCOPED_TRACE(flood.name);
    for (int i = 0; i < 3000; ++i) {
      const std::string answer = core.Answer(flood.request(), "127.0.0." + std::to_string(i % 200));
      ASSERT_NE(answer.rfind("ERR", 0), 0u) << answer;
    }
    EXPECT_LE(core.TrackedEntries(), most);
  }
  // The sweep gives back what has gone idle.
  core.Sweep(SteadyMs() + 11 * 60 * 1000);
  EXPECT_EQ(core.TrackedEntries(), 0u);
}

TEST(BoundedTables, JoinAndLeaveWithFreshTokensKeepTheDepartedBounded) {
  boost::asio::io_context io;
  ServerLimits limits = SmallTables();
  limits.failedJoinsPerMinute = 1'000'000;
  RoomService rooms(io, limits);
  auto handle = [&](const std::string& line) {
    std::optional<RoomRequest> request = ReadRoomRequest(line);
    EXPECT_TRUE(request) << line;
    return rooms.Handle(*request, "127.0.0.1");
  };
  const std::string host = RandomHexId();
  const RoomAnswer created = ParseRoomAnswer(handle("CREATE " + host + " random 7 0 50 0 1 lobby"), false, "connecting");
  ASSERT_FALSE(created.error);
  std::string last;
  for (int i = 0; i < 4000; ++i) {
    last = RandomHexId();
    ASSERT_EQ(handle("JOIN " + last + " " + created.roomCode + " lobby").rfind("OK ", 0), 0u) << i;
    ASSERT_EQ(handle("LEAVE " + last).rfind("OK ", 0), 0u) << i;
    // Answered as departed at once, before the housekeeping has run.
    ASSERT_EQ(handle("POLL " + last), "ERR room_unavailable");
    if (i % 100 == 99) rooms.Maintain(SteadyMs());
  }
  rooms.Maintain(SteadyMs());
  EXPECT_LE(rooms.DepartedTokens(), static_cast<std::size_t>(Cap));
  EXPECT_GT(rooms.DepartedTokens(), 0u);
  EXPECT_EQ(handle("POLL " + last), "ERR room_unavailable");
  // The room itself is untouched by all of it.
  EXPECT_EQ(handle("POLL " + host).rfind("OK " + created.roomCode + " 1 ", 0), 0u);
}

RoomState TwoSeatRoom(bool live) {
  RoomState room;
  room.live = live;
  room.settings.live = live;
  room.humanSeats = 2;
  AddRoomSeat(room, "a", "", 0);
  AddRoomSeat(room, "b", "", 0);
  EXPECT_TRUE(StartRoomMatch(room, 0, [] { return 1234u; }));
  return room;
}

TEST(RoomLimits, ALateLiveRoomCatchesUpAHundredTicksAWake) {
  RoomState room = TwoSeatRoom(true);
  ServerLimits limits;
  // An hour late: far more ticks are due than one wake may run.
  RunLiveTicks(room, 3'600'000, limits);
  EXPECT_EQ(room.ticksRun, 100);
  RunLiveTicks(room, 3'600'000, limits);
  EXPECT_EQ(room.ticksRun, 200);
  EXPECT_EQ(room.match.tick, 200);
}

TEST(RoomLimits, ATurnHoldsAtMostThirtyTwoOrders) {
  RoomState room = TwoSeatRoom(false);
  int32_t own = -1;
  int32_t other = -1;
  for (std::size_t i = 0; i < room.match.planets.size(); ++i) {
    if (room.match.planets[i].owner == 1 && own < 0) own = static_cast<int32_t>(i);
    if (room.match.planets[i].owner == 0 && other < 0) other = static_cast<int32_t>(i);
  }
  ASSERT_GE(own, 0);
  ASSERT_GE(other, 0);
  room.match.planets[static_cast<std::size_t>(own)].ships = 1000;
  auto commit = [&](std::size_t count) {
    RoomRequest request;
    request.verb = RoomVerb::Turn;
    request.id = "a";
    request.matchNumber = room.matchNumber;
    request.turnNumber = room.turnNumber;
    request.orders.assign(count, Order{own, other, 1});
    return ApplyRoomRequest(room, request, 1, ServerLimits{}, [] { return 1u; }).answer;
  };
  EXPECT_EQ(commit(33), "ERR illegal_orders");
  EXPECT_EQ(commit(32).rfind("OK ", 0), 0u);
}

TEST(NodeExchange, APeerThatAcceptsAndSaysNothingIsGivenUpOn) {
  // A "node" that takes the connection and never answers.
  boost::asio::io_context silent;
  boost::asio::ip::tcp::acceptor acceptor(silent, {boost::asio::ip::make_address("127.0.0.1"), 0});
  std::vector<boost::asio::ip::tcp::socket> held;
  std::thread holder([&] {
    for (int i = 0; i < 2; ++i) held.push_back(acceptor.accept());
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());

  // The waiting form, which callers without a network thread use; twice,
  // so that both connections are held.
  std::optional<std::string> waited = std::string("unset");
  std::optional<std::string> again = std::string("unset");
  std::thread second([&] { again = ForwardRequest(url, "POLL 00112233445566778899aabbccddeeff", "secret"); });
  waited = ForwardRequest(url, "POLL 00112233445566778899aabbccddeeff", "secret");
  second.join();
  holder.join();
  EXPECT_FALSE(again);
  EXPECT_FALSE(waited);
}

}  // namespace
}  // namespace varnstar
