#pragma once
// The words, limits and error codes of the online protocol, shared by the
// game's clients and the server. Text only: no sockets, no threads.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varnstar {

inline constexpr std::string_view ProtocolPath = "/varnstar/v1";
inline constexpr std::string_view ProtocolUserAgent = "Varnstar/1";

// The server refuses bodies above this; answers may be up to MaxAnswerBytes.
inline constexpr std::size_t MaxRequestBytes = 64 * 1024;
inline constexpr std::size_t MaxAnswerBytes = 1024 * 1024;

// Identifiers: session ids, room tokens and pilot keys are 32 lowercase hex
// digits; room codes are 6 decimal digits; pilot names 1 to 16 characters.
inline constexpr std::size_t HexIdDigits = 32;
inline constexpr std::size_t RoomCodeDigits = 6;
inline constexpr std::size_t MaxPilotNameBytes = 16;
inline constexpr std::size_t MaxVersionComponentDigits = 6;

// Order lists: the server's limit on one turn, and the range a client clamps
// an announced limit to.
inline constexpr int32_t DefaultOrderLimit = 32;
inline constexpr int32_t MinOrderLimit = 1;
inline constexpr int32_t MaxOrderLimit = 60;
// Real time: launches a client keeps in flight before it locks its input.
inline constexpr int32_t MaxPendingLaunches = 8;
// AI seats of a room.
inline constexpr int32_t MaxRoomAiSeats = 5;
inline constexpr int32_t MinRoomSeats = 2;
inline constexpr int32_t MaxRoomSeats = 59;

// Verbs.
inline constexpr std::string_view HelloVerb = "HELLO";
inline constexpr std::string_view ByeVerb = "BYE";
inline constexpr std::string_view CreateVerb = "CREATE";
inline constexpr std::string_view JoinVerb = "JOIN";
inline constexpr std::string_view QuickVerb = "QUICK";
inline constexpr std::string_view StartVerb = "START";
inline constexpr std::string_view PollVerb = "POLL";
inline constexpr std::string_view LaunchVerb = "LAUNCH";
inline constexpr std::string_view TurnVerb = "TURN";
inline constexpr std::string_view AgainVerb = "AGAIN";
inline constexpr std::string_view LeaveVerb = "LEAVE";

// Words inside requests and answers.
inline constexpr std::string_view LobbyWord = "lobby";
inline constexpr std::string_view LiveWord = "live";
inline constexpr std::string_view TurnModeWord = "turn";
inline constexpr std::string_view MapWord = "map";
inline constexpr std::string_view RandomWord = "random";
inline constexpr std::string_view OkWord = "OK";
inline constexpr std::string_view ErrWord = "ERR";
inline constexpr std::string_view VersionWord = "VERSION";
inline constexpr std::string_view RosterWord = "ROOM";
inline constexpr std::string_view AiSeatsWord = "BOTS";
inline constexpr std::string_view NoNameWord = ".";
inline constexpr std::string_view NoPreviousBoardWord = "-";

// Room statuses. "connecting" is the client's own, never sent.
inline constexpr std::string_view WaitingStatus = "waiting";
inline constexpr std::string_view PlayingStatus = "playing";
inline constexpr std::string_view FinishedStatus = "finished";
inline constexpr std::string_view ClosedStatus = "closed";
inline constexpr std::string_view ConnectingStatus = "connecting";

// Error codes of the "ERR" answer.
inline constexpr std::string_view NeedPlayersError = "need_players";
inline constexpr std::string_view HostOnlyError = "host_only";
inline constexpr std::string_view IllegalOrdersError = "illegal_orders";
inline constexpr std::string_view AlreadyCommittedError = "already_committed";
inline constexpr std::string_view RoomUnavailableError = "room_unavailable";
inline constexpr std::string_view ExpiredError = "expired";
inline constexpr std::string_view RateLimitError = "rate_limit";
inline constexpr std::string_view UpgradeRequiredError = "upgrade_required";
inline constexpr std::string_view BadRequestError = "bad_request";
// Not a room code the client knows: a server that cannot serve right now
// (its store failed). Clients treat it like any other unknown code.
inline constexpr std::string_view UnavailableError = "unavailable";

// What the client shows for an error code of a room answer, and whether the
// code closes the room. `wasConnecting` is true when the client's status was
// "connecting" before the answer; `quick` when the room is a Quick Match.
std::string_view RoomErrorMessage(std::string_view code, bool wasConnecting, bool quick);
bool RoomErrorCloses(std::string_view code);

}  // namespace varnstar
