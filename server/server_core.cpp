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
// How often the per-client tables are swept. Their caps bound them between
// sweeps; the sweeps give idle entries back.
constexpr int64_t SweepEveryMs = 5'000;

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
      rooms_(ios, limits),
      sessionLimiter_(static_cast<double>(limits.requestsPerSecond), static_cast<double>(limits.requestBurst),
                      static_cast<std::size_t>(limits.maxTrackedKeys)),
      newPilotLimiter_(static_cast<double>(limits.newPilotsPerMinute) / 60.0,
                       static_cast<double>(limits.newPilotsPerMinute), static_cast<std::size_t>(limits.maxTrackedKeys)),
      social_(store, SocialLimits{}, &newPilotLimiter_, static_cast<std::size_t>(limits.maxTrackedKeys)),
      scores_(store, &newPilotLimiter_, static_cast<std::size_t>(limits.maxTrackedKeys)),
      sweepTimer_(std::make_unique<boost::asio::steady_timer>(*ios.at(0))),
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
  auto handshake = [this](const std::vector<std::string_view>& words, const RequestContext& context) {
    std::optional<RoomRequest> request = ReadRoomRequest(words);
    if (!request) return WriteErrorAnswer(BadRequestError);
    if (!sessionLimiter_.Allow(request->id, SteadyMs())) return WriteErrorAnswer(RateLimitError);
    return request->verb == RoomVerb::Hello ? Hello(*request, context.address) : Bye(*request);
  };
  dispatcher_.Register(std::string(HelloVerb), handshake);
  dispatcher_.Register(std::string(ByeVerb), handshake);
  social_.Register(dispatcher_);
  scores_.Register(dispatcher_);
}

