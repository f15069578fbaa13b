// Several varnstar-server nodes on one PostgreSQL database, all on loopback:
// rooms reached through any node, a Quick Match paired across nodes, a node
// that dies, and the health check.

#include <gtest/gtest.h>

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <atomic>
#include <fstream>
#include <memory>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "postgres_cluster.h"
#include "server/forwarding.h"
#include "server/postgres_store.h"
#include "server/store.h"
#include "server_harness.h"
#include "protocol/scores.h"
#include "protocol/social.h"
#include "sim/snapshot.h"

namespace varnstar::testing {
namespace {

// Built on the first call, so a run in which SetUp skips never constructs it. It then lives until
// the process ends, shared by the tests that come after.
PostgresCluster& SharedCluster() {
  static PostgresCluster cluster;
  return cluster;
}

class ClusterTest : public ::testing::Test {
 protected:
  // A skip raised in SetUp also keeps the test body from running, so no node is started without a
  // database.
  void SetUp() override {
    if (!PostgresCluster::Installed()) {
      GTEST_SKIP() << "PostgreSQL 15 is not installed (" << PostgresCluster::BinDir().string() << ")";
    }
    uri_ = SharedCluster().CreateDatabase();
  }

  // Nodes save their rooms five times a second and take over a silent
  // node's rooms after three seconds, so a failover fits in a test.
  ServerProcess& StartNode(std::vector<std::string> args = {}, std::map<std::string, std::string> env = {}) {
    env.emplace("VARNSTAR_SERVER_CHECKPOINT_MS", "200");
    env.emplace("VARNSTAR_SERVER_LEASE_MS", "3000");
    nodes_.push_back(std::make_unique<ServerProcess>(uri_, std::move(args), std::move(env)));
    EXPECT_GT(nodes_.back()->port(), 0) << nodes_.back()->listeningLine();
    return *nodes_.back();
  }

  std::string uri_;
  std::vector<std::unique_ptr<ServerProcess>> nodes_;
};

// The host plays through A and the guest through B, so the join by code, the list of names and
// each turn's commits have to cross between nodes.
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
  // A turn closes when both seats have committed, so after the host's commit the guest's poll
  // shows the next number: 2, 3 and then 4. The orders are empty because only the turn count
  // matters here.
  for (int turn = 1; turn <= 3; ++turn) {
    EXPECT_FALSE(guest.Room("TURN", " 1 " + std::to_string(turn) + " " + EncodeOrders({})).error);
    EXPECT_FALSE(host.Room("TURN", " 1 " + std::to_string(turn) + " " + EncodeOrders({})).error);
    EXPECT_EQ(guest.Poll().turnNumber, turn + 1);
  }
  // The same token through the other node sees the same room.
  EXPECT_EQ(hostViaB.Parse(hostViaB.Send("POLL " + host.token())).turnNumber, 4);
  // An unknown code is still unknown on every node.
  Player stranger(b.port());
  // Steps aside if the room happened to draw 000000, so the code asked for is sure to differ from
  // the open room's.
  const std::string other = created.roomCode == "000000" ? "000001" : "000000";
  EXPECT_EQ(stranger.Request("JOIN", " " + other + " lobby"), "ERR room_unavailable");
}

TEST_F(ClusterTest, OnlyTheNodeSecretKeepsARequestFromBeingForwardedAgain) {
  ServerProcess& a = StartNode();
  ServerProcess& b = StartNode();
  Player host(a.port());
  const RoomAnswer created = host.Room("CREATE", " random 7 0 50 0 2 lobby Ann");
  ASSERT_FALSE(created.error) << created.errorCode;
  std::string secret;
  {
    PGconn* conn = PQconnectdb(uri_.c_str());
    PGresult* result = PQexec(conn, "SELECT secret FROM cluster_secret LIMIT 1");
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1) secret = PQgetvalue(result, 0, 0);
    PQclear(result);
    PQfinish(conn);
  }
  ASSERT_FALSE(secret.empty());
  std::string forged = secret;
  forged.back() = forged.back() == 'a' ? 'b' : 'a';
  // The host's POLL sent to node B: without the header, or with a wrong
  // one, B forwards it to A, which holds the room; with the secret, B takes
  // it as forwarded to it and answers from its own rooms, where it is not.
  struct Case {
    std::string name;
    std::optional<std::string> header;
    bool forwarded;
  };
  const Case cases[] = {{"missing", std::nullopt, true},
                        {"forged", forged, true},
                        {"empty", std::string(), true},
                        {"correct", secret, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClient client(b.port());
    http::request<http::string_body> request(http::verb::post, "/varnstar/v1", 11);
    request.set(http::field::host, "127.0.0.1");
    if (c.header) request.set("X-Varnstar-Node", *c.header);
    request.body() = "POLL " + host.token();
    request.prepare_payload();
    http::write(client.stream(), request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(client.stream(), buffer, response);
    if (c.forwarded) {
      EXPECT_EQ(response.body().rfind("OK " + created.roomCode + " 1 ", 0), 0u) << response.body();
    } else {
      EXPECT_EQ(response.body(), "ERR room_unavailable");
    }
  }
}

TEST_F(ClusterTest, AForwardedRequestCountsAgainstItsClientNotTheNodeThatForwardedIt) {
  // Each Quick Match through B pairs with a waiter on A, which takes it
  // from B: A's room limit (two a minute here) counts the players.
  ServerProcess& a = StartNode({}, {{"VARNSTAR_SERVER_ROOMS_PER_MINUTE", "2"}});
  ServerProcess& b = StartNode();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Player waiter(a.port(), true, "127.0.2." + std::to_string(10 + i));
    ASSERT_EQ(waiter.Room("QUICK").status, "waiting");
    Player second(b.port(), true, "127.0.2." + std::to_string(20 + i));
    const RoomAnswer paired = second.Room("QUICK");
    ASSERT_FALSE(paired.error) << paired.errorCode;
    EXPECT_EQ(paired.status, "playing");
  }
}

// One live and one turn-based player wait on A and C before a second live player arrives on B.
// That player has to be seated with the one on A, and the waiter on C has to be left for a player
// of the same mode.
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
  // The pairing was made through B, yet the first player's next poll on A already has to show it.
  RoomAnswer seen = first.Poll();
  EXPECT_EQ(seen.status, "playing");
  EXPECT_EQ(seen.roster.players, 2);
  // The turn-based waiter on C is paired by the next turn-based player,
  // wherever that one arrives.
  Player third(a.port(), true);
  EXPECT_EQ(third.Room("QUICK").status, "playing");
  EXPECT_EQ(otherMode.Poll().status, "playing");
}

