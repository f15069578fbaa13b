/*
 * Checks the reader and writer of the server's answer about a room. Line one holds the state,
 * lines two and three the board and the last line, and line four the roster. Tests first establish
 * which error each broken part raises, then what the reader fills in when optional parts are
 * absent, then that written answers read back equal. The last test maps error codes to player
 * messages and to whether the room closes.
 */
#include "protocol/room_answer.h"

#include <gtest/gtest.h>

#include "protocol/messages.h"

namespace varnstar {
namespace {

// The text is a std::string because many rows are put together by Private. The expected error is
// compared by its wording, not by its address.
struct ParseCase {
  const char* name;
  std::string text;
  bool quick;
  const char* error;  // nullptr: parses
};

// Three newlines leave the board and last line empty and put the roster on line four, where the
// reader looks for it.
std::string Private(const std::string& line1, const std::string& roster) { return line1 + "\n\n\n" + roster; }

// The seat on line one runs from 1 to 59 and is not held against the roster: seat 59 parses beside
// a two-seat room. ROOM is followed by players, seats, alive, ready and a fifth number, with 2 to
// 59 seats and at least one player. Seats and bots together must stay below 60, so 55 + 4 parses
// and 55 + 5 does not. In a live match that is playing, both numbers of the launch ack are
// required.
TEST(ParseRoomAnswer, RulesOfLineOneAndTheRoster) {
  const std::string waiting = "OK 123456 1 0 0 waiting 0 0";
  const ParseCase cases[] = {
      {"quick without roster", waiting + "\n\n", true, nullptr},
      {"private without roster", waiting + "\n\n", false, MissingRoomRosterMessage},
      {"seat 60", Private("OK 123456 60 0 0 waiting 0 0", "ROOM 1 2 1 0 1 ."), false, InvalidMatchResponseMessage},
      {"seat 0", Private("OK 123456 0 0 0 waiting 0 0", "ROOM 1 2 1 0 1 ."), false, InvalidMatchResponseMessage},
      {"seat 59", Private("OK 123456 59 0 0 waiting 0 0", "ROOM 1 2 1 0 1 ."), false, nullptr},
      {"other first word", "HELLO 123456 1 0 0 waiting 0 0\n\n\nROOM 1 2 1 0 1 .", false, InvalidMatchResponseMessage},
      {"empty answer", "", false, InvalidMatchResponseMessage},
      {"missing word 8", Private("OK 123456 1 0 0 waiting 0", "ROOM 1 2 1 0 1 ."), false, InvalidMatchResponseMessage},
      {"unreadable seat", Private("OK 123456 x 0 0 waiting 0 0", "ROOM 1 2 1 0 1 ."), false,
       InvalidMatchResponseMessage},
      {"more players than seats", Private(waiting, "ROOM 3 2 1 0 1 . . ."), false, InvalidRoomRosterMessage},
      {"60 seats", Private(waiting, "ROOM 1 60 1 0 1 ."), false, InvalidRoomRosterMessage},
      {"1 seat", Private(waiting, "ROOM 1 1 1 0 1 ."), false, InvalidRoomRosterMessage},
      {"ready above players", Private(waiting, "ROOM 1 2 1 2 1 ."), false, InvalidRoomRosterMessage},
      {"alive above seats", Private(waiting, "ROOM 1 2 3 0 1 ."), false, InvalidRoomRosterMessage},
      {"zero players", Private(waiting, "ROOM 0 2 0 0 1"), false, InvalidRoomRosterMessage},
      {"missing integer", Private(waiting, "ROOM 1 2 1 0"), false, InvalidRoomRosterMessage},
      {"not ROOM", Private(waiting, "ROSTER 1 2 1 0 1 ."), false, InvalidRoomRosterMessage},
      {"missing name", Private(waiting, "ROOM 2 4 2 0 1 Ann"), false, MissingPlayerNameMessage},
      {"long name", Private(waiting, "ROOM 1 4 1 0 1 ABCDEFGHIJKLMNOPQ"), false, MissingPlayerNameMessage},
      {"16-byte name", Private(waiting, "ROOM 1 4 1 0 1 ABCDEFGHIJKLMNOP"), false, nullptr},
      {"bots 6", Private(waiting, "ROOM 1 4 1 0 1 . BOTS 6"), false, InvalidAiSeatsMessage},
      {"bots -1", Private(waiting, "ROOM 1 4 1 0 1 . BOTS -1"), false, InvalidAiSeatsMessage},
      {"bots 5 with 55 seats", Private(waiting, "ROOM 1 55 1 0 1 . BOTS 5"), false, InvalidAiSeatsMessage},
      {"bots 4 with 55 seats", Private(waiting, "ROOM 1 55 1 0 1 . BOTS 4"), false, nullptr},
      {"bots without count", Private(waiting, "ROOM 1 4 1 0 1 . BOTS"), false, InvalidAiSeatsMessage},
      {"other word after roster", Private(waiting, "ROOM 1 4 1 0 1 . AI 2"), false, InvalidAiSeatsMessage},
      {"live playing without ack", "OK 1 1 1 1 playing 0 0 live\n0 0 3\n0\nROOM 2 2 2 0 1", true,
       MissingLaunchAckMessage},
      {"live playing with half an ack", "OK 1 1 1 1 playing 0 0 live 3\n0 0 3\n0\nROOM 2 2 2 0 1", true,
       MissingLaunchAckMessage},
      {"live waiting needs no ack", "OK 1 1 0 0 waiting 0 0 live\n\n\n", true, nullptr},
      {"live playing with ack", "OK 1 1 1 1 playing 0 0 live 3 0\nB\nI\nROOM 2 2 2 0 1", true, nullptr},
      {"roster error wins over missing ack", "OK 1 1 1 1 finished 0 0 live\n\n\nROOM 9 2 2 0 1", true,
       InvalidRoomRosterMessage},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error == nullptr) {
      EXPECT_NO_THROW(ParseRoomAnswer(c.text, c.quick, "connecting"));
      continue;
    }
    // A plain EXPECT_THROW would accept the right exception with the wrong message, so the text is
    // compared in the handler. ADD_FAILURE is needed because nothing would be checked if the call
    // simply returned.
    try {
      ParseRoomAnswer(c.text, c.quick, "connecting");
      ADD_FAILURE() << "parsed";
    } catch (const RoomAnswerError& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  }
}

// Without a roster line the reader makes one up from line one: a lone player in a two-seat room
// while waiting, and two players, both alive and ready, once playing.
TEST(ParseRoomAnswer, QuickMatchDefaultsWithoutRoster) {
  RoomAnswer waiting = ParseRoomAnswer("OK 123456 1 0 0 waiting 0 0\n\n", true, "connecting");
  EXPECT_FALSE(waiting.rosterWritten);
  EXPECT_EQ(waiting.roster, (RoomRoster{1, 2, 1, 0, 1}));
  RoomAnswer playing = ParseRoomAnswer("OK 123456 2 1 3 playing 1 1 turn\nB\n-\n", true, "waiting");
  EXPECT_EQ(playing.roster, (RoomRoster{2, 2, 2, 2, 1}));
  EXPECT_EQ(playing.board, "B");
  EXPECT_EQ(playing.lastLine, "-");
}

// A dot stands for a player without a name and reads as an empty string, which keeps the list as
// long as the player count. BOTS after the names gives the AI seats.
TEST(ParseRoomAnswer, NamesAndAiSeats) {
  RoomAnswer answer = ParseRoomAnswer("OK 654321 2 0 0 waiting 0 0\n\n\nROOM 2 4 2 0 1 Ann . BOTS 2", false, "");
  EXPECT_EQ(answer.roomCode, "654321");
  EXPECT_EQ(answer.seat, 2);
  EXPECT_EQ(answer.names, (std::vector<std::string>{"Ann", ""}));
  EXPECT_EQ(answer.aiSeats, 2);
  EXPECT_EQ(answer.roster, (RoomRoster{2, 4, 2, 0, 1}));
  // Names are only read in a waiting private room; once playing the same
  // words would be an AI-seats error.
  EXPECT_THROW(ParseRoomAnswer("OK 654321 2 1 1 playing 0 0\nB\n-\nROOM 2 4 2 0 1 Ann", false, ""), RoomAnswerError);
}

// The number after "turn" is the order limit, held between 1 and 60: 0 becomes 1 and 99 becomes
// 60. With no number, an unreadable one or another mode word it is 32. After "live" the numbers
// are the ack instead, its id and then 0 or 1 for accepted, and the limit stays 32. Without an
// ack, ackAccepted reads as true.
TEST(ParseRoomAnswer, ModeOrderLimitAndAck) {
  struct Case {
    const char* line1;
    bool live;
    int32_t limit;
    bool hasAck;
    int32_t ackId;
    bool accepted;
  };
  const Case cases[] = {
      {"OK 1 1 1 1 playing 0 0", false, 32, false, 0, true},
      {"OK 1 1 1 1 playing 0 0 turn", false, 32, false, 0, true},
      {"OK 1 1 1 1 playing 0 0 turn 12", false, 12, false, 0, true},
      {"OK 1 1 1 1 playing 0 0 turn 0", false, 1, false, 0, true},
      {"OK 1 1 1 1 playing 0 0 turn 99", false, 60, false, 0, true},
      {"OK 1 1 1 1 playing 0 0 turn many", false, 32, false, 0, true},
      {"OK 1 1 1 1 playing 0 0 other 5", false, 32, false, 0, true},
      {"OK 1 1 1 1 playing 0 0 live 7 0", true, 32, true, 7, false},
      {"OK 1 1 1 1 finished 0 0  live  0 1", true, 32, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line1);
    RoomAnswer answer = ParseRoomAnswer(std::string(c.line1) + "\nB\nI\nROOM 2 2 2 0 1", false, "playing");
    EXPECT_EQ(answer.live, c.live);
    EXPECT_EQ(answer.orderLimit, c.limit);
    EXPECT_EQ(answer.hasAck, c.hasAck);
    EXPECT_EQ(answer.ackId, c.ackId);
    EXPECT_EQ(answer.ackAccepted, c.accepted);
  }
}

// A bare ERR without a code still counts as an error answer, so the caller has to cope with having
// no code.
TEST(ParseRoomAnswer, ErrorForm) {
  RoomAnswer answer = ParseRoomAnswer("ERR need_players", false, "waiting");
  EXPECT_TRUE(answer.error);
  EXPECT_EQ(answer.errorCode, "need_players");
  EXPECT_TRUE(ParseRoomAnswer("ERR", false, "").error);
}

// Three answers that exercise different optional parts go through the writer and back: a live
// match with an ack, a waiting room with names, and a quick match without a roster.
TEST(WriteRoomAnswer, ReadsBackAsWritten) {
  RoomAnswer live;
  live.roomCode = "042424";
  live.seat = 3;
  live.matchNumber = 2;
  live.turnNumber = 9;
  live.status = "playing";
  live.mine = 0;
  live.others = 0;
  live.live = true;
  live.hasAck = true;
  live.ackId = 17;
  // A refused ack is the telling case, since the reader reports accepted when there is no ack;
  // losing the ack on the way would show up as true.
  live.ackAccepted = false;
  live.board = "160 0 3 A 0 0 1 1 1 B 1 1 0 2 1 C 2 2 3 3 1 0";
  live.lastLine = "0";
  live.roster = {3, 4, 2, 0, 1};
  live.aiSeatsWritten = true;
  live.aiSeats = 1;

  RoomAnswer lobby;
  lobby.roomCode = "000001";
  lobby.status = "waiting";
  lobby.roster = {2, 8, 2, 0, 1};
  // The unnamed player must be written as a dot. An empty word would vanish between the spaces and
  // Zed would be read as the first name.
  lobby.names = {"", "Zed"};
  // The AI seat count is left alone, and with this flag set it is written even at zero, as BOTS 0.
  lobby.aiSeatsWritten = true;
  lobby.orderLimit = 32;

  RoomAnswer quickWaiting;
  quickWaiting.roomCode = "999999";
  quickWaiting.status = "waiting";
  quickWaiting.rosterWritten = false;

  for (const auto& [answer, quick] : {std::pair{live, false}, std::pair{lobby, false}, std::pair{quickWaiting, true}}) {
    std::string text = WriteRoomAnswer(answer);
    SCOPED_TRACE(text);
    RoomAnswer read = ParseRoomAnswer(text, quick, "connecting");
    RoomAnswer expected = answer;
    if (!answer.rosterWritten) expected.roster = read.roster;  // defaults filled in by the reader
    EXPECT_EQ(read, expected);
  }
  // The round trip alone would still pass if reader and writer changed together, so this literal
  // fixes the spelling on the wire.
  EXPECT_EQ(WriteRoomAnswer(lobby), "OK 000001 1 0 0 waiting 0 0 turn 32\n\n\nROOM 2 8 2 0 1 . Zed BOTS 0");
  EXPECT_EQ(WriteErrorAnswer("rate_limit"), "ERR rate_limit");
}

// The message can depend on the situation, but closing depends on the code alone. A bad_request
// speaks of private-room support just when connecting to a private room, and otherwise gets the
// general text. An unknown code also gets the general text and closes the room, while the first
// four rows leave it open.
TEST(RoomErrors, MessagesAndWhichCodesClose) {
  struct Case {
    const char* code;
    bool connecting;
    bool quick;
    const char* message;
    bool closes;
  };
  const Case cases[] = {
      {"need_players", false, false, "Waiting for another player.", false},
      {"host_only", false, false, "Only the host can start.", false},
      {"illegal_orders", false, false, "Orders rejected. Refreshing the board.", false},
      {"already_committed", false, false, "Orders rejected. Refreshing the board.", false},
      {"room_unavailable", false, false, "That room is full or no longer available.", true},
      {"expired", false, false, "This session has expired.", true},
      {"rate_limit", false, false, "Too many attempts. Try again in a minute.", true},
      {"upgrade_required", false, true, "The client and server need matching private-room support.", true},
      {"bad_request", true, false, "The client and server need matching private-room support.", true},
      {"bad_request", true, true, "Match unavailable. Try again.", true},
      {"bad_request", false, false, "Match unavailable. Try again.", true},
      {"whatever", true, false, "Match unavailable. Try again.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(RoomErrorMessage(c.code, c.connecting, c.quick), c.message);
    EXPECT_EQ(RoomErrorCloses(c.code), c.closes);
  }
}

}  // namespace
}  // namespace varnstar