std::string ServerCore::Answer(std::string_view body, std::string_view address, std::string_view peer) {
  const bool fromPeer = directory_ && !peer.empty() && directory_->FromPeer(peer);
  Dispatched dispatched = Dispatch(body, address, fromPeer, false);
  if (!dispatched.forward) return std::move(dispatched.answer);
  // Callers without an executor wait for the owner.
  std::optional<std::string> relayed = ForwardRequest(dispatched.forward->node, body, directory_->secret());
  if (relayed) return *relayed;
  if (!dispatched.forward->answerHereOnFailure) return OwnerLost(dispatched.forward->node);
  // Handled as a request a peer forwarded: it stays on this node.
  return Dispatch(body, address, true, false).answer;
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

ServerCore::~ServerCore() { storePool_.Stop(); }

ServerCore::Dispatched ServerCore::Dispatch(std::string_view body, std::string_view address, bool fromPeer,
                                            bool mayDefer) {
  Dispatched dispatched;
  dispatched.answer = dispatcher_.Dispatch(body, RequestContext{address, body, fromPeer, &dispatched.forward,
                                                                &dispatched.holder,
                                                                mayDefer ? &dispatched.deferred : nullptr});
  return dispatched;
}

bool ServerCore::NeedsStore(std::string_view body, bool cluster) {
  const std::size_t space = body.find(' ');
  const std::string_view verb = body.substr(0, space);
  if (verb == HelloVerb) {
    // Only a pilot key is looked up: "HELLO session version key".
    const std::size_t version = space == std::string_view::npos ? space : body.find(' ', space + 1);
    return version != std::string_view::npos && body.find(' ', version + 1) != std::string_view::npos;
  }
  if (verb == ByeVerb || verb == SocialVerb || verb == ScoreVerb || verb == BoardVerb) return true;
  // On a node of a cluster a new seat is recorded in the database. Other
  // room requests say so themselves when they need it (a token held
  // elsewhere that no lookup has found yet).
  return cluster && (verb == CreateVerb || verb == JoinVerb || verb == QuickVerb);
}

void ServerCore::Answer(std::string_view body, std::string_view address, RequestHeaders headers,
                        boost::asio::any_io_executor executor, std::function<void(CoreReply)> done) {
  const bool fromPeer = directory_ && !headers.peer.empty() && directory_->FromPeer(headers.peer);
  // A peer names the client it forwards for: the limits here count that one.
  if (fromPeer && !headers.forwardedFor.empty()) address = headers.forwardedFor;
  if (directory_ && !headers.balancerName.empty()) NoteBalancerName(headers.balancerName);
  const std::string_view balancerName = IsBalancerName(headers.balancerName) ? headers.balancerName : std::string_view();
  // Only a request that waits on something is copied: most are answered
  // here and now, from the connection's own buffers.
  auto owned = [&] {
    return std::make_shared<const Request>(
        Request{std::string(body), std::string(address), std::string(balancerName), fromPeer});
  };
  if (!NeedsStore(body, directory_ != nullptr)) {
    Dispatched dispatched = Dispatch(body, address, fromPeer, true);
    if (!dispatched.deferred) {
      if (!dispatched.forward) return done(Reply(std::move(dispatched), balancerName));
      return Deliver(std::move(dispatched), owned(), std::move(executor), std::move(done));
    }
  }
  AnswerOnStore(owned(), std::move(executor), std::move(done));
}

void ServerCore::AnswerOnStore(std::shared_ptr<const Request> request, boost::asio::any_io_executor executor,
                               std::function<void(CoreReply)> done) {
  storePool_.Run<Dispatched>(
      executor, std::chrono::milliseconds(storeLimits_.requestTimeoutMs),
      [this, request] { return Dispatch(request->body, request->address, request->fromPeer, false); },
      [this, request, executor, done = std::move(done)](std::optional<Dispatched> dispatched) mutable {
        if (!dispatched) return done(CoreReply{WriteErrorAnswer(UnavailableError), {}, {}});
        Deliver(std::move(*dispatched), std::move(request), std::move(executor), std::move(done));
      });
}

void ServerCore::Deliver(Dispatched dispatched, std::shared_ptr<const Request> request,
                         boost::asio::any_io_executor executor, std::function<void(CoreReply)> done) {
  if (!dispatched.forward) return done(Reply(std::move(dispatched), request->balancerName));
  ForwardRequestTo forward = std::move(*dispatched.forward);
  directory_->Forward(
      executor, forward.node, request->body,
      [this, forward, request, executor, done = std::move(done)](std::optional<ForwardedAnswer> relayed) mutable {
        // A room that moved, or whose node is gone: where it was is no more
        // to be trusted.
        if (!relayed || relayed->body == WriteErrorAnswer(RoomUnavailableError)) {
          directory_->Forget(forward.token, forward.code);
        }
        if (relayed) {
          return done(CoreReply{std::move(relayed->body), std::move(relayed->roomServer), std::move(relayed->roomCode)});
        }
        // The owner is gone (or unreachable): whether its rooms come back
        // elsewhere the database tells. A QUICK is paired here instead,
        // which records its seat.
        if (!forward.answerHereOnFailure) {
          return storePool_.Run<std::string>(
              executor, std::chrono::milliseconds(storeLimits_.requestTimeoutMs),
              [this, node = forward.node] { return OwnerLost(node); },
              [done = std::move(done)](std::optional<std::string> answer) {
                done(CoreReply{answer ? std::move(*answer) : std::string(TryAgainAnswer), {}, {}});
              });
        }
        auto here = std::make_shared<Request>(*request);
        here->fromPeer = true;
        AnswerOnStore(std::move(here), std::move(executor), std::move(done));
      },
      request->address);
}

CoreReply ServerCore::Reply(Dispatched dispatched, std::string_view balancerName) const {
  CoreReply reply{std::move(dispatched.answer), {}, {}};
  if (!dispatched.holder.here) return reply;
  // The balancer named this node in the request; one forwarded by a peer
  // came without the name, which the balancer's own requests told.
  if (!balancerName.empty()) {
    reply.roomServer = balancerName;
  } else if (std::shared_ptr<const std::string> name = balancerName_.load()) {
    reply.roomServer = *name;
  }
  if (!reply.roomServer.empty()) reply.roomCode = std::move(dispatched.holder.openedCode);
  return reply;
}

void ServerCore::NoteBalancerName(std::string_view name) {
  if (!IsBalancerName(name)) return;
  std::shared_ptr<const std::string> known = balancerName_.load();
  if (!known || *known != name) balancerName_.store(std::make_shared<const std::string>(name));
}

void ServerCore::CheckHealth(boost::asio::any_io_executor executor, std::function<void(bool)> done) {
  // A node whose store threads are all taken is not healthy either.
  storePool_.Run<bool>(
      executor, std::chrono::milliseconds(storeLimits_.requestTimeoutMs), [this] { return store_.Reachable(); },
      [done = std::move(done)](std::optional<bool> reachable) { done(reachable.value_or(false)); });
}

void ServerCore::JoinCluster(std::unique_ptr<RoomDirectory> directory) {
  directory_ = std::move(directory);
  // The claim holds a raw pointer. It stays valid because directory_ is declared before rooms_ and
  // so is destroyed after it.
  RoomDirectory* codes = directory_.get();
  rooms_.SetCodeClaim([codes](const std::string& code) { return codes->ClaimCode(code); });
}

std::string ServerCore::ClusterRoom(const RoomRequest& request, std::string_view address,
                                    const RequestContext& context) {
  const bool seats = request.verb == RoomVerb::Create || request.verb == RoomVerb::Join || request.verb == RoomVerb::Quick;
  auto defer = [&context] {
    *context.deferred = true;
    return std::string();
  };
  try {
    const bool known = rooms_.KnowsToken(request.id);
    // A request a peer forwarded is for a room of ours: it is never sent on.
    if (!context.fromPeer && context.forward && !known) {
      std::optional<std::string> node = directory_->KnownTokenNode(request.id);
      if (!node) {
        if (context.deferred) return defer();
        node = directory_->TokenNode(request.id);
      }
      if (node && *node != directory_->nodeUrl()) {
        *context.forward = ForwardRequestTo{*node, false, request.id, {}};
        return {};
      }
      if (!node && request.verb == RoomVerb::Join) {
        std::optional<std::string> owner = directory_->KnownCodeNode(request.roomCode);
        if (!owner) {
          if (context.deferred) return defer();
          owner = directory_->CodeNode(request.roomCode);
        }
        if (owner && *owner != directory_->nodeUrl()) {
          *context.forward = ForwardRequestTo{*owner, false, {}, request.roomCode};
          return {};
        }
      }
      if (!node && request.verb == RoomVerb::Quick) {
        if (context.deferred) return defer();
        return ClusterQuick(request, address, context);
      }
    }
    if (seats && context.deferred) return defer();
    std::string answer = rooms_.Handle(request, address);
    if (context.holder && known) context.holder->here = true;
    RecordSeat(request, context);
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
    *context.forward = ForwardRequestTo{*node, true, {}, {}};
    return {};
  }
  std::string answer = rooms_.Handle(request, address);
  RecordSeat(request, context);
  return answer;
}

void ServerCore::RecordSeat(const RoomRequest& request, const RequestContext& context) {
  if (request.verb != RoomVerb::Create && request.verb != RoomVerb::Join && request.verb != RoomVerb::Quick) return;
  std::optional<RoomService::SeatView> seat = rooms_.SeatOf(request.id);
  if (!seat) return;
  directory_->RecordToken(request.id);
  if (context.holder) {
    context.holder->here = true;
    if (request.verb == RoomVerb::Create) context.holder->openedCode = seat->code;
  }
  if (request.verb != RoomVerb::Quick) return;
  if (seat->waiting) {
    directory_->EnqueueQuick(request.id, request.live);
  } else {
    for (const std::string& token : seat->tokens) directory_->DequeueQuick(token);
  }
}

void ServerCore::Start() {
  rooms_.Start();
  {
    std::lock_guard lock(sweepMutex_);
    sweeping_ = true;
  }
  ScheduleSweep();
}

void ServerCore::Stop() {
  {
    std::lock_guard lock(sweepMutex_);
    sweeping_ = false;
    sweepTimer_->cancel();
  }
  rooms_.Stop();
}

void ServerCore::ScheduleSweep() {
  std::lock_guard lock(sweepMutex_);
  if (!sweeping_) return;
  sweepTimer_->expires_after(std::chrono::milliseconds(SweepEveryMs));
  sweepTimer_->async_wait([this](const boost::system::error_code& ec) {
    if (ec) return;
    Sweep(SteadyMs());
    ScheduleSweep();
  });
}

void ServerCore::Sweep(int64_t now) {
  {
    std::lock_guard lock(sessionsMutex_);
    std::erase_if(sessions_, [now](const auto& entry) { return now - entry.second.seenMs > SessionForgetMs; });
  }
  sessionLimiter_.Sweep(now);
  newPilotLimiter_.Sweep(now);
  social_.Sweep(now);
  scores_.Sweep(now);
  if (directory_ && now - lastDirectorySweepMs_ > 60'000) {
    lastDirectorySweepMs_ = now;
    // On the store's threads: this one is a network thread.
    storePool_.Run<bool>(
        sweepTimer_->get_executor(), std::chrono::milliseconds(storeLimits_.requestTimeoutMs),
        [this] {
          try {
            directory_->ForgetOldSessions();
          } catch (const StoreError&) {
            // Tried again at the next sweep.
          }
          return true;
        },
        [](std::optional<bool>) {});
  }
}

std::size_t ServerCore::TrackedEntries() {
  std::size_t sessions = 0;
  {
    std::lock_guard lock(sessionsMutex_);
    sessions = sessions_.size();
  }
  return sessions + sessionLimiter_.Size() + newPilotLimiter_.Size() + social_.TrackedKeys() + scores_.TrackedKeys();
}

std::string ServerCore::Hello(const RoomRequest& request, std::string_view address) {
  if (!request.pilotKey.empty()) {
    std::string hash = PilotKeyHash(request.pilotKey);
    // A key never seen becomes a pilot record: only a few per address.
    if (!store_.FindPilot(hash) && !newPilotLimiter_.Allow(address, SteadyMs())) return WriteErrorAnswer(RateLimitError);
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
    auto it = sessions_.find(request.id);
    if (it == sessions_.end()) {
      // Full: an old session goes; its BYE then ends no presence, which
      // times out on its own.
      if (sessions_.size() >= static_cast<std::size_t>(limits_.maxTrackedKeys)) sessions_.erase(sessions_.begin());
      sessions_.emplace(request.id, Session{std::move(hash), now});
    } else {
      it->second = Session{std::move(hash), now};
    }
  }
  return WriteVersionAnswer(version_);
}

std::string ServerCore::Bye(const RoomRequest& request) {
  std::string hash;
  {
    // The lock covers just the map; the directory and store calls below run without it.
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
      // Taken even when the hash was found here, so the shared entry goes away too. The local hash
      // wins when both exist.
      std::optional<std::string> shared = directory_->TakeSession(request.id);
      if (hash.empty() && shared) hash = *shared;
    } catch (const StoreError&) {
      return WriteErrorAnswer(UnavailableError);
    }
  }
  // A session without a known hash, such as one whose HELLO had no pilot key, has no presence to
  // end and still gets OK.
  if (!hash.empty() && !store_.EndPresence(hash)) return WriteErrorAnswer(UnavailableError);
  return std::string(OkWord);
}

}  // namespace varnstar