TEST_F(ClusterTest, PresenceScoresAndFriendsWrittenOnOneNodeAreReadOnAnother) {
  ServerProcess& a = StartNode();
  ServerProcess& b = StartNode();
  const std::string key(32, 'e');
  const std::string session = RandomHexId();
  HttpClient viaA(a.port());
  HttpClient viaB(b.port());
  ASSERT_EQ(viaA.Post("HELLO " + session + " 0.28.8 " + key), "VERSION 0.28.8");
  std::unique_ptr<Store> store = OpenStore(uri_);
  ASSERT_TRUE(store->FindPilot(PilotKeyHash(key)));
  EXPECT_TRUE(store->FindPilot(PilotKeyHash(key))->present);
  // The session's BYE reaches the other node.
  EXPECT_EQ(viaB.Post("BYE " + session), "OK");
  EXPECT_FALSE(store->FindPilot(PilotKeyHash(key))->present);

  ASSERT_EQ(viaA.Post("SCORE " + key + " 2 3 10 11 0"), "SAVED\n");
  Board board = ParseBoardAnswer(viaB.Post(BuildBoardRequest(key, 2, 3, true)));
  ASSERT_EQ(board.rows.size(), 1u);
  EXPECT_TRUE(board.rows[0].me);
  EXPECT_EQ(board.rows[0].level, 10);

  // Friends: a name and a request made on A, accepted on B, seen from both.
  const std::string other(32, '9');
  auto social = [](HttpClient& client, const std::string& pilot, const std::string& action) {
    return ParseSocialAnswer(client.Post("SOCIAL " + pilot + " " + action), std::nullopt);
  };
  SocialAnswer mine = social(viaA, key, "NAME Ann");
  ASSERT_EQ(mine.kind, SocialAnswer::Kind::State);
  SocialAnswer theirs = social(viaB, other, "LIST");
  ASSERT_EQ(theirs.kind, SocialAnswer::Kind::State);
  ASSERT_EQ(social(viaA, key, "ADD " + theirs.state.ownCode).kind, SocialAnswer::Kind::State);
  SocialAnswer accepted = social(viaB, other, "ADD " + mine.state.ownCode);
  ASSERT_EQ(accepted.state.friends.size(), 1u);
  EXPECT_EQ(accepted.state.friends[0].name, "Ann");
  EXPECT_EQ(accepted.state.friends[0].kind, FriendKind::Friend);
  SocialAnswer seenOnA = social(viaA, key, "LIST");
  ASSERT_EQ(seenOnA.state.friends.size(), 1u);
  EXPECT_EQ(seenOnA.state.friends[0].code, theirs.state.ownCode);
  EXPECT_EQ(seenOnA.state.friends[0].kind, FriendKind::Friend);
}

// A request answered "HTTP 503" is one a client retries; the first other
// answer within the deadline.
std::string FirstAnswer(Player& player, const std::string& verbAndRest, std::chrono::milliseconds within,
                        std::chrono::milliseconds* waited = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  std::string answer;
  do {
    answer = player.Send(verbAndRest);
    if (answer != "HTTP 503") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() - start < within);
  if (waited) *waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return answer;
}

TEST_F(ClusterTest, ADeadNodesRoomsComeBackOnASurvivorAndNothingStoredIsLost) {
  ServerProcess& a = StartNode();
  ServerProcess& b = StartNode();
  const std::string key(32, 'c');
  HttpClient viaA(a.port());
  ASSERT_EQ(viaA.Post("HELLO " + RandomHexId() + " 0.28.8 " + key).rfind("VERSION", 0), 0u);
  ASSERT_EQ(viaA.Post("SCORE " + key + " 1 0 1 15 3"), "SAVED\n");

  Player onA(a.port());
  Player onB(b.port());
  RoomAnswer moved = onA.Room("CREATE", " random 7 0 50 0 2 lobby Ann");
  RoomAnswer kept = onB.Room("CREATE", " random 7 0 50 0 2 lobby");
  ASSERT_FALSE(moved.error);
  ASSERT_FALSE(kept.error);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // a checkpoint
  a.Kill();

  // Until B takes the room over, its requests are to be retried; then the
  // room is B's, with its code and its seats.
  onA.Reconnect(b.port());
  std::chrono::milliseconds gap{};
  RoomAnswer back = onA.Parse(FirstAnswer(onA, "POLL " + onA.token(), std::chrono::seconds(15), &gap));
  ASSERT_FALSE(back.error) << back.errorCode;
  EXPECT_EQ(back.roomCode, moved.roomCode);
  EXPECT_EQ(back.names, std::vector<std::string>{"Ann"});
  Player joiner(b.port());
  EXPECT_EQ(joiner.Room("JOIN", " " + moved.roomCode + " lobby").seat, 2);
  EXPECT_EQ(onB.Poll().status, "waiting");
  RecordProperty("failover_ms", static_cast<int>(gap.count()));

  // What was stored is all there, for node B and for a node started later.
  std::unique_ptr<Store> store = OpenStore(uri_);
  EXPECT_TRUE(store->FindPilot(PilotKeyHash(key)));
  std::optional<BoardSlice> board = store->ReadBoard(PilotKeyHash(key), 1, 0, BoardWindow{});
  ASSERT_TRUE(board);
  EXPECT_EQ(board->ownRank, 1);
  ServerProcess& later = StartNode();
  HttpClient viaLater(later.port());
  EXPECT_EQ(viaLater.Post("SCORE " + key + " 1 0 1 15 3"), "SAVED\n");
}

