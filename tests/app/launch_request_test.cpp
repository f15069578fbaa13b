/*
 * Pins down which texts count as a launch request and how one is passed between two copies of the
 * game. Program arguments are read either as one link or code, or as a map file, and both ways end
 * in a LaunchRequest. To reach another copy, the request is written as a payload, read back there
 * and put into a queue of 16. The remaining tests cover the receiver's name and the links the game
 * gives out. Most of them are tables in which an empty optional means that the text must be
 * refused.
 */
#include "app/launch_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maps/map_link.h"
#include "tests/storage/storage_fixture.h"

namespace varnstar {
namespace {

const std::string Code = "12345678";
const std::string MapCode = "AV1-42-7-0-50-1-0-1";

// The host comes from WebHost, so the expected links follow the game's own setting. The www
// argument has to bring its own dot, and the query is added as it stands.
std::string Web(const std::string& www, const std::string& query) {
  return "https://" + www + std::string(WebHost()) + "/Varnstar/?" + query;
}

struct InviteCase {
  std::string text;
  // Whether eight digits without any link around them count as an invitation.
  bool allowBare;
  std::optional<std::string> code;
};

TEST(ParseFriendInvite, ReadsEveryFormAndRefusesTheRest) {
  // The code must be exactly eight digits and the prefix must match in case. The length is
  // measured before trimming: 152 blanks and 8 digits make 160 and pass, 153 make 161 and fail,
  // though trimming would leave the same code in both.
  const std::vector<InviteCase> cases = {
      {"varnstar://friend/" + Code, false, Code},
      {Web("", "friend=") + Code, false, Code},
      {Web("www.", "friend=") + Code, false, Code},
      {"http://127.0.0.1:47832/Varnstar/?friend=" + Code, false, Code},
      {" \t\r\nvarnstar://friend/" + Code + "\r\n \t", false, Code},
      {"varnstar://friend/1234567", false, std::nullopt},
      {"varnstar://friend/123456789", false, std::nullopt},
      {"varnstar://friend/1234567a", false, std::nullopt},
      {"VARNSTAR://friend/" + Code, false, std::nullopt},
      {"varnstar://Friend/" + Code, false, std::nullopt},
      {"varnstar://friend/ " + Code, false, std::nullopt},  // blank after the prefix stays
      {"varnstar://friend/" + Code + "#x", false, std::nullopt},
      {"varnstar://friend/varnstar://friend/" + Code, false, std::nullopt},
      {Code, false, std::nullopt},
      {"  " + Code + "\n", true, Code},
      {"1234 5678", true, std::nullopt},
      {"", true, std::nullopt},
      {" \t\r\n", true, std::nullopt},
      // 160 bytes before trimming is the most; the blanks count.
      {std::string(152, ' ') + Code, true, Code},
      {std::string(153, ' ') + Code, true, std::nullopt},
      {"\v" + Code, true, std::nullopt},  // only the four blanks are trimmed
  };
  for (const InviteCase& c : cases) {
    EXPECT_EQ(ParseFriendInvite(c.text, c.allowBare), c.code) << "'" << c.text << "' bare " << c.allowBare;
  }
}

// Each case has one of three outcomes: a friend code, a map, or neither, which is an empty code
// with isMap false.
TEST(ParseLaunchArgument, InvitationFirstThenMapLinkOrCode) {
  const GalaxyMap map = *DecodeMapCode(MapCode);
  struct Case {
    std::string text;
    std::optional<std::string> code;
    bool isMap;
  };
  // Whatever follows the prefix must be the map code as a whole, so an added "&x=1" spoils the
  // link. Blanks and line ends around the text do no harm.
  const std::vector<Case> cases = {
      {"varnstar://friend/" + Code, Code, false},
      {Web("", "friend=") + Code + "\n", Code, false},
      {"varnstar://map/" + MapCode, std::nullopt, true},
      {Web("www.", "map=") + MapCode, std::nullopt, true},
      {"  " + MapCode + "\r\n", std::nullopt, true},
      // A bare friend code is tried as a map code, and is none.
      {Code, std::nullopt, false},
      {"VARNSTAR://map/" + MapCode, std::nullopt, false},
      {Web("", "map=") + MapCode + "&x=1", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const std::optional<LaunchRequest> request = ParseLaunchArgument(c.text);
    if (!c.code && !c.isMap) {
      EXPECT_FALSE(request.has_value()) << c.text;
      continue;
    }
    // Stops here when nothing was read, because the checks below look inside the optional.
    ASSERT_TRUE(request.has_value()) << c.text;
    EXPECT_EQ(request->IsMap(), c.isMap) << c.text;
    if (c.isMap) {
      EXPECT_EQ(request->Map(), map) << c.text;
    } else {
      EXPECT_EQ(request->FriendCode(), *c.code) << c.text;
    }
  }
}

class MapFileArguments : public testing::StorageTest {};

TEST_F(MapFileArguments, OnlyTheExactFormWithAReadableMap) {
  const auto file = root_ / "shared.avmap";
  testing::WriteBytes(file, MapCode + "\r\n");
  const auto big = root_ / "big.avmap";
  // The 19 characters of the code, 2983 blanks and the line end add up to 3003. The code itself is
  // good, so only the size can be the reason for the refusal.
  testing::WriteBytes(big, MapCode + std::string(3002 - MapCode.size(), ' ') + "\n");  // 3003 bytes
  const auto bad = root_ / "bad.avmap";
  testing::WriteBytes(bad, "not a map\n");
  const std::string game = "varnstar";

  const std::optional<LaunchRequest> read = ParseMapFileArguments({game, "--map-file", file.string()});
  ASSERT_TRUE(read.has_value());
  ASSERT_TRUE(read->IsMap());
  EXPECT_EQ(read->Map(), *DecodeMapCode(MapCode));

  // The first three fail on the file itself: too big, unreadable as a map, missing. The others
  // name no file or a good one, and fail on the number of arguments or the spelling of the option.
  const std::vector<std::vector<std::string>> refused = {
      {game, "--map-file", big.string()},
      {game, "--map-file", bad.string()},
      {game, "--map-file", (root_ / "missing.avmap").string()},
      {game, "--map-file"},
      {game, "--map-file", file.string(), "extra"},
      {game, "--MAP-FILE", file.string()},
      {game, "-map-file", file.string()},
  };
  for (const auto& arguments : refused) EXPECT_FALSE(ParseMapFileArguments(arguments)) << arguments.back();
}

TEST_F(MapFileArguments, EntryTakesOneArgumentAsALinkElseTheFileForm) {
  const auto file = root_ / "shared.avmap";
  testing::WriteBytes(file, MapCode + "\n");
  EXPECT_TRUE(ReadLaunchRequest({"varnstar", "varnstar://map/" + MapCode}));
  EXPECT_TRUE(ReadLaunchRequest({"varnstar", "--map-file", file.string()}));
  // The program's own name comes first and does not count as an argument.
  EXPECT_FALSE(ReadLaunchRequest({"varnstar"}));
  // One argument is always a link: a lone "--map-file" reads as nothing.
  EXPECT_FALSE(ReadLaunchRequest({"varnstar", "--map-file"}));
  // Two arguments are read only as the file form, so even two good links give nothing.
  EXPECT_FALSE(ReadLaunchRequest({"varnstar", "varnstar://map/" + MapCode, "varnstar://map/" + MapCode}));
}

TEST(HandOffPayload, RoundTripsAndRefusesBareCodes) {
  const LaunchRequest invite{Code};
  // An invitation travels as a full link because the reading side refuses bare digits. A map
  // travels as its plain code.
  EXPECT_EQ(HandOffPayload(invite), "varnstar://friend/" + Code);
  const LaunchRequest map{*DecodeMapCode(MapCode)};
  EXPECT_EQ(HandOffPayload(map), MapCode);
  for (const LaunchRequest& request : {invite, map}) {
    const std::optional<LaunchRequest> back = ReadHandOffPayload(HandOffPayload(request));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->what, request.what);
  }
  EXPECT_FALSE(ReadHandOffPayload(Code));
  EXPECT_FALSE(ReadHandOffPayload(""));
  // With the 19 characters of the code this makes 3001 bytes, one too many; the line below makes
  // exactly 3000. The blanks count towards the limit although they are ignored when reading.
  EXPECT_FALSE(ReadHandOffPayload(std::string(3001 - MapCode.size(), ' ') + MapCode));
  EXPECT_TRUE(ReadHandOffPayload(std::string(3000 - MapCode.size(), ' ') + MapCode));
}

// The pilot matters only in workshop mode, and there only the exact text "guest" picks the guest's
// name. Null, an empty text, another case or a trailing blank all give the creator's.
TEST(ReceiverName, FollowsTheModeAndTheWorkshopPilot) {
  EXPECT_EQ(ReceiverName(false, nullptr), "Varnstar.MapReceiver.1");
  EXPECT_EQ(ReceiverName(false, "guest"), "Varnstar.MapReceiver.1");
  EXPECT_EQ(ReceiverName(true, "guest"), "Varnstar.Workshop.Guest");
  EXPECT_EQ(ReceiverName(true, nullptr), "Varnstar.Workshop.Creator");
  EXPECT_EQ(ReceiverName(true, "Guest"), "Varnstar.Workshop.Creator");
  EXPECT_EQ(ReceiverName(true, "guest "), "Varnstar.Workshop.Creator");
  EXPECT_EQ(ReceiverName(true, ""), "Varnstar.Workshop.Creator");
}

TEST(ReceivedRequests, KeepsSixteenOldestFirst) {
  ReceivedRequests queue;
  for (int i = 0; i < 16; ++i) {
    // Counting up from 10000000 keeps every code at eight digits, the last being 10000015, and
    // makes each one recognisable when it comes out.
    EXPECT_TRUE(AcceptHandOff(queue, "varnstar://friend/" + std::to_string(10000000 + i))) << i;
  }
  // A full queue refuses the newcomer and does not push out the oldest, as the loop below shows by
  // still finding all 16.
  EXPECT_FALSE(AcceptHandOff(queue, "varnstar://friend/99999999"));
  EXPECT_EQ(queue.Size(), 16u);
  for (int i = 0; i < 16; ++i) {
    const std::optional<LaunchRequest> oldest = queue.Take();
    ASSERT_TRUE(oldest.has_value());
    EXPECT_EQ(oldest->FriendCode(), std::to_string(10000000 + i));
  }
  EXPECT_FALSE(queue.Take());
  // What does not read is refused and takes no place.
  EXPECT_FALSE(AcceptHandOff(queue, Code));
  // The queue is empty by now, so these refusals come from the text and not from a lack of room.
  EXPECT_FALSE(AcceptHandOff(queue, "hello"));
  EXPECT_EQ(queue.Size(), 0u);
}

TEST(InviteLinks, BuildAndWorkshopRewrite) {
  const std::string link = BuildInviteLink(Code);
  EXPECT_EQ(link, Web("", "friend=") + Code);
  // A link the game builds must be one it can read itself, without bare codes being allowed.
  EXPECT_EQ(ParseFriendInvite(link, false), Code);

  const std::string local = "http://127.0.0.1:47832/Varnstar/?";
  const std::string mapLink = BuildMapLink(*DecodeMapCode(MapCode));
  struct Case {
    std::string link;
    std::string workshop;
  };
  const std::vector<Case> cases = {
      {link, local + "friend=" + Code},
      {mapLink, local + "map=" + MapCode},
      // Only the game's own web origin is swapped.
      {Web("www.", "friend=") + Code, Web("www.", "friend=") + Code},
      {"varnstar://friend/" + Code, "varnstar://friend/" + Code},
      {Web("", "other=1"), Web("", "other=1")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LinkForClipboard(c.link, true), c.workshop) << c.link;
    // Outside workshop mode every link passes through unchanged.
    EXPECT_EQ(LinkForClipboard(c.link, false), c.link) << c.link;
  }
}

}  // namespace
}  // namespace varnstar
