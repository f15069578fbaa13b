#pragma once
// The one answer every room request gets: line 1 (status and counters),
// line 2 (the board), line 3 (impacts or the previous board) and the roster.
// The server writes it with WriteRoomAnswer; the client reads it with
// ParseRoomAnswer, which is strict and throws RoomAnswerError.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace varnstar {

inline constexpr const char* InvalidMatchResponseMessage = "Invalid match response";
inline constexpr const char* InvalidRoomRosterMessage = "Invalid room roster";
inline constexpr const char* MissingPlayerNameMessage = "Missing player name";
inline constexpr const char* InvalidAiSeatsMessage = "Invalid AI seats";
inline constexpr const char* MissingRoomRosterMessage = "Missing room roster";
inline constexpr const char* MissingLaunchAckMessage = "Missing launch acknowledgement";

struct RoomAnswerError : std::runtime_error {
  explicit RoomAnswerError(const char* message) : std::runtime_error(message) {}
};

struct RoomRoster {
  int32_t players = 0;  // now in the room
  int32_t seats = 0;    // room size (human seats)
  int32_t alive = 0;    // players still holding planets or fleets
  int32_t ready = 0;    // committed this turn, or voted for a rematch
  int32_t active = 1;   // 1: this player still plays; 0: watches
  bool operator==(const RoomRoster&) const = default;
};

struct RoomAnswer {
  // Error form: "ERR" and a code. The other fields are then unused.
  bool error = false;
  std::string errorCode;

  // Line 1.
  std::string roomCode;
  int32_t seat = 1;
  int32_t matchNumber = 0;
  int32_t turnNumber = 0;
  std::string status;
  int32_t mine = 0;
  int32_t others = 0;
  bool live = false;
  bool modeWritten = true;   // false: the mode word was absent (turn based)
  int32_t orderLimit = 32;   // turn based
  bool hasAck = false;       // live, playing or finished
  int32_t ackId = 0;
  bool ackAccepted = true;

  // Lines 2 and 3, raw: decoded by the caller with the snapshot readers.
  std::string board;
  std::string lastLine;

  // The roster. Absent only in a Quick Match (the reader then fills in the
  // defaults and clears rosterWritten).
  bool rosterWritten = true;
  RoomRoster roster;
  std::vector<std::string> names;  // waiting private rooms; "" for a player without a name
  bool aiSeatsWritten = false;
  int32_t aiSeats = 0;

  bool operator==(const RoomAnswer&) const = default;
};

// "ERR code".
std::string WriteErrorAnswer(std::string_view code);

// The normal or error form. Line 1 carries the mode word when modeWritten,
// then the order limit (turn based) or the acknowledgement (live, when
// hasAck); lines 2 and 3 follow as given, then the roster when rosterWritten:
// "ROOM" and five numbers, the names (empty names as "."), and "BOTS n" when
// aiSeatsWritten.
std::string WriteRoomAnswer(const RoomAnswer& answer);

// Reads a room answer for a client whose room is a Quick Match (`quick`) and
// whose status before this answer was `previousStatus`. An "ERR" answer
// comes back with error set and the code; a normal answer with every field.
// Throws RoomAnswerError with one of the messages above.
RoomAnswer ParseRoomAnswer(std::string_view text, bool quick, std::string_view previousStatus);

}  // namespace varnstar
