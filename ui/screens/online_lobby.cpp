/*
 * Draws the online-play panel and turns presses on it into calls on the online client. The
 * client's phase picks the page in both DrawOnlineLobby and HandleOnlineLobbyPress, and within a
 * room ShowsPrivateLobby separates the roster lobby from the other room states. No state is kept
 * here: each draw reads the client afresh, and a press changes nothing but the client. Drawing and
 * pressing share the same rectangles, so a button that is moved, relabelled or given a new
 * condition has to be changed on both sides.
 */
#include "ui/screens/online_lobby.h"

#include <algorithm>
#include <cmath>

#include "maps/map_code.h"
#include "protocol/messages.h"
#include "ui/screens/screen_widgets.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace varnstar {
namespace {

// No roster entry is allowed to grow much wider than its column.
constexpr float RosterColumnWidth = 222.0f;

void Title(const char* text, float y = 97) { DrawLabel(text, 480, y, 32, TextPrimary, true); }

void DrawMenuPage(Vector2 pointer) {
  Title("Online Play");
  DrawButton(LobbyCreate, "Create private room", pointer);
  DrawButton(LobbyJoin, "Join with code", pointer);
  DrawPrimaryButton(LobbyQuick, "Quick Match");
  DrawButton(LobbyBack, "Back", pointer);
}

void DrawQuickChoice(Vector2 pointer) {
  Title("Quick Match");
  DrawButton(LobbyTurnBased, "Turn based", pointer);
  DrawButton(LobbyRealTime, "Real time", pointer);
  DrawButton(LobbyBack, "Back", pointer);
}

void DrawCodeEntry(const OnlineClient& client, Vector2 pointer) {
  Title("Enter room code", 104);
  std::string shown = client.typedCode;
  // Fills the places not yet typed with dashes. The sizes are unsigned, so the min keeps the
  // subtraction from wrapping round to a huge count if the code were ever longer than
  // RoomCodeDigits.
  shown.append(RoomCodeDigits - std::min(shown.size(), RoomCodeDigits), '-');
  DrawLabel(shown.c_str(), 480, 168, 32, Accent, true);
  for (int i = 0; i < 10; ++i) {
    // The label must use the same formula as the TypeDigit call in HandleOnlineLobbyPress, or a
    // key would type another digit than it shows. Key 0 reads "1" and key 9 reads "0".
    const char label[2] = {static_cast<char>('0' + (i + 1) % 10), 0};
    DrawButton(KeypadKey(i), label, pointer);
  }
  DrawButton(KeypadBack, "Back", pointer);
  DrawButton(KeypadDelete, "Delete", pointer, !client.typedCode.empty());
  DrawPrimaryButton(LobbyRight, "Join", client.typedCode.size() == RoomCodeDigits);
}

void DrawPrivateLobby(const OnlineClient& client, Vector2 pointer) {
  DrawLabel(TextFormat("Room %s", client.roomCode.c_str()), 480, 96, 34, Accent, true);
  DrawLabel(TextFormat("%d / %d players   |   %s", client.players, client.seats,
                       client.live ? "Real time" : "Turn based"),
            480, 150, 21, TextPrimary, true);
  if (client.aiSeats > 0)
    DrawLabel(TextFormat("%d AI rival%s", client.aiSeats, client.aiSeats == 1 ? "" : "s"), 480, 177, 16,
              TextSecondary, true);
  const int count = static_cast<int>(client.names.size());
  // rosterPage counts from 0. The end is cut to the number of names, so a partly filled last page
  // draws just the entries it has.
  const int first = client.rosterPage * RosterPageSize;
  const int last = std::min(first + RosterPageSize, count);
  for (int i = first; i < last; ++i) {
    const int j = i % RosterPageSize;
    const std::string entry = RosterEntry(i, client.names[static_cast<std::size_t>(i)]);
    const float width = MeasureLabel(entry.c_str(), 16);
    // The width is measured at size 16; a wider entry shrinks in proportion, rounded down to a
    // whole size. A width of 296 gives 16 * 222 / 296 = 12, while 222 or less stays at 16. The max
    // avoids a division by zero.
    const float size = std::min(16.0f, std::floor(16.0f * RosterColumnWidth / std::max(width, 1.0f)));
    // Entries fill two columns row by row: j = 3 lands in the right column of the second row, at x
    // 597 and y 228. Entry i belongs to seat i + 1, which is how the player's own line gets the
    // accent colour.
    DrawLabel(entry.c_str(), 361.0f + static_cast<float>(j % 2) * 236.0f, 201.0f + static_cast<float>(j / 2) * 27.0f,
              size, i + 1 == client.seat ? Accent : TextPrimary, true);
  }
  DrawLabel(LobbyHint(client).c_str(), 480, 291, 17, TextSecondary, true);
  if (client.players > RosterPageSize) {
    DrawButton(LobbyPrevious, "Previous", pointer, client.rosterPage > 0);
    // The page count rounds up: 6 players give 11 / 6 = 1 page, 7 players give 12 / 6 = 2.
    DrawLabel(TextFormat("%d / %d", client.rosterPage + 1, (client.players + 5) / 6), 480, 329, 17, TextSecondary,
              true);
    DrawButton(LobbyNext, "Next", pointer, first + RosterPageSize < client.players);
  }
  DrawButton(LobbyLeft, "Leave", pointer);
  // Seat 1 is the host; the other seats see no Start button and read LobbyHint's waiting line
  // instead.
  if (client.seat == 1) DrawChoiceButton(LobbyRight, "Start", client.CanStart(), pointer, client.CanStart());
}

void DrawRoomState(const OnlineClient& client, const Match& match, Vector2 pointer) {
  Title(RoomTitle(client, match).c_str(), 127);
  DrawLabel(RoomLine(client).c_str(), 480, 275, 17, TextSecondary, true);
  DrawButton(LobbyLeft, "Leave", pointer);
  if (client.status == FinishedStatus) DrawPrimaryButton(LobbyRight, "Rematch", !client.mine && client.players >= 2);
}

}  // namespace

