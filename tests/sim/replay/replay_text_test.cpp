/*
 * Checks the text form of a recording in both directions: EncodeReplay writes it,
 * DecodeReplayHeader reads the first four lines and DecodeReplay reads everything. Most tests
 * start from SmallRecording, change either the recorder before encoding or single lines of the
 * text afterwards, and then look at whether it loads and what comes back. The two sides share
 * their limits: the writer refuses names and subtitles that the reader would reject, and leaves
 * out landings the reader would not accept.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/match.h"
#include "sim/replay.h"
#include "sim/snapshot.h"
#include "tests/sim/replay/recorded_match.h"

namespace varnstar {
namespace {

using namespace varnstar::testing;

// A two-keyframe recording with one held landing: small enough to edit by
// hand line by line.
ReplayRecorder SmallRecording() {
  Match match = NewMatch(MatchMode::RealTime,
                         {{"Sol", 0, 0, 1, 20, 1}, {"Deep Lyra", 70, 0, 0, 5, 2}, {"Antares", 5000, 0, 2, 9, 1}},
                         Difficulty::Medium);
  // Stops the rival from launching by itself, which would add keyframes and landings to the fixed
  // layout the tests rely on.
  match.remote = true;
  ReplayRecorder recorder;
  ResetRecorder(recorder, match);
  // EXPECT is needed here, because the ASSERT macros return without a value and so cannot be used
  // in a function that returns one.
  EXPECT_TRUE(LaunchFleet(match, 1, 0, 1, 3));
  // Still tick 0, so this replaces the keyframe made by ResetRecorder and does not add a second
  // one.
  RecordKeyframe(recorder, match);
  std::vector<Impact> impacts;
  // Three ships land on the five of Deep Lyra at tick 10 and are held off, which gives the one
  // impact. At tick 100 the recorder adds the second keyframe by itself.
  while (match.tick < 100) {
    impacts.clear();
    StepTick(match, impacts);
    RecorderOnTicks(recorder, match, impacts);
  }
  return recorder;
}

// Expects text that ends in a line feed, as EncodeReplay writes it. The feeds are not kept in the
// lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

// Puts a line feed after every line, the last one included, so that Join undoes Lines exactly.
std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(ReplayText, FileLayout) {
  const ReplayRecorder recorder = SmallRecording();
  const auto text = EncodeReplay(recorder, "Sector 0000002A", "Victory in 5 turns", true);
  ASSERT_TRUE(text);
  const std::vector<std::string> lines = Lines(*text);
  // Four header lines, two keyframes, one impact and the END line.
  ASSERT_EQ(lines.size(), 4u + 2u + 1u + 1u);
  EXPECT_EQ(lines[0], "AVR1");
  EXPECT_EQ(lines[1], "Sector 0000002A");
  EXPECT_EQ(lines[2], "Victory in 5 turns");
  // The numbers are the turn-based flag, the flag passed as EncodeReplay's last argument, and the
  // first and last tick. Both ticks are taken from the keyframes.
  EXPECT_EQ(lines[3], "0 1 0 100");
  EXPECT_EQ(lines[4], "F " + recorder.keyframes[0].snapshot);
  EXPECT_EQ(lines[5], "F " + recorder.keyframes[1].snapshot);
  EXPECT_EQ(lines[6], "B " + EncodeImpact(recorder.impacts[0]));
  EXPECT_EQ(lines[7], "END");
  EXPECT_EQ(text->back(), '\n');
  EXPECT_EQ(text->find('\r'), std::string::npos);
}

TEST(ReplayText, RoundTripsRealAndTurnBasedRecordings) {
  // Each mode has its own flag in the header and its own keyframe spacing, so both are taken
  // through the text and back.
  for (const RecordedMatch& recorded : {RecordRealTime(11, 12, 3, 900), RecordTurnBased(5, 9, 2, 400)}) {
    const ReplayRecorder& recorder = recorded.recorder;
    const auto text = EncodeReplay(recorder, "name", "", false);
    ASSERT_TRUE(text);
    const auto loaded = DecodeReplay(*text);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->recorder, recorder);
    EXPECT_EQ(loaded->header, (ReplayHeader{"name", "", recorder.mode == MatchMode::TurnBased, false, 0,
                                            recorder.keyframes.back().tick}));
  }
}

TEST(ReplayText, ImpactsAreSortedByArrivalOnLoading) {
  ReplayRecorder recorder = SmallRecording();
  Impact early = recorder.impacts[0];
  early.fleet.arrivalTick = 5;
  early.fleet.launchTick = 0;
  early.held = false;
  Impact late = recorder.impacts[0];
  recorder.impacts = {late, early, late};
  // The two late impacts arrive on the same tick and would otherwise be equal. Changing one from 3
  // ships to 2 makes their order visible, so the comparison below can tell a stable sort from an
  // unstable one.
  recorder.impacts[2].fleet.ships = 2;
  const auto loaded = DecodeReplay(*EncodeReplay(recorder, "n", "", false));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->recorder.impacts, (std::vector<Impact>{early, late, recorder.impacts[2]})) << "stable";
}

TEST(ReplayText, WhatCannotReadBackIsNotWritten) {
  const ReplayRecorder recorder = SmallRecording();
  const std::string tooLong(65, 'n');
  // One case for each reason a name is refused: 65 characters, no characters, only spaces, and
  // three kinds of control character. A line feed would also split the header line in two.
  for (const std::string& name : {tooLong, std::string(), std::string("   "), std::string("a\tb"),
                                  std::string("a\x7f"), std::string("a\nb")}) {
    EXPECT_FALSE(EncodeReplay(recorder, name, "", false)) << '"' << name << '"';
    EXPECT_FALSE(IsValidReplayName(name));
  }
  // The longest lengths that still pass are 64 for the name and 128 for the subtitle. The calls
  // around this one go one character over.
  EXPECT_TRUE(EncodeReplay(recorder, std::string(64, 'n'), std::string(128, 's'), false));
  // Spaces at the ends are fine as long as something else is in the name.
  EXPECT_TRUE(EncodeReplay(recorder, " a ", "", false));
  EXPECT_FALSE(EncodeReplay(recorder, "n", std::string(129, 's'), false));
  EXPECT_FALSE(EncodeReplay(recorder, "n", "two\nlines", false));
  EXPECT_FALSE(EncodeReplay(ReplayRecorder{}, "n", "", false)) << "no keyframe";
}

TEST(ReplayText, LandingsAfterTheLastKeyframeAreLeftOut) {
  ReplayRecorder recorder = SmallRecording();
  Impact later = recorder.impacts[0];
  // One tick past the last keyframe, which is at 100. BodyChecks shows that a file holding such a
  // landing is refused, so the writer has to drop it for the recording to load at all.
  later.fleet.arrivalTick = 101;
  recorder.impacts.push_back(later);
  const auto loaded = DecodeReplay(*EncodeReplay(recorder, "n", "", false));
  ASSERT_TRUE(loaded) << "the file must load";
  EXPECT_EQ(loaded->recorder.impacts, std::vector<Impact>{recorder.impacts[0]});
}

TEST(ReplayText, ManyFleetsInRealTimeStillLoad) {
  // Beyond the 1024 fleets a real-time snapshot may carry by default: the
  // file's own keyframe length bounds them instead.
  Match match = NewMatch(MatchMode::RealTime,
                         {{"Sol", 0, 0, 1, 5000, 1}, {"Lyra", 7000, 0, 0, 5, 2}, {"Antares", 9000, 0, 2, 9, 1}},
                         Difficulty::Medium);
  for (int i = 0; i < 1500; ++i) ASSERT_TRUE(LaunchFleet(match, 1, 0, 1, 1));
  ReplayRecorder recorder;
  // Recording starts after the launches, so all 1500 fleets sit in one keyframe at tick 0. Sol's
  // 5000 ships are plenty for 1500 fleets of one ship each.
  ResetRecorder(recorder, match);
  const auto loaded = DecodeReplay(*EncodeReplay(recorder, "n", "", false));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->recorder, recorder);
}

TEST(ReplayText, HeaderChecks) {
  // The only keyframe is at tick 0, so a header is consistent with this body only if its first and
  // last ticks are both 0. That lets each valid case pass the full decoder as well as the header
  // decoder.
  const std::string body = "F 0 0 3 A 0 0 1 5 1 B 100 0 0 5 1 C 200 0 2 5 1 0\nEND\n";
  struct Case {
    std::string header;
    bool valid;
  };
  // Most cases break one thing in a header that otherwise loads: a length one over its limit, a
  // stray space or carriage return, a flag other than 0 or 1, a wrong count of numbers. The tick
  // cases cover a negative first tick, a last tick before the first, and 2147483648, one more than
  // a signed 32-bit number can hold.
  const Case cases[] = {
      {"AVR1\nname\n\n0 0 0 0\n", true},
      {"AVR1\nname\nsubtitle\n1 1 0 0\n", true},
      {"AVR1\n" + std::string(64, 'x') + "\n" + std::string(128, 's') + "\n0 0 0 0\n", true},
      {"AVR1\n" + std::string(65, 'x') + "\n\n0 0 0 0\n", false},
      {"AVR1\nname\n" + std::string(129, 's') + "\n0 0 0 0\n", false},
      {"AVR2\nname\n\n0 0 0 0\n", false},
      {"AVR1 \nname\n\n0 0 0 0\n", false},
      {"AVR1\r\nname\n\n0 0 0 0\n", false},
      {"AVR1\n\n\n0 0 0 0\n", false},
      {"AVR1\n  \n\n0 0 0 0\n", false},
      {"AVR1\nna\tme\n\n0 0 0 0\n", false},
      {"AVR1\nname\n\n0 0 0 0 0\n", false},  // a fifth number
      {"AVR1\nname\n\n0 0 0\n", false},
      {"AVR1\nname\n\n2 0 0 0\n", false},
      {"AVR1\nname\n\n0 2 0 0\n", false},
      {"AVR1\nname\n\n0 0 -1 0\n", false},
      {"AVR1\nname\n\n0 0 5 4\n", false},
      {"AVR1\nname\n\n0 0 0 2147483648\n", false},
      {"AVR1\nname\n\n0 0 0 0\r\n", false},
      {"AVR1\nname\n\n0 0 0 0 \n", false},
      {"AVR1\nname\n\n0 0 0 x\n", false},
      {"AVR1\nname\n\n", false},
  };
  for (const Case& c : cases) {
    const auto header = DecodeReplayHeader(c.header + body);
    EXPECT_EQ(header.has_value(), c.valid) << c.header;
    EXPECT_EQ(DecodeReplay(c.header + body).has_value(), c.valid) << c.header;
  }
  // There are no body lines here, so the header decoder must manage with the first four alone. The
  // last tick is the largest one allowed.
  const auto header = DecodeReplayHeader("AVR1\nname\nsub\n1 0 7 2147483647\n");
  ASSERT_TRUE(header);
  EXPECT_EQ(*header, (ReplayHeader{"name", "sub", true, false, 7, 2147483647}));
}

TEST(ReplayText, BodyChecks) {
  const std::string text = *EncodeReplay(SmallRecording(), "n", "", false);
  const std::vector<std::string> good = Lines(text);
  // The cases below address lines by index: 3 is the numbers line, 4 and 5 the keyframes, 6 the
  // impact and 7 END. A change in the layout has to stop the test here before those indices point
  // at the wrong lines.
  ASSERT_EQ(good.size(), 8u);
  ASSERT_TRUE(DecodeReplay(text));

  // Works on a copy of the good lines, so each case differs from a file known to load only in the
  // line it replaces.
  auto with = [&good](std::size_t at, const std::string& line) {
    std::vector<std::string> lines = good;
    lines[at] = line;
    return Join(lines);
  };
  auto without = [&good](std::size_t at) {
    std::vector<std::string> lines = good;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
    return Join(lines);
  };
  const std::string firstKeyframe = good[4];
  const std::string lastKeyframe = good[5];
  const std::string impact = good[6];
  struct Case {
    const char* what;
    std::string text;
    bool loads;
  };
  // Most of these keep the rest of the file intact so that a single rule decides. The header says
  // 0 to 100 and the keyframes are at exactly those ticks, so a last tick of 99 or 101 fails, and
  // so does an impact arriving at 101. Dropping the impact line still loads, because the header
  // holds no count of impacts that could disagree.
  const Case cases[] = {
      {"END without its line feed", text.substr(0, text.size() - 1), true},
      {"an empty line after END", text + "\n", false},
      {"text after END", text + "F x\n", false},
      {"no END", Join({good.begin(), good.end() - 1}), false},
      {"cut in the middle", text.substr(0, text.size() / 2), false},
      {"an unknown line", with(6, "X " + impact.substr(2)), false},
      {"an empty line", with(6, ""), false},
      {"a carriage return after END", with(7, "END\r"), false},
      {"a keyframe that does not decode", with(5, "F 100 0 2"), false},
      {"keyframes out of order", Join({good[0], good[1], good[2], good[3], lastKeyframe, firstKeyframe, impact, "END"}),
       false},
      {"the same keyframe twice", Join({good[0], good[1], good[2], good[3], firstKeyframe, firstKeyframe, lastKeyframe,
                                        impact, "END"}),
       false},
      {"first keyframe not the header's", without(4), false},
      {"last keyframe not the header's", with(3, "0 0 0 101"), false},
      {"a keyframe past the header's last tick", with(3, "0 0 0 99"), false},
      {"an impact before any keyframe",
       Join({good[0], good[1], good[2], good[3], impact, firstKeyframe, lastKeyframe, "END"}), false},
      {"an impact that does not decode", with(6, "B 10 0 1 0 1 3 0"), false},
      {"an impact from the future", with(6, "B 101 0 1 0 1 3 0 0"), false},
      {"a changed planet count",
       with(5, "F 100 0 4 A 0 0 1 5 1 B 100 0 0 5 1 C 200 0 2 5 1 D 300 0 0 1 1 0"), false},
      {"no impacts at all", without(6), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeReplay(c.text).has_value(), c.loads) << c.what;
  }
}

}  // namespace
}  // namespace varnstar
