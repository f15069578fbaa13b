#pragma once
// The Friends messages: the request line the game sends, the reader the
// server uses, the state answer the server writes and the game's parser of
// every answer. Each successful request is answered with the pilot's whole
// state, so neither end ever merges partial updates.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maps/map_code.h"

namespace varnstar {

inline constexpr std::string_view SocialVerb = "SOCIAL";
inline constexpr std::string_view PilotWord = "PILOT";
inline constexpr std::string_view FriendWord = "FRIEND";
inline constexpr std::string_view RequestWord = "REQUEST";
inline constexpr std::string_view PendingWord = "PENDING";
inline constexpr std::string_view MailWord = "MAP";
inline constexpr std::string_view InviterWord = "INVITER";
inline constexpr std::string_view OnlineWord = "online";
inline constexpr std::string_view OfflineWord = "offline";

inline constexpr std::string_view ListAction = "LIST";
inline constexpr std::string_view NameAction = "NAME";
inline constexpr std::string_view AddAction = "ADD";
inline constexpr std::string_view RemoveAction = "REMOVE";
inline constexpr std::string_view InviteAction = "INVITE";
inline constexpr std::string_view SendAction = "SEND";
inline constexpr std::string_view DismissAction = "DISMISS";

inline constexpr std::string_view UnknownCodeError = "unknown_code";
inline constexpr std::string_view FriendsOnlyError = "friends_only";
inline constexpr std::string_view InboxFullError = "inbox_full";
inline constexpr std::string_view ListFullError = "list_full";

inline constexpr std::size_t FriendCodeDigits = 8;
inline constexpr std::size_t MailIdDigits = 16;

enum class FriendKind : int32_t { Friend, Request, Pending };
enum class Presence : int32_t { Unknown, Online, Offline };

struct FriendEntry {
  FriendKind kind = FriendKind::Friend;
  std::string code;
  std::string name;
  Presence presence = Presence::Unknown;
  bool operator==(const FriendEntry&) const = default;
};

struct InboxMail {
  std::string id;
  std::string sender;
  GalaxyMap map;
  bool operator==(const InboxMail&) const = default;
};

// What one state answer carries, as the game reads it.
struct PilotState {
  std::string ownCode;
  std::string ownName;
  std::vector<FriendEntry> friends;  // REQUEST entries first, then FRIEND, then PENDING
  std::vector<InboxMail> inbox;
  std::optional<std::string> inviterName;  // only for the code being looked up
  bool operator==(const PilotState&) const = default;
};

// Exactly eight decimal digits.
bool IsFriendCode(std::string_view text);
// Exactly sixteen lowercase hex digits.
bool IsMailId(std::string_view text);

// "SOCIAL " + key + " " + action.
std::string BuildSocialRequest(std::string_view pilotKey, std::string_view action);

// The player-facing sentence of an error code.
std::string_view SocialErrorMessage(std::string_view code);

struct SocialAnswer {
  enum class Kind { Error, State, Unexpected };
  Kind kind = Kind::Unexpected;
  std::string errorCode;  // Error
  std::string message;    // Error: the sentence to show
  PilotState state;       // State
};

// Reads any answer to a SOCIAL request. `inviteCode` is the code whose
// INVITER line counts; every other INVITER line is ignored. Short lines,
// unknown kinds and maps that do not decode are left out without failing
// the answer; only a first line that is neither an error nor a whole PILOT
// line makes it unexpected.
SocialAnswer ParseSocialAnswer(std::string_view text, std::optional<std::string_view> inviteCode);

// The server's side.
enum class SocialAction { List, Name, Add, Remove, Invite, Send, Dismiss };

struct SocialRequest {
  std::string pilotKey;
  SocialAction action = SocialAction::List;
  std::string argument;  // the name, friend code or mail id
  std::string mapCode;   // SEND
  bool operator==(const SocialRequest&) const = default;
};

// words[0] must be "SOCIAL". Nothing when a word is missing, extra or
// malformed: a key that is not 32 lowercase hex digits, a friend code that
// is not eight digits, a mail id that is not sixteen hex digits, a name
// outside the pilot-name form. The map code of SEND is only checked to be
// present: whether it decodes is the server's to say.
std::optional<SocialRequest> ReadSocialRequest(const std::vector<std::string_view>& words);

// The state answer as the server writes it; each entry's status word is
// "online" or "offline", an unnamed pilot is ".".
struct SocialEntryLine {
  FriendKind kind = FriendKind::Friend;
  std::string code;
  std::string name;
  bool online = false;
};
struct SocialMailLine {
  std::string id;
  std::string sender;
  std::string mapCode;
};
struct SocialStateText {
  std::string ownCode;
  std::string ownName;  // empty: "."
  std::vector<SocialEntryLine> entries;
  std::vector<SocialMailLine> mails;
  std::optional<std::pair<std::string, std::string>> inviter;  // code, name (empty: ".")
};
std::string WriteSocialState(const SocialStateText& state);

}  // namespace varnstar
