// Rooms over real HTTP: the lobby, turn-based and real-time matches, the
// rematch, leaving and expiry, and the limits.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "sim/match.h"
#include "sim/orders.h"
#include "sim/rivals.h"
#include "sim/snapshot.h"
#include "server_harness.h"

namespace varnstar::testing {
namespace {

using namespace std::chrono_literals;

// Two seats and a neutral planet between them; seat 1 can take seat 2's
// only planet in two turns.
const std::string DuelMap = "AA1.0.1.Duel.Sol,0,0,1,100,3.Lyra,100,0,0,1,1.Antares,200,0,2,1,1";

class RoomTest : public ::testing::Test {
 protected:
  void StartServer(std::map<std::string, std::string> env = {}) {
    server_ = std::make_unique<ServerProcess>((folder_.path / "server.db").string(), std::vector<std::string>{},
                                              std::move(env));
    ASSERT_GT(server_->port(), 0) << server_->listeningLine();
  }
  std::unique_ptr<Player> NewPlayer(bool quick = false) { return std::make_unique<Player>(server_->port(), quick); }

  // A private room of `players` humans on the given settings, started.
  std::vector<std::unique_ptr<Player>> StartedRoom(const std::string& settings, int players) {
    std::vector<std::unique_ptr<Player>> room;
    room.push_back(NewPlayer());
    RoomAnswer created = room[0]->Room("CREATE", " " + settings + " lobby Host");
    EXPECT_FALSE(created.error) << created.errorCode;
    for (int i = 1; i < players; ++i) {
      room.push_back(NewPlayer());
      EXPECT_FALSE(room.back()->Room("JOIN", " " + created.roomCode + " lobby").error);
    }
    RoomAnswer started = room[0]->Room("START");
    EXPECT_EQ(started.status, "playing") << started.errorCode;
    return room;
  }