TEST_F(ClusterTest, AForwardGoesWhereTheLastLookupSaidUntilItFails) {
  // A lease long enough that no node takes A's rooms over while it pauses.
  const std::map<std::string, std::string> longLease{{"VARNSTAR_SERVER_LEASE_MS", "60000"}};
  ServerProcess& a = StartNode({}, longLease);
  ServerProcess& b = StartNode({}, longLease);
  Player host(a.port());
  ASSERT_FALSE(host.Room("CREATE", " random 7 0 50 0 2 lobby").error);
  HttpClient viaB(b.port());
  const std::string poll = "POLL " + host.token();
  ASSERT_EQ(ParseRoomAnswer(viaB.Post(poll), false, "waiting").status, "waiting");
  // The database now names a node that is nowhere: B still goes where it
  // found the room.
  ASSERT_EQ(PostgresCluster::Exec(uri_, "UPDATE room_tokens SET node_url = 'http://127.0.0.1:1' WHERE token = '" +
                                            host.token() + "'"),
            "");
  EXPECT_EQ(ParseRoomAnswer(viaB.Post(poll), false, "waiting").status, "waiting");
  // A forward that fails (A paused past the forwarding timeout, its lease
  // still fresh: try again) makes B forget it, so the next one asks the
  // database again, which leads nowhere.
  const std::string bothLeased = "DO $$ BEGIN IF (SELECT COUNT(*) FROM node_leases) < 2 THEN RAISE EXCEPTION 'no'; END IF; END $$";
  for (int i = 0; i < 100 && !PostgresCluster::Exec(uri_, bothLeased).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  a.Pause();
  EXPECT_EQ(viaB.Post(poll), "HTTP 503");
  a.Resume();
  EXPECT_EQ(viaB.Post(poll), "ERR room_unavailable");
  EXPECT_EQ(host.Poll().status, "waiting");
}

TEST_F(ClusterTest, MatchesOfKilledNodesPlayOnWithTheirMatchAndTurn) {
  ServerProcess& a = StartNode();
  ServerProcess& b = StartNode();
  ServerProcess& c = StartNode();
  // A turn-based match in its second turn and a real-time match, both on A.
  Player host(a.port()), guest(a.port()), fast(a.port(), true), slow(a.port(), true);
  RoomAnswer created = host.Room("CREATE", " random 7 0 50 0 1 lobby Host");
  ASSERT_FALSE(created.error) << created.errorCode;
  ASSERT_FALSE(guest.Room("JOIN", " " + created.roomCode + " lobby").error);
  ASSERT_EQ(host.Room("START").status, "playing");
  ASSERT_FALSE(host.Room("TURN", " 1 1 0").error);
  ASSERT_EQ(guest.Room("TURN", " 1 1 0").turnNumber, 2);
  const std::string boardBefore = host.Poll().board;
  ASSERT_EQ(fast.Room("QUICK", " live").status, "waiting");
  ASSERT_EQ(slow.Room("QUICK", " live").status, "playing");
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const int64_t tickBefore = DecodeSnapshot(fast.Poll().board, 1, MatchMode::RealTime, -1).tick;
  a.Kill();

  // The players come back through B (as the balancer would send them);
  // whichever of B and C took a room over, B forwards to it.
  std::chrono::milliseconds longest{};
  for (Player* player : {&host, &guest, &fast, &slow}) {
    player->Reconnect(b.port());
    std::chrono::milliseconds gap{};
    RoomAnswer back = player->Parse(FirstAnswer(*player, "POLL " + player->token(), std::chrono::seconds(15), &gap));
    ASSERT_FALSE(back.error) << back.errorCode;
    EXPECT_EQ(back.matchNumber, 1);
    EXPECT_EQ(back.status, "playing");
    longest = std::max(longest, gap);
  }
  RecordProperty("longest_failover_ms", static_cast<int>(longest.count()));
  RoomAnswer turn = host.Poll();
  EXPECT_EQ(turn.turnNumber, 2);
  EXPECT_EQ(turn.board, boardBefore);
  ASSERT_FALSE(host.Room("TURN", " 1 2 0").error);
  EXPECT_EQ(guest.Room("TURN", " 1 2 0").turnNumber, 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const int64_t tickAfter = DecodeSnapshot(slow.Poll().board, 2, MatchMode::RealTime, -1).tick;
  EXPECT_GT(tickAfter, tickBefore);  // at most the last checkpoint's interval went back

  // Each room has one holder, and the other survivor forwards to it.
  for (const std::string& token : {host.token(), fast.token()}) {
    Player viaC(c.port());
    EXPECT_FALSE(viaC.Parse(viaC.Send("POLL " + token)).error);
  }
}

TEST_F(ClusterTest, ANodeThatStalledPastItsLeaseNeverAnswersForTheRoomsItLost) {
  ServerProcess& a = StartNode();
  ServerProcess& b = StartNode();
  Player host(a.port()), guest(a.port());
  RoomAnswer created = host.Room("CREATE", " random 7 0 50 0 1 lobby Host");
  ASSERT_FALSE(guest.Room("JOIN", " " + created.roomCode + " lobby").error);
  ASSERT_EQ(host.Room("START").status, "playing");
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  a.Signal("STOP");
  // B takes the match over and it moves on there: turn 2.
  host.Reconnect(b.port());
  guest.Reconnect(b.port());
  ASSERT_FALSE(host.Parse(FirstAnswer(host, "TURN " + host.token() + " 1 1 0", std::chrono::seconds(15))).error);
  ASSERT_EQ(guest.Room("TURN", " 1 1 0").turnNumber, 2);
  a.Signal("CONT");
  // A wakes up with turn 1 in its memory. Whatever it answers from now on is
  // a retry or B's room, never its own stale copy.
  Player viaA(a.port());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int answered = 0;
  while (std::chrono::steady_clock::now() < until) {
    std::string answer = viaA.Send("POLL " + host.token());
    if (answer == "HTTP 503") continue;
    RoomAnswer read = viaA.Parse(answer);
    ASSERT_FALSE(read.error) << answer;
    EXPECT_EQ(read.turnNumber, 2) << answer;
    ++answered;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GT(answered, 0);  // and once it let the room go, it forwards to B
}

TEST_F(ClusterTest, TwoNodesTakingOverTheSameRoomsShareThemWithoutOverlap) {
  OpenStore(uri_);  // the schema
  // Forty rooms of a node whose lease ran out an hour ago.
  ASSERT_EQ(PostgresCluster::Exec(uri_, "INSERT INTO node_leases VALUES ('http://dead', now() - interval '1 hour');"
                                        "INSERT INTO room_checkpoints (code, node_url, body)"
                                        " SELECT lpad(g::text, 6, '0'), 'http://dead', 'room ' || g"
                                        " FROM generate_series(1, 40) g"),
            "");
  RoomDirectory x(uri_, "http://x"), y(uri_, "http://y"), dead(uri_, "http://dead");
  // Both takers hold a current lease, as a node's save before each takeover
  // renews it: a room one of them took is not the other's to take.
  ASSERT_TRUE(x.SaveHeldCheckpoints({}, {}));
  ASSERT_TRUE(y.SaveHeldCheckpoints({}, {}));
  std::vector<RoomCheckpointRecord> byX, byY;
  // A round finds nothing while the other taker holds the dead lease, so
  // each goes on (renewing its lease first, as a node does) until all are
  // taken.
  // Takers see a lease as run out after a minute: the dead one is an hour
  // old, theirs are renewed every round, however slow a loaded machine is.
  constexpr int64_t staleMs = 60'000;
  std::atomic<int> left{40};
  auto take = [&left](RoomDirectory& taker, std::vector<RoomCheckpointRecord>& mine) {
    for (int i = 0; i < 400 && left > 0; ++i) {
      ASSERT_TRUE(taker.SaveHeldCheckpoints({}, {}));
      std::optional<std::vector<RoomCheckpointRecord>> taken = taker.AdoptOrphans(staleMs, 3);
      ASSERT_TRUE(taken);
      mine.insert(mine.end(), taken->begin(), taken->end());
      left -= static_cast<int>(taken->size());
    }
  };
  std::thread racer([&] { take(x, byX); });
  take(y, byY);
  racer.join();
  std::set<std::string> codes;
  for (const auto* side : {&byX, &byY}) {
    for (const RoomCheckpointRecord& room : *side) EXPECT_TRUE(codes.insert(room.code).second) << room.code;
  }
  EXPECT_EQ(codes.size(), 40u);
  // The node that came back takes none back and holds none of them.
  EXPECT_EQ(dead.AdoptOrphans(staleMs, 100).value().size(), 0u);
  EXPECT_EQ(dead.HeldCheckpoints().value().size(), 0u);
  // A save of a room that went to another node is refused and reported.
  if (!byX.empty()) {
    std::optional<std::vector<std::string>> lost = dead.SaveHeldCheckpoints({{byX[0].code, "stale"}}, {});
    ASSERT_TRUE(lost);
    EXPECT_EQ(*lost, std::vector<std::string>{byX[0].code});
  }
}

TEST_F(ClusterTest, HealthCheckFollowsTheStore) {
  // The test stops its database server, so it needs one of its own: stopping the shared cluster
  // would break the tests that run later. The node is declared after it and is therefore destroyed
  // first.
  PostgresCluster own;
  ServerProcess node(own.CreateDatabase());
  ASSERT_GT(node.port(), 0) << node.listeningLine();
  HttpClient client(node.port());
  HttpReply healthy = client.Send(http::verb::get, "/healthz", "");
  EXPECT_EQ(healthy.status, 200);
  EXPECT_EQ(healthy.body, "OK\n");
  EXPECT_EQ(client.Send(http::verb::post, "/healthz", "").status, 404);
  own.Stop();
  // The node is still running and answering here. The 503 reports that its store is gone, which
  // lets a balancer take it out of use.
  HttpClient after(node.port());
  EXPECT_EQ(after.Send(http::verb::get, "/healthz", "").status, 503);
}

TEST_F(ClusterTest, AStalledDatabaseHoldsUpOnlyTheRequestsThatNeedIt) {
  PostgresCluster own;
  // Two network threads and two store threads with room for four waiting
  // requests, so that a dozen callers fill both.
  ServerProcess node(own.CreateDatabase(), {"--threads", "2"},
                     {{"VARNSTAR_SERVER_STORE_THREADS", "2"},
                      {"VARNSTAR_SERVER_STORE_QUEUE", "4"},
                      {"VARNSTAR_SERVER_STORE_TIMEOUT_MS", "1000"},
                      {"VARNSTAR_SERVER_DB_STATEMENT_TIMEOUT_MS", "500"}});
  ASSERT_GT(node.port(), 0) << node.listeningLine();
  Player first(node.port(), true);
  Player second(node.port(), true);
  ASSERT_EQ(first.Room("QUICK", " live").status, "waiting");
  ASSERT_EQ(second.Room("QUICK", " live").status, "playing");
  const std::string key(32, 'd');
  {
    HttpClient client(node.port());
    ASSERT_EQ(client.Post("HELLO " + RandomHexId() + " 0.28.8 " + key), "VERSION 0.28.8");
  }
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); };
  auto tickOf = [](Player& player) {
    try {
      RoomAnswer answer = player.Poll();
      return answer.error ? int64_t{-1} : DecodeSnapshot(answer.board, 1, MatchMode::RealTime, -1).tick;
    } catch (const std::exception&) {
      return int64_t{-1};  // no answer within the client's ten seconds
    }
  };

  own.Pause();
  struct Resumed {
    PostgresCluster& cluster;
    ~Resumed() { cluster.Resume(); }
  } resumed{own};
  const Clock::time_point paused = Clock::now();
  constexpr int Callers = 12;
  std::vector<std::string> answers(Callers);
  std::vector<double> took(Callers);
  std::vector<std::thread> callers;
  for (int i = 0; i < Callers; ++i) {
    callers.emplace_back([&, i] {
      HttpClient client(node.port());
      const Clock::time_point sent = Clock::now();
      try {
        answers[static_cast<std::size_t>(i)] =
            client.Post(i % 2 ? "HELLO " + RandomHexId() + " 0.28.8 " + key : "SCORE " + key + " 1 0 1 15 3");
      } catch (const std::exception& e) {
        answers[static_cast<std::size_t>(i)] = e.what();
      }
      took[static_cast<std::size_t>(i)] = seconds(sent);
    });
  }
  // Meanwhile the live match goes on and its players' polls are answered
  // at once, with the board of the tick that is due.
  const int64_t startTick = tickOf(first);
  EXPECT_GE(startTick, 0);
  double slowestPoll = 0;
  for (int i = 0; i < 25; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Player& player = i % 2 ? first : second;
    const Clock::time_point sent = Clock::now();
    const int64_t tick = tickOf(player);
    slowestPoll = std::max(slowestPoll, seconds(sent));
    const double due = startTick + seconds(paused) * 10;
    EXPECT_NEAR(static_cast<double>(tick), due, 6.0) << "poll " << i;
  }
  EXPECT_LT(slowestPoll, 1.0);
  for (std::thread& caller : callers) caller.join();
  HttpClient health(node.port());
  const Clock::time_point asked = Clock::now();
  EXPECT_EQ(health.Send(http::verb::get, "/healthz", "").status, 503);
  EXPECT_LT(seconds(asked), 3.0);
  int refusedAtOnce = 0;
  for (int i = 0; i < Callers; ++i) {
    EXPECT_EQ(answers[static_cast<std::size_t>(i)], "ERR unavailable") << i;
    // Within the store's one-second timeout, with room for a loaded machine.
    EXPECT_LT(took[static_cast<std::size_t>(i)], 3.0) << i;
    if (took[static_cast<std::size_t>(i)] < 0.5) ++refusedAtOnce;
  }
  EXPECT_GE(refusedAtOnce, 1) << "a full store queue answers at once";

  // The database back, the store answers again on sessions made anew.
  own.Resume();
  ASSERT_FALSE(HasFailure());
  std::string answer;
  HttpClient client(node.port());
  for (int i = 0; i < 40 && answer != "SAVED\n"; ++i) {
    answer = client.Post("SCORE " + key + " 1 0 1 15 3");
    if (answer != "SAVED\n") std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_EQ(answer, "SAVED\n");
  EXPECT_EQ(health.Send(http::verb::get, "/healthz", "").status, 200);
}

// The shipped balancer configuration, moved onto loopback: its own port and
// certificate, the given nodes, no system log or statistics socket.
// Where the balancer of these tests connects from; the nodes' forwards to
// each other come from 127.0.0.1.
const std::string BalancerSource = "127.0.0.2";
// The settings of a node behind that balancer: it takes PROXY headers from it.
std::map<std::string, std::string> BalancedNode() { return {{"VARNSTAR_SERVER_PROXY_FROM", BalancerSource}}; }

std::string LoopbackBalancerConfig(int port, const std::string& pem, const std::vector<int>& nodes) {
  std::ifstream in(std::string(VARNSTAR_SOURCE_DIR) + "/deploy/haproxy.cfg");
  std::ostringstream out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("# Local statistics", 0) == 0) break;
    if (line.find("log /dev/log") != std::string::npos || line.find("stats socket") != std::string::npos) continue;
    if (line.rfind("    server ", 0) == 0) continue;
    if (line.rfind("    bind :443 ", 0) == 0) {
      out << "    bind 127.0.0.1:" << port << " ssl crt " << pem << " alpn http/1.1\n";
      continue;
    }
    out << line << "\n";
    if (line.rfind("    default-server ", 0) == 0) {
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        // From an address of the balancer's own, which the nodes take PROXY
        // headers from (StartNode with it).
        out << "    server node" << i + 1 << " 127.0.0.1:" << nodes[i] << " source " << BalancerSource << "\n";
      }
    }
  }
  return out.str();
}

