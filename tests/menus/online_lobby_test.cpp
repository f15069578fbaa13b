// The online lobby's presses and texts, driven over an online client whose
// requests never leave the machine.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/online_client.h"
#include "ui/screens/online_lobby.h"
#include "ui/screens/update_notice.h"
#include "maps/map_link.h"

namespace varnstar {
namespace {

// A press aimed at the middle of a button's rectangle follows the button when the layout moves: x
// 100 and width 40 give 120.
Vector2 Centre(Rectangle r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

// The starter returns a request whose result nobody fills in, so no answer ever changes the
// client, and a test can read the queued lines from outgoing.
OnlineClient OfflineClient() {
  return OnlineClient([](const std::string&) { return BackgroundRequest(std::make_shared<RequestResult>()); },
                      "test-server");
}

// A waiting private room as a JOIN answer would leave it.
void InLobby(OnlineClient& client, int seat, int players) {
  // StartRoom comes first because the lines after it overwrite the room fields with the state
  // wanted here. In the other order the call could replace them.
  client.StartRoom("JOIN", "123456", "");
  client.status = "waiting";
  client.roomCode = "123456";
  // Seats count from 1, and seat 1 is the host: the hints and the Start test below both turn on
  // it.
  client.seat = seat;
  client.players = players;
  client.seats = 16;
  // One empty name for each player keeps the list as long as the player count. An empty name is
  // shown as "Player" and its number.
  client.names.assign(static_cast<std::size_t>(players), "");
  // A message left standing would take the place of the hint, as the last check of
  // RosterEntriesAndHints shows.
  client.message.clear();
}

TEST(OnlineLobby, MenuPagesLeadWhereTheirButtonsSay) {
  OnlineClient client = OfflineClient();
  client.OpenMenu();
  HandleOnlineLobbyPress(client, Centre(LobbyCreate), "");
  EXPECT_EQ(client.phase, OnlinePhase::PrivateSetup);
  // The press before this left the menu for the setup page, so the menu has to be opened again
  // before Quick can be pressed on it.
  client.OpenMenu();
  HandleOnlineLobbyPress(client, Centre(LobbyQuick), "");
  EXPECT_EQ(client.phase, OnlinePhase::QuickChoice);
  HandleOnlineLobbyPress(client, Centre(LobbyRealTime), "");
  EXPECT_EQ(client.phase, OnlinePhase::Room);
  EXPECT_TRUE(client.quick);
  // back() is the line queued last. The token is read from the client, so the test depends only on
  // the verb, the order of the words and the closing "live".
  EXPECT_EQ(client.outgoing.back(), "QUICK " + client.roomToken + " live");
  // The room is given up first, so that Back is pressed on the menu page, where it closes the
  // menus altogether.
  client.Leave();
  client.OpenMenu();
  HandleOnlineLobbyPress(client, Centre(LobbyBack), "");
  EXPECT_EQ(client.phase, OnlinePhase::None);
}

TEST(OnlineLobby, KeypadTypesSixDigitsAndJoins) {
  OnlineClient client = OfflineClient();
  client.OpenMenu();
  HandleOnlineLobbyPress(client, Centre(LobbyJoin), "Ada");
  ASSERT_EQ(client.phase, OnlinePhase::CodeEntry);
  // The tenth key is "0"; a seventh digit is not kept.
  for (int key : {0, 1, 2, 3, 9, 4, 5}) HandleOnlineLobbyPress(client, Centre(KeypadKey(key)), "Ada");
  // KeypadKey takes a position, not a digit: positions 0 to 8 are the digits 1 to 9. The presses
  // 0, 1, 2, 3, 9, 4 therefore type 123405, and the last one, a 6, is dropped.
  EXPECT_EQ(client.typedCode, "123405");
  HandleOnlineLobbyPress(client, Centre(KeypadDelete), "Ada");
  EXPECT_EQ(client.typedCode, "12340");
  HandleOnlineLobbyPress(client, Centre(LobbyRight), "Ada");  // five digits: nothing
  EXPECT_EQ(client.phase, OnlinePhase::CodeEntry);
  // Position 8 is the digit 9, which completes 12340 to 123409, the code in the JOIN line below.
  HandleOnlineLobbyPress(client, Centre(KeypadKey(8)), "Ada");
  HandleOnlineLobbyPress(client, Centre(LobbyRight), "Ada");
  ASSERT_EQ(client.phase, OnlinePhase::Room);
  EXPECT_EQ(client.outgoing.back(), "JOIN " + client.roomToken + " 123409 lobby Ada");
}

TEST(OnlineLobby, BackLeavesTheKeypadWithDigitsTypedOrNone) {
  OnlineClient client = OfflineClient();
  client.OpenCodeEntry();
  HandleOnlineLobbyPress(client, Centre(KeypadDelete), "");  // nothing to delete
  EXPECT_EQ(client.phase, OnlinePhase::CodeEntry);
  for (int key : {0, 1, 2}) HandleOnlineLobbyPress(client, Centre(KeypadKey(key)), "");
  HandleOnlineLobbyPress(client, Centre(KeypadBack), "");
  EXPECT_EQ(client.phase, OnlinePhase::Menu) << "no need to delete every digit first";
  // Leaving the page also empties the typed code, so no digits are left over for the next visit.
  EXPECT_EQ(client.typedCode, "");
  client.OpenCodeEntry();
  HandleOnlineLobbyPress(client, Centre(KeypadBack), "");
  EXPECT_EQ(client.phase, OnlinePhase::Menu);
}

TEST(OnlineLobby, RosterEntriesAndHints) {
  // The index counts from 0 and the text from 1, so index 3 reads "Player 4". Index 0 also carries
  // the host mark, with or without a name.
  EXPECT_EQ(RosterEntry(3, ""), "Player 4");
  EXPECT_EQ(RosterEntry(0, "Ada"), "P1  Ada (host)");
  EXPECT_EQ(RosterEntry(0, ""), "Player 1 (host)");
  OnlineClient client = OfflineClient();
  InLobby(client, 1, 1);
  EXPECT_EQ(LobbyHint(client), "Share the code with a friend to enable Start.");
  // Two players are enough for the host's hint to change; the seat stays the same.
  client.players = 2;
  EXPECT_EQ(LobbyHint(client), "Start when everyone has joined.");
  InLobby(client, 3, 4);
  EXPECT_EQ(LobbyHint(client), "Waiting for the host to start.");
  // A message goes before the hint that the seat and player count would otherwise choose.
  client.message = "Waiting for another player.";
  EXPECT_EQ(LobbyHint(client), "Waiting for another player.");
}

TEST(OnlineLobby, ThirteenPlayersShowThreePagesWithinBounds) {
  OnlineClient client = OfflineClient();
  InLobby(client, 1, 13);
  HandleOnlineLobbyPress(client, Centre(LobbyPrevious), "");
  EXPECT_EQ(client.rosterPage, 0);
  // Four presses from page 0 would reach page 4, but the page stops at 2, the last of three. The
  // Previous press after them lands on 1, so the extra presses were not counted up.
  for (int i = 0; i < 4; ++i) HandleOnlineLobbyPress(client, Centre(LobbyNext), "");
  EXPECT_EQ(client.rosterPage, 2);
  HandleOnlineLobbyPress(client, Centre(LobbyPrevious), "");
  EXPECT_EQ(client.rosterPage, 1);
}

TEST(OnlineLobby, StartOnlyForTheHostOfAFullEnoughRoom) {
  OnlineClient client = OfflineClient();
  // There are enough players here, but seat 2 is not the host; the next case has the host alone.
  // Each condition is refused by itself before both are met.
  InLobby(client, 2, 3);
  HandleOnlineLobbyPress(client, Centre(LobbyRight), "");
  EXPECT_FALSE(client.commandPending);
  InLobby(client, 1, 1);
  HandleOnlineLobbyPress(client, Centre(LobbyRight), "");
  EXPECT_FALSE(client.commandPending);
  InLobby(client, 1, 2);
  HandleOnlineLobbyPress(client, Centre(LobbyRight), "");
  EXPECT_TRUE(client.commandPending);
  EXPECT_EQ(client.outgoing.back(), "START " + client.roomToken);
}

TEST(OnlineLobby, RoomStatesTitlesAndLines) {
  OnlineClient client = OfflineClient();
  Match match;
  client.StartRoom("QUICK", "", "");
  EXPECT_EQ(RoomTitle(client, match), "Connecting");
  // RoomLine can show the client's message, as it does for the closed room at the end, so it is
  // emptied before the waiting texts are read.
  client.message.clear();
  client.status = "waiting";
  EXPECT_EQ(RoomTitle(client, match), "Finding a player");
  EXPECT_EQ(RoomLine(client), "Waiting for another Quick Match player.");
  client.status = "finished";
  client.players = 2;
  client.ready = 1;
  // For the same client a 1 here reads Victory and a 2 reads Defeat. RoomTitle needs the match for
  // this, while RoomLine works from the client alone.
  match.result = {1, true};
  EXPECT_EQ(RoomTitle(client, match), "Victory");
  EXPECT_EQ(RoomLine(client), "Rematch votes: 1 / 2");
  match.result = {2, true};
  EXPECT_EQ(RoomTitle(client, match), "Defeat");
  client.players = 1;
  EXPECT_EQ(RoomLine(client), "No other players remain in this room.");
  HandleOnlineLobbyPress(client, Centre(LobbyRight), "");  // Rematch does nothing alone
  EXPECT_FALSE(client.commandPending);
  client.players = 2;
  // LobbyRight depends on the room's state: it sends START from a waiting lobby and AGAIN from a
  // finished room, in both cases only with a second player present.
  HandleOnlineLobbyPress(client, Centre(LobbyRight), "");
  EXPECT_TRUE(client.commandPending);
  EXPECT_EQ(client.outgoing.back(), "AGAIN " + client.roomToken + " 0");
  client.status = "closed";
  client.message = "The room closed or expired.";
  EXPECT_EQ(RoomTitle(client, match), "Room closed");
  EXPECT_EQ(RoomLine(client), "The room closed or expired.");
  HandleOnlineLobbyPress(client, Centre(LobbyLeft), "");
  EXPECT_EQ(client.phase, OnlinePhase::None);
}

TEST(OnlineLobby, RoomSettingsCarryLiveOnlyOnARandomMap) {
  SetupRecord record = NewSetupRecord(true);
  SetMode(record, MatchMode::RealTime);
  RoomSettings settings = RoomSettingsFromRecord(record);
  EXPECT_TRUE(settings.mapCode.empty());
  EXPECT_TRUE(settings.live);
  EXPECT_EQ(BuildCreateRequest("t", settings, ""), "CREATE t " + RoomSettingsText(settings) + " lobby");
  EXPECT_NE(RoomSettingsText(settings).find(" live"), std::string::npos);
  MapSettings map;
  map.seed = 42;
  ChooseMap(record, NewRandomMap(map));
  // The mode is set again after the map is chosen, so the missing "live" below must come from the
  // chosen map and not from a mode that changed with it.
  SetMode(record, MatchMode::RealTime);
  settings = RoomSettingsFromRecord(record);
  EXPECT_FALSE(settings.mapCode.empty());
  EXPECT_FALSE(settings.live);
  EXPECT_EQ(RoomSettingsText(settings).find(" live"), std::string::npos);
}

TEST(UpdateNotice, LaterClosesAndOtherPressesDoNothing) {
  std::string version = "0.29.0";
  HandleUpdateNoticePress(version, {10, 10});
  EXPECT_EQ(version, "0.29.0");
  // UpdateNoticePress only names the action and is not given the version. HandleUpdateNoticePress
  // is the one that closes the notice, by emptying the version.
  EXPECT_EQ(UpdateNoticePress(Centre(UpdateDownload)), UpdateNoticeAction::Download);
  HandleUpdateNoticePress(version, Centre(UpdateLater));
  EXPECT_EQ(version, "");
  EXPECT_EQ(DownloadPageUrl(), "https://" + std::string(WebHost()) + "/Varnstar/#downloads");
}

}  // namespace
}  // namespace varnstar
