// Room checkpoints: the text a room is saved as, the store that keeps it,
// and a server killed mid-match that comes back with its rooms.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "protocol/requests.h"
#include "server/room_checkpoint.h"
#include "server/store.h"
#include "sim/match.h"
#include "sim/snapshot.h"
#include "server_harness.h"

namespace varnstar::testing {
namespace {

using namespace std::chrono_literals;

// Checks that rooms survive the sudden end of a server, at three depths: rooms built in memory and
// passed through the checkpoint text, records in a SQLite store that is closed and reopened, and a
// server process killed and started again on the same database. The first helpers build requests
// and bring one room of each mode to a known point in its match. The in-memory tests take their
// times as plain numbers, so a restored room can run on a different clock beside the room it was
// saved from. The process tests sleep instead, to give checkpoints time to be written.
RoomRequest Request(RoomVerb verb, const std::string& token) {
  RoomRequest request;
  request.verb = verb;
  request.id = token;
  return request;
}

RoomRequest Turn(const std::string& token, int32_t match, int32_t turn, std::vector<Order> orders) {
  RoomRequest request = Request(RoomVerb::Turn, token);
  request.matchNumber = match;
  request.turnNumber = turn;
  request.orders = std::move(orders);
  return request;
}

// Picks the seat's first planet with at least two ships, so that half of them is never zero. The
// target is planet 0, or planet 1 when planet 0 is the source: seven ships on planet 3 give
// Order{3, 0, 3}. The list is empty when the seat has no such planet.
std::vector<Order> FirstSend(const Match& match, int32_t seat) {
  for (std::size_t i = 0; i < match.planets.size(); ++i) {
    if (match.planets[i].owner != seat || match.planets[i].ships < 2) continue;
    int32_t target = i == 0 ? 1 : 0;
    return {Order{static_cast<int32_t>(i), target, match.planets[i].ships / 2}};
  }
  return {};
}

// A private room of two humans and an AI seat, in its second turn, with
// the host's orders for it committed and a guest who left the lobby.
RoomState TurnBasedRoom(const ServerLimits& limits, int64_t now) {
  RoomState room;
  room.code = "123456";
  room.settings.planets = 8;
  room.settings.aiSeats = 1;
  room.settings.difficulty = 2;
  room.humanSeats = 4;
  room.aiSeats = 1;
  AddRoomSeat(room, std::string(32, 'a'), "Ann", now);
  // This guest leaves before the start, so the token ends up in departed and the "b" token plays
  // as seat 2, as the loop below expects.
  AddRoomSeat(room, std::string(32, 'c'), "", now);
  AddRoomSeat(room, std::string(32, 'b'), "Bo b", now);
  ApplyRoomRequest(room, Request(RoomVerb::Leave, std::string(32, 'c')), now, limits, [] { return 7u; });
  EXPECT_EQ(room.departed.size(), 1u);
  RoomOutcome started = ApplyRoomRequest(room, Request(RoomVerb::Start, std::string(32, 'a')), now, limits,
                                         [] { return 4242u; });
  EXPECT_TRUE(started.matchStarted) << started.answer;
  for (const char* token : {"a", "b"}) {
    int32_t seat = token[0] == 'a' ? 1 : 2;
    ApplyRoomRequest(room, Turn(std::string(32, token[0]), 1, 1, FirstSend(room.match, seat)), now + 10, limits,
                     [] { return 1u; });
  }
  EXPECT_EQ(room.turnNumber, 2);
  // Only the host commits turn 2. With the guest's orders still due the turn stays open, which
  // leaves a pending commit for the checkpoint to carry.
  ApplyRoomRequest(room, Turn(std::string(32, 'a'), 1, 2, FirstSend(room.match, 1)), now + 20, limits,
                   [] { return 1u; });
  EXPECT_TRUE(room.seats[0].committed);
  return room;
}

// A live match some ticks in, with landings in its impact log.
RoomState LiveRoom(const ServerLimits& limits, int64_t now) {
  RoomState room;
  room.code = "654321";
  room.quick = true;
  room.live = true;
  room.settings.live = true;
  AddRoomSeat(room, std::string(32, 'd'), "", now);
  AddRoomSeat(room, std::string(32, 'e'), "", now);
  EXPECT_TRUE(StartRoomMatch(room, now, [] { return 99u; }));
  RoomRequest launch = Request(RoomVerb::Launch, std::string(32, 'd'));
  // The at(0) calls below throw if seat 1 has nothing to send, so the room can't go on without its
  // launch.
  std::vector<Order> send = FirstSend(room.match, 1);
  launch.matchNumber = 1;
  launch.launchId = 1;
  launch.source = send.at(0).source;
  launch.destination = send.at(0).destination;
  launch.ships = send.at(0).ships;
  ApplyRoomRequest(room, launch, now, limits, [] { return 1u; });
  // One wake per tick, the last at now + 40 * tickMs, which is the moment the restore test takes
  // as its save time.
  for (int64_t t = 1; t <= 40; ++t) RunLiveTicks(room, now + t * limits.tickMs, limits);
  return room;
}

TEST(RoomCheckpoint, ARestoredRoomAnswersAndPlaysOnAsTheOriginal) {
  const ServerLimits limits;
  const int64_t before = 5'000'000, after = 70'000;  // a new process: a new clock
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "turn based");
    RoomState room = live ? LiveRoom(limits, before) : TurnBasedRoom(limits, before);
    // Saved as the live match's 40th tick fell due: a restored live clock
    // starts on a whole tick.
    const int64_t savedAt = before + 40 * limits.tickMs;
    std::string text = EncodeRoomCheckpoint(room, savedAt);
    std::optional<RoomState> back = DecodeRoomCheckpoint(text, after, limits.tickMs);
    ASSERT_TRUE(back);
    // Added to a reading of the old clock, shift gives the same moment on the new one. It is
    // negative here: the new clock stands at 70,000 while the old one is past 5,000,000. Taking it
    // off again below lets the two bodies be compared as text.
    const int64_t shift = after - savedAt;
    // All but the clock readings come back as they were.
    RoomState unshifted = *back;
    unshifted.turnStartMs -= shift;
    unshifted.finishedMs -= shift;
    EXPECT_EQ(RoomCheckpointBody(unshifted), RoomCheckpointBody(room));
    EXPECT_EQ(RoomCheckpointBodyOf(text), RoomCheckpointBody(room));
    EXPECT_EQ(back->match, room.match);
    // The turn's clock and the live clock resume where the save left them.
    EXPECT_EQ(after - back->turnStartMs, savedAt - room.turnStartMs);
    // The live start is set back by the ticks already run: after 40 ticks it lies 40 * tickMs
    // before the restore. No tick is due at once, and the time the server was down isn't caught
    // up.
    EXPECT_EQ(back->liveStartMs + back->ticksRun * limits.tickMs, after);
    // Seats are not shifted like the turn's clock but count as heard from at the restore, so the
    // downtime isn't held against a player.
    for (const RoomSeat& seat : back->seats) EXPECT_EQ(seat.heardMs, after);