  TempFolder folder_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(RoomTest, PrivateLobbySeatsJoinersInOrder) {
  StartServer();
  auto host = NewPlayer();
  RoomAnswer created = host->Room("CREATE", " random 7 0 50 1 2 lobby Ann");
  ASSERT_FALSE(created.error) << created.errorCode;
  EXPECT_TRUE(IsRoomCode(created.roomCode));
  EXPECT_EQ(created.seat, 1);
  EXPECT_EQ(created.status, "waiting");
  EXPECT_EQ(created.roster, (RoomRoster{1, 5, 1, 0, 1}));  // 7 planets seat 6, one of them the AI's
  EXPECT_EQ(created.names, (std::vector<std::string>{"Ann"}));
  EXPECT_EQ(created.aiSeats, 1);
  // A retried CREATE of the same token is the same room.
  EXPECT_EQ(host->Room("CREATE", " random 7 0 50 1 2 lobby Ann").roomCode, created.roomCode);

  auto stranger = NewPlayer();
  std::string otherCode = created.roomCode == "000000" ? "000001" : "000000";
  EXPECT_EQ(stranger->Request("JOIN", " " + otherCode + " lobby"), "ERR room_unavailable");

  auto second = NewPlayer();
  auto third = NewPlayer();
  RoomAnswer joined = second->Room("JOIN", " " + created.roomCode + " lobby");
  EXPECT_EQ(joined.seat, 2);
  EXPECT_EQ(third->Room("JOIN", " " + created.roomCode + " lobby Cy").seat, 3);
  RoomAnswer lobby = host->Poll();
  EXPECT_EQ(lobby.roster.players, 3);
  EXPECT_EQ(lobby.names, (std::vector<std::string>{"Ann", "", "Cy"}));

  // Leaving the lobby frees the seat; the later seats move up.
  EXPECT_EQ(second->Room("LEAVE").status, "closed");
  EXPECT_EQ(second->Request("POLL"), "ERR room_unavailable");
  EXPECT_EQ(third->Poll().seat, 2);
  EXPECT_EQ(host->Poll().names, (std::vector<std::string>{"Ann", "Cy"}));

  EXPECT_EQ(third->Request("START"), "ERR host_only");
  RoomAnswer started = host->Room("START");
  EXPECT_EQ(started.status, "playing");
  EXPECT_EQ(started.matchNumber, 1);
  EXPECT_EQ(started.turnNumber, 1);
  EXPECT_EQ(started.lastLine, "-");
  Match board = DecodeSnapshot(started.board, 1, MatchMode::TurnBased, -1);
  EXPECT_EQ(board.planets.size(), 7u);
  EXPECT_EQ(board.rivalCount, 2);  // two humans and the AI seat
  EXPECT_EQ(stranger->Request("JOIN", " " + created.roomCode + " lobby"), "ERR room_unavailable");
  // A retried START after the match began is answered with the room.
  EXPECT_EQ(host->Room("START").status, "playing");
}

TEST_F(RoomTest, LobbyErrors) {
  StartServer();
  auto alone = NewPlayer();
  RoomAnswer created = alone->Room("CREATE", " random 3 0 50 0 1 lobby");
  ASSERT_FALSE(created.error);
  EXPECT_EQ(created.roster.seats, 2);  // three planets seat two players
  EXPECT_EQ(alone->Request("START"), "ERR need_players");
  auto second = NewPlayer();
  EXPECT_FALSE(second->Room("JOIN", " " + created.roomCode + " lobby").error);
  auto third = NewPlayer();
  EXPECT_EQ(third->Request("JOIN", " " + created.roomCode + " lobby"), "ERR room_unavailable");  // full

  // Settings that leave fewer than two human seats, and malformed ones.
  auto other = NewPlayer();
  EXPECT_EQ(other->Request("CREATE", " random 3 1 50 1 1 lobby"), "ERR bad_request");
  EXPECT_EQ(other->Request("CREATE", " map " + DuelMap + " 1 1 live lobby"), "ERR bad_request");
  EXPECT_EQ(other->Request("CREATE", " map AA1.broken 0 1 lobby"), "ERR bad_request");
  EXPECT_EQ(other->Request("POLL"), "ERR room_unavailable");
  EXPECT_EQ(other->Send("POLL 123"), "ERR bad_request");

  std::set<std::string> codes;
  for (int i = 0; i < 5; ++i) codes.insert(NewPlayer()->Room("CREATE", " random 7 0 50 0 1 lobby").roomCode);
  EXPECT_EQ(codes.size(), 5u);
}

// The board after one turn resolved the way a local match resolves seat 1's
// commit, with every human seat's list in the place of seat 1's.
void ReplayTurn(Match& match, const std::vector<std::vector<Order>>& orders, std::string& start) {
  const auto humans = static_cast<int32_t>(orders.size());
  for (int32_t seat = 1; seat <= humans; ++seat) {
    for (const Order& order : orders[static_cast<std::size_t>(seat - 1)]) {
      ASSERT_TRUE(LaunchFleet(match, seat, static_cast<uint64_t>(order.source), static_cast<uint64_t>(order.destination),
                              order.ships));
    }
  }
  ResolveTurn(match, [humans](const Match& m, int32_t seat, const std::vector<Order>& filed) {
    if (seat > humans) return RivalTurnOrders(m, seat, filed);
    std::vector<Fleet> fleets;
    for (const Order& order : filed) {
      fleets.push_back({seat, static_cast<uint64_t>(order.source), static_cast<uint64_t>(order.destination), order.ships,
                        m.tick, m.tick});
    }
    return fleets;
  });
  start = EncodeSnapshot(match);
  std::vector<Impact> impacts;
  for (int t = 0; t < TicksPerTurn && !match.result.over; ++t) {
    StepTick(match, impacts);
    match.defeated = false;
  }
  match.turnTicksLeft = 0;
}

bool SeatAliveForTest(const Match& match, int32_t seat) {
  for (const Planet& planet : match.planets) {
    if (planet.owner == seat) return true;
  }
  for (const Fleet& fleet : match.fleets) {
    if (fleet.owner == seat) return true;
  }
  return false;
}

// Half of every garrison of 6 or more to the weakest planet of another owner.
std::vector<Order> GreedyOrders(const Match& board, int32_t seat) {
  std::vector<Order> orders;
  int32_t target = -1;
  for (std::size_t i = 0; i < board.planets.size(); ++i) {
    if (board.planets[i].owner == seat) continue;
    if (target < 0 || board.planets[i].ships < board.planets[static_cast<std::size_t>(target)].ships) {
      target = static_cast<int32_t>(i);
    }
  }
  if (target < 0) return orders;
  for (std::size_t i = 0; i < board.planets.size() && orders.size() < 32; ++i) {
    const Planet& planet = board.planets[i];
    if (planet.owner == seat && planet.ships >= 6) orders.push_back({static_cast<int32_t>(i), target, planet.ships / 2});
  }
  return orders;
}

TEST_F(RoomTest, TurnBasedMatchOfTwoHumansAndAnAiEqualsTheLocalReplay) {
  // Hundreds of turns back to back: far above a real client's pace.
  StartServer({{"VARNSTAR_SERVER_REQUESTS_PER_SECOND", "100000"}, {"VARNSTAR_SERVER_REQUEST_BURST", "100000"}});
  auto room = StartedRoom("random 8 0 50 1 2", 2);
  RoomAnswer first = room[0]->Poll();
  Match start = DecodeSnapshot(first.board, 1, MatchMode::TurnBased, -1);
  Match local = NewMatch(MatchMode::TurnBased, start.planets, Difficulty::Hard);
  ASSERT_EQ(local.rivalCount, 2);
  ASSERT_EQ(EncodeSnapshot(local), first.board);

  // Seat 2 sees the same board with itself as seat 1.
  RoomAnswer secondView = room[1]->Poll();
  EXPECT_EQ(secondView.seat, 2);
  Match mapped = DecodeSnapshot(secondView.board, secondView.seat, MatchMode::TurnBased, -1);
  for (std::size_t i = 0; i < start.planets.size(); ++i) {
    int32_t owner = start.planets[i].owner;
    EXPECT_EQ(mapped.planets[i].owner, owner == 2 ? 1 : owner == 1 ? 2 : owner);
  }

  int32_t turn = 1;
  RoomAnswer last = first;
  for (; turn <= 400 && last.status == "playing"; ++turn) {
    Match board = DecodeSnapshot(last.board, 1, MatchMode::TurnBased, -1);
    std::vector<std::vector<Order>> orders(2);
    // Both views first: once the last active seat commits, the turn resolves.
    bool active[2];
    for (int32_t seat = 1; seat <= 2; ++seat) {
      RoomAnswer view = room[static_cast<std::size_t>(seat - 1)]->Poll();
      ASSERT_EQ(view.turnNumber, turn);
      active[seat - 1] = view.roster.active == 1;  // eliminated players only watch
    }
    ASSERT_TRUE(active[0] || active[1]);
    for (int32_t seat = 1; seat <= 2; ++seat) {
      if (!active[seat - 1]) continue;
      // Seat 1 plays greedily; seat 2 only every third turn.
      if (seat == 1 || turn % 3 == 0) orders[static_cast<std::size_t>(seat - 1)] = GreedyOrders(board, seat);
      RoomAnswer committed =
          room[static_cast<std::size_t>(seat - 1)]->Room("TURN", " 1 " + std::to_string(turn) + " " +
                                                                     EncodeOrders(orders[static_cast<std::size_t>(seat - 1)]));
      ASSERT_FALSE(committed.error) << committed.errorCode << " turn " << turn;
    }
    std::string expectedStart;
    ReplayTurn(local, orders, expectedStart);
    last = room[0]->Poll();
    ASSERT_EQ(last.turnNumber, turn + 1);
    ASSERT_EQ(last.lastLine, expectedStart) << "turn " << turn;
    ASSERT_EQ(last.board, EncodeSnapshot(local)) << "turn " << turn;
  }
  EXPECT_EQ(last.status, "finished") << "no end after " << turn << " turns";
  RecordProperty("turns", turn - 1);
  EXPECT_TRUE(local.result.over || (!SeatAliveForTest(local, 1) && !SeatAliveForTest(local, 2)));
  EXPECT_EQ(room[1]->Poll().status, "finished");
}

TEST_F(RoomTest, TurnCommitRules) {
  StartServer();
  auto room = StartedRoom("random 7 0 50 0 1", 2);
  Match board = DecodeSnapshot(room[0]->Poll().board, 1, MatchMode::TurnBased, -1);
  int32_t own = -1, enemy = -1;
  for (std::size_t i = 0; i < board.planets.size(); ++i) {
    if (board.planets[i].owner == 1) own = static_cast<int32_t>(i);
    if (board.planets[i].owner == 2) enemy = static_cast<int32_t>(i);
  }
  ASSERT_GE(own, 0);
  ASSERT_GE(enemy, 0);
  const std::string one = "1 " + std::to_string(own) + " " + std::to_string(enemy) + " 5";
  EXPECT_EQ(room[0]->Request("TURN", " 1 2 " + one), "ERR illegal_orders");  // another turn
  EXPECT_EQ(room[0]->Request("TURN", " 2 1 " + one), "ERR illegal_orders");  // another match
  EXPECT_EQ(room[0]->Request("TURN", " 1 1 1 " + std::to_string(enemy) + " " + std::to_string(own) + " 5"),
            "ERR illegal_orders");  // not our planet
  EXPECT_EQ(room[0]->Request("TURN", " 1 1 1 " + std::to_string(own) + " " + std::to_string(enemy) + " 33"),
            "ERR illegal_orders");  // more ships than the garrison
  EXPECT_EQ(room[0]->Request("TURN", " 1 1 1 " + std::to_string(own) + " 99 1"), "ERR illegal_orders");
  std::string tooMany = " 1 1 33";
  for (int i = 0; i < 33; ++i) tooMany += " " + std::to_string(own) + " " + std::to_string(enemy) + " 1";
  EXPECT_EQ(room[0]->Request("TURN", tooMany), "ERR illegal_orders");
  EXPECT_EQ(room[0]->Request("LAUNCH", " 1 1 0 1 1"), "ERR illegal_orders");  // not a real-time room

  RoomAnswer committed = room[0]->Room("TURN", " 1 1 " + one);
  ASSERT_FALSE(committed.error);
  EXPECT_EQ(committed.mine, 1);
  EXPECT_EQ(committed.roster.ready, 1);
  EXPECT_EQ(room[1]->Poll().others, 1);
  EXPECT_EQ(room[0]->Request("TURN", " 1 1 0"), "ERR already_committed");
  EXPECT_EQ(room[0]->Room("TURN", " 1 1 " + one).mine, 1);  // a retry is answered as the first

  RoomAnswer resolved = room[1]->Room("TURN", " 1 1 0");
  EXPECT_EQ(resolved.turnNumber, 2);
  EXPECT_EQ(resolved.mine, 0);
  EXPECT_NE(resolved.lastLine, "-");
  // The first commit retried after the turn resolved is still answered.
  EXPECT_EQ(room[0]->Room("TURN", " 1 1 " + one).turnNumber, 2);
}

TEST_F(RoomTest, TurnClosesWhenItsTimeRunsOut) {
  StartServer({{"VARNSTAR_SERVER_TURN_MS", "500"}});
  auto room = StartedRoom("random 7 0 50 0 1", 2);
  EXPECT_EQ(room[0]->Room("TURN", " 1 1 0").turnNumber, 1);
  std::this_thread::sleep_for(900ms);
  RoomAnswer after = room[0]->Poll();
  EXPECT_GE(after.turnNumber, 2);
  EXPECT_EQ(room[1]->Request("TURN", " 1 1 0"), "ERR illegal_orders");
}

TEST_F(RoomTest, RealTimeQuickMatchAcceptsAndRefusesLaunches) {
  StartServer();
  auto a = NewPlayer(true);
  RoomAnswer waiting = a->Room("QUICK", " live");
  ASSERT_FALSE(waiting.error) << waiting.errorCode;
  EXPECT_EQ(waiting.status, "waiting");
  EXPECT_FALSE(waiting.rosterWritten);
  EXPECT_TRUE(waiting.live);
  auto turnBased = NewPlayer(true);
  EXPECT_EQ(turnBased->Room("QUICK").status, "waiting");  // another mode: not paired

  auto b = NewPlayer(true);
  RoomAnswer paired = b->Room("QUICK", " live");
  EXPECT_EQ(paired.status, "playing");
  EXPECT_EQ(paired.seat, 2);
  EXPECT_EQ(paired.matchNumber, 1);
  EXPECT_TRUE(paired.hasAck);
  EXPECT_EQ(paired.ackId, 0);
  EXPECT_TRUE(paired.ackAccepted);
  RoomAnswer first = a->Poll();
  EXPECT_EQ(first.seat, 1);
  EXPECT_EQ(first.roster.players, 2);
  Match board = DecodeSnapshot(first.board, 1, MatchMode::RealTime, -1);
  ASSERT_EQ(board.planets.size(), 7u);  // the Custom Game defaults
  // B sees its own world as seat 1.
  Match bView = DecodeSnapshot(paired.board, 2, MatchMode::RealTime, -1);
  EXPECT_EQ(bView.planets.back().owner, 1);
  EXPECT_EQ(bView.planets.front().owner, 2);

  // A's world is planet 0, B's the last; the launch goes to the nearest
  // neutral planet so that it lands soon.
  const int32_t own = 0, enemy = static_cast<int32_t>(board.planets.size()) - 1;
  int32_t near = 1;
  for (int32_t i = 1; i < enemy; ++i) {
    if (TravelTicks(board.planets[0], board.planets[static_cast<std::size_t>(i)]) <
        TravelTicks(board.planets[0], board.planets[static_cast<std::size_t>(near)])) {
      near = i;
    }
  }
  RoomAnswer accepted = a->Room("LAUNCH", " 1 1 " + std::to_string(own) + " " + std::to_string(near) + " 5");
  EXPECT_EQ(accepted.ackId, 1);
  EXPECT_TRUE(accepted.ackAccepted);
  RoomAnswer refused = a->Room("LAUNCH", " 1 2 " + std::to_string(enemy) + " " + std::to_string(own) + " 5");
  EXPECT_EQ(refused.ackId, 2);
  EXPECT_FALSE(refused.ackAccepted);
  // The same id again is a retry: not applied a second time.
  RoomAnswer retried = a->Room("LAUNCH", " 1 2 " + std::to_string(own) + " " + std::to_string(enemy) + " 5");
  EXPECT_EQ(retried.ackId, 2);
  EXPECT_FALSE(retried.ackAccepted);
  EXPECT_FALSE(a->Room("LAUNCH", " 1 3 " + std::to_string(own) + " " + std::to_string(enemy) + " 1000").ackAccepted);
  EXPECT_FALSE(a->Room("LAUNCH", " 9 4 " + std::to_string(own) + " " + std::to_string(enemy) + " 1").ackAccepted);
  // B's acknowledgement is its own.
  EXPECT_EQ(b->Poll().ackId, 0);

  Match now = DecodeSnapshot(a->Poll().board, 1, MatchMode::RealTime, -1);
  ASSERT_EQ(now.fleets.size(), 1u);
  EXPECT_EQ(now.fleets[0].owner, 1);
  EXPECT_EQ(now.fleets[0].ships, 5);
  EXPECT_EQ(now.planets[static_cast<std::size_t>(own)].ships, 32 - 5);
  const int64_t arrival = now.fleets[0].arrivalTick;

  // The server's clock moves the match at ten ticks a second; the landing
  // comes back as an impact, once per player.
  std::vector<Impact> seenByA, seenByB;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(arrival * 100 + 3000);
  int64_t lastTick = now.tick;
  while (std::chrono::steady_clock::now() < deadline && (seenByA.empty() || seenByB.empty())) {
    std::this_thread::sleep_for(200ms);
    RoomAnswer pa = a->Poll();
    Match ma = DecodeSnapshot(pa.board, 1, MatchMode::RealTime, -1);
    EXPECT_GE(ma.tick, lastTick);
    lastTick = ma.tick;
    for (const Impact& impact : DecodeImpacts(pa.lastLine, ma, 1, -1)) seenByA.push_back(impact);
    RoomAnswer pb = b->Poll();
    Match mb = DecodeSnapshot(pb.board, 2, MatchMode::RealTime, -1);
    for (const Impact& impact : DecodeImpacts(pb.lastLine, mb, 2, -1)) seenByB.push_back(impact);
  }
  ASSERT_EQ(seenByA.size(), 1u);
  ASSERT_EQ(seenByB.size(), 1u);
  EXPECT_EQ(seenByA[0].fleet.owner, 1);
  EXPECT_EQ(seenByB[0].fleet.owner, 2);  // A's fleet, as B numbers it
  EXPECT_EQ(seenByA[0].defender, 0);
  EXPECT_EQ(seenByB[0].defender, 0);
  EXPECT_EQ(seenByA[0].fleet.destination, static_cast<uint64_t>(near));
  EXPECT_EQ(seenByA[0].fleet.arrivalTick, arrival);
  EXPECT_EQ(a->Request("TURN", " 1 1 0"), "ERR illegal_orders");
}

TEST_F(RoomTest, RematchAfterAFinishedMatch) {
  StartServer();
  auto room = StartedRoom("map " + DuelMap + " 0 1", 2);
  // Turn 1: Sol sends 99 ships at Antares, 200 units away (29 ticks).
  ASSERT_FALSE(room[0]->Room("TURN", " 1 1 1 0 2 99").error);
  ASSERT_FALSE(room[1]->Room("TURN", " 1 1 0").error);
  ASSERT_FALSE(room[0]->Room("TURN", " 1 2 0").error);
  RoomAnswer done = room[1]->Room("TURN", " 1 2 0");
  ASSERT_EQ(done.status, "finished");
  EXPECT_EQ(done.roster.active, 0);
  EXPECT_EQ(done.roster.alive, 1);
  Match final = DecodeSnapshot(done.board, 2, MatchMode::TurnBased, -1);
  EXPECT_TRUE(final.result.over);
  EXPECT_EQ(final.result.winner, 2);  // the host, as seat 2 sees it
  EXPECT_EQ(room[1]->Request("TURN", " 1 3 0"), "ERR illegal_orders");

  RoomAnswer vote = room[0]->Room("AGAIN", " 1");
  EXPECT_EQ(vote.status, "finished");
  EXPECT_EQ(vote.mine, 1);
  EXPECT_EQ(vote.roster.ready, 1);
  EXPECT_EQ(room[1]->Poll().others, 1);
  EXPECT_EQ(room[0]->Room("AGAIN", " 7").status, "finished");  // another match number counts for nothing
  RoomAnswer rematch = room[1]->Room("AGAIN", " 1");
  EXPECT_EQ(rematch.status, "playing");
  EXPECT_EQ(rematch.matchNumber, 2);
  EXPECT_EQ(rematch.turnNumber, 1);
  EXPECT_EQ(rematch.lastLine, "-");
  EXPECT_EQ(rematch.roster.active, 1);
  Match fresh = DecodeSnapshot(rematch.board, 1, MatchMode::TurnBased, -1);
  EXPECT_EQ(fresh.planets.size(), 3u);
  EXPECT_FALSE(fresh.result.over);
}

TEST_F(RoomTest, RematchDropsThePlayersWhoLeft) {
  StartServer();
  auto room = StartedRoom("map " + DuelMap + " 0 1", 3);  // seat 3 takes Lyra
  ASSERT_FALSE(room[0]->Room("TURN", " 1 1 2 0 1 50 0 2 49").error);
  ASSERT_FALSE(room[1]->Room("TURN", " 1 1 0").error);
  ASSERT_FALSE(room[2]->Room("TURN", " 1 1 0").error);
  EXPECT_EQ(room[2]->Poll().roster.active, 0);  // Lyra fell at tick 15
  EXPECT_EQ(room[2]->Request("TURN", " 1 2 0"), "ERR illegal_orders");  // a watcher has no orders
  ASSERT_FALSE(room[0]->Room("TURN", " 1 2 0").error);
  RoomAnswer done = room[1]->Room("TURN", " 1 2 0");
  ASSERT_EQ(done.status, "finished");
  room[1]->Room("LEAVE");
  EXPECT_EQ(room[0]->Room("AGAIN", " 1").status, "finished");
  RoomAnswer rematch = room[2]->Room("AGAIN", " 1");
  EXPECT_EQ(rematch.status, "playing");
  EXPECT_EQ(rematch.matchNumber, 2);
  EXPECT_EQ(rematch.seat, 2);  // moved up into the seat that was left
  EXPECT_EQ(rematch.roster.players, 2);
  Match fresh = DecodeSnapshot(rematch.board, rematch.seat, MatchMode::TurnBased, -1);
  EXPECT_EQ(fresh.rivalCount, 1);  // the map was reseated for two players
  EXPECT_EQ(room[0]->Poll().seat, 1);
}

TEST_F(RoomTest, AWatcherLeftWithTheAiSeesTheMatchFinish) {
  StartServer();
  auto room = StartedRoom("map " + DuelMap + " 1 1", 2);  // the AI seat takes Lyra
  ASSERT_FALSE(room[0]->Room("TURN", " 1 1 1 0 2 99").error);
  RoomAnswer view = room[1]->Room("TURN", " 1 1 0");
  for (int32_t turn = 2; turn <= 10 && view.roster.active == 1; ++turn) {
    ASSERT_FALSE(room[0]->Room("TURN", " 1 " + std::to_string(turn) + " 0").error);
    view = room[1]->Room("TURN", " 1 " + std::to_string(turn) + " 0");
  }
  ASSERT_EQ(view.roster.active, 0);  // seat 2 lost its only planet
  ASSERT_EQ(view.status, "playing");  // seat 1 and the AI play on
  // With seat 1 gone nobody in the room plays any more.
  room[0]->Room("LEAVE");
  RoomAnswer after = room[1]->Poll();
  EXPECT_EQ(after.status, "finished") << view.board << "\n" << after.board << " players " << after.roster.players;
  EXPECT_EQ(after.roster.players, 1);
}

TEST_F(RoomTest, LeavingAMatchAndExpiry) {
  StartServer({{"VARNSTAR_SERVER_TOKEN_IDLE_MS", "700"}});
  auto room = StartedRoom("random 7 0 50 0 1", 2);
  EXPECT_EQ(room[1]->Room("LEAVE").status, "closed");
  EXPECT_EQ(room[1]->Request("POLL"), "ERR room_unavailable");
  RoomAnswer alone = room[0]->Room("TURN", " 1 1 0");  // the leaver commits nothing from now on
  EXPECT_EQ(alone.turnNumber, 2);
  EXPECT_EQ(alone.roster.players, 1);

  // A token that goes quiet is treated like one that left, and told so.
  auto quiet = StartedRoom("random 7 0 50 0 1", 2);
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(250ms);
    quiet[0]->Poll();
  }
  EXPECT_EQ(quiet[1]->Request("POLL"), "ERR expired");
  EXPECT_EQ(quiet[0]->Room("TURN", " 1 1 0").turnNumber, 2);

