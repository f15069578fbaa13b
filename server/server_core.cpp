#include "server/server_core.h"

#include <chrono>

#include "protocol/handshake.h"
#include "protocol/messages.h"
#include "protocol/requests.h"
#include "protocol/room_answer.h"
#include "protocol/scores.h"
#include "protocol/social.h"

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
                       std::string version, const StoreLimits& storeLimits)
    : store_(store),
      limits_(limits),
      version_(std::move(version)),
      storeLimits_(storeLimits),
      rooms_(std::move(ios), limits),
      sessionLimiter_(static_cast<double>(limits.requestsPerSecond), static_cast<double>(limits.requestBurst)),
      social_(store),
      scores_(store),
      storePool_(static_cast<int>(storeLimits.threads), static_cast<std::size_t>(storeLimits.queue)) {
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
  return forward->answerHereOnFailure ? AnswerHere(body, address) : WriteErrorAnswer(RoomUnavailableError);
}

ServerCore::~ServerCore() { storePool_.Stop(); }

bool ServerCore::NeedsStore(std::string_view body, bool fromPeer) const {
  const std::size_t space = body.find(' ');
  const std::string_view verb = body.substr(0, space);
  if (verb == HelloVerb) {
    // Only a pilot key is looked up: "HELLO session version key".
    const std::size_t version = body.find(' ', space == std::string_view::npos ? space : space + 1);
    return version != std::string_view::npos && body.find(' ', version + 1) != std::string_view::npos;
  }
  if (verb == ByeVerb || verb == SocialVerb || verb == ScoreVerb || verb == BoardVerb) return true;
  const bool seats = verb == CreateVerb || verb == JoinVerb || verb == QuickVerb;
  const bool inRoom = verb == StartVerb || verb == PollVerb || verb == LaunchVerb || verb == TurnVerb ||
                      verb == AgainVerb || verb == LeaveVerb;
  if (!directory_ || !(seats || inRoom)) return false;
  // On a node of a cluster a new seat is recorded in the database, and a
  // token of another node's room is looked up there.
  if (seats) return true;
  if (fromPeer || space == std::string_view::npos) return false;
  const std::size_t end = body.find(' ', space + 1);
  return !rooms_.KnowsToken(std::string(body.substr(space + 1, end == std::string_view::npos ? end : end - space - 1)));
}

void ServerCore::Answer(std::string body, std::string address, std::string_view peer,
                        boost::asio::any_io_executor executor, std::function<void(std::string)> done) {
  const bool fromPeer = directory_ && !peer.empty() && directory_->FromPeer(peer);
  auto request = std::make_shared<const std::pair<std::string, std::string>>(std::move(body), std::move(address));
  if (!NeedsStore(request->first, fromPeer)) {
    Dispatched dispatched;
    dispatched.answer =
        dispatcher_.Dispatch(request->first, RequestContext{request->second, request->first, fromPeer, &dispatched.forward});
    return Deliver(std::move(dispatched), std::move(request), std::move(executor), std::move(done));
  }
  storePool_.Run<Dispatched>(
      executor, std::chrono::milliseconds(storeLimits_.requestTimeoutMs),
      [this, request, fromPeer] {
        Dispatched dispatched;
        dispatched.answer = dispatcher_.Dispatch(request->first,
                                                 RequestContext{request->second, request->first, fromPeer, &dispatched.forward});
        return dispatched;
      },
      [this, request, executor, done = std::move(done)](std::optional<Dispatched> dispatched) mutable {
        if (!dispatched) return done(WriteErrorAnswer(UnavailableError));
        Deliver(std::move(*dispatched), std::move(request), std::move(executor), std::move(done));
      });
}

void ServerCore::Deliver(Dispatched dispatched, std::shared_ptr<const std::pair<std::string, std::string>> request,
                         boost::asio::any_io_executor executor, std::function<void(std::string)> done) {
  if (!dispatched.forward) return done(std::move(dispatched.answer));
  const bool here = dispatched.forward->answerHereOnFailure;
  ForwardRequestAsync(
      executor, dispatched.forward->node, request->first, directory_->secret(),
      [this, here, request, executor, done = std::move(done)](std::optional<std::string> relayed) mutable {
        if (relayed) return done(std::move(*relayed));
        // The owner is gone (or unreachable): its rooms went with it. A
        // QUICK is paired here instead, which records its seat.
        if (!here) return done(WriteErrorAnswer(RoomUnavailableError));
        storePool_.Run<std::string>(
            executor, std::chrono::milliseconds(storeLimits_.requestTimeoutMs),
            [this, request] { return AnswerHere(request->first, request->second); },
            [done = std::move(done)](std::optional<std::string> answer) {
              done(answer ? std::move(*answer) : WriteErrorAnswer(UnavailableError));
            });
      });
}

void ServerCore::CheckHealth(boost::asio::any_io_executor executor, std::function<void(bool)> done) {
  // A node whose store threads are all taken is not healthy either.
  storePool_.Run<bool>(
      executor, std::chrono::milliseconds(storeLimits_.requestTimeoutMs), [this] { return store_.Reachable(); },
      [done = std::move(done)](std::optional<bool> reachable) { done(reachable.value_or(false)); });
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