    // Every later request gets the same answer from both, a second later
    // on each clock.
    std::vector<RoomRequest> script;
    if (live) {
      script = {Request(RoomVerb::Poll, std::string(32, 'e')), Request(RoomVerb::Poll, std::string(32, 'd'))};
    } else {
      // The poll with the "c" token checks that a departed guest is still known. The host then
      // sends a different, empty set of orders for a turn already committed, the guest's commit
      // completes turn 2, and the host's poll reads the board that follows.
      script = {Request(RoomVerb::Poll, std::string(32, 'c')), Turn(std::string(32, 'a'), 1, 2, {}),
                Turn(std::string(32, 'b'), 1, 2, FirstSend(room.match, 2)), Request(RoomVerb::Poll, std::string(32, 'a'))};
    }
    for (const RoomRequest& request : script) {
      std::string original = ApplyRoomRequest(room, request, savedAt + 1'000, limits, [] { return 5u; }).answer;
      std::string restored = ApplyRoomRequest(*back, request, savedAt + 1'000 + shift, limits, [] { return 5u; }).answer;
      EXPECT_EQ(restored, original);
    }
    if (live) {
      // Three seconds after the save on each room's own clock, both must have run the same ticks
      // and reached the same match.
      RunLiveTicks(room, savedAt + 3'000, limits);
      RunLiveTicks(*back, savedAt + 3'000 + shift, limits);
      EXPECT_EQ(back->match, room.match);
      EXPECT_GT(room.match.tick, 40);
    } else {
      EXPECT_EQ(back->turnNumber, 3);
    }
  }
}

TEST(RoomCheckpoint, DamagedTextsAreRefusedWhole) {
  const ServerLimits limits;
  const std::string good = EncodeRoomCheckpoint(TurnBasedRoom(limits, 1000), 2000);
  // The whole text has to decode first, or the refusals below would prove nothing about the
  // damage.
  ASSERT_TRUE(DecodeRoomCheckpoint(good, 0, limits.tickMs));
  // Every cut of a good text, at every byte.
  for (std::size_t size = 0; size < good.size(); ++size) {
    ASSERT_FALSE(DecodeRoomCheckpoint(good.substr(0, size), 0, limits.tickMs)) << "cut at " << size;
  }
  struct Case {
    const char* what;
    std::string text;
  };
  std::vector<Case> cases = {
      {"another version", "VSROOM2" + good.substr(7)},
      {"text after the end", good + "0 "},
      {"a sign on a count", [&] {
         std::string t = good;
         // The search starts past the seven-letter tag and its space, so the sign lands in front
         // of the third word. Common number parsers accept "+5", so the decoder has to refuse the
         // sign itself.
         t.insert(t.find(' ', 8) + 1, "+");
         return t;
       }()},
      {"a huge seat count", [&] {
         // code, quick, live, map code, five numbers, live, human and AI seats, then the seat count
         std::string t = good;
         std::size_t at = 0;
         // Each pass steps over one word, so at ends on the first character of the fifteenth,
         // which is then replaced whole by a number too large for 32 bits.
         for (int words = 0; words < 14; ++words) at = t.find(' ', at) + 1;
         return t.substr(0, at) + "99999999999 " + t.substr(t.find(' ', at) + 1);
       }()},
  };
  for (const Case& c : cases) EXPECT_FALSE(DecodeRoomCheckpoint(c.text, 0, limits.tickMs)) << c.what;
}

TEST(RoomCheckpointStore, SavesReplacesAndDropsInOneBatch) {
  TempFolder folder;
  const std::string path = (folder.path / "store.db").string();
  {
    // The inner scope closes this store before the file is opened again, so the last check reads
    // what reached the disk.
    std::unique_ptr<Store> store = OpenSqliteStore(path);
    ASSERT_EQ(store->LoadRoomCheckpoints(), std::vector<RoomCheckpointRecord>{});
    ASSERT_TRUE(store->SaveRoomCheckpoints({{"000001", "one"}, {"000002", "two"}, {"000003", "three"}}, {}));
    // One batch replaces a record and drops another. Code 000009 was never saved, and dropping it
    // must not make the batch fail.
    ASSERT_TRUE(store->SaveRoomCheckpoints({{"000002", "two again"}}, {"000003", "000009"}));
  }
  std::unique_ptr<Store> reopened = OpenSqliteStore(path);
  EXPECT_EQ(reopened->LoadRoomCheckpoints(),
            (std::vector<RoomCheckpointRecord>{{"000001", "one"}, {"000002", "two again"}}));
}

// Runs the real server as a child process on a database that outlives it, with a checkpoint
// interval of 100 ms.
class RestartTest : public ::testing::Test {
 protected:
  void StartServer() {
    // The old process must be gone before the new one opens the database. Assigning alone would
    // start the new one first and only then destroy the old.
    server_.reset();
    server_ = std::make_unique<ServerProcess>((folder_.path / "server.db").string(), std::vector<std::string>{},
                                              std::map<std::string, std::string>{{"VARNSTAR_SERVER_CHECKPOINT_MS", "100"}});
    ASSERT_GT(server_->port(), 0) << server_->listeningLine();
  }
  // SIGKILL once the last change had time to reach a checkpoint, and the
  // server again on the same database.
  void KillAndRestart(std::vector<Player*> players) {
    std::this_thread::sleep_for(400ms);
    server_->Kill();
    StartServer();
    // The new process may listen on another port, so every player has to be pointed at it.
    for (Player* player : players) player->Reconnect(server_->port());
  }

  // Declared before server_ and so destroyed after it: the process ends before its folder goes.
  TempFolder folder_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(RestartTest, ATurnBasedMatchGoesOnAfterSigkillWithItsCommits) {
  StartServer();
  Player host(server_->port()), guest(server_->port());
  RoomAnswer created = host.Room("CREATE", " random 7 0 50 0 1 lobby Host");
  ASSERT_FALSE(created.error) << created.errorCode;
  ASSERT_FALSE(guest.Room("JOIN", " " + created.roomCode + " lobby Guest").error);
  ASSERT_EQ(host.Room("START").status, "playing");
  // Match 1, turn 1, no orders. The guest's matching commit completes the turn, so turn 2 is open.
  ASSERT_FALSE(host.Room("TURN", " 1 1 0").error);
  ASSERT_EQ(guest.Room("TURN", " 1 1 0").turnNumber, 2);
  Match board = DecodeSnapshot(host.Poll().board, 1, MatchMode::TurnBased, -1);
  std::string orders = EncodeOrders(FirstSend(board, 1));
  RoomAnswer committed = host.Room("TURN", " 1 2 " + orders);
  ASSERT_EQ(committed.mine, 1);

  KillAndRestart({&host, &guest});

  RoomAnswer back = host.Poll();
  ASSERT_FALSE(back.error) << back.errorCode;
  EXPECT_EQ(back.roomCode, created.roomCode);
  EXPECT_EQ(back.matchNumber, 1);
  EXPECT_EQ(back.turnNumber, 2);
  EXPECT_EQ(back.mine, 1);  // the commit made before the kill stands
  EXPECT_EQ(back.board, EncodeSnapshot(board));
  EXPECT_EQ(host.Room("TURN", " 1 2 " + orders).mine, 1);  // and a retry of it is still a retry
  RoomAnswer resolved = guest.Room("TURN", " 1 2 0");
  ASSERT_FALSE(resolved.error) << resolved.errorCode;
  EXPECT_EQ(resolved.turnNumber, 3);
  Match next = DecodeSnapshot(host.Poll().board, 1, MatchMode::TurnBased, -1);
  // Exactly one turn was simulated since the board was read: the restart neither lost ticks nor
  // ran extra ones.
  EXPECT_EQ(next.tick, board.tick + TicksPerTurn);
}

TEST_F(RestartTest, ARealTimeMatchResumesFromItsLastCheckpoint) {
  StartServer();
  Player a(server_->port(), true), b(server_->port(), true);
  // The first player waits in a room and the second one's arrival starts the match.
  ASSERT_EQ(a.Room("QUICK", " live").status, "waiting");
  ASSERT_EQ(b.Room("QUICK", " live").status, "playing");
  std::this_thread::sleep_for(600ms);
  RoomAnswer before = a.Poll();
  Match seen = DecodeSnapshot(before.board, 1, MatchMode::RealTime, -1);
  ASSERT_GT(seen.tick, 0);
  std::vector<Order> send = FirstSend(seen, 1);
  ASSERT_EQ(send.size(), 1u);

  KillAndRestart({&a, &b});

  RoomAnswer back = a.Poll();
  ASSERT_FALSE(back.error) << back.errorCode;
  EXPECT_EQ(back.status, "playing");
  EXPECT_EQ(back.matchNumber, 1);
  Match resumed = DecodeSnapshot(back.board, 1, MatchMode::RealTime, -1);
  // At most the last interval is lost, never the match.
  EXPECT_GE(resumed.tick, seen.tick);
  RoomAnswer launched = a.Room("LAUNCH", " 1 1 " + std::to_string(send[0].source) + " " +
                                             std::to_string(send[0].destination) + " " +
                                             std::to_string(send[0].ships));
  EXPECT_TRUE(launched.ackAccepted);
  EXPECT_EQ(DecodeSnapshot(launched.board, 1, MatchMode::RealTime, -1).fleets.size(), 1u);
  std::this_thread::sleep_for(500ms);
  Match later = DecodeSnapshot(b.Poll().board, 2, MatchMode::RealTime, -1);
  EXPECT_GT(later.tick, resumed.tick);  // the clock runs again
}

TEST_F(RestartTest, AClosedRoomLeavesNoCheckpointBehind) {
  StartServer();
  Player host(server_->port()), guest(server_->port()), other(server_->port());
  RoomAnswer closing = host.Room("CREATE", " random 7 0 50 0 1 lobby Host");
  RoomAnswer staying = other.Room("CREATE", " random 7 0 50 0 1 lobby Other");
  ASSERT_FALSE(guest.Room("JOIN", " " + closing.roomCode + " lobby").error);
  // Reads the checkpoints through a second store on the database the running server uses. The
  // codes are sorted because the test can't know which room gets the lower one.
  auto codes = [&] {
    std::vector<std::string> kept;
    std::optional<std::vector<RoomCheckpointRecord>> records =
        OpenSqliteStore((folder_.path / "server.db").string())->LoadRoomCheckpoints();
    EXPECT_TRUE(records);
    for (const RoomCheckpointRecord& record : records.value_or(std::vector<RoomCheckpointRecord>{})) {
      kept.push_back(record.code);
    }
    std::sort(kept.begin(), kept.end());
    return kept;
  };
  std::vector<std::string> both = {closing.roomCode, staying.roomCode};
  std::sort(both.begin(), both.end());
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(codes(), both);
  // Both players leave, so nobody is left in the room and its record has to go, while the other
  // host's room keeps its own.
  host.Room("LEAVE");
  guest.Room("LEAVE");
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(codes(), std::vector<std::string>{staying.roomCode});
}

}  // namespace
}  // namespace varnstar::testing
