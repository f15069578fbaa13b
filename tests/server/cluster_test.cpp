// Several varnstar-server nodes on one PostgreSQL database, all on loopback:
// rooms reached through any node, a Quick Match paired across nodes, a node
// that dies, and the health check.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "postgres_cluster.h"
#include "server/postgres_store.h"
#include "server/store.h"
#include "server_harness.h"
#include "sim/snapshot.h"

namespace varnstar::testing {
namespace {

PostgresCluster& SharedCluster() {
  static PostgresCluster cluster;
  return cluster;
}

class ClusterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PostgresCluster::Installed()) {
      GTEST_SKIP() << "PostgreSQL 15 is not installed (" << PostgresCluster::BinDir().string() << ")";
    }
    uri_ = SharedCluster().CreateDatabase();
  }

  ServerProcess& StartNode() {
    nodes_.push_back(std::make_unique<ServerProcess>(uri_));
    EXPECT_GT(nodes_.back()->port(), 0) << nodes_.back()->listeningLine();
    return *nodes_.back();
  }

  std::string uri_;
  std::vector<std::unique_ptr<ServerProcess>> nodes_;
};

TEST_F(ClusterTest, ARoomOpenedOnOneNodeIsJoinedAndPlayedThroughAnother) {
  ServerProcess& a = StartNode();
  ServerProcess& b = StartNode();
  Player host(a.port());
  Player guest(b.port());
  RoomAnswer created = host.Room("CREATE", " random 7 0 50 0 2 lobby Ann");
  ASSERT_FALSE(created.error) << created.errorCode;
  RoomAnswer joined = guest.Room("JOIN", " " + created.roomCode + " lobby Bo");
  ASSERT_FALSE(joined.error) << joined.errorCode;
  EXPECT_EQ(joined.seat, 2);
  EXPECT_EQ(joined.roomCode, created.roomCode);
  EXPECT_EQ(host.Poll().names, (std::vector<std::string>{"Ann", "Bo"}));

  // The host, now talking to node B, starts; both commit through B and A.
  Player hostViaB(b.port());
  RoomAnswer started = host.Room("START");
  ASSERT_EQ(started.status, "playing") << started.errorCode;
  for (int turn = 1; turn <= 3; ++turn) {
    EXPECT_FALSE(guest.Room("TURN", " 1 " + std::to_string(turn) + " " + EncodeOrders({})).error);
    EXPECT_FALSE(host.Room("TURN", " 1 " + std::to_string(turn) + " " + EncodeOrders({})).error);
    EXPECT_EQ(guest.Poll().turnNumber, turn + 1);
  }
  // The same token through the other node sees the same room.
  EXPECT_EQ(hostViaB.Parse(hostViaB.Send("POLL " + host.token())).turnNumber, 4);
  // An unknown code is still unknown on every node.
  Player stranger(b.port());
  const std::string other = created.roomCode == "000000" ? "000001" : "000000";
  EXPECT_EQ(stranger.Request("JOIN", " " + other + " lobby"), "ERR room_unavailable");
}

TEST_F(ClusterTest, QuickMatchPairsPlayersOnDifferentNodes) {
  ServerProcess& a = StartNode();
  ServerProcess& b = StartNode();
  ServerProcess& c = StartNode();
  Player first(a.port(), true);
  Player otherMode(c.port(), true);
  EXPECT_EQ(first.Room("QUICK", " live").status, "waiting");
  EXPECT_EQ(otherMode.Room("QUICK").status, "waiting");
  Player second(b.port(), true);
  RoomAnswer paired = second.Room("QUICK", " live");
  ASSERT_FALSE(paired.error) << paired.errorCode;
  EXPECT_EQ(paired.status, "playing");
  EXPECT_EQ(paired.seat, 2);
  RoomAnswer seen = first.Poll();
  EXPECT_EQ(seen.status, "playing");
  EXPECT_EQ(seen.roster.players, 2);
  // The turn-based waiter on C is paired by the next turn-based player,
  // wherever that one arrives.
  Player third(a.port(), true);
  EXPECT_EQ(third.Room("QUICK").status, "playing");
  EXPECT_EQ(otherMode.Poll().status, "playing");
}

TEST_F(ClusterTest, ADeadNodeLosesOnlyItsRoomsAndNothingStored) {
  ServerProcess& a = StartNode();
  ServerProcess& b = StartNode();
  const std::string key(32, 'c');
  HttpClient viaA(a.port());
  ASSERT_EQ(viaA.Post("HELLO " + RandomHexId() + " 0.28.8 " + key).rfind("VERSION", 0), 0u);
  ASSERT_EQ(viaA.Post("SCORE " + key + " 1 0 1 5 3"), "SAVED\n");

  Player onA(a.port());
  Player onB(b.port());
  RoomAnswer lost = onA.Room("CREATE", " random 7 0 50 0 2 lobby");
  RoomAnswer kept = onB.Room("CREATE", " random 7 0 50 0 2 lobby");
  ASSERT_FALSE(lost.error);
  ASSERT_FALSE(kept.error);
  a.Kill();

  Player onAViaB(b.port());
  EXPECT_EQ(onAViaB.Send("POLL " + onA.token()), "ERR room_unavailable");
  EXPECT_EQ(onAViaB.Send("JOIN " + RandomHexId() + " " + lost.roomCode + " lobby"), "ERR room_unavailable");
  EXPECT_EQ(onB.Poll().status, "waiting");

  // What was stored is all there, for node B and for a node started later.
  std::unique_ptr<Store> store = OpenStore(uri_);
  EXPECT_TRUE(store->FindPilot(PilotKeyHash(key)));
  std::optional<BoardSlice> board = store->ReadBoard(PilotKeyHash(key), 1, 0, BoardWindow{});
  ASSERT_TRUE(board);
  EXPECT_EQ(board->ownRank, 1);
  ServerProcess& later = StartNode();
  HttpClient viaLater(later.port());
  EXPECT_EQ(viaLater.Post("SCORE " + key + " 1 0 1 5 3"), "SAVED\n");
}

TEST_F(ClusterTest, HealthCheckFollowsTheStore) {
  PostgresCluster own;
  ServerProcess node(own.CreateDatabase());
  ASSERT_GT(node.port(), 0) << node.listeningLine();
  HttpClient client(node.port());
  HttpReply healthy = client.Send(http::verb::get, "/healthz", "");
  EXPECT_EQ(healthy.status, 200);
  EXPECT_EQ(healthy.body, "OK\n");
  EXPECT_EQ(client.Send(http::verb::post, "/healthz", "").status, 404);
  own.Stop();
  HttpClient after(node.port());
  EXPECT_EQ(after.Send(http::verb::get, "/healthz", "").status, 503);
}

}  // namespace
}  // namespace varnstar::testing
