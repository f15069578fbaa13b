/*
 * Checks the Friends protocol as text in both directions: request lines are built, split into
 * words and read back, and answers are parsed into a pilot's state, an error or an unexpected
 * answer. The two readers differ in strictness. A request with one bad word is refused whole,
 * while an answer that opens with a complete PILOT line survives damaged entries, which are
 * dropped one by one. The last test joins both ends by parsing what the server's writer produced.
 * The tests share nothing but constants and two small helpers, so they can run in any order.
 */
#include "protocol/social.h"

#include <gtest/gtest.h>

#include "protocol/requests.h"

namespace varnstar {
namespace {

// A plain pointer, so a sum with another literal needs a std::string on one side, as the tests
// below write it.
constexpr const char* Key = "0123456789abcdef0123456789abcdef";
// Must stay decodable: a test below dereferences DecodeMapCode of it without checking. The damaged
// mail there is the same code with its last character changed to X.
constexpr const char* GoodMap = "AV1-42-7-2-50-1-0-1";

// Reduces the list to one field in its given order, so that a single comparison checks both the
// order and the length.
std::vector<FriendKind> Kinds(const PilotState& state) {
  std::vector<FriendKind> kinds;
  for (const FriendEntry& entry : state.friends) kinds.push_back(entry.kind);
  return kinds;
}

std::vector<std::string> Codes(const PilotState& state) {
  std::vector<std::string> codes;
  for (const FriendEntry& entry : state.friends) codes.push_back(entry.code);
  return codes;
}

TEST(SocialRequest, BuildsTheLineAndTheServerReadsItBack) {
  struct Case {
    std::string action;
    SocialAction kind;
    std::string argument;
    std::string mapCode;
  };
  // Parts that an action does not use read back as empty strings. Friend codes stay text, which
  // keeps the leading zeros of 00012345; as a number they would be lost.
  const Case cases[] = {
      {"LIST", SocialAction::List, "", ""},
      {"NAME Ada-7_x", SocialAction::Name, "Ada-7_x", ""},
      {"ADD 00012345", SocialAction::Add, "00012345", ""},
      {"REMOVE 99999999", SocialAction::Remove, "99999999", ""},
      {"INVITE 12345678", SocialAction::Invite, "12345678", ""},
      {std::string("SEND 12345678 ") + GoodMap, SocialAction::Send, "12345678", GoodMap},
      {"DISMISS 0123456789abcdef", SocialAction::Dismiss, "0123456789abcdef", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    const std::string line = BuildSocialRequest(Key, c.action);
    EXPECT_EQ(line, std::string("SOCIAL ") + Key + " " + c.action);
    auto words = SplitRequestLine(line);
    // Guards the dereference below. A failed ASSERT returns from the whole test, so the cases
    // after it do not run.
    ASSERT_TRUE(words);
    auto read = ReadSocialRequest(*words);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (SocialRequest{Key, c.kind, c.argument, c.mapCode}));
  }
}

TEST(SocialRequest, MalformedLinesAreRefused) {
  const std::string key = Key;
  // KEY stands for the valid key and is filled in by the loop; the three lines without it test a
  // missing, a short and a partly upper-case key. Friend codes of 7 and 9 digits surround the
  // accepted 8, and the mail id of 15 digits is one short of 16.
  const char* bad[] = {
      "SOCIAL",
      "SOCIAL 0123",
      "SOCIAL 0123456789ABCDEF0123456789abcdef LIST",
      "SOCIAL KEY",
      "SOCIAL KEY LIST extra",
      "SOCIAL KEY list",
      "SOCIAL KEY NAME",
      "SOCIAL KEY NAME ThisNameIsTooLong",
      "SOCIAL KEY NAME bad.name",
      "SOCIAL KEY ADD 1234567",
      "SOCIAL KEY ADD 123456789",
      "SOCIAL KEY ADD 1234567a",
      "SOCIAL KEY REMOVE",
      "SOCIAL KEY INVITE 12345678 12345678",
      "SOCIAL KEY SEND 12345678",
      "SOCIAL KEY SEND 1234567 AV1-42-7-2-50-1-0-1",
      "SOCIAL KEY DISMISS 0123456789ABCDEF",
      "SOCIAL KEY DISMISS 0123456789abcde",
      "SOCIAL KEY WAVE 12345678",
      "HELLO KEY LIST",
  };
  // Taken by value as a std::string, because the loop edits its copy.
  for (std::string line : bad) {
    if (auto at = line.find("KEY"); at != std::string::npos) line.replace(at, 3, key);
    SCOPED_TRACE(line);
    auto words = SplitRequestLine(line);
    // The line has to split properly, so that the refusal below is known to come from
    // ReadSocialRequest and not from the splitter.
    ASSERT_TRUE(words);
    EXPECT_FALSE(ReadSocialRequest(*words));
  }
}

TEST(SocialAnswerParse, EntriesAreOrderedByKindKeepingTheAnswersOrderWithin) {
  const std::string text =
      "PILOT 11111111 Me\n"
      "FRIEND 00000001 A online\n"
      "REQUEST 00000002 B offline\n"
      "PENDING 00000003 C online\n"
      "REQUEST 00000004 D\n"
      "FRIEND 00000005 E offline\n";
  SocialAnswer answer = ParseSocialAnswer(text, std::nullopt);
  ASSERT_EQ(answer.kind, SocialAnswer::Kind::State);
  EXPECT_EQ(answer.state.ownCode, "11111111");
  EXPECT_EQ(answer.state.ownName, "Me");
  // Requests come first, then friends, then pending ones. Within a kind the answer's order holds:
  // 00000002 stays before 00000004 although a PENDING line stood between them.
  EXPECT_EQ(Kinds(answer.state), (std::vector<FriendKind>{FriendKind::Request, FriendKind::Request, FriendKind::Friend,
                                                          FriendKind::Friend, FriendKind::Pending}));
  EXPECT_EQ(Codes(answer.state),
            (std::vector<std::string>{"00000002", "00000004", "00000001", "00000005", "00000003"}));
}

TEST(SocialAnswerParse, PresenceWordsAndShortLines) {
  struct Case {
    const char* line;
    bool listed;
    Presence presence;
  };
  // An entry needs its code and its name to be listed; the presence may be missing. A presence
  // word other than the exact lower-case online or offline gives Unknown instead of dropping the
  // entry. The kind word is also matched by case, but an unknown one loses the line. Tabs,
  // repeated spaces and a trailing carriage return do not matter.
  const Case cases[] = {
      {"FRIEND 00000001 A online", true, Presence::Online},
      {"FRIEND 00000001 A offline", true, Presence::Offline},
      {"FRIEND 00000001 A away", true, Presence::Unknown},
      {"FRIEND 00000001 A ONLINE", true, Presence::Unknown},
      {"FRIEND 00000001 A", true, Presence::Unknown},
      {"FRIEND 00000001", false, Presence::Unknown},
      {"FRIEND", false, Presence::Unknown},
      {"", false, Presence::Unknown},
      {"BUDDY 00000001 A online", false, Presence::Unknown},
      {"friend 00000001 A online", false, Presence::Unknown},
      {"  FRIEND\t00000001   A  online  \r", true, Presence::Online},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The PILOT line in front makes the answer a State whatever the tested line holds; without it
    // the result would be Unexpected.
    SocialAnswer answer = ParseSocialAnswer(std::string("PILOT 11111111 .\n") + c.line + "\n", std::nullopt);
    ASSERT_EQ(answer.kind, SocialAnswer::Kind::State);
    // Has to stop the test on a wrong size, since friends[0] is read next.
    ASSERT_EQ(answer.state.friends.size(), c.listed ? 1u : 0u);
    if (c.listed) {
      EXPECT_EQ(answer.state.friends[0].code, "00000001");
      EXPECT_EQ(answer.state.friends[0].name, "A");
      EXPECT_EQ(answer.state.friends[0].presence, c.presence);
    }
  }
}

// Bob's map code does not decode and Cy's line has no code at all. Both vanish without turning the
// answer into an error, so Dee moves up to index 1.
TEST(SocialAnswerParse, DamagedMapLinesAreDroppedAndTheOtherMailsStay) {
  const std::string text = std::string("PILOT 11111111 Me\n") + "MAP aaaaaaaaaaaaaaaa Ann " + GoodMap + "\n" +
                           "MAP bbbbbbbbbbbbbbbb Bob AV1-42-7-2-50-1-0-X\n" + "MAP cccccccccccccccc Cy\n" +
                           "MAP dddddddddddddddd Dee " + GoodMap + "\n";
  SocialAnswer answer = ParseSocialAnswer(text, std::nullopt);
  ASSERT_EQ(answer.kind, SocialAnswer::Kind::State);
  ASSERT_EQ(answer.state.inbox.size(), 2u);
  EXPECT_EQ(answer.state.inbox[0].id, "aaaaaaaaaaaaaaaa");
  EXPECT_EQ(answer.state.inbox[0].sender, "Ann");
  EXPECT_EQ(answer.state.inbox[0].map, *DecodeMapCode(GoodMap));
  EXPECT_EQ(answer.state.inbox[1].sender, "Dee");
}

TEST(SocialAnswerParse, InviterCountsOnlyForTheCodeBeingLookedUp) {
  const std::string text = "PILOT 11111111 Me\nINVITER 22222222 Zed\n";
  // The second argument is the code the player is looking up, and the name is kept only if the
  // INVITER line carries that same code. The last check has the right code but no name after it.
  EXPECT_EQ(ParseSocialAnswer(text, std::string_view("22222222")).state.inviterName, "Zed");
  EXPECT_EQ(ParseSocialAnswer(text, std::string_view("33333333")).state.inviterName, std::nullopt);
  EXPECT_EQ(ParseSocialAnswer(text, std::nullopt).state.inviterName, std::nullopt);
  EXPECT_EQ(ParseSocialAnswer("PILOT 1 M\nINVITER 22222222\n", std::string_view("22222222")).state.inviterName,
            std::nullopt);
}

TEST(SocialAnswerParse, ErrorsUnexpectedAnswersAndTheirMessages) {
  struct Case {
    const char* text;
    SocialAnswer::Kind kind;
    const char* message;
  };
  // An ERR with an unlisted word, or with none, falls back to the general message. PILOT needs
  // both a code and a name on its own line: the FRIEND line that follows the short one does not
  // fill the gap. A single dot is enough as a name.
  const Case cases[] = {
      {"ERR unknown_code", SocialAnswer::Kind::Error, "No pilot has that code. Check all eight digits."},
      {"ERR friends_only\n", SocialAnswer::Kind::Error, "Both pilots must accept before sending a map."},
      {"ERR inbox_full", SocialAnswer::Kind::Error, "Their inbox is full."},
      {"ERR list_full", SocialAnswer::Kind::Error, "The friend list is full."},
      {"ERR rate_limit", SocialAnswer::Kind::Error, "Please try again in a minute."},
      {"ERR bad_request", SocialAnswer::Kind::Error, "Could not complete the Friends request."},
      {"ERR", SocialAnswer::Kind::Error, "Could not complete the Friends request."},
      {"PILOT 11111111", SocialAnswer::Kind::Unexpected, ""},
      {"PILOT 11111111\nFRIEND 00000001 A online\n", SocialAnswer::Kind::Unexpected, ""},
      {"PILOT", SocialAnswer::Kind::Unexpected, ""},
      {"", SocialAnswer::Kind::Unexpected, ""},
      {"VERSION 0.28.8", SocialAnswer::Kind::Unexpected, ""},
      {"<html>", SocialAnswer::Kind::Unexpected, ""},
      {"PILOT 11111111 .", SocialAnswer::Kind::State, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SocialAnswer answer = ParseSocialAnswer(c.text, std::nullopt);
    EXPECT_EQ(answer.kind, c.kind);
    EXPECT_EQ(answer.message, c.message);
    // The FRIEND line in one of these cases is well formed, yet nothing of it may reach the state
    // when the answer as a whole is not understood.
    if (c.kind == SocialAnswer::Kind::Unexpected) {
      EXPECT_EQ(answer.state, PilotState{});
    }
  }
}

TEST(SocialStateText, WhatTheServerWritesTheGameReadsBack) {
  SocialStateText text;
  text.ownCode = "00000042";
  // Given in the reverse of the reader's order, so the checks below also prove the sorting. The
  // last value tells whether the pilot is online.
  text.entries = {{FriendKind::Pending, "00000003", "Cy", true},
                  {FriendKind::Friend, "00000001", "", false},
                  {FriendKind::Request, "00000002", "Bo", true}};
  // The sender is left empty on purpose. The writer has to put a dot there, or the map code would
  // move into the sender's place.
  text.mails = {{"0123456789abcdef", "", GoodMap}};
  text.inviter = std::make_pair(std::string("00000002"), std::string("Bo"));
  const std::string written = WriteSocialState(text);
  // These 17 characters are the whole first line with its newline. The unset own name is written
  // as a dot, because a PILOT line without a name would be read as Unexpected.
  EXPECT_EQ(written.substr(0, 17), "PILOT 00000042 .\n");
  // The code looked up must equal the inviter's, or the name checked at the end would be missing.
  SocialAnswer answer = ParseSocialAnswer(written, std::string_view("00000002"));
  ASSERT_EQ(answer.kind, SocialAnswer::Kind::State);
  EXPECT_EQ(answer.state.ownName, ".");
  ASSERT_EQ(answer.state.friends.size(), 3u);
  EXPECT_EQ(answer.state.friends[0], (FriendEntry{FriendKind::Request, "00000002", "Bo", Presence::Online}));
  EXPECT_EQ(answer.state.friends[1], (FriendEntry{FriendKind::Friend, "00000001", ".", Presence::Offline}));
  EXPECT_EQ(answer.state.friends[2], (FriendEntry{FriendKind::Pending, "00000003", "Cy", Presence::Online}));
  ASSERT_EQ(answer.state.inbox.size(), 1u);
  EXPECT_EQ(answer.state.inbox[0].sender, ".");
  EXPECT_EQ(answer.state.inviterName, "Bo");
}

}  // namespace
}  // namespace varnstar
