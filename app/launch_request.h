#pragma once
// What reaches the game from outside: a map or a friend invitation, read
// from the command line, from a link the player pastes, or from another copy
// of the game that handed its request over instead of opening a window.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "maps/map_code.h"

namespace varnstar {

inline constexpr size_t MaxInviteBytes = 160;      // before trimming
inline constexpr size_t MaxClipboardBytes = 3128;  // the longest map link with room around it
inline constexpr size_t MaxReceivedRequests = 16;

struct LaunchRequest {
  // A map to open, or the eight digits of a friend code.
  std::variant<GalaxyMap, std::string> what;

  bool IsMap() const { return std::holds_alternative<GalaxyMap>(what); }
  const GalaxyMap& Map() const { return std::get<GalaxyMap>(what); }
  const std::string& FriendCode() const { return std::get<std::string>(what); }
};

// The friend code of an invitation link (the game's scheme, the web page
// with or without "www.", the local server), trimmed of blanks and line
// ends. A bare code only when `allowBareCode`: the Friends screen's paste
// takes one, the command line and hand-offs do not.
std::optional<std::string> ParseFriendInvite(std::string_view text, bool allowBareCode);

// The single command-line argument: an invitation, else a map link or code.
std::optional<LaunchRequest> ParseLaunchArgument(std::string_view text);

// The "--map-file" PATH form: exactly program, "--map-file", path (UTF-8),
// and the file holds a map.
std::optional<LaunchRequest> ParseMapFileArguments(const std::vector<std::string>& arguments);

// Entry: one argument is a link; otherwise the "--map-file" form.
std::optional<LaunchRequest> ReadLaunchRequest(const std::vector<std::string>& arguments);

// "https://" + web host + "/Varnstar/?friend=" + code.
std::string BuildInviteLink(std::string_view friendCode);

// What a hand-off carries: "varnstar://friend/" + code, or the map code.
std::string HandOffPayload(const LaunchRequest& request);
// The receiving side: an invitation (no bare code), else a map link or code.
std::optional<LaunchRequest> ReadHandOffPayload(std::string_view payload);

// The name a running copy marks itself with, so that a creator copy and a
// guest copy against the local workshop server do not take each other's
// requests.
std::string ReceiverName();
std::string ReceiverName(bool localWorkshop, const char* workshopPilot);

// Requests received from other copies, oldest first, at most 16. The posix
// receiver fills it from its own thread, hence the lock.
class ReceivedRequests {
 public:
  // False when full; the sender then starts on its own.
  bool Push(LaunchRequest request);
  std::optional<LaunchRequest> Take();
  size_t Size() const;

 private:
  mutable std::mutex mutex_;
  std::deque<LaunchRequest> queue_;
};

ReceivedRequests& ReceivedQueue();

// Reads a payload and queues it; the receiver's answer (true for 1).
bool AcceptHandOff(ReceivedRequests& queue, std::string_view payload);

// Passes a request to a copy of this mode that is already running; true when
// that copy took it.
bool HandOffToRunningCopy(const LaunchRequest& request);

// Taken at the program's entry, before anything else: true for the only
// copy of this mode (see ReceiverName), false when another copy runs or is
// still starting.
bool TakeInstanceLock();

// For a copy that found the lock held: waits, within the hand-off bound, for
// the other copy's receiver to be ready, then hands the request over (with
// no request, that copy is only brought forward). True when this copy is to
// end now; false when the other never got ready or refused, and this copy
// starts on its own as after any failed hand-off.
bool HandOverToStartingCopy(const std::optional<LaunchRequest>& request);

// Starts receiving hand-offs into ReceivedQueue for the game window.
bool InstallReceiver(void* nativeWindow);
void RemoveReceiver();

// The oldest received request, if any.
std::optional<LaunchRequest> TakeReceivedRequest();

// The clipboard, with its limits. In workshop mode links to the web host are
// rewritten to the local server first. True when the clipboard reads back
// exactly the link.
bool CopyLinkToClipboard(const std::string& link);
// The clipboard's text, or empty when there is none or it is over 3128 bytes.
std::string ReadClipboardText();
// The workshop rewrite on its own (no clipboard involved).
std::string LinkForClipboard(const std::string& link, bool localWorkshop);

}  // namespace varnstar
