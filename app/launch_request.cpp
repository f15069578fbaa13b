/*
 * Turns text from outside into a LaunchRequest and passes requests between copies of the game. A
 * link argument and a hand-off payload are both read by ParseLaunchArgument, so HandOffPayload
 * must write only forms that it accepts. On the receiving side AcceptHandOff fills the shared
 * queue and TakeReceivedRequest empties it, with the queue's lock between them. The instance lock,
 * the wait and the send all go by ReceiverName, which is how the copies find each other.
 */
#include "app/launch_request.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "maps/map_link.h"
#include "net/transport.h"
#include "platform/handoff.h"
#include "storage/my_maps.h"

namespace varnstar {

namespace {

constexpr std::string_view Whitespace = " \t\r\n";
constexpr std::string_view SchemeFriendPrefix = "varnstar://friend/";
constexpr std::string_view LocalOrigin = "http://127.0.0.1:47832";
constexpr size_t FriendCodeDigits = 8;

std::string WebOrigin(std::string_view www) {
  std::string origin = "https://";
  origin += www;
  origin += WebHost();
  return origin;
}

bool IsFriendCode(std::string_view text) {
  if (text.size() != FriendCodeDigits) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// substr stops at the end of a short text, which then simply compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

// The text is trimmed, one known prefix is cut off, and the whole remainder must be eight digits.
// An invitation link ending in "12345678" and a line break gives "12345678", while one ending in
// "12345678&x=1" gives nothing.
std::optional<std::string> ParseFriendInvite(std::string_view text, bool allowBareCode) {
  if (text.empty() || text.size() > MaxInviteBytes) return std::nullopt;
  const size_t first = text.find_first_not_of(Whitespace);
  if (first == std::string_view::npos) return std::nullopt;
  const size_t last = text.find_last_not_of(Whitespace);
  std::string_view rest = text.substr(first, last - first + 1);

  const std::array<std::string, 4> prefixes = {std::string(SchemeFriendPrefix),
                                               WebOrigin("") + "/Varnstar/?friend=",
                                               WebOrigin("www.") + "/Varnstar/?friend=",
                                               std::string(LocalOrigin) + "/Varnstar/?friend="};
  bool matched = false;
  for (const std::string& prefix : prefixes) {
    if (StartsWith(rest, prefix)) {
      rest.remove_prefix(prefix.size());
      matched = true;
      break;
    }
  }
  // When bare codes are allowed and no prefix matched, the whole trimmed text goes on to the digit
  // test.
  if (!matched && !allowBareCode) return std::nullopt;
  if (!IsFriendCode(rest)) return std::nullopt;
  return std::string(rest);
}

std::optional<LaunchRequest> ParseLaunchArgument(std::string_view text) {
  // Bare codes are refused here, so eight digits alone are left for ParseMapLink to judge.
  if (std::optional<std::string> code = ParseFriendInvite(text, false)) return LaunchRequest{std::move(*code)};
  if (std::optional<GalaxyMap> map = ParseMapLink(text)) return LaunchRequest{std::move(*map)};
  return std::nullopt;
}

std::optional<LaunchRequest> ParseMapFileArguments(const std::vector<std::string>& arguments) {
  // The count is tested first, which makes the two indexed reads below valid.
  if (arguments.size() != 3 || arguments[1] != "--map-file") return std::nullopt;
  const std::string& path = arguments[2];
  // The path arrives as UTF-8 on every system; a plain string would be read
  // in the local code page on Windows.
  const std::filesystem::path file(std::u8string(path.begin(), path.end()));
  if (std::optional<GalaxyMap> map = LoadMapFile(file)) return LaunchRequest{std::move(*map)};
  return std::nullopt;
}

std::optional<LaunchRequest> ReadLaunchRequest(const std::vector<std::string>& arguments) {
  if (arguments.size() == 2) return ParseLaunchArgument(arguments[1]);
  return ParseMapFileArguments(arguments);
}

std::string BuildInviteLink(std::string_view friendCode) {
  return WebOrigin("") + "/Varnstar/?friend=" + std::string(friendCode);
}

// The friend code needs its prefix because the reader at the other end refuses a bare code.
std::string HandOffPayload(const LaunchRequest& request) {
  if (request.IsMap()) return EncodeMapCode(request.Map());
  return std::string(SchemeFriendPrefix) + request.FriendCode();
}

std::optional<LaunchRequest> ReadHandOffPayload(std::string_view payload) {
  if (payload.empty() || payload.size() > MaxHandOffBytes) return std::nullopt;
  return ParseLaunchArgument(payload);
}

// Against the local server only the exact value "guest" gives the guest name; null or any other
// value gives the creator name.
std::string ReceiverName(bool localWorkshop, const char* workshopPilot) {
  if (!localWorkshop) return "Varnstar.MapReceiver.1";
  if (workshopPilot != nullptr && std::strcmp(workshopPilot, "guest") == 0) return "Varnstar.Workshop.Guest";
  return "Varnstar.Workshop.Creator";
}

std::string ReceiverName() { return ReceiverName(IsLocalWorkshop(), std::getenv("VARNSTAR_WORKSHOP_PILOT")); }

bool ReceivedRequests::Push(LaunchRequest request) {
  // The size test and the insertion share one lock, so two threads cannot both take the last
  // place.
  std::lock_guard lock(mutex_);
  if (queue_.size() >= MaxReceivedRequests) return false;
  queue_.push_back(std::move(request));
  return true;
}

std::optional<LaunchRequest> ReceivedRequests::Take() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  // Moved out before pop_front, which destroys the element.
  LaunchRequest oldest = std::move(queue_.front());
  queue_.pop_front();
  return oldest;
}

size_t ReceivedRequests::Size() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

// One queue for the whole process, created on first use; the language makes that first use safe
// between threads.
ReceivedRequests& ReceivedQueue() {
  static ReceivedRequests queue;
  return queue;
}

bool AcceptHandOff(ReceivedRequests& queue, std::string_view payload) {
  // A full queue refuses before reading: the sender then opens its own window.
  if (queue.Size() >= MaxReceivedRequests) return false;
  std::optional<LaunchRequest> request = ReadHandOffPayload(payload);
  // Push tests the limit again, since the queue may have filled after the check above. An
  // unreadable payload is answered with false, just like a full queue.
  return request && queue.Push(std::move(*request));
}

bool HandOffToRunningCopy(const LaunchRequest& request) {
  return SendHandOff(ReceiverName(), HandOffPayload(request), HandOffTimeoutMs);
}

bool TakeInstanceLock() { return TakeInstanceLock(ReceiverName()); }

bool HandOverToStartingCopy(const std::optional<LaunchRequest>& request) {
  const std::string name = ReceiverName();
  if (!WaitForReceiver(name, HandOffTimeoutMs)) return false;
  // Without a request nothing is sent, and the other copy being ready is enough for true.
  return !request || SendHandOff(name, HandOffPayload(*request), HandOffTimeoutMs);
}

std::optional<LaunchRequest> TakeReceivedRequest() { return ReceivedQueue().Take(); }

std::string LinkForClipboard(const std::string& link, bool localWorkshop) {
  if (!localWorkshop) return link;
  const std::string origin = WebOrigin("");
  const bool mapLink = StartsWith(link, origin + "/Varnstar/?map=");
  // Text that is neither a map link on the web origin nor an invitation goes to the clipboard
  // unchanged.
  if (!mapLink && !ParseFriendInvite(link, false)) return link;
  // Only the web origin is swapped; an invitation in another form stays.
  if (!StartsWith(link, origin)) return link;
  // Only the origin is cut, so "/Varnstar/?friend=12345678" follows the local origin exactly as it
  // stood.
  return std::string(LocalOrigin) + link.substr(origin.size());
}

}  // namespace varnstar
