/*
 * Pins down the text form of matches, impacts and orders by comparing encoder output with literal
 * strings and by feeding hand-written text to the decoders. Successful decodes are checked field
 * by field, and SampleMatch also goes through the encoder and back. Failing text goes through
 * DecodeMessage or ImpactMessage, which turn a DecodeError into its message, so tables of cases
 * can state which check must fire first. A snapshot stands alone, while an impact list is judged
 * against a board, here ImpactBoard. The helpers build their matches afresh on each call, so the
 * tests share no state.
 */
#include "sim/snapshot.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "sim/match.h"

namespace varnstar {
namespace {

// Three planets and `fleets` identical fleets of seat 2 in flight at tick 5.
std::string SnapshotWithFleets(int fleets) {
  // The count is written as given and matches the number of groups that follow, so a failure can
  // only come from the limit. Each group is owner 2, source 1, target 0, amount 1, launch 5,
  // arrival 6, which is valid at tick 5.
  std::string text = "5 0 3 A 0 0 1 5 1 B 10 0 2 5 1 C 20 0 0 5 0 " + std::to_string(fleets);
  for (int i = 0; i < fleets; ++i) text += " 2 1 0 1 5 6";
  return text;
}

// Returns the error text, or "decoded" when nothing is thrown, so success and failure can be
// compared in one expression. A limit of -1 selects the mode's own fleet limit. Exceptions other
// than DecodeError pass through and fail the calling test.
std::string DecodeMessage(const std::string& text, int32_t seat = 1, MatchMode mode = MatchMode::RealTime,
                          int64_t limit = -1) {
  try {
    DecodeSnapshot(text, seat, mode, limit);
  } catch (const DecodeError& e) {
    return e.what();
  }
  return "decoded";
}

// The planets cover names with several spaces, an unowned planet and both ends of the 32-bit
// coordinate range. The lowest value is written as a subtraction because 2147483648 does not fit
// an int literal.
Match SampleMatch() {
  Match match = NewMatch(MatchMode::TurnBased,
                         {Planet{"Outer Reach", -120, 45, 1, 12, 2}, Planet{"Vel", 300, -7, 2, 0, 1},
                          Planet{"Nine Small Stones", 0, 0, 0, 3, 0}, Planet{"Kess", 2147483647, -2147483647 - 1, 4, 9, 5}},
                         Difficulty::Hard);
  match.tick = 41;
  // EXPECT is used here because the fatal ASSERT form cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(LaunchFleet(match, 1, 0, 1, 5));
  EXPECT_TRUE(LaunchFleet(match, 4, 3, 3 - 1, 9));
  // Arrival 42 is one past tick 41, so the fleet still counts as in flight; an arrival of 41 would
  // be refused on decoding.
  match.fleets.push_back(Fleet{2, 1, 1, 1, 30, 42});  // a fleet may fly back to its own source
  return match;
}

TEST(EncodeSnapshot, WritesOneLineWithTildesForSpaces) {
  Match match = NewMatch(MatchMode::RealTime, {Planet{"Two Words", 1, -2, 1, 3, 4}, Planet{"B", 0, 0, 0, 0, 0},
                                               Planet{"C", 7, 7, 2, 6, 1}},
                         Difficulty::Easy);
  match.tick = 12;
  match.fleets.push_back(Fleet{2, 2, 0, 4, 10, 14});
  // Read in order: tick 12, winner 0, three planets, then after C's "7 7 2 6 1" the fleet count 1
  // and that fleet's six values. Launch 10 and arrival 14 close the line.
  EXPECT_EQ(EncodeSnapshot(match), "12 0 3 Two~Words 1 -2 1 3 4 B 0 0 0 0 0 C 7 7 2 6 1 1 2 2 0 4 10 14");
  match.result = {2, true};
  EXPECT_EQ(EncodeSnapshot(match).substr(0, 6), "12 2 3");
  match.result = {2, false};  // a winner without the over flag is not written
  EXPECT_EQ(EncodeSnapshot(match).substr(0, 6), "12 0 3");
}

// Mode and difficulty are not part of the text. The mode comes back from the argument, and the
// sample's Hard comes back as Medium.
TEST(DecodeSnapshot, RoundTripOfALocalMatch) {
  for (MatchMode mode : {MatchMode::RealTime, MatchMode::TurnBased}) {
    Match match = SampleMatch();
    match.mode = mode;
    for (MatchResult result : {MatchResult{0, false}, MatchResult{4, true}}) {
      match.result = result;
      Match back = DecodeSnapshot(EncodeSnapshot(match), 1, mode, -1);
      EXPECT_EQ(back.tick, match.tick);
      EXPECT_EQ(back.planets, match.planets);
      EXPECT_EQ(back.fleets, match.fleets);
      EXPECT_EQ(back.result, match.result);
      EXPECT_EQ(back.planets[0].name, "Outer Reach");
      EXPECT_EQ(back.mode, mode);
      EXPECT_EQ(back.difficulty, Difficulty::Medium);
      EXPECT_TRUE(back.remote);
      // Only seats 2 and 4 appear as rivals, yet 3 is expected: the count follows the highest
      // seat, 4, less one, and leaves no gap out.
      EXPECT_EQ(back.rivalCount, 3);
      EXPECT_EQ(back.turnTicksLeft, 0);
      EXPECT_EQ(back.tickFraction, 0);
      EXPECT_FALSE(back.defeated);
      EXPECT_EQ(EncodeSnapshot(back), EncodeSnapshot(match));
    }
  }
}

TEST(DecodeSnapshot, MapsTheReadersSeatToOne) {
  // Tick 30, winner 3, four planets owned by 3, 1, 2 and 0, then three fleets owned by 3, 1 and 2.
  const std::string text = "30 3 4 A 0 0 3 1 1 B 1 0 1 2 1 C 2 0 2 3 1 D 3 0 0 4 1 3 3 0 1 1 30 31 1 1 0 2 30 32 2 2 3 3 29 33";
  Match match = DecodeSnapshot(text, 3, MatchMode::RealTime, -1);
  // Seat 3 and seat 1 trade places, while 2 and the neutral 0 stay. A one-way change of 3 to 1
  // would merge two players.
  EXPECT_EQ(match.planets[0].owner, 1);
  EXPECT_EQ(match.planets[1].owner, 3);
  EXPECT_EQ(match.planets[2].owner, 2);
  EXPECT_EQ(match.planets[3].owner, 0);
  ASSERT_EQ(match.fleets.size(), 3u);
  EXPECT_EQ(match.fleets[0].owner, 1);
  EXPECT_EQ(match.fleets[1].owner, 3);
  EXPECT_EQ(match.fleets[2].owner, 2);
  EXPECT_EQ(match.result, (MatchResult{1, true}));
  EXPECT_EQ(match.rivalCount, 2);

  // Seat 1 reading changes nothing.
  Match plain = DecodeSnapshot(text, 1, MatchMode::RealTime, -1);
  EXPECT_EQ(plain.planets[0].owner, 3);
  EXPECT_EQ(plain.result, (MatchResult{3, true}));
}

TEST(DecodeSnapshot, LenientWhitespaceAndTrailingTokens) {
  // The last 0 before "tail" is the fleet count, so reading ends there and the remaining tokens
  // are never judged.
  Match match = DecodeSnapshot("\t7  0\n3 A 0 0 1 1 1\r\nB 1 1 2 1 1 C 2 2 0 0 0 0 tail tokens -5 x", 1,
                               MatchMode::RealTime, -1);
  EXPECT_EQ(match.tick, 7);
  EXPECT_EQ(match.planets.size(), 3u);
  EXPECT_EQ(match.planets[1].name, "B");
  // Launch at the snapshot tick is fine; the name may be exactly 32 bytes.
  std::string name32(32, 'n');
  Match edge = DecodeSnapshot("5 0 3 " + name32 + " 0 0 1 5 1 B 10 0 2 5 1 C 20 0 0 5 0 1 2 1 0 1 5 6", 1,
                              MatchMode::RealTime, -1);
  EXPECT_EQ(edge.planets[0].name, name32);
  EXPECT_EQ(edge.fleets[0].launchTick, 5);
}

TEST(DecodeSnapshot, FailuresInReadingOrder) {
  // Stops just before the fleet count, so cases can append their own count and fleets. Used alone
  // it runs out of values.
  const std::string ok = "5 0 3 A 0 0 1 5 1 B 10 0 2 5 1 C 20 0 0 5 0";
  struct Case {
    std::string text;
    int32_t seat;
    MatchMode mode;
    int64_t limit;
    const char* message;
  };
  const std::string name33(33, 'n');
  // Most cases break one rule; those with two faults fix which is reported. "5 0 61" ends after
  // the planet count yet gives the map error, so the count is judged before more is read. A value
  // can also be readable but out of range: fleet source 3 is a fleet error with planets 0 to 2,
  // whereas source -1 is already an unreadable number. Likewise fleet count -1 is a count error,
  // but 4294967296 is unreadable.
  const Case cases[] = {
      {"5 0 2 A 0 0 1 5 1 B 10 0 2 5 1 0", 1, MatchMode::RealTime, -1, InvalidMapMessage},
      {"5 0 61", 1, MatchMode::RealTime, -1, InvalidMapMessage},
      {"-1 0 3 A 0 0 1 5 1 B 10 0 2 5 1 C 20 0 0 5 0 0", 1, MatchMode::RealTime, -1, InvalidMapMessage},
      // The map is judged before any planet is read.
      {"-1 0 3 garbage", 1, MatchMode::RealTime, -1, InvalidMapMessage},
      {ok + " 0", 0, MatchMode::RealTime, -1, InvalidSeatMessage},
      {ok + " 0", 60, MatchMode::RealTime, -1, InvalidSeatMessage},
      {"5 0 3 A 0 0 60 5 1 B 10 0 2 5 1 C 20 0 0 5 0 0", 1, MatchMode::RealTime, -1, InvalidSeatMessage},
      {"5 0 3 A 0 0 -1 5 1 B 10 0 2 5 1 C 20 0 0 5 0 0", 1, MatchMode::RealTime, -1, InvalidSeatMessage},
      {"5 0 3 " + name33 + " 0 0 1 5 1 B 10 0 2 5 1 C 20 0 0 5 0 0", 1, MatchMode::RealTime, -1, InvalidPlanetMessage},
      {"5 0 3 A 0 0 1 -1 1 B 10 0 2 5 1 C 20 0 0 5 0 0", 1, MatchMode::RealTime, -1, InvalidPlanetMessage},
      {"5 0 3 A 0 0 1 5 -1 B 10 0 2 5 1 C 20 0 0 5 0 0", 1, MatchMode::RealTime, -1, InvalidPlanetMessage},
      // A bad planet is found before a bad fleet count.
      {"5 0 3 A 0 0 1 -1 1 B 10 0 2 5 1 C 20 0 0 5 0 -1", 1, MatchMode::RealTime, -1, InvalidPlanetMessage},
      {ok + " -1", 1, MatchMode::RealTime, -1, InvalidFleetCountMessage},
      {SnapshotWithFleets(1025), 1, MatchMode::RealTime, -1, InvalidFleetCountMessage},
      {SnapshotWithFleets(4097), 1, MatchMode::TurnBased, -1, InvalidFleetCountMessage},
      {SnapshotWithFleets(1), 1, MatchMode::TurnBased, 0, InvalidFleetCountMessage},
      {ok + " 1 60 1 0 1 5 6", 1, MatchMode::RealTime, -1, InvalidSeatMessage},
      {ok + " 1 0 1 0 1 5 6", 1, MatchMode::RealTime, -1, InvalidFleetMessage},
      {ok + " 1 2 3 0 1 5 6", 1, MatchMode::RealTime, -1, InvalidFleetMessage},
      {ok + " 1 2 0 3 1 5 6", 1, MatchMode::RealTime, -1, InvalidFleetMessage},
      {ok + " 1 2 1 0 0 5 6", 1, MatchMode::RealTime, -1, InvalidFleetMessage},
      {ok + " 1 2 1 0 1 6 7", 1, MatchMode::RealTime, -1, InvalidFleetMessage},
      {ok + " 1 2 1 0 1 4 5", 1, MatchMode::RealTime, -1, InvalidFleetMessage},
      // The winner is checked last, after every fleet.
      {"5 60 3 A 0 0 1 5 1 B 10 0 2 5 1 C 20 0 0 5 0 1 2 1 0 1 4 5", 1, MatchMode::RealTime, -1, InvalidFleetMessage},
      {"5 60 3 A 0 0 1 5 1 B 10 0 2 5 1 C 20 0 0 5 0 0", 1, MatchMode::RealTime, -1, InvalidSeatMessage},
      {"5 -2 3 A 0 0 1 5 1 B 10 0 2 5 1 C 20 0 0 5 0 0", 1, MatchMode::RealTime, -1, InvalidSeatMessage},
      // Read errors.
      {"", 1, MatchMode::RealTime, -1, MissingValueMessage},
      {"5 0", 1, MatchMode::RealTime, -1, MissingValueMessage},
      {ok, 1, MatchMode::RealTime, -1, MissingValueMessage},
      {ok + " 2 2 1 0 1 5 6", 1, MatchMode::RealTime, -1, MissingValueMessage},
      {"5x 0 3", 1, MatchMode::RealTime, -1, UnreadableNumberMessage},
      {"+5 0 3", 1, MatchMode::RealTime, -1, UnreadableNumberMessage},
      {"5 0 3.0", 1, MatchMode::RealTime, -1, UnreadableNumberMessage},
      {"5 0 3 A 0 0 1 2147483648 1 B 10 0 2 5 1 C 20 0 0 5 0 0", 1, MatchMode::RealTime, -1, UnreadableNumberMessage},
      {"9223372036854775808 0 3", 1, MatchMode::RealTime, -1, UnreadableNumberMessage},
      {ok + " 1 2 -1 0 1 5 6", 1, MatchMode::RealTime, -1, UnreadableNumberMessage},
      {ok + " 4294967296", 1, MatchMode::RealTime, -1, UnreadableNumberMessage},
  };
  for (const Case& c : cases) {
    // The left side is a std::string, so the texts are compared and not the pointers. The echoed
    // input is cut to 80 characters because 4097 fleets take about 49 KB.
    EXPECT_EQ(DecodeMessage(c.text, c.seat, c.mode, c.limit), c.message) << c.text.substr(0, 80);
  }
  // The limits themselves are allowed.
  EXPECT_EQ(DecodeSnapshot(SnapshotWithFleets(1024), 1, MatchMode::RealTime, -1).fleets.size(), 1024u);
  EXPECT_EQ(DecodeSnapshot(SnapshotWithFleets(4096), 1, MatchMode::TurnBased, -1).fleets.size(), 4096u);
  // An explicit limit replaces the mode's default: 2000 fleets pass in real time, where -1 would
  // stop at 1024.
  EXPECT_EQ(DecodeSnapshot(SnapshotWithFleets(2000), 1, MatchMode::RealTime, 2000).fleets.size(), 2000u);
}

// readError separates text that cannot be read as a value, such as "x", from a value that reads
// well but breaks a rule, such as two planets.
TEST(DecodeSnapshot, ReadErrorsAreMarked) {
  try {
    DecodeSnapshot("5 0 x", 1, MatchMode::RealTime, -1);
    FAIL() << "decoded";
  } catch (const DecodeError& e) {
    EXPECT_TRUE(e.readError);
  }
  try {
    DecodeSnapshot("5 0 2", 1, MatchMode::RealTime, -1);
    FAIL() << "decoded";
  } catch (const DecodeError& e) {
    EXPECT_FALSE(e.readError);
  }
}

// The limit lets the claimed 2147483647 through, but only one fleet follows, so reading must end
// at the second. Reserving memory from the claimed count could throw std::bad_alloc, which
// DecodeMessage does not catch.
TEST(DecodeSnapshot, AHugeClaimedFleetCountFailsCleanly) {
  EXPECT_EQ(DecodeMessage("5 0 3 A 0 0 1 5 1 B 10 0 2 5 1 C 20 0 0 5 0 2147483647 2 1 0 1 5 6", 1, MatchMode::RealTime,
                          std::numeric_limits<int64_t>::max()),
            MissingValueMessage);
}

// Tick 50 is the latest arrival an impact may have here, and three planets make 0 to 2 the valid
// indices.
Match ImpactBoard() {
  Match match = NewMatch(MatchMode::RealTime, {Planet{"A", 0, 0, 1, 1, 1}, Planet{"B", 1, 0, 2, 1, 1},
                                               Planet{"C", 2, 0, 3, 1, 1}},
                         Difficulty::Medium);
  match.tick = 50;
  return match;
}

// The since tick is fixed at -1, which filters nothing out.
std::string ImpactMessage(const std::string& text, int32_t seat = 1) {
  try {
    DecodeImpacts(text, ImpactBoard(), seat, -1);
  } catch (const DecodeError& e) {
    return e.what();
  }
  return "decoded";
}

TEST(Impacts, EncodeAndDecodeOneImpact) {
  Impact impact{Fleet{3, 2, 0, 7, 31, 40}, 1, false};
  // The order differs from a snapshot fleet: arrival and launch come first, then owner, source,
  // target, amount, defender and a flag. The flag is the inverse of held, so held = false is
  // written as 1.
  EXPECT_EQ(EncodeImpact(impact), "40 31 3 2 0 7 1 1");
  Impact held{Fleet{2, 0, 1, 1, 0, 50}, 0, true};
  EXPECT_EQ(EncodeImpact(held), "50 0 2 0 1 1 0 0");
  // EncodeImpact writes no count, so the caller puts "2 " in front of the list.
  auto back = DecodeImpacts("2 " + EncodeImpact(impact) + " " + EncodeImpact(held), ImpactBoard(), 1, -1);
  EXPECT_EQ(back, (std::vector<Impact>{impact, held}));
}

TEST(Impacts, CountSinceTickAndSeats) {
  EXPECT_TRUE(DecodeImpacts("0", ImpactBoard(), 1, -1).empty());
  const std::string two = "2 40 31 3 2 0 7 1 1 45 40 1 0 1 2 2 0";
  // The since tick is exclusive: with 40, the impact arriving at 40 is dropped and the one at 45
  // stays.
  auto late = DecodeImpacts(two, ImpactBoard(), 1, 40);
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].fleet.arrivalTick, 45);
  EXPECT_EQ(DecodeImpacts(two, ImpactBoard(), 1, 45).size(), 0u);