  // The lobby frees the seat of a quiet joiner.
  auto host = NewPlayer();
  RoomAnswer created = host->Room("CREATE", " random 7 0 50 0 1 lobby");
  auto joiner = NewPlayer();
  ASSERT_FALSE(joiner->Room("JOIN", " " + created.roomCode + " lobby").error);
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(250ms);
    host->Poll();
  }
  EXPECT_EQ(host->Poll().roster.players, 1);
  EXPECT_EQ(joiner->Request("POLL"), "ERR expired");

  // The last human out closes the room.
  auto late = NewPlayer();
  host->Room("LEAVE");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(late->Request("JOIN", " " + created.roomCode + " lobby"), "ERR room_unavailable");
  EXPECT_EQ(host->Request("POLL"), "ERR room_unavailable");
}

TEST_F(RoomTest, RateLimitsPerTokenAndPerAddress) {
  StartServer();
  auto busy = NewPlayer();
  ASSERT_FALSE(busy->Room("CREATE", " random 7 0 50 0 1 lobby").error);
  int limited = 0;
  for (int i = 0; i < 200; ++i) limited += busy->Request("POLL") == "ERR rate_limit" ? 1 : 0;
  EXPECT_GT(limited, 0);
  EXPECT_LE(limited, 200 - 63);  // the rest of the burst went through
  // Another token is not held back by it. Nine more rooms fit in this minute
  // from this address, the eleventh does not.
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(NewPlayer()->Room("CREATE", " random 7 0 50 0 1 lobby").error) << i;
  EXPECT_EQ(NewPlayer()->Request("CREATE", " random 7 0 50 0 1 lobby"), "ERR rate_limit");
  EXPECT_EQ(NewPlayer()->Request("QUICK"), "ERR rate_limit");
}

TEST_F(RoomTest, OpenRoomsAreBounded) {
  StartServer({{"VARNSTAR_SERVER_MAX_ROOMS", "2"}});
  EXPECT_FALSE(NewPlayer()->Room("CREATE", " random 7 0 50 0 1 lobby").error);
  EXPECT_FALSE(NewPlayer(true)->Room("QUICK").error);
  EXPECT_EQ(NewPlayer()->Request("CREATE", " random 7 0 50 0 1 lobby"), "ERR room_unavailable");
  EXPECT_EQ(NewPlayer(true)->Request("QUICK", " live"), "ERR room_unavailable");
}

}  // namespace
}  // namespace varnstar::testing
