#include "app/launch_request.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "maps/map_link.h"
#include "net/transport.h"
#include "platform/handoff.h"
#include "storage/my_maps.h"

namespace varnstar {

namespace {

constexpr std::string_view SchemeFriendPrefix = "varnstar://friend/";

}  // namespace

std::optional<LaunchRequest> ParseLaunchArgument(std::string_view text) {
  if (std::optional<std::string> code = ParseFriendInvite(text, false)) return LaunchRequest{std::move(*code)};
  if (std::optional<GalaxyMap> map = ParseMapLink(text)) return LaunchRequest{std::move(*map)};
  return std::nullopt;
}

std::optional<LaunchRequest> ParseMapFileArguments(const std::vector<std::string>& arguments) {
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

std::string HandOffPayload(const LaunchRequest& request) {
  if (request.IsMap()) return EncodeMapCode(request.Map());
  return std::string(SchemeFriendPrefix) + request.FriendCode();
}

std::optional<LaunchRequest> ReadHandOffPayload(std::string_view payload) {
  if (payload.empty() || payload.size() > MaxHandOffBytes) return std::nullopt;
  return ParseLaunchArgument(payload);
}

std::string ReceiverName(bool localWorkshop, const char* workshopPilot) {
  if (!localWorkshop) return "Varnstar.MapReceiver.1";
  if (workshopPilot != nullptr && std::strcmp(workshopPilot, "guest") == 0) return "Varnstar.Workshop.Guest";
  return "Varnstar.Workshop.Creator";
}

std::string ReceiverName() { return ReceiverName(IsLocalWorkshop(), std::getenv("VARNSTAR_WORKSHOP_PILOT")); }

bool ReceivedRequests::Push(LaunchRequest request) {
  std::lock_guard lock(mutex_);
  if (queue_.size() >= MaxReceivedRequests) return false;
  queue_.push_back(std::move(request));
  return true;
}

std::optional<LaunchRequest> ReceivedRequests::Take() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  LaunchRequest oldest = std::move(queue_.front());
  queue_.pop_front();
  return oldest;
}

size_t ReceivedRequests::Size() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

ReceivedRequests& ReceivedQueue() {
  static ReceivedRequests queue;
  return queue;
}

bool AcceptHandOff(ReceivedRequests& queue, std::string_view payload) {
  // A full queue refuses before reading: the sender then opens its own window.
  if (queue.Size() >= MaxReceivedRequests) return false;
  std::optional<LaunchRequest> request = ReadHandOffPayload(payload);
  return request && queue.Push(std::move(*request));
}

bool HandOffToRunningCopy(const LaunchRequest& request) {
  return SendHandOff(ReceiverName(), HandOffPayload(request), HandOffTimeoutMs);
}

std::optional<LaunchRequest> TakeReceivedRequest() { return ReceivedQueue().Take(); }

}  // namespace varnstar