// Two rows of five keys. Key 7 is column 2 of row 1, so x = 280 + 2 * 82 = 444 and y = 234 + 54 =
// 288.
Rectangle KeypadKey(int i) {
  return {280.0f + static_cast<float>(i % 5) * 82.0f, 234.0f + static_cast<float>(i / 5) * 54.0f, 72, 44};
}

// The index counts from 0 but is shown from 1, and index 0 is the host: index 0 with the name Nova
// gives "P1  Nova (host)".
std::string RosterEntry(int index, const std::string& name) {
  // Built by appending: the literal-plus-string form draws a false GCC 12
  // warning at -O3.
  std::string entry = name.empty() ? "Player " : "P";
  entry += std::to_string(index + 1);
  if (!name.empty()) {
    entry += "  ";
    entry += name;
  }
  if (index == 0) entry += " (host)";
  return entry;
}

RoomSettings RoomSettingsFromRecord(const SetupRecord& record) {
  RoomSettings settings;
  // Without a chosen map, mapCode keeps its default. The planet, crown and density settings below
  // are filled in either way.
  if (record.map) settings.mapCode = EncodeMapCode(*record.map);
  settings.planets = record.planets;
  settings.crowns = record.crowns;
  settings.density = record.density;
  settings.aiSeats = record.aiPlayers;
  settings.difficulty = static_cast<int32_t>(EffectiveDifficulty(record));
  // A chosen map overrides the record's mode: a record set to real time still makes a turn-based
  // room once it has a map.
  settings.live = !record.map && record.mode == MatchMode::RealTime;
  return settings;
}

// A Quick Match room is left out even while it waits, so it goes to DrawRoomState and its "Finding
// a player" title. The press handler asks the same question before it listens to the roster's
// paging buttons.
bool ShowsPrivateLobby(const OnlineClient& client) {
  return client.phase == OnlinePhase::Room && client.status == WaitingStatus && !client.quick;
}

// A message from the client takes the place of the hint, whichever seat the player has.
std::string LobbyHint(const OnlineClient& client) {
  if (!client.message.empty()) return client.message;
  if (client.seat != 1) return "Waiting for the host to start.";
  return client.players < 2 ? "Share the code with a friend to enable Start." : "Start when everyone has joined.";
}

