/*
 * These tests drive one OnlineClient by hand, with a canned server in place of the network and a
 * clock that moves only when a test moves it. A Pump puts a due request on its way and a later
 * Pump reads the answer the test has given, so sending, answering and reading are separate steps.
 * The helpers at the top build answer texts: a head line, then board, third part and roster. The
 * tests compare the exact requests sent and the client's public fields, often one nanosecond
 * before and then at a time limit.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "net/online_client.h"
#include "tests/net/canned_server.h"
#include "net/transport.h"
#include "sim/match.h"
#include "sim/snapshot.h"

namespace varnstar {
namespace {

// The client's clock counts nanoseconds, so a limit is tested with one step of its length minus 1
// and then a step of 1.
constexpr int64_t Second = 1'000'000'000;
constexpr int64_t Ms = 1'000'000;

using testing::CannedServer;

// Three planets: ours (seat 1), the opponent's (seat 2), a neutral.
std::string Board(int64_t tick = 0, MatchMode mode = MatchMode::RealTime) {
  std::vector<Planet> planets = {{"Home", 100, 100, 1, 40, 2}, {"Far", 400, 100, 2, 30, 2}, {"Mid", 250, 300, 0, 10, 1}};
  Match match = NewMatch(mode, planets, Difficulty::Medium);
  match.tick = tick;
  return EncodeSnapshot(match);
}

// A name of "." stands for a player without a name. A negative ai leaves the BOTS part out, while
// 0 writes it. Roster(2, 16, 0, {"Ada", "."}, 0) gives "ROOM 2 16 2 0 1 Ada . BOTS 0".
std::string Roster(int players, int seats, int ready = 0, const std::vector<std::string>& names = {}, int ai = -1) {
  std::string text = "ROOM " + std::to_string(players) + " " + std::to_string(seats) + " " +
                     std::to_string(players) + " " + std::to_string(ready) + " 1";
  for (const auto& name : names) text += " " + name;
  if (ai >= 0) text += " BOTS " + std::to_string(ai);
  return text;
}

// The acknowledged launch id and its verdict close the head line. LiveAnswer(5, false, 3) begins
// "OK 123456 1 1 1 playing 0 0 live 5 0" and carries a board at tick 3.
std::string LiveAnswer(int ackId, bool accepted, int64_t tick = 0, const std::string& status = "playing",
                       int match = 1) {
  return "OK 123456 1 " + std::to_string(match) + " 1 " + status + " 0 0 live " + std::to_string(ackId) + " " +
         (accepted ? "1" : "0") + "\n" + Board(tick) + "\n0\n" + Roster(2, 2);
}

// The third part is "-" when there is no earlier board to show, or an encoded board. TurnAnswer(2,
// "-") begins "OK 123456 1 1 2 playing 0 0 turn 32", where the 2 is the turn.
std::string TurnAnswer(int turn, const std::string& third, const std::string& status = "playing", int mine = 0,
                       int players = 2) {
  return "OK 123456 1 1 " + std::to_string(turn) + " " + status + " " + std::to_string(mine) + " 0 turn 32\n" +
         Board(0, MatchMode::TurnBased) + "\n" + third + "\n" + Roster(players, 4);
}

// A waiting room has match 0 and turn 0. The board and the third part are empty but keep their
// lines, so the roster is still the fourth part.
std::string Lobby(int seat, int players, const std::vector<std::string>& names) {
  return "OK 123456 " + std::to_string(seat) + " 0 0 waiting 0 0 turn 32\n\n\n" + Roster(players, 16, 0, names, 0);
}

// The server is declared before the client because the client's initializer calls
// server.Starter(). The clock starts at ten seconds and no test resets it within its run.
struct RoomClient : ::testing::Test {
  CannedServer server;
  OnlineClient client{server.Starter(), "test-server"};
  int64_t now = 10 * Second;

  // Step() without an argument pumps at the same instant, which reads an answer without letting
  // any wait run out.
  std::optional<OnlineUpdate> Step(int64_t advance = 0) {
    now += advance;
    return client.Pump(now);
  }

  // Lets the next request go out (a poll waits up to a second), answers it.
  std::optional<OnlineUpdate> Reply(const std::string& answer) {
    // The first step sends the poll and its update is dropped. The update returned comes from the
    // second step, which reads the answer.
    Step(Second);
    server.Answer(answer);
    return Step();
  }

  // The room answers its start request with `answer`.
  void Enter(const std::string& verb, const std::string& argument, const std::string& answer) {
    // No time passes in here, so the waits that follow a start are counted from the current value
    // of now.
    client.StartRoom(verb, argument, "");
    Step();
    server.Answer(answer);
    Step();
  }
};

// Status and message are set by StartRoom itself, before any pump. The message takes its server
// name from the constructor's second argument.
TEST_F(RoomClient, StartRoomSendsOneRequestAndResetsTheRoom) {
  client.StartRoom("JOIN", "123456", "Ada");
  EXPECT_EQ(client.phase, OnlinePhase::Room);
  EXPECT_EQ(client.status, "connecting");
  EXPECT_EQ(client.message, "Connecting to test-server");
  Step();
  ASSERT_EQ(server.sent.size(), 1u);
  // The request is built from verb, token, argument, the word lobby and the player name. The token
  // is made on the client and is 32 characters long.
  EXPECT_EQ(server.sent[0], "JOIN " + client.roomToken + " 123456 lobby Ada");
  EXPECT_EQ(client.roomToken.size(), 32u);
  Step();  // nothing more while it is in flight
  EXPECT_EQ(server.sent.size(), 1u);
}

// Both launches are queued in one call, but a single request is in flight at a time, so the second
// has to wait for the answer to the first.
TEST_F(RoomClient, LaunchesOfOneFrameGoOutBackToBackBeforeThePoll) {
  Enter("QUICK", "live", LiveAnswer(0, true));
  ASSERT_TRUE(client.live);
  const std::size_t before = server.sent.size();
  client.LaunchNow({{0, 1, 10}, {0, 2, 5}});
  // One nanosecond is enough: a launch does not wait for the 250 ms poll gap.
  Step(1);
  ASSERT_EQ(server.sent.size(), before + 1);
  const std::string t = client.roomToken;
  // The number before the order's own three is the launch id. The start answer acknowledged 0, so
  // the ids begin at 1.
  EXPECT_EQ(server.sent[before], "LAUNCH " + t + " 1 1 0 1 10");
  // This answer acknowledges neither launch, so both stay pending. The client must still go on to
  // id 2 and not repeat id 1.
  server.Answer(LiveAnswer(0, true));
  Step();
  ASSERT_EQ(server.sent.size(), before + 2);
  EXPECT_EQ(server.sent[before + 1], "LAUNCH " + t + " 1 2 0 2 5");
  // Acknowledging id 2 also settles id 1, which leaves the pending list empty.
  server.Answer(LiveAnswer(2, true));
  Step();
  EXPECT_TRUE(client.pendingLaunches.empty());
  EXPECT_EQ(server.sent.size(), before + 2);  // the poll waits its 250 ms
  Step(250 * Ms);
  ASSERT_EQ(server.sent.size(), before + 3);
  EXPECT_EQ(server.sent.back(), "POLL " + t);
}

// The limit counts launches that are not yet acknowledged, whether they have been sent or not.
// With seven pending the orders are still open, and the eighth closes them.
TEST_F(RoomClient, EightPendingLaunchesLockTheOrdersUntilAcknowledged) {
  Enter("QUICK", "live", LiveAnswer(0, true));
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(client.OrdersOpen()) << i;
    client.LaunchNow({{0, 1, 1}});
  }
  EXPECT_FALSE(client.OrdersOpen());
  client.LaunchNow({{0, 1, 1}});  // refused while locked
  EXPECT_EQ(client.pendingLaunches.size(), 8u);
  Step(1);
  // The ids run from 1 to 8. Acknowledging 3 removes 1, 2 and 3, which leaves five and opens the
  // orders again.
  server.Answer(LiveAnswer(3, true));
  Step();
  EXPECT_EQ(client.pendingLaunches.size(), 5u);
  EXPECT_TRUE(client.OrdersOpen());
}

TEST_F(RoomClient, RefusedAcknowledgementDropsUpToItAndShowsTheFailure) {
  // Entering a match where id 3 is already acknowledged makes the client count on from 4. Starting
  // at 1 would reuse ids the server has dealt with.
  Enter("QUICK", "live", LiveAnswer(3, true));
  ASSERT_EQ(client.nextLaunchId, 4);
  client.LaunchNow({{0, 1, 1}, {0, 1, 2}, {0, 1, 3}});  // ids 4, 5, 6
  Step(1);
  // The refusal names id 5. Ids 4 and 5 are dropped and 6 stays, because it is later than the
  // acknowledged id.
  server.Answer(LiveAnswer(5, false, 3));
  auto update = Step();
  ASSERT_EQ(client.pendingLaunches.size(), 1u);
  EXPECT_EQ(client.pendingLaunches.front().id, 6);
  EXPECT_EQ(client.message, LaunchRefusedMessage);
  ASSERT_TRUE(update.has_value());
  // The match number is the same and the tick has moved from 0 to 3, so the board continues the
  // one already shown.
  EXPECT_TRUE(update->continuing);
  // The message goes with the first answer after two seconds.
  server.Answer(LiveAnswer(6, true, 4));
  // The message was set exactly two seconds before this instant, so the limit itself already
  // counts as long enough.
  Step(2 * Second);
  EXPECT_EQ(client.message, "");
}

// A poll carries nothing worth repeating, since a later one asks the same. A command carries the
// player's orders, so it has to stay queued until it is answered.
TEST_F(RoomClient, FailedPollIsDroppedAndFailedCommandIsRetriedFirst) {
  Enter("QUICK", "", TurnAnswer(1, "-"));
  const std::string t = client.roomToken;
  // The poll after the start fails: it is not sent again as such.
  Step(Second);
  server.Fail();
  Step();
  EXPECT_EQ(client.message, ConnectionInterruptedMessage);
  EXPECT_TRUE(client.outgoing.empty());
  client.localOrders = {{0, 1, 5}};
  client.CommitTurn();
  // The command leaves one nanosecond after the failed poll, so a poll failure does not hold it
  // back.
  Step(1);
  ASSERT_EQ(server.sent.back(), "TURN " + t + " 1 1 1 0 1 5");
  const std::size_t sent = server.sent.size();
  server.Fail();
  Step();
  // The command remains in the queue after its failure, and the same text goes out again once two
  // seconds have passed.
  ASSERT_EQ(client.outgoing.size(), 1u);
  Step(2 * Second - 1);
  EXPECT_EQ(server.sent.size(), sent);  // not before two seconds
  Step(1);
  ASSERT_EQ(server.sent.size(), sent + 1);
  EXPECT_EQ(server.sent.back(), "TURN " + t + " 1 1 1 0 1 5");
}

TEST_F(RoomClient, AnswersForAnotherTokenAreDiscarded) {
  // Leaving while a poll is in flight: its answer is ignored, LEAVE goes next.
  Enter("QUICK", "", TurnAnswer(1, "-"));
  const std::string first = client.roomToken;
  Step(Second);  // a poll on its way
  // The poll was sent before the player left. Its answer speaks of turn 2, so a turn number still
  // at 1 shows that nothing was taken from it.
  client.Leave();
  server.Answer(TurnAnswer(2, "-"));
  Step();
  EXPECT_EQ(client.phase, OnlinePhase::None);
  EXPECT_EQ(client.turnNumber, 1);
  // The step that discards the old answer also frees the line, and LEAVE goes out in that same
  // step with the old room's token.
  EXPECT_EQ(server.sent.back(), "LEAVE " + first);
  server.Answer("OK whatever");  // a LEAVE answer changes nothing
  Step();
  EXPECT_EQ(client.phase, OnlinePhase::None);

  // A second room while the first room's answer is still on its way.
  client.StartRoom("QUICK", "", "");
  Step(Second);
  const std::string second = client.roomToken;
  // Each start makes a new token, and this is what tells answers for the two rooms apart.
  ASSERT_NE(first, second);
  server.Answer(TurnAnswer(1, "-"));  // answers the second room's QUICK
  Step();
  EXPECT_EQ(client.status, "playing");
}

// The first QUICK is still in flight when the second room starts. Its answer carries turn 3, and
// taking it would show the player the wrong match.
TEST_F(RoomClient, StaleTokenAnswerIsIgnoredWhenANewRoomStarts) {
  client.StartRoom("QUICK", "", "");
  Step();  // QUICK of the first room in flight
  client.StartRoom("QUICK", "live", "");
  server.Answer(TurnAnswer(3, "-"));
  Step();
  // Both fields keep the values the second StartRoom gave them.
  EXPECT_EQ(client.status, "connecting");
  EXPECT_EQ(client.turnNumber, 0);
}

// The answer is compared with what the client already shows. No change gives no update, a change
// within the same turn keeps the orders, and a new turn clears them.
TEST_F(RoomClient, TurnBasedAnswersKeepOrClearTheLocalOrders) {
  Enter("QUICK", "", TurnAnswer(1, "-"));
  client.localOrders = {{0, 2, 3}};
  // Nothing new: no board, orders stay.
  EXPECT_FALSE(Reply(TurnAnswer(1, "-")).has_value());
  EXPECT_EQ(client.localOrders.size(), 1u);
  // Same turn but the player count changed: a board that keeps the orders.
  auto same = Reply(TurnAnswer(1, "-", "playing", 0, 3));
  ASSERT_TRUE(same.has_value());
  EXPECT_TRUE(same->keepOrders);
  EXPECT_EQ(client.localOrders.size(), 1u);
  // The next turn with "-": a board without a previous board, orders cleared.
  auto next = Reply(TurnAnswer(2, "-", "playing", 0, 3));
  // The player count stays at 3, so the turn number is the only thing that differs from the answer
  // before.
  ASSERT_TRUE(next.has_value());
  EXPECT_FALSE(next->previousBoard.has_value());
  EXPECT_FALSE(next->keepOrders);
  EXPECT_TRUE(client.localOrders.empty());
  // The next turn with the board it started from: the resolution can be shown.
  auto resolved = Reply(TurnAnswer(3, Board(20, MatchMode::TurnBased), "playing", 0, 3));
  ASSERT_TRUE(resolved.has_value());
  // The third part is now an encoded board in place of "-", and it comes out as previousBoard.
  EXPECT_TRUE(resolved->previousBoard.has_value());
}

// Refused orders leave the client unsure of its board, so the next good answer must give an update
// even if it brings nothing new.
TEST_F(RoomClient, RejectedOrdersRebuildTheBoardFromTheNextAnswer) {
  Enter("QUICK", "", TurnAnswer(1, "-"));
  client.localOrders = {{0, 2, 3}};
  client.CommitTurn();
  // Committing closes the orders until the server has answered the command.
  EXPECT_FALSE(client.OrdersOpen());
  Step(Second);
  server.Answer("ERR illegal_orders");
  Step();
  EXPECT_EQ(client.message, "Orders rejected. Refreshing the board.");
  EXPECT_TRUE(client.resyncRequested);
  EXPECT_FALSE(client.commandPending);
  EXPECT_EQ(client.status, "playing");
  auto update = Reply(TurnAnswer(1, "-"));  // same as before, but a rebuild was asked for
  ASSERT_TRUE(update.has_value());
  // An identical answer would otherwise give no update at all. Here the board is rebuilt and the
  // refused orders go, so they are not committed a second time.
  EXPECT_FALSE(update->keepOrders);
  EXPECT_TRUE(client.localOrders.empty());
  // The request for a rebuild holds for one answer, after which unchanged answers are quiet again.
  EXPECT_FALSE(client.resyncRequested);
}

// A page holds six names. Thirteen players fill pages 0 to 2, seven fill pages 0 and 1, and six
// fit on page 0 alone.
TEST_F(RoomClient, RosterPageIsPulledBackWhenPlayersLeave) {
  std::vector<std::string> thirteen;
  // Even places get a name such as Pilot0 and odd places get ".", which the client must turn into
  // an empty name and still count.
  for (int i = 0; i < 13; ++i) thirteen.push_back(i % 2 ? "." : "Pilot" + std::to_string(i));
  Enter("CREATE", "random 7 0 50 0 1", Lobby(1, 13, thirteen));
  ASSERT_EQ(client.names.size(), 13u);
  EXPECT_EQ(client.names[1], "");
  client.ShowRosterPage(5);
  // Page 5 does not exist with thirteen players, so the request is held to the last page, 2.
  EXPECT_EQ(client.rosterPage, 2);
  client.ShowRosterPage(2);
  Reply(Lobby(1, 7, std::vector<std::string>(thirteen.begin(), thirteen.begin() + 7)));
  // The shown page would now be past the end, so the client moves back to the last page that still
  // has names.
  EXPECT_EQ(client.rosterPage, 1);
  Reply(Lobby(1, 6, std::vector<std::string>(thirteen.begin(), thirteen.begin() + 6)));
  EXPECT_EQ(client.rosterPage, 0);
}

TEST_F(RoomClient, NeedPlayersLetsStartBePressedAgain) {
  Enter("CREATE", "random 7 0 50 0 1", Lobby(1, 2, {"Ada", "."}));
  ASSERT_TRUE(client.CanStart());
  client.Start();
  EXPECT_TRUE(client.commandPending);
  // A pending START blocks a second one, although the room itself is still ready to start.
  EXPECT_FALSE(client.CanStart());
  Step(Second);
  EXPECT_EQ(server.sent.back(), "START " + client.roomToken);
  server.Answer("ERR need_players");
  Step();
  // Clearing commandPending is what lets the button work again. The status stays "waiting", so the
  // error has not closed the room.
  EXPECT_FALSE(client.commandPending);
  EXPECT_EQ(client.message, "Waiting for another player.");
  EXPECT_EQ(client.status, "waiting");
  Reply(Lobby(1, 2, {"Ada", "."}));
  // This message goes with the next good answer, one second later, and does not stay for two
  // seconds as a refused launch does.
  EXPECT_EQ(client.message, "");
}

// The text can depend on the verb as well as the code: bad_request speaks of matching versions
// after JOIN but of an unavailable match after QUICK. A code the client does not know closes the
// room.
TEST_F(RoomClient, ErrorCodesSetTheirMessagesAndCloseOrKeepTheRoom) {
  const struct {
    const char* verb;
    const char* code;
    bool closes;
    const char* message;
  } cases[] = {
      {"CREATE", "host_only", false, "Only the host can start."},
      {"CREATE", "already_committed", false, "Orders rejected. Refreshing the board."},
      {"JOIN", "room_unavailable", true, "That room is full or no longer available."},
      {"JOIN", "expired", true, "This session has expired."},
      {"QUICK", "rate_limit", true, "Too many attempts. Try again in a minute."},
      {"QUICK", "upgrade_required", true, "The client and server need matching private-room support."},
      {"JOIN", "bad_request", true, "The client and server need matching private-room support."},
      {"QUICK", "bad_request", true, "Match unavailable. Try again."},
      {"JOIN", "no_such_code", true, "Match unavailable. Try again."},
  };
  // One client and one server serve all the cases, so each round leaves its room before the next
  // one starts.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    client.StartRoom(c.verb, c.verb == std::string("JOIN") ? "123456" : "", "");
    Step(3 * Second);
    server.Answer(std::string("ERR ") + c.code);
    Step();
    EXPECT_EQ(client.message, c.message);
    // No good answer has come yet, so a room that stays open still shows the status set by
    // StartRoom.
    EXPECT_EQ(client.status, c.closes ? "closed" : "connecting");
    const std::size_t sent = server.sent.size();
    Step(3 * Second);
    EXPECT_EQ(server.sent.size(), sent + (c.closes ? 0 : 1)) << "a closed room is not polled";
    // The room that stayed open has just sent another request. It is answered here so that it is
    // not still in flight when the client leaves.
    if (!c.closes) server.Answer("ERR host_only");
    Step();
    client.Leave();
    Step(3 * Second);
    server.Answer("OK");
    Step();
  }
}

// A malformed answer is treated like a lost connection: none of its fields are taken and the room
// goes on.
TEST_F(RoomClient, MalformedAnswerKeepsTheRoomAndRetriesInTwoSeconds) {
  Enter("QUICK", "", TurnAnswer(1, "-"));
  Step(Second);
  const int64_t answered = now;
  server.Answer("OK 123456 60 1 1 playing 0 0");  // seat 60
  Step();
  EXPECT_EQ(client.message, ConnectionInterruptedMessage);
  EXPECT_EQ(client.status, "playing");
  EXPECT_EQ(client.seat, 1);
  // The answer came at 11 seconds, so the next request is due at 13 seconds.
  EXPECT_EQ(client.nextRequestNs, answered + 2 * Second);
  // A board that does not decode counts the same way.
  Step(2 * Second);
  server.Answer("OK 123456 1 1 2 playing 0 0 turn 32\nnot a board\n-\n" + Roster(2, 4));
  Step();
  // The head line is well formed and says turn 2, but its board cannot be decoded. The turn stays
  // at 1, so the head is not taken without its board.
  EXPECT_EQ(client.turnNumber, 1);
  EXPECT_EQ(client.message, ConnectionInterruptedMessage);
}

TEST_F(RoomClient, PollCadenceIsOneSecondAndFourTimesASecondInRealTime) {
  for (bool live : {false, true}) {
    SCOPED_TRACE(live);
    client.StartRoom("QUICK", live ? "live" : "", "");
    Step(3 * Second);
    server.Answer(live ? LiveAnswer(0, true) : TurnAnswer(1, "-"));
    Step();
    // The gap runs from the moment the last answer was read. The two steps below land just before
    // its end and exactly on it.
    const int64_t gap = live ? 250 * Ms : Second;
    const std::size_t sent = server.sent.size();
    Step(gap - 1);
    EXPECT_EQ(server.sent.size(), sent);
    Step(1);
    ASSERT_EQ(server.sent.size(), sent + 1);
    EXPECT_EQ(server.sent.back(), "POLL " + client.roomToken);
    server.Answer("OK");  // malformed: the room stays and waits two seconds
    Step();
    client.Leave();
    // Three seconds outlast the two-second wait that the malformed answer has started.
    Step(3 * Second);
    server.Answer("OK");
    Step();
  }
}

// A match number the client has not seen restarts the launch ids from the acknowledged one: 7
// gives 8, and 0 in the rematch gives 1.
TEST_F(RoomClient, NewRealTimeMatchTakesTheAcknowledgedIdAndImpactsOnce) {
  Enter("QUICK", "live", LiveAnswer(7, true, 10));
  EXPECT_EQ(client.nextLaunchId, 8);
  EXPECT_EQ(client.lastTickSeen, 10);
  // A rematch (another match number) starts over.
  auto update = Reply(LiveAnswer(0, true, 0, "playing", 2));
  ASSERT_TRUE(update.has_value());
  // The rematch is a different match whose tick falls from 10 back to 0, so its board must not be
  // joined to the old one.
  EXPECT_FALSE(update->continuing);
  EXPECT_EQ(client.nextLaunchId, 1);
}

}  // namespace
}  // namespace varnstar
