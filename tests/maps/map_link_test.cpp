/*
 * Covers turning a shared text into a map and a map into a web link. ParseMapLink trims outer
 * whitespace, strips at most one known prefix and accepts the rest only if it is a map code;
 * BuildMapLink puts the web page's address in front of what EncodeMapCode writes. The tests hold
 * both against the map code functions, with one short random code as the common input.
 */
#include "maps/map_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/maps/map_test_support.h"

namespace varnstar {
namespace {

const std::string Code = "AV1-42-7-0-50-1-0-1";
// Runs before main, so WebHost has to work during static initialization.
const std::string Host(WebHost());

GalaxyMap Seed42() { return *DecodeMapCode(Code); }

TEST(MapLink, WebHostIsABareHostName) {
  ASSERT_FALSE(Host.empty());
  EXPECT_EQ(Host.find('/'), std::string::npos);
  EXPECT_NE(Host.rfind("www.", 0), 0u);
}

TEST(ParseMapLink, EveryPrefixAndBareCodesReadTheSameMap) {
  // The length limit counts the raw text: 3109 spaces plus the 19 bytes of Code make 3128 and just
  // fit. One space more is refused in the next list, although trimming would leave the same code.
  const std::vector<std::string> texts = {
      Code,
      "  " + Code + "\r\n",
      "\t" + Code + "\t",
      "varnstar://map/" + Code,
      "https://" + Host + "/Varnstar/?map=" + Code,
      "https://www." + Host + "/Varnstar/?map=" + Code,
      "http://127.0.0.1:47832/Varnstar/?map=" + Code,
      " \n varnstar://map/" + Code + " \t\r\n",
      std::string(3109, ' ') + Code,  // 3128 bytes, the longest text read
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
  // Trimming covers space, tab, CR and LF, so a vertical tab, form feed or NUL stays and spoils
  // the text. Prefixes match byte for byte, nothing is percent-decoded, and a second prefix or a
  // query tail makes the rest an invalid code.
  const std::vector<std::string> texts = {
      "",
      "   ",
      " \t\r\n",
      std::string(3110, ' ') + Code,  // 3129 bytes, mostly whitespace
      std::string(3129, ' '),
      "VARNSTAR://map/" + Code,
      "Varnstar://map/" + Code,
      "https://" + Host + "/varnstar/?map=" + Code,
      "HTTPS://" + Host + "/Varnstar/?map=" + Code,
      "http://" + Host + "/Varnstar/?map=" + Code,
      "https://" + Host + "/Varnstar/?map=" + Code + "&from=chat",
      "https://" + Host + "/Varnstar/?map=" + Code + "#top",
      "https://" + Host + "/Varnstar/?map=AV1%2D42%2D7%2D0%2D50%2D1%2D0%2D1",
      "varnstar://map/https://" + Host + "/Varnstar/?map=" + Code,
      "varnstar://map/varnstar://map/" + Code,
      "varnstar://map/ " + Code,
      "varnstar://map/" + Code + "\v",
      "varnstar://map/",
      "http://127.0.0.1:47833/Varnstar/?map=" + Code,
      "\f" + Code,
      std::string("\0", 1) + Code,
  };
  for (const std::string& text : texts) {
    EXPECT_FALSE(ParseMapLink(text)) << text.substr(0, 80);
  }
}

TEST(BuildMapLink, IsTheWebPageFollowedByTheCode) {
  EXPECT_EQ(BuildMapLink(Seed42()), "https://" + Host + "/Varnstar/?map=" + Code);
  const GalaxyMap reseated = ReseatRivals(Seed42(), 2, Difficulty::Easy);
  const std::string link = BuildMapLink(reseated);
  EXPECT_EQ(link, "https://" + Host + "/Varnstar/?map=" + EncodeMapCode(reseated));
  const std::optional<GalaxyMap> back = ParseMapLink(link);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->planets, reseated.planets);
}

}  // namespace
}  // namespace varnstar
