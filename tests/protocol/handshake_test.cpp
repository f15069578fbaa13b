/*
 * Checks the handshake's text forms by calling the parsers, validators and line builders directly,
 * with no network. Version and answer parsing walk tables of cases, and SCOPED_TRACE names the
 * text that failed. The remaining tests compare fixed inputs on either side of a rule's edge.
 */
#include "protocol/handshake.h"

#include <gtest/gtest.h>


namespace varnstar {
namespace {

TEST(ParseVersion, AcceptsAndRejects) {
  struct Case {
    const char* text;
    bool ok;
    VersionNumber value;
  };
  // A version is exactly three dot-separated runs of one to six digits: 123456 passes, 1234567
  // does not. Leading zeros are allowed, so 007 reads as 7, but spaces, prefixes and suffixes are
  // refused.
  const Case cases[] = {
      {"0.28.8", true, {0, 28, 8}},
      {"123456.0.1", true, {123456, 0, 1}},
      {"0.28.10", true, {0, 28, 10}},
      {"007.1.1", true, {7, 1, 1}},
      {"0.28", false, {}},
      {"0.28.8.1", false, {}},
      {"0..8", false, {}},
      {"0.28.8 ", false, {}},
      {" 0.28.8", false, {}},
      {"1234567.0.0", false, {}},
      {"0.1234567.0", false, {}},
      {"v0.28.8", false, {}},
      {"0.28.", false, {}},
      {"", false, {}},
      {"0.28.8a", false, {}},
      {"0-28-8", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<VersionNumber> version = ParseVersion(c.text);
    // Stops the test on a mismatch, so the dereference below cannot reach an empty optional.
    ASSERT_EQ(version.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*version, c.value);
    }
  }
}

TEST(ParseVersion, OrdersComponentsFromFirstToLast) {
  VersionNumber own = *ParseVersion("0.28.8");
  // 8 sorts before 10 as a number; compared as text the order would be reversed.
  EXPECT_LT(own, *ParseVersion("0.28.10"));
  // The middle component decides, 28 against 27, before 8 and 99 are looked at.
  EXPECT_GT(own, *ParseVersion("0.27.99"));
  EXPECT_EQ(own, *ParseVersion("0.28.8"));
}

TEST(HandshakeAnswer, ExactlyTwoWords) {
  struct Case {
    const char* text;
    HandshakeAnswer::Kind kind;
    const char* word;
  };
  // Repeated spaces and a trailing newline do not count as words. A missing or third word, or an
  // unknown first one, gives Other with an empty word.
  const Case cases[] = {
      {"VERSION 0.28.10", HandshakeAnswer::Kind::Version, "0.28.10"},
      {"VERSION  0.28.10\n", HandshakeAnswer::Kind::Version, "0.28.10"},
      {"ERR expired", HandshakeAnswer::Kind::Error, "expired"},
      {"VERSION 0.28.10 extra", HandshakeAnswer::Kind::Other, ""},
      {"VERSION", HandshakeAnswer::Kind::Other, ""},
      {"OK 0.28.8", HandshakeAnswer::Kind::Other, ""},
      {"", HandshakeAnswer::Kind::Other, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    HandshakeAnswer answer = ParseHandshakeAnswer(c.text);
    EXPECT_EQ(answer.kind, c.kind);
    EXPECT_EQ(answer.word, c.word);
  }
}

TEST(Identifiers, FormsOfIdsCodesAndNames) {
  EXPECT_TRUE(IsHexId("0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(IsHexId("0123456789ABCDEF0123456789abcdef"));
  // One digit short, with 31; the next has 33.
  EXPECT_FALSE(IsHexId("0123456789abcdef0123456789abcde"));
  EXPECT_FALSE(IsHexId("0123456789abcdef0123456789abcdefa"));
  EXPECT_FALSE(IsHexId("0123456789abcdeg0123456789abcdef"));
  EXPECT_TRUE(IsRoomCode("012345"));
  EXPECT_FALSE(IsRoomCode("01234"));
  EXPECT_FALSE(IsRoomCode("01234a"));
  EXPECT_TRUE(IsPilotName("Ace_Pilot-9"));
  // Sixteen characters is the longest name accepted; the next line adds a seventeenth.
  EXPECT_TRUE(IsPilotName("ABCDEFGHIJKLMNOP"));
  EXPECT_FALSE(IsPilotName("ABCDEFGHIJKLMNOPQ"));
  EXPECT_FALSE(IsPilotName(""));
  EXPECT_FALSE(IsPilotName("dot.name"));
}

TEST(HandshakeRequests, BuildersSpellTheLines) {
  // An empty last argument leaves out its separating space too.
  EXPECT_EQ(BuildHelloRequest("s", "0.28.8", ""), "HELLO s 0.28.8");
  EXPECT_EQ(BuildHelloRequest("s", "0.28.8", "k"), "HELLO s 0.28.8 k");
  EXPECT_EQ(BuildByeRequest("s"), "BYE s");
  EXPECT_EQ(WriteVersionAnswer("0.28.8"), "VERSION 0.28.8");
}

}  // namespace
}  // namespace varnstar