std::string RoomTitle(const OnlineClient& client, const Match& match) {
  // Only a match that is over with player 1 as the winner reads "Victory"; any other finished room
  // reads "Defeat". A status that matches none of these tests falls through to "Connecting".
  if (client.status == FinishedStatus) return match.result.over && match.result.winner == 1 ? "Victory" : "Defeat";
  if (client.status == WaitingStatus) return "Finding a player";
  if (client.status == ClosedStatus) return "Room closed";
  return "Connecting";
}

std::string RoomLine(const OnlineClient& client) {
  if (!client.message.empty()) return client.message;
  if (client.status == WaitingStatus && client.quick) return "Waiting for another Quick Match player.";
  if (client.status == FinishedStatus) {
    // Votes are worth counting only while someone else is left to play against; a lone player is
    // told so instead.
    if (client.players > 1) return TextFormat("Rematch votes: %d / %d", client.ready, client.players);
    return "No other players remain in this room.";
  }
  return "";
}

void DrawOnlineLobby(const OnlineClient& client, const Match& match, Vector2 pointer) {
  DimCanvas(0.84f);
  DrawPanel(LobbyPanel);
  switch (client.phase) {
    case OnlinePhase::Menu: DrawMenuPage(pointer); break;
    case OnlinePhase::QuickChoice: DrawQuickChoice(pointer); break;
    case OnlinePhase::CodeEntry: DrawCodeEntry(client, pointer); break;
    case OnlinePhase::Room:
      if (ShowsPrivateLobby(client)) {
        DrawPrivateLobby(client, pointer);
      } else {
        DrawRoomState(client, match, pointer);
      }
      break;
    // A phase without a case of its own gets only the dimmed canvas and the bare panel.
    default: break;
  }
}

void HandleOnlineLobbyPress(OnlineClient& client, Vector2 point, const std::string& pilotName) {
  switch (client.phase) {
    case OnlinePhase::Menu:
      if (Pressed(LobbyCreate, point)) client.OpenPrivateSetup();
      else if (Pressed(LobbyJoin, point)) client.OpenCodeEntry();
      else if (Pressed(LobbyQuick, point)) client.OpenQuickChoice();
      else if (Pressed(LobbyBack, point)) client.Leave();
      break;
    case OnlinePhase::QuickChoice:
      // Both choices start the room with QuickVerb; the second argument alone tells turn based
      // from real time.
      if (Pressed(LobbyTurnBased, point)) client.StartRoom(std::string(QuickVerb), "", "");
      else if (Pressed(LobbyRealTime, point)) client.StartRoom(std::string(QuickVerb), std::string(LiveWord), "");
      else if (Pressed(LobbyBack, point)) client.BackToMenu();
      break;
    case OnlinePhase::CodeEntry:
      // The digit keys are tested first, and a hit returns at once, so one press types at most one
      // digit.
      for (int i = 0; i < 10; ++i) {
        if (Pressed(KeypadKey(i), point)) {
          client.TypeDigit(static_cast<char>('0' + (i + 1) % 10));
          return;
        }
      }
      if (Pressed(KeypadBack, point)) {
        client.BackToMenu();
      } else if (Pressed(KeypadDelete, point)) {
        // Delete with nothing typed and Join with an incomplete code do nothing, in step with how
        // DrawCodeEntry disables those buttons.
        if (!client.typedCode.empty()) client.DeleteDigit();
      } else if (Pressed(LobbyRight, point) && client.typedCode.size() == RoomCodeDigits) {
        client.StartRoom(std::string(JoinVerb), client.typedCode, pilotName);
      }
      break;
    case OnlinePhase::Room:
      if (Pressed(LobbyLeft, point)) {
        client.Leave();
      } else if (Pressed(LobbyRight, point)) {
        // One rectangle serves two buttons: it starts the match while the room waits, and in any
        // other status it votes for a rematch.
        if (client.status == WaitingStatus) client.Start();
        else client.VoteRematch();
      } else if (ShowsPrivateLobby(client) && client.players > RosterPageSize) {
        if (Pressed(LobbyPrevious, point)) client.ShowRosterPage(client.rosterPage - 1);
        else if (Pressed(LobbyNext, point)) client.ShowRosterPage(client.rosterPage + 1);
      }
      break;
    default: break;
  }
}

}  // namespace varnstar
