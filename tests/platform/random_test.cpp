// The system random source and what is drawn from it: map seeds and the
// hex identifiers of the online protocol.

#include "platform/random.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace varnstar {
namespace {

TEST(NewMapSeed, KeepsProducingFreshValues) {
  std::set<uint32_t> seen;
  for (int i = 0; i < 64; ++i) seen.insert(NewMapSeed());
  // 64 draws from 2^32 values: a repeat means the stream is stuck.
  EXPECT_GT(seen.size(), 60u);
}

TEST(HexId, TakesTheTopTwoNibblesOfEachValue) {
  std::array<uint32_t, 16> words{};
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint32_t>(i * 0x11u) << 24 | 0x00FFFFFFu;
  words[15] = 0xFE123456u;
  EXPECT_EQ(HexIdFromWords(words), "00112233445566778899aabbccddeefe");
}

TEST(HexId, RandomIdsAreWellFormedAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = RandomHexId();
    EXPECT_EQ(id.size(), 32u) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace varnstar
