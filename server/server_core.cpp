#include "server/server_core.h"

#include <chrono>

#include "protocol/handshake.h"
#include "protocol/messages.h"
#include "protocol/requests.h"
#include "protocol/room_answer.h"

namespace varnstar {

namespace {

// A session that has not said HELLO for this long is forgotten here (its
// pilot's last-seen time stays in the store).
constexpr int64_t SessionForgetMs = 10 * 60 * 1000;

int64_t WallSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

ServerCore::ServerCore(boost::asio::io_context& io, Store& store, const ServerLimits& limits, std::string version)
    : ServerCore(std::vector<boost::asio::io_context*>{&io}, store, limits, std::move(version)) {}

ServerCore::ServerCore(std::vector<boost::asio::io_context*> ios, Store& store, const ServerLimits& limits,
                       std::string version)
    : store_(store),
      limits_(limits),
      version_(std::move(version)),
      rooms_(std::move(ios), limits),
      sessionLimiter_(static_cast<double>(limits.requestsPerSecond), static_cast<double>(limits.requestBurst)),
      social_(store),
      scores_(store) {
  auto room = [this](const std::vector<std::string_view>& words, const RequestContext& context) {
    std::optional<RoomRequest> request = ReadRoomRequest(words);
    if (!request) return WriteErrorAnswer(BadRequestError);
    return rooms_.Handle(*request, context.address);
  };
  for (std::string_view verb : {CreateVerb, JoinVerb, QuickVerb, StartVerb, PollVerb, LaunchVerb, TurnVerb, AgainVerb,
                                LeaveVerb}) {
    dispatcher_.Register(std::string(verb), room);
  }
  auto handshake = [this](const std::vector<std::string_view>& words, const RequestContext&) {
    std::optional<RoomRequest> request = ReadRoomRequest(words);
    if (!request) return WriteErrorAnswer(BadRequestError);
    if (!sessionLimiter_.Allow(request->id, SteadyMs())) return WriteErrorAnswer(RateLimitError);
    return request->verb == RoomVerb::Hello ? Hello(*request) : Bye(*request);
  };
  dispatcher_.Register(std::string(HelloVerb), handshake);
  dispatcher_.Register(std::string(ByeVerb), handshake);
  social_.Register(dispatcher_);
  scores_.Register(dispatcher_);
}

std::string ServerCore::Answer(std::string_view body, std::string_view address) {
  return dispatcher_.Dispatch(body, RequestContext{address});
}

std::string ServerCore::Hello(const RoomRequest& request) {
  if (!request.pilotKey.empty()) {
    std::string hash = PilotKeyHash(request.pilotKey);
    switch (store_.SeePilot(hash, WallSeconds())) {
      case PilotStatus::Refused: return WriteErrorAnswer(ExpiredError);
      case PilotStatus::Failed: return WriteErrorAnswer(UnavailableError);
      case PilotStatus::Accepted: break;
    }
    const int64_t now = SteadyMs();
    std::lock_guard lock(sessionsMutex_);
    sessions_[request.id] = Session{std::move(hash), now};
    if (now - lastSessionSweepMs_ > 60'000) {
      lastSessionSweepMs_ = now;
      std::erase_if(sessions_, [now](const auto& entry) { return now - entry.second.seenMs > SessionForgetMs; });
      sessionLimiter_.Sweep(now);
    }
  }
  return WriteVersionAnswer(version_);
}

std::string ServerCore::Bye(const RoomRequest& request) {
  std::string hash;
  {
    std::lock_guard lock(sessionsMutex_);
    auto it = sessions_.find(request.id);
    if (it != sessions_.end()) {
      hash = std::move(it->second.keyHash);
      sessions_.erase(it);
    }
  }
  if (!hash.empty() && !store_.EndPresence(hash)) return WriteErrorAnswer(UnavailableError);
  return std::string(OkWord);
}

}  // namespace varnstar
