#include "maps/map_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/maps/map_test_support.h"

namespace varnstar {
namespace {

const std::string kCode = "AV1-42-7-0-50-1-0-1";
const std::string kHost(WebHost());

GalaxyMap Seed42() { return *DecodeMapCode(kCode); }

TEST(MapLink, WebHostIsABareHostName) {
  ASSERT_FALSE(kHost.empty());
  EXPECT_EQ(kHost.find('/'), std::string::npos);
  EXPECT_NE(kHost.rfind("www.", 0), 0u);
}

TEST(ParseMapLink, EveryPrefixAndBareCodesReadTheSameMap) {
  const std::vector<std::string> texts = {
      kCode,
      "  " + kCode + "\r\n",
      "\t" + kCode + "\t",
      "varnstar://map/" + kCode,
      "https://" + kHost + "/Varnstar/?map=" + kCode,
      "https://www." + kHost + "/Varnstar/?map=" + kCode,
      "http://127.0.0.1:47832/Varnstar/?map=" + kCode,
      " \n varnstar://map/" + kCode + " \t\r\n",
      std::string(3109, ' ') + kCode,  // 3128 bytes, the longest text read
  };
  for (const std::string& text : texts) {
    const std::optional<GalaxyMap> map = ParseMapLink(text);
    ASSERT_TRUE(map.has_value()) << text.substr(0, 80);
    EXPECT_EQ(*map, Seed42()) << text.substr(0, 80);
  }
}

TEST(ParseMapLink, ReadsAuthoredCodesBehindAPrefix) {
  const GalaxyMap reseated = ReseatRivals(Seed42(), 3, Difficulty::Hard);
  const std::optional<GalaxyMap> map = ParseMapLink("varnstar://map/" + EncodeMapCode(reseated) + "\n");
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->planets, reseated.planets);
  EXPECT_EQ(map->rivalCount, 3);
}

TEST(ParseMapLink, RefusesWhatIsNotExactlyAPrefixAndACode) {
  const std::vector<std::string> texts = {
      "",
      "   ",
      " \t\r\n",
      std::string(3110, ' ') + kCode,  // 3129 bytes, mostly whitespace
      std::string(3129, ' '),
      "VARNSTAR://map/" + kCode,
      "Varnstar://map/" + kCode,
      "https://" + kHost + "/varnstar/?map=" + kCode,
      "HTTPS://" + kHost + "/Varnstar/?map=" + kCode,
      "http://" + kHost + "/Varnstar/?map=" + kCode,
      "https://" + kHost + "/Varnstar/?map=" + kCode + "&from=chat",
      "https://" + kHost + "/Varnstar/?map=" + kCode + "#top",
      "https://" + kHost + "/Varnstar/?map=AV1%2D42%2D7%2D0%2D50%2D1%2D0%2D1",
      "varnstar://map/https://" + kHost + "/Varnstar/?map=" + kCode,
      "varnstar://map/varnstar://map/" + kCode,
      "varnstar://map/ " + kCode,
      "varnstar://map/" + kCode + "\v",
      "varnstar://map/",
      "http://127.0.0.1:47833/Varnstar/?map=" + kCode,
      "\f" + kCode,
      std::string("\0", 1) + kCode,
  };
  for (const std::string& text : texts) {
    EXPECT_FALSE(ParseMapLink(text)) << text.substr(0, 80);
  }
}

TEST(BuildMapLink, IsTheWebPageFollowedByTheCode) {
  EXPECT_EQ(BuildMapLink(Seed42()), "https://" + kHost + "/Varnstar/?map=" + kCode);
  const GalaxyMap reseated = ReseatRivals(Seed42(), 2, Difficulty::Easy);
  const std::string link = BuildMapLink(reseated);
  EXPECT_EQ(link, "https://" + kHost + "/Varnstar/?map=" + EncodeMapCode(reseated));
  const std::optional<GalaxyMap> back = ParseMapLink(link);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->planets, reseated.planets);
}

}  // namespace
}  // namespace varnstar
