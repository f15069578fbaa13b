/*
 * Tests NormalizeMapCode, which turns a short random-map code into the authored form that lists
 * each planet, returns authored text unchanged and refuses text that would not write back exactly
 * as given. The cases cover the expansion, the refusals, the handling of zero bytes, repeated use
 * and calls from several threads at once.
 */
#include "maps/map_check.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "maps/map_code.h"

namespace varnstar {
namespace {

// The authored form of AV1-42-7-0-50-1-0-1: the code's last two numbers, 0 and 1, follow AA1, and
// 0000002A is the seed 42 in hexadecimal.
constexpr const char* Seed42Authored =
    "AA1.0.1.Sector~0000002A.Sol,18,82,1,32,3.Lyra,350,231,0,7,2.Mira,799,77,0,9,3.Vela,615,173,0,13,4."
    "Corvus,66,318,0,9,3.Pavo,258,318,0,7,2.Antares,724,279,2,32,3";

TEST(NormalizeMapCode, ExpandsRandomCodesAndKeepsAuthoredOnes) {
  EXPECT_EQ(NormalizeMapCode("AV1-42-7-0-50-1-0-1"), Seed42Authored);
  EXPECT_EQ(NormalizeMapCode(Seed42Authored), Seed42Authored);
  const std::optional<std::string> hard = NormalizeMapCode("AV1-42-7-0-50-1-1-2");
  ASSERT_TRUE(hard.has_value());
  // The changed last two numbers show up in the header as 1.2, while the first planet stays the
  // same.
  EXPECT_EQ(hard->rfind("AA1.1.2.Sector~0000002A.Sol,18,82,1,32,3.", 0), 0u);
}

TEST(NormalizeMapCode, RefusesInvalidAndNonNormalText) {
  const std::vector<std::string> refused = {
      "",
      "AV1-042-7-0-50-1-0-1",  // reads, but writes back without the zero
      "AV1-42-7-0-50-1-0-3",   // difficulty 3 never reads
      " AV1-42-7-0-50-1-0-1",
      "AV1-42-7-0-50-1-0-1 ",
      "AV1-42-7-0-50-1-0-1\r",
      "varnstar://map/AV1-42-7-0-50-1-0-1",
      std::string("\0AV1-42-7-0-50-1-0-1", 20),
  };
  for (const std::string& text : refused) EXPECT_FALSE(NormalizeMapCode(text)) << text;
}

TEST(NormalizeMapCode, LooksNoFurtherThanAZeroByte) {
  // The length is given because a plain literal would end at the zero byte: 19 characters of code,
  // the zero and 4 of junk make 24.
  EXPECT_EQ(NormalizeMapCode(std::string("AV1-42-7-0-50-1-0-1\0junk", 24)), Seed42Authored);
}

TEST(NormalizeMapCode, OwnOutputIsAFixedPoint) {
  for (const char* code : {"AV1-42-7-0-50-1-0-1", "AV1-7-20-2-80-3-1-0", "AV1-4294967295-60-5-0-5-0-2"}) {
    const std::optional<std::string> once = NormalizeMapCode(code);
    ASSERT_TRUE(once.has_value()) << code;
    EXPECT_EQ(NormalizeMapCode(*once), once) << code;
  }
}

TEST(NormalizeMapCode, ThreadsGetTheirOwnResults) {
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, so each thread can write its own element
  // without a lock.
  std::vector<std::string> results(8);
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&results, i] {
      const std::string code = "AV1-" + std::to_string(i) + "-30-2-40-3-0-1";
      for (int round = 0; round < 20; ++round) {
        const std::optional<std::string> out = NormalizeMapCode(code);
        if (!out || (round > 0 && *out != results[i])) {
          // Checks made inside a thread are passed on as text that no code can equal, so the
          // comparison after the joins fails.
          results[i] = "mismatch";
          return;
        }
        results[i] = *out;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i], EncodeAuthoredMapCode(*DecodeMapCode("AV1-" + std::to_string(i) + "-30-2-40-3-0-1")));
  }
}

}  // namespace
}  // namespace varnstar