// Binding to port 0 makes the system choose a free port. The acceptor closes on return, which
// releases the port for the balancer to bind.
int FreeLoopbackPort() {
  boost::asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

// One HTTPS connection to the balancer, checking its certificate.
class TlsClient {
 public:
  TlsClient(int port, const std::string& cert) : context_(boost::asio::ssl::context::tls_client), stream_(io_, context_) {
    context_.load_verify_file(cert);
    stream_.set_verify_mode(boost::asio::ssl::verify_peer);
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(10));
    beast::get_lowest_layer(stream_).connect(
        tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    stream_.handshake(boost::asio::ssl::stream_base::client);
  }
  std::string Post(const std::string& body) {
    http::request<http::string_body> request(http::verb::post, "/varnstar/v1", 11);
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::content_type, "text/plain");
    request.body() = body;
    request.prepare_payload();
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(10));
    http::write(stream_, request);
    response_ = {};
    http::read(stream_, buffer_, response_);
    if (response_.result() != http::status::ok) return "HTTP " + std::to_string(response_.result_int());
    return response_.body();
  }
  std::string LastHeader(std::string_view name) const {
    auto it = response_.find(name);
    return it == response_.end() ? std::string() : std::string(it->value());
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ssl::context context_;
  beast::ssl_stream<beast::tcp_stream> stream_;
  beast::flat_buffer buffer_;
  http::response<http::string_body> response_;
};

