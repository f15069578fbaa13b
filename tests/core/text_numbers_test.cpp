// The one decimal writer and the readers of the text formats.

#include "core/text_numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

namespace varnstar {
namespace {

// Fixes the text form of whole numbers from both sides: what the writer puts out, which whole
// texts the readers take, and how numbers are scanned one after another from a line. The readers
// go through a table of texts, while the scanner is held against a formatted stream, first on
// chosen lines and then on random ones.
TEST(TextNumbers, WrittenShortestWithASignOnlyForNegatives) {
  EXPECT_EQ(NumberText(0), "0");
  EXPECT_EQ(NumberText(int32_t{-7}), "-7");
  // The lowest value has no positive twin in its type, so a writer that negates first would
  // overflow here.
  EXPECT_EQ(NumberText(std::numeric_limits<int32_t>::min()), "-2147483648");
  EXPECT_EQ(NumberText(std::numeric_limits<int64_t>::max()), "9223372036854775807");
  EXPECT_EQ(NumberText(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(NumberText(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
  std::string out = "AV1-";
  AppendNumber(out, uint32_t{4294967295u});
  EXPECT_EQ(out, "AV1-4294967295");
}

TEST(TextNumbers, WholeTextReaders) {
  struct Case {
    const char* text;
    std::optional<int64_t> number;    // ReadNumber<int64_t>
    // Stricter than ReadNumber: "007" and "-0" have a shorter spelling, so they are refused here
    // although they read as 7 and 0.
    std::optional<int64_t> shortest;  // ReadShortestNumber<int64_t>
    // A minus is refused even before zero, so "-0" gives no value rather than 0.
    std::optional<uint32_t> unsigned32;
  };
  const Case cases[] = {
      {"0", 0, 0, 0u},
      {"42", 42, 42, 42u},
      {"-42", -42, -42, std::nullopt},
      {"007", 7, std::nullopt, 7u},
      {"-0", 0, std::nullopt, std::nullopt},
      {"-007", -7, std::nullopt, std::nullopt},
      {"+1", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt, std::nullopt},
      {"1x", std::nullopt, std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt, std::nullopt},
      {"--1", std::nullopt, std::nullopt, std::nullopt},
      {"4294967295", 4294967295, 4294967295, 4294967295u},
      {"4294967296", 4294967296, 4294967296, std::nullopt},
      {"9223372036854775807", std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(),
       std::nullopt},
      {"9223372036854775808", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadNumber<int64_t>(c.text), c.number) << '"' << c.text << '"';
    EXPECT_EQ(ReadShortestNumber<int64_t>(c.text), c.shortest) << '"' << c.text << '"';
    EXPECT_EQ(ReadNumber<uint32_t>(c.text), c.unsigned32) << '"' << c.text << '"';
  }
  EXPECT_EQ(ReadNumber<int32_t>("2147483648"), std::nullopt);
  // The same digits fit only with the minus, as the negative side reaches one further.
  EXPECT_EQ(ReadNumber<int32_t>("-2147483648"), std::numeric_limits<int32_t>::min());
}

// Up to four numbers and then the end of the line, by ScanNumber and by a
// formatted stream; the replay header's numbers line was read by the latter.
std::optional<std::vector<int64_t>> ScanLine(std::string_view line) {
  std::vector<int64_t> numbers;
  for (int i = 0; i < 4; ++i) {
    // Each call takes its number off the front of `line`, so the next one starts where it stopped.
    const std::optional<int64_t> value = ScanNumber<int64_t>(line);
    if (!value) return std::nullopt;
    numbers.push_back(*value);
  }
  // Whatever is left refuses the line, even one blank, as in "1 0 0 1 ".
  if (!line.empty()) return std::nullopt;
  return numbers;
}

std::optional<std::vector<int64_t>> StreamLine(const std::string& line) {
  std::istringstream in(line);
  std::vector<int64_t> numbers(4);
  // A number too large for int64_t sets the stream's fail state, so it is refused like a missing
  // one.
  if (!(in >> numbers[0] >> numbers[1] >> numbers[2] >> numbers[3])) return std::nullopt;
  // peek skips no blanks, so a trailing space or "\r" counts as leftover.
  if (in.peek() != std::istringstream::traits_type::eof()) return std::nullopt;
  return numbers;
}

TEST(TextNumbers, ALineOfNumbersIsScannedAsAStreamReadsIt) {
  const char* lines[] = {"1 0 0 120", "0 1 20 20", " 1 0 0 1", "1\t0\t0\t1", "1 0 0 1 ", "1 0 0 1\r",
                         "+1 0 0 1", "1 -0 007 9", "1 0 5-3", "1 0+5+9", "1 0 +-5 9", "1 0 - 5 9",
                         "1 0 0", "", "1 0 0 9223372036854775807", "1 0 0 9223372036854775808",
                         "1 0 0 1x", "1 0 0x1 2"};
  for (const char* line : lines) EXPECT_EQ(ScanLine(line), StreamLine(line)) << '"' << line << '"';

  // And on short lines made of the bytes that matter.
  std::mt19937 random(11);
  const std::string alphabet = " \t+-0123456789x";
  for (int i = 0; i < 20000; ++i) {
    // At most 11 characters, too few to overflow int64_t; only the fixed lines above reach that
    // limit.
    std::string line(random() % 12, ' ');
    for (char& c : line) c = alphabet[random() % alphabet.size()];
    ASSERT_EQ(ScanLine(line), StreamLine(line)) << '"' << line << '"';
  }
}

}  // namespace
}  // namespace varnstar
