/*
 * Pins down the request lines a client sends about rooms and what the reader makes of them. The
 * builders are compared with literal lines first, then their output goes through the reader and
 * must give back the same values, and finally hand-made bad lines must be refused whole. The
 * reader is strict about form and ranges.
 */
#include "protocol/requests.h"

#include <gtest/gtest.h>

namespace varnstar {
namespace {

// Token and Key both have the 32-digit lower-case form of a hex id but differ, so a reader that
// mixed up the two words of a HELLO would be caught.
const std::string Token = "0123456789abcdef0123456789abcdef";
const std::string Key = "fedcba9876543210fedcba9876543210";

// An empty pilot name leaves out its word together with the space before it. A turn line gives the
// number of orders before the orders themselves, three numbers apiece, so a turn without orders
// still ends in 0.
TEST(RoomRequests, BuildersSpellTheLines) {
  RoomSettings random{"", 12, 1, 40, 2, 3, true};
  EXPECT_EQ(RoomSettingsText(random), "random 12 1 40 2 3 live");
  EXPECT_EQ(BuildCreateRequest(Token, random, "Ann"), "CREATE " + Token + " random 12 1 40 2 3 live lobby Ann");
  RoomSettings given{"AV1-42-7-0-50-1-0-1", 0, 0, 0, 1, 2, true};
  // A room on a given map is always turn based: "live" never goes out.
  EXPECT_EQ(BuildCreateRequest(Token, given, ""), "CREATE " + Token + " map AV1-42-7-0-50-1-0-1 1 2 lobby");
  EXPECT_EQ(BuildJoinRequest(Token, "123456", ""), "JOIN " + Token + " 123456 lobby");
  EXPECT_EQ(BuildJoinRequest(Token, "123456", "Zed"), "JOIN " + Token + " 123456 lobby Zed");
  EXPECT_EQ(BuildQuickRequest(Token, true), "QUICK " + Token + " live");
  EXPECT_EQ(BuildQuickRequest(Token, false), "QUICK " + Token);
  EXPECT_EQ(BuildStartRequest(Token), "START " + Token);
  EXPECT_EQ(BuildPollRequest(Token), "POLL " + Token);
  EXPECT_EQ(BuildLeaveRequest(Token), "LEAVE " + Token);
  EXPECT_EQ(BuildAgainRequest(Token, 3), "AGAIN " + Token + " 3");
  EXPECT_EQ(BuildLaunchRequest(Token, 1, 5, 0, 6, 12), "LAUNCH " + Token + " 1 5 0 6 12");
  EXPECT_EQ(BuildTurnRequest(Token, 2, 4, {}), "TURN " + Token + " 2 4 0");
  EXPECT_EQ(BuildTurnRequest(Token, 2, 4, {{0, 6, 12}, {3, 1, 1}}), "TURN " + Token + " 2 4 2 0 6 12 3 1 1");
}

TEST(RoomRequests, ReaderTakesWhatTheBuildersWrite) {
  RoomSettings random{"", 12, 1, 40, 2, 3, true};
  // The CREATE line for a given map carries just the map code and the last two numbers, 1 and 2.
  // The reader therefore has to supply the 7, 0 and 50 itself for the settings to compare equal,
  // and live must be false because the line has no word for it.
  RoomSettings given{"AV1-42-7-0-50-1-0-1", 7, 0, 50, 1, 2, false};
  std::vector<Order> orders{{0, 6, 12}, {3, 1, 1}};

  std::optional<RoomRequest> create = ReadRoomRequest(BuildCreateRequest(Token, random, "Ann"));
  ASSERT_TRUE(create);
  EXPECT_EQ(create->verb, RoomVerb::Create);
  EXPECT_EQ(create->id, Token);
  EXPECT_EQ(create->settings, random);
  EXPECT_EQ(create->pilotName, "Ann");

  std::optional<RoomRequest> createMap = ReadRoomRequest(BuildCreateRequest(Token, given, ""));
  ASSERT_TRUE(createMap);
  EXPECT_EQ(createMap->settings, given);
  EXPECT_EQ(createMap->pilotName, "");

  std::optional<RoomRequest> join = ReadRoomRequest(BuildJoinRequest(Token, "012345", "Zed"));
  ASSERT_TRUE(join);
  EXPECT_EQ(join->verb, RoomVerb::Join);
  EXPECT_EQ(join->roomCode, "012345");
  EXPECT_EQ(join->pilotName, "Zed");

  std::optional<RoomRequest> quick = ReadRoomRequest(BuildQuickRequest(Token, true));
  ASSERT_TRUE(quick);
  EXPECT_TRUE(quick->live);

  // A negative ship count is well formed and comes through as -12: the reader checks the spelling
  // of this number, not whether the launch makes sense.
  std::optional<RoomRequest> launch = ReadRoomRequest(BuildLaunchRequest(Token, 1, 5, 0, 6, -12));
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->verb, RoomVerb::Launch);
  EXPECT_EQ(launch->matchNumber, 1);
  EXPECT_EQ(launch->launchId, 5);
  EXPECT_EQ(launch->destination, 6);
  EXPECT_EQ(launch->ships, -12);

  std::optional<RoomRequest> turn = ReadRoomRequest(BuildTurnRequest(Token, 2, 4, orders));
  ASSERT_TRUE(turn);
  EXPECT_EQ(turn->turnNumber, 4);
  EXPECT_EQ(turn->orders, orders);