  auto mapped = DecodeImpacts(two, ImpactBoard(), 3, -1);
  ASSERT_EQ(mapped.size(), 2u);
  EXPECT_EQ(mapped[0].fleet.owner, 1);
  EXPECT_EQ(mapped[0].defender, 3);
  EXPECT_FALSE(mapped[0].held);
  EXPECT_EQ(mapped[1].fleet.owner, 3);
  EXPECT_EQ(mapped[1].defender, 2);
  EXPECT_TRUE(mapped[1].held);
}

TEST(Impacts, FailuresInReadingOrder) {
  struct Case {
    std::string text;
    int32_t seat;
    const char* message;
  };
  // The valid pattern is "1 40 31 2 2 0 7 1 1". Launch must lie before arrival, so 40 with 40
  // fails. Owner 0 is an impact error and not a seat error, since 0 is a legal seat value that
  // cannot own a fleet. The final flag takes only 0 or 1, so 2 is unreadable.
  const Case cases[] = {
      {"513", 1, InvalidImpactCountMessage},
      {"-1", 1, InvalidImpactCountMessage},
      {"1 40 31 60 2 0 7 1 1", 1, InvalidSeatMessage},
      {"1 40 31 2 2 0 7 1 1", 0, InvalidSeatMessage},
      {"1 40 31 2 2 0 7 60 1", 1, InvalidSeatMessage},
      {"1 40 31 2 2 0 7 -1 1", 1, InvalidSeatMessage},
      {"1 40 31 0 2 0 7 1 1", 1, InvalidImpactMessage},
      {"1 51 31 2 2 0 7 1 1", 1, InvalidImpactMessage},
      {"1 40 -1 2 2 0 7 1 1", 1, InvalidImpactMessage},
      {"1 40 40 2 2 0 7 1 1", 1, InvalidImpactMessage},
      {"1 40 31 2 3 0 7 1 1", 1, InvalidImpactMessage},
      {"1 40 31 2 2 3 7 1 1", 1, InvalidImpactMessage},
      {"1 40 31 2 2 0 0 1 1", 1, InvalidImpactMessage},
      // A seat problem is reported before an impact problem in the same group.
      {"1 51 31 2 2 0 7 60 1", 1, InvalidSeatMessage},
      // A broken second impact fails the whole list.
      {"2 40 31 2 2 0 7 1 1 40 31 2 2 0 0 1 1", 1, InvalidImpactMessage},
      {"2 40 31 2 2 0 7 1 1", 1, MissingValueMessage},
      {"1 40 31 2 2 0 7 1 2", 1, UnreadableNumberMessage},
      {"1 40 31 2 -2 0 7 1 1", 1, UnreadableNumberMessage},
      {"x", 1, UnreadableNumberMessage},
      {"", 1, MissingValueMessage},
  };
  for (const Case& c : cases) EXPECT_EQ(ImpactMessage(c.text, c.seat), c.message) << c.text;
}

TEST(EncodeOrders, CountThenTriples) {
  EXPECT_EQ(EncodeOrders({}), "0");
  // The leading 2 counts orders, not numbers; the triples follow flat in the given order.
  EXPECT_EQ(EncodeOrders({{1, 3, 5}, {0, 2, 7}}), "2 1 3 5 0 2 7");
}

}  // namespace
}  // namespace varnstar
