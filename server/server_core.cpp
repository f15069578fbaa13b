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
    if (directory_) return ClusterRoom(*request, context.address, context);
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

std::string ServerCore::Answer(std::string_view body, std::string_view address, std::string_view peer) {
  const bool fromPeer = directory_ && !peer.empty() && directory_->FromPeer(peer);
  std::optional<ForwardRequestTo> forward;
  std::string answer = dispatcher_.Dispatch(body, RequestContext{address, body, fromPeer, &forward});
  if (!forward) return answer;
  // Callers without an executor wait for the owner.
  std::optional<std::string> relayed = ForwardRequest(forward->node, body, directory_->secret());
  if (relayed) return *relayed;
  return forward->answerHereOnFailure ? AnswerHere(body, address) : OwnerLost(forward->node);
}

std::string ServerCore::OwnerLost(const std::string& node) {
  // While the owner's lease may still be taken over, its rooms are coming
  // back on another node: the client is asked to try again. Much later the
  // room had no checkpoint to come back from.
  try {
    if (directory_->NodeLeasedWithin(node, 2 * limits_.leaseMs)) return std::string(TryAgainAnswer);
  } catch (const StoreError&) {
    return std::string(TryAgainAnswer);
  }
  return WriteErrorAnswer(RoomUnavailableError);
}

void ServerCore::Answer(std::string body, std::string address, std::string_view peer,
                        boost::asio::any_io_executor executor, std::function<void(std::string)> done) {
  const bool fromPeer = directory_ && !peer.empty() && directory_->FromPeer(peer);
  std::optional<ForwardRequestTo> forward;
  std::string answer = dispatcher_.Dispatch(body, RequestContext{address, body, fromPeer, &forward});
  if (!forward) return done(std::move(answer));
  const bool here = forward->answerHereOnFailure;
  std::string line = body;
  ForwardRequestAsync(executor, forward->node, std::move(line), directory_->secret(),
                      [this, here, node = forward->node, body = std::move(body), address = std::move(address),
                       done = std::move(done)](std::optional<std::string> relayed) {
                        if (relayed) return done(std::move(*relayed));
                        done(here ? AnswerHere(body, address) : OwnerLost(node));
                      });
}

std::string ServerCore::AnswerHere(std::string_view body, std::string_view address) {
  // Handled as a request a peer forwarded: it stays on this node.
  return dispatcher_.Dispatch(body, RequestContext{address, body, true, nullptr});
}

void ServerCore::JoinCluster(std::unique_ptr<RoomDirectory> directory) {
  directory_ = std::move(directory);
  RoomDirectory* codes = directory_.get();
  rooms_.SetCodeClaim([codes](const std::string& code) { return codes->ClaimCode(code); });
}

std::string ServerCore::ClusterRoom(const RoomRequest& request, std::string_view address,
                                    const RequestContext& context) {
  try {
    // A request a peer forwarded is for a room of ours: it is never sent on.
    if (!context.fromPeer && context.forward && !rooms_.KnowsToken(request.id)) {
      std::optional<std::string> node = directory_->TokenNode(request.id);
      if (node && *node != directory_->nodeUrl()) {
        *context.forward = ForwardRequestTo{*node, false};
        return {};
      }
      if (!node && request.verb == RoomVerb::Join) {
        std::optional<std::string> owner = directory_->CodeNode(request.roomCode);
        if (owner && *owner != directory_->nodeUrl()) {
          *context.forward = ForwardRequestTo{*owner, false};
          return {};
        }
      }
      if (!node && request.verb == RoomVerb::Quick) return ClusterQuick(request, address, context);
    }
    std::string answer = rooms_.Handle(request, address);
    RecordSeat(request);
    return answer;
  } catch (const StoreError&) {
    return WriteErrorAnswer(UnavailableError);
  }
}

std::string ServerCore::ClusterQuick(const RoomRequest& request, std::string_view address,
                                     const RequestContext& context) {
  // One QUICK at a time per node, so this node's waiting room and the
  // queue's row for it never disagree for long.
  std::lock_guard lock(quickMutex_);
  std::optional<std::string> node = directory_->ClaimQuickWaiter(request.live, request.id);
  if (node && *node != directory_->nodeUrl()) {
    // The waiter's node pairs the two in its room.
    *context.forward = ForwardRequestTo{*node, true};
    return {};
  }
  std::string answer = rooms_.Handle(request, address);
  RecordSeat(request);
  return answer;
}

void ServerCore::RecordSeat(const RoomRequest& request) {
  if (request.verb != RoomVerb::Create && request.verb != RoomVerb::Join && request.verb != RoomVerb::Quick) return;
  std::optional<RoomService::SeatView> seat = rooms_.SeatOf(request.id);
  if (!seat) return;
  directory_->RecordToken(request.id);
  if (request.verb != RoomVerb::Quick) return;
  if (seat->waiting) {
    directory_->EnqueueQuick(request.id, request.live);
  } else {
    for (const std::string& token : seat->tokens) directory_->DequeueQuick(token);
  }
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
    if (directory_) {
      try {
        directory_->RecordSession(request.id, hash);
      } catch (const StoreError&) {
        return WriteErrorAnswer(UnavailableError);
      }
    }
    std::lock_guard lock(sessionsMutex_);
    sessions_[request.id] = Session{std::move(hash), now};
    if (now - lastSessionSweepMs_ > 60'000) {
      lastSessionSweepMs_ = now;
      if (directory_) {
        try {
          directory_->ForgetOldSessions();
        } catch (const StoreError&) {
          // Tried again at the next sweep.
        }
      }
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
  if (directory_) {
    // The HELLO may have reached another node.
    try {
      std::optional<std::string> shared = directory_->TakeSession(request.id);
      if (hash.empty() && shared) hash = *shared;
    } catch (const StoreError&) {
      return WriteErrorAnswer(UnavailableError);
    }
  }
  if (!hash.empty() && !store_.EndPresence(hash)) return WriteErrorAnswer(UnavailableError);
  return std::string(OkWord);
}

}  // namespace varnstar