  // The key is the optional last word of a HELLO, and leaving it out reads as an empty key, not as
  // a malformed line.
  std::optional<RoomRequest> hello = ReadRoomRequest("HELLO " + Token + " 0.28.8 " + Key);
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->verb, RoomVerb::Hello);
  EXPECT_EQ(hello->version, "0.28.8");
  EXPECT_EQ(hello->pilotKey, Key);
  ASSERT_TRUE(ReadRoomRequest("HELLO " + Token + " 0.28.8"));
  EXPECT_EQ(ReadRoomRequest("HELLO " + Token + " 0.28.8")->pilotKey, "");

  // Over the order limit is well formed: the server answers it, not the reader.
  std::vector<Order> many(61, Order{0, 1, 1});
  std::optional<RoomRequest> long_turn = ReadRoomRequest(BuildTurnRequest(Token, 1, 1, many));
  ASSERT_TRUE(long_turn);
  EXPECT_EQ(long_turn->orders.size(), 61u);
}

TEST(RoomRequests, ReaderRefusesMalformedLines) {
  // The token comes with its leading space, so "POLL" + t is a good line while "POLL " + t has two
  // spaces and must fail.
  const std::string t = " " + Token;
  // The random settings show the limits by stepping just outside them: 2 and 61 for the first
  // number, 6 for the second, 101 for the third, -1 and 6 for the fourth, 4 for the fifth. A
  // turn's count must match its orders exactly, so "2 0 1 5" promises two and brings one, and "0 0
  // 1 5" brings one too many. The huge count is 2^64 + 1, which would turn into 1 if it were
  // allowed to wrap.
  const std::string bad[] = {
      "",
      " ",
      "POLL",
      "POLL" + t + " ",
      " POLL" + t,
      "POLL " + t,
      "POLL" + t + "\n",
      "POLL\t" + Token,
      "poll" + t,
      "POLL 0123456789ABCDEF0123456789abcdef",
      "POLL 0123456789abcdef0123456789abcde",
      "POLL" + t + " extra",
      "WHAT" + t,
      "HELLO" + t,
      "HELLO" + t + " 0.28",
      "HELLO" + t + " 0.28.8 short",
      "HELLO" + t + " 0.28.8 " + Key + " more",
      "BYE",
      "CREATE" + t,
      "CREATE" + t + " random 7 0 50 0 1",
      "CREATE" + t + " random 7 0 50 0 1 lobby two words",
      "CREATE" + t + " random 7 0 50 0 1 lobby bad.name",
      "CREATE" + t + " random 2 0 50 0 1 lobby",
      "CREATE" + t + " random 61 0 50 0 1 lobby",
      "CREATE" + t + " random 7 6 50 0 1 lobby",
      "CREATE" + t + " random 7 0 101 0 1 lobby",
      "CREATE" + t + " random 7 0 50 6 1 lobby",
      "CREATE" + t + " random 7 0 50 -1 1 lobby",
      "CREATE" + t + " random 7 0 50 0 4 lobby",
      "CREATE" + t + " random 07 0 50 0 1 lobby",
      "CREATE" + t + " random +7 0 50 0 1 lobby",
      "CREATE" + t + " random 7 0 50 0 1 live live lobby",
      "CREATE" + t + " map AV1-42-7-0-50-1-0-1 1 2 live lobby",
      "CREATE" + t + " map AV1-nope 1 2 lobby",
      "CREATE" + t + " galaxy 7 0 50 0 1 lobby",
      "JOIN" + t + " 12345 lobby",
      "JOIN" + t + " 123456",
      "JOIN" + t + " 123456 lobby Ann Bob",
      "QUICK" + t + " turn",
      "QUICK" + t + " live live",
      "START" + t + " now",
      "LAUNCH" + t + " 1 1 0 1",
      "LAUNCH" + t + " 1 1 0 1 5 6",
      "LAUNCH" + t + " 1 1 0 1 x",
      "LAUNCH" + t + " 1 1 0 1 -0",
      "LAUNCH" + t + " 1 1 0 1 2147483648",
      "TURN" + t + " 1 1",
      "TURN" + t + " 1 1 1",
      "TURN" + t + " 1 1 1 0 1",
      "TURN" + t + " 1 1 2 0 1 5",
      "TURN" + t + " 1 1 0 0 1 5",
      "TURN" + t + " 1 1 -1",
      "TURN" + t + " 1 1 01 0 1 5",
      "TURN" + t + " 1 1 18446744073709551617",
      "AGAIN" + t,
      "AGAIN" + t + " 1 2",
      "LEAVE" + t + " now",
      std::string("POLL") + t + '\0',
  };
  // The lines are std::string, not C strings, because the last one ends in a NUL byte that a C
  // string would hide, making it look like a valid POLL.
  for (const std::string& line : bad) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(ReadRoomRequest(line).has_value());
  }
}

// A number has just one accepted spelling: no plus sign, no leading zeros and no -0. A value
// outside the int32_t range, such as 2147483648, is refused and not clamped.
TEST(RoomRequests, StrictIntegers) {
  struct Case {
    const char* word;
    std::optional<int32_t> value;
  };
  const Case cases[] = {
      {"0", 0},           {"7", 7},           {"-5", -5},         {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN}, {"2147483648", std::nullopt}, {"-0", std::nullopt}, {"007", std::nullopt},
      {"+7", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt}, {"1e3", std::nullopt}, {"12a", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(ReadRequestInt(c.word), c.value);
  }
}

}  // namespace
}  // namespace varnstar