// The shipped balancer in front of the given nodes, with a certificate of
// its own, on a free loopback port.
struct Balancer {
  TempFolder folder;
  std::string cert;
  int port = 0;
  bp::child child;

  explicit Balancer(const std::vector<int>& nodes) {
    cert = (folder.path / "cert.pem").string();
    const std::string key = (folder.path / "key.pem").string();
    bp::system("/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
               "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert,
               bp::std_out > bp::null, bp::std_err > bp::null);
    const std::string pem = (folder.path / "balancer.pem").string();
    {
      std::ifstream c(cert), k(key);
      std::ofstream p(pem);
      p << c.rdbuf() << k.rdbuf();
    }
    port = FreeLoopbackPort();
    const std::string config = (folder.path / "haproxy.cfg").string();
    std::ofstream(config) << LoopbackBalancerConfig(port, pem, nodes);
    child = bp::child("/usr/sbin/haproxy", bp::args({"-db", "-f", config}), bp::std_out > bp::null,
                      bp::std_err > (folder.path / "haproxy.err").string());
  }
  ~Balancer() {
    if (child.valid() && child.running()) {
      child.terminate();
      child.wait();
    }
  }
  // True once it answers.
  bool Up() {
    for (int i = 0; i < 100; ++i) {
      try {
        TlsClient probe(port, cert);
        return true;
      } catch (const std::exception&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    return false;
  }
  std::string Errors() const {
    std::ifstream in(folder.path / "haproxy.err");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(ClusterTest, ThroughTheBalancerRoomsScoresAndADeadNode) {
  if (!std::filesystem::exists("/usr/sbin/haproxy")) GTEST_SKIP() << "haproxy is not installed (/usr/sbin/haproxy)";
  ServerProcess& a = StartNode({}, BalancedNode());
  ServerProcess& b = StartNode({}, BalancedNode());
  Balancer balancer({a.port(), b.port()});
  ASSERT_TRUE(balancer.Up()) << "the balancer did not come up: " << balancer.Errors();
  const int port = balancer.port;
  const std::string& cert = balancer.cert;
  // Each request may reach either node: a room, a score and a board.
  const std::string key1(32, 'd');
  TlsClient host(port, cert), guest(port, cert);
  const std::string hostToken = RandomHexId(), guestToken = RandomHexId();
  EXPECT_EQ(host.Post("HELLO " + RandomHexId() + " 0.28.8 " + key1), "VERSION 0.28.8");
  RoomAnswer created = ParseRoomAnswer(host.Post("CREATE " + hostToken + " random 7 0 50 0 2 lobby"), false, "connecting");
  ASSERT_FALSE(created.error) << created.errorCode;
  for (int i = 0; i < 4; ++i) {
    // Several rounds, so both nodes take a turn at answering.
    RoomAnswer joined =
        ParseRoomAnswer(guest.Post("JOIN " + guestToken + " " + created.roomCode + " lobby"), false, "waiting");
    EXPECT_EQ(joined.seat, 2) << joined.errorCode;
  }
  EXPECT_EQ(ParseRoomAnswer(host.Post("START " + hostToken), false, "waiting").status, "playing");
  EXPECT_EQ(host.Post("SCORE " + key1 + " 1 0 1 15 3"), "SAVED\n");
  for (int i = 0; i < 4; ++i) {
    Board board = ParseBoardAnswer(guest.Post(BuildBoardRequest(key1, 1, 0, false)));
    ASSERT_EQ(board.rows.size(), 1u);
    EXPECT_TRUE(board.rows[0].me);
  }

  // Kill whichever node holds the room; the other keeps serving through
  // the balancer once the checks have taken the dead one out.
  const bool onA = PostgresCluster::Exec(uri_, "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM room_codes WHERE code = '" +
                                                    created.roomCode + "' AND node_url LIKE '%:" +
                                                    std::to_string(a.port()) + "') THEN RAISE EXCEPTION 'on B'; END IF;"
                                                    " END $$")
                        .empty();
  ServerProcess& owner = onA ? a : b;
  ServerProcess& survivor = &owner == &a ? b : a;
  Player onSurvivor(survivor.port());
  RoomAnswer kept = onSurvivor.Room("CREATE", " random 7 0 50 0 2 lobby");
  ASSERT_FALSE(kept.error);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // a checkpoint of both rooms
  owner.Kill();
  // The survivor takes the match over once the owner's lease ran out; the
  // balancer's checks have taken the dead node out by then.
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  TlsClient after(port, cert);
  std::string answer;
  for (int i = 0; i < 50 && (answer = after.Post("POLL " + hostToken)) == "HTTP 503"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  RoomAnswer resumed = ParseRoomAnswer(answer, false, "playing");
  ASSERT_EQ(resumed.status, "playing") << answer << "\n" << survivor.StopAndReadErrors();
  EXPECT_EQ(resumed.matchNumber, 1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ParseRoomAnswer(after.Post("POLL " + hostToken), false, "playing").status, "playing");
    EXPECT_EQ(ParseRoomAnswer(after.Post("POLL " + onSurvivor.token()), false, "waiting").status, "waiting");
    EXPECT_EQ(ParseBoardAnswer(after.Post(BuildBoardRequest(key1, 1, 0, false))).rows.size(), 1u);
  }
}

TEST_F(ClusterTest, TheBalancerSendsEachRoomsRequestsStraightToItsNode) {
  if (!std::filesystem::exists("/usr/sbin/haproxy")) GTEST_SKIP() << "haproxy is not installed (/usr/sbin/haproxy)";
  // Neither node can reach the other (their URLs lead nowhere), so a room
  // request that the balancer sent to the wrong node would fail.
  ServerProcess& a = StartNode({"--node-url", "http://127.0.0.1:1"}, BalancedNode());
  ServerProcess& b = StartNode({"--node-url", "http://127.0.0.1:2"}, BalancedNode());
  Balancer balancer({a.port(), b.port()});
  ASSERT_TRUE(balancer.Up()) << "the balancer did not come up: " << balancer.Errors();
  TlsClient client(balancer.port, balancer.cert);
  struct Room {
    std::string host, guest, code;
  };
  std::vector<Room> rooms(8);
  std::set<std::string> codes;
  for (Room& room : rooms) {
    room.host = RandomHexId();
    room.guest = RandomHexId();
    RoomAnswer created = ParseRoomAnswer(client.Post("CREATE " + room.host + " random 7 0 50 0 2 lobby"), false,
                                         "connecting");
    ASSERT_FALSE(created.error) << created.errorCode;
    room.code = created.roomCode;
    codes.insert(room.code);
    // The balancer keeps the node's headers to itself.
    EXPECT_EQ(client.LastHeader("Varnstar-Room-Server"), "");
    EXPECT_EQ(client.LastHeader("Varnstar-Room-Code"), "");
  }
  EXPECT_EQ(codes.size(), rooms.size());
  // Rooms were opened on both nodes, and every one is joined by its code,
  // started and played through the balancer.
  EXPECT_TRUE(PostgresCluster::Exec(uri_, "DO $$ BEGIN IF (SELECT COUNT(DISTINCT node_url) FROM room_codes) < 2 THEN"
                                          " RAISE EXCEPTION 'one node'; END IF; END $$")
                  .empty());
  for (Room& room : rooms) {
    RoomAnswer joined =
        ParseRoomAnswer(client.Post("JOIN " + room.guest + " " + room.code + " lobby"), false, "connecting");
    ASSERT_FALSE(joined.error) << joined.errorCode;
    EXPECT_EQ(joined.seat, 2);
  }
  for (int round = 0; round < 3; ++round) {
    for (Room& room : rooms) {
      EXPECT_EQ(ParseRoomAnswer(client.Post("POLL " + room.host), false, "waiting").roster.players, 2);
      EXPECT_EQ(ParseRoomAnswer(client.Post("POLL " + room.guest), false, "waiting").seat, 2);
    }
  }
  for (Room& room : rooms) {
    EXPECT_EQ(ParseRoomAnswer(client.Post("START " + room.host), false, "waiting").status, "playing");
    EXPECT_FALSE(ParseRoomAnswer(client.Post("TURN " + room.guest + " 1 1 " + EncodeOrders({})), false, "playing").error);
    EXPECT_FALSE(ParseRoomAnswer(client.Post("TURN " + room.host + " 1 1 " + EncodeOrders({})), false, "playing").error);
    EXPECT_EQ(ParseRoomAnswer(client.Post("POLL " + room.guest), false, "playing").turnNumber, 2);
  }
}

// scripts/cluster as a tool drives varnstar-server: one "Listening on" line,
// SIGTERM to stop; a SIGKILL and a second run on the same folder keep the
// stored rows.
// A folder under /tmp that every user may enter: run as root, the script's
// PostgreSQL runs as "nobody", and the build tree may sit where nobody cannot
// reach (a clone in root's home).
struct OpenTempFolder {
  std::filesystem::path path;
  OpenTempFolder() {
    char pattern[] = "/tmp/varnstar-cluster-XXXXXX";
    if (mkdtemp(pattern)) path = pattern;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
  }
  ~OpenTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// scripts/cluster as a test runs it: with a PATH that holds no system
// folders (a normal user's on Debian), its error output kept in a file.
struct ClusterScript {
  bp::environment environment = boost::this_process::environment();
  std::string script = std::string(VARNSTAR_SOURCE_DIR) + "/scripts/cluster";
  ClusterScript() {
    environment["VARNSTAR_BUILD_DIR"] = VARNSTAR_BINARY_DIR;
    environment["PATH"] = "/usr/local/bin:/usr/bin:/bin";
  }
  bp::child Start(const std::vector<std::string>& args, bp::ipstream& out, const std::filesystem::path& errors) {
    return bp::child(script, bp::args(args), environment, bp::std_out > out, bp::std_err > errors.string());
  }
};

// Whatever a test of the script ends with, nothing the script started
// outlives it: a failed assertion between a SIGKILLed run and the next one
// would otherwise leave its nodes, balancer and database running. Declared
// before the script's children, it runs after their destructors have killed
// the scripts themselves.
struct ClusterLeftovers {
  std::filesystem::path db;  // the script's --db folder
  static std::string Program(pid_t pid) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).filename().string();
  }
  static pid_t FirstNumber(const std::filesystem::path& file) {
    std::ifstream in(file);
    pid_t pid = 0;
    return in >> pid && pid > 1 ? pid : 0;
  }
  ~ClusterLeftovers() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(db / "run", error)) {
      if (entry.path().extension() != ".pid") continue;
      const pid_t pid = FirstNumber(entry.path());
      const std::string program = pid ? Program(pid) : "";
      if (program == "varnstar-server" || program == "haproxy") kill(pid, SIGKILL);
    }
    // SIGQUIT is the postmaster's immediate shutdown; its children follow it.
    const pid_t postmaster = FirstNumber(db / "postgres" / "postmaster.pid");
    if (postmaster && Program(postmaster) == "postgres") kill(postmaster, SIGQUIT);
  }
};

TEST_F(ClusterTest, ClusterScriptRestartsAfterSigkillWithItsRows) {
  if (!std::filesystem::exists("/usr/sbin/haproxy")) GTEST_SKIP() << "haproxy is not installed (/usr/sbin/haproxy)";
  OpenTempFolder folder;
  ASSERT_FALSE(folder.path.empty());
  ClusterLeftovers leftovers{folder.path / "db"};
  ClusterScript cluster;
  const std::filesystem::path errors = folder.path / "script.err";
  const std::string key(32, 'f');
  auto start = [&](bp::ipstream& out, int& port) {
    bp::child child = cluster.Start(
        {"--nodes", "2", "--threads", "2", "--listen", "127.0.0.1:0", "--db", (folder.path / "db").string()}, out,
        errors);
    std::string line;
    std::getline(out, line);
    const std::string prefix = "Listening on 127.0.0.1:";
    port = line.rfind(prefix, 0) == 0 ? std::stoi(line.substr(prefix.size())) : 0;
    return child;
  };
  bp::ipstream firstOut;
  int port = 0;
  bp::child first = start(firstOut, port);
  ASSERT_GT(port, 0) << FileText(errors);
  {
    HttpClient client(port);
    ASSERT_EQ(client.Post("HELLO " + RandomHexId() + " 0.28.8 " + key), "VERSION 0.28.8");
    ASSERT_EQ(client.Post("SCORE " + key + " 1 0 1 15 3"), "SAVED\n");
  }
  first.terminate();  // SIGKILL: its nodes, balancer and database stay behind
  first.wait();

  bp::ipstream secondOut;
  bp::child second = start(secondOut, port);
  ASSERT_GT(port, 0) << FileText(errors);
  {
    HttpClient client(port);
    Board board = ParseBoardAnswer(client.Post(BuildBoardRequest(key, 1, 0, false)));
    ASSERT_EQ(board.rows.size(), 1u);
    EXPECT_TRUE(board.rows[0].me);
  }
  bp::system("/bin/kill", "-TERM", std::to_string(second.id()));
  for (int i = 0; i < 200 && second.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_FALSE(second.running());
  second.wait();
  EXPECT_EQ(second.exit_code(), 0) << FileText(errors);
  // Nothing it started is left: no pid files, no database server.
  EXPECT_FALSE(std::filesystem::exists(folder.path / "db" / "run" / "haproxy.pid"));
  EXPECT_FALSE(std::filesystem::exists(folder.path / "db" / "postgres" / "postmaster.pid"));
}

TEST_F(ClusterTest, ClusterScriptAsRootRefusesAFolderNobodyCanEnterBeforeStartingAnything) {
  if (geteuid() != 0) GTEST_SKIP() << "only root runs PostgreSQL as another user";
  OpenTempFolder folder;
  ASSERT_FALSE(folder.path.empty());
  const std::filesystem::path closed = folder.path / "closed";
  std::filesystem::create_directory(closed);
  std::filesystem::permissions(closed, std::filesystem::perms::owner_all);
  ClusterScript cluster;
  const std::filesystem::path errors = folder.path / "script.err";
  bp::ipstream out;
  bp::child child = cluster.Start({"--nodes", "1", "--listen", "127.0.0.1:0", "--db", (closed / "db").string()}, out,
                                  errors);
  std::string line;
  EXPECT_FALSE(std::getline(out, line)) << line;
  child.wait();
  EXPECT_EQ(child.exit_code(), 1);
  EXPECT_NE(FileText(errors).find("\"nobody\", who cannot enter " + (closed / "db").string()), std::string::npos)
      << FileText(errors);
  EXPECT_FALSE(std::filesystem::exists(closed / "db" / "postgres"));
  EXPECT_FALSE(std::filesystem::exists(closed / "db" / "run"));
}

TEST_F(ClusterTest, ClusterScriptArgumentErrorsExitTwo) {
  OpenTempFolder folder;
  ClusterScript cluster;
  const std::filesystem::path errors = folder.path / "script.err";
  const std::string db = (folder.path / "db").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--threads", "0", "--listen", "127.0.0.1:0", "--db", db}, "Invalid --threads"},
      {{"--threads", "two", "--listen", "127.0.0.1:0", "--db", db}, "Invalid --threads"},
      {{"--nodes", "100", "--listen", "127.0.0.1:0", "--db", db}, "Invalid --nodes"},
      {{"--listen", "10.0.0.1:80", "--db", db}, "Invalid --listen"},
      {{"--listen", "127.0.0.1:0"}, "usage"},
  };
  for (const Case& c : cases) {
    bp::ipstream out;
    bp::child child = cluster.Start(c.args, out, errors);
    child.wait();
    EXPECT_EQ(child.exit_code(), 2) << c.message;
    EXPECT_NE(FileText(errors).find(c.message), std::string::npos) << FileText(errors);
  }
  EXPECT_FALSE(std::filesystem::exists(db));
}

}  // namespace
}  // namespace varnstar::testing
