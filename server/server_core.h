#pragma once
// Everything behind the HTTP front: the store, the rooms, the handshake and
// the dispatcher that routes each request line to them.

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/dispatcher.h"
#include "server/forwarding.h"
#include "server/rate_limit.h"
#include "server/rooms.h"
#include "server/scores.h"
#include "server/settings.h"
#include "server/social.h"
#include "server/store.h"
#include "server/store_pool.h"

namespace boost::asio {
class io_context;
}

namespace varnstar {

// What the HTTP front learns of a request besides its body.
struct RequestHeaders {
  std::string_view peer;          // the forwarding header's value (a node's secret), or empty
  std::string_view balancerName;  // the name the balancer gave this node for the request, or empty
  // The client a peer forwarded the request for; believed only from a peer.
  std::string_view forwardedFor;
};

// What the HTTP front sends back: the answer text, and for the balancer the
// name of the node that holds the request's room and the code of a room the
// request opened (each empty when there is none to tell).
struct CoreReply {
  std::string body;
  std::string roomServer;
  std::string roomCode;
};

// Not an answer: the front replies 503 instead, which a client takes as a
// dropped connection and retries, where any error answer would end its
// room. Given while a room's node died and another is taking it over.
inline constexpr std::string_view TryAgainAnswer = "\x01try again";

class ServerCore {
 public:
  ServerCore(boost::asio::io_context& io, Store& store, const ServerLimits& limits, std::string version);
  ServerCore(std::vector<boost::asio::io_context*> ios, Store& store, const ServerLimits& limits, std::string version,
             const StoreLimits& storeLimits = {});
  ~ServerCore();

  // Start also starts the sweeps of the per-client tables; Stop ends them.
  void Start();
  void Stop();
  // Lets the store's threads finish and joins them: call once the network
  // threads have ended, before the store goes.
  void StopStore() { storePool_.Stop(); }

  // One sweep of the per-client tables (the timer runs it every few seconds).
  void Sweep(int64_t nowMs);
  // Entries kept in the per-client tables of this object (sessions, the
  // handshake's, Friends' and scores' limiters, not the rooms'): what a
  // flood of fresh keys could grow.
  std::size_t TrackedEntries();

  // The answer text to one POST body. `peer` is the forwarding header's
  // value (empty when none was sent).
  std::string Answer(std::string_view body, std::string_view address, std::string_view peer = {});
  // The same, for the HTTP front: `done` gets the answer on `executor`, at
  // once when the request needs neither the store nor another node, else
  // once the store's threads or the room's node answered, so no network
  // thread ever waits on either.
  // `body` and `address` need to last only for the call.
  void Answer(std::string_view body, std::string_view address, RequestHeaders headers,
              boost::asio::any_io_executor executor, std::function<void(CoreReply)> done);

  // From now on rooms held by other nodes of the same database are reached
  // through `directory`. Call before serving.
  void JoinCluster(std::unique_ptr<RoomDirectory> directory);

  // True while the store answers: the balancer's health check. Blocking;
  // the HTTP front asks CheckHealth, which runs it on the store's threads.
  bool Healthy() { return store_.Reachable(); }
  void CheckHealth(boost::asio::any_io_executor executor, std::function<void(bool)> done);

  RoomService& rooms() { return rooms_; }
  // The cluster's directory once JoinCluster was called, else none.
  RoomDirectory* directory() { return directory_.get(); }

 private:
  std::string Hello(const RoomRequest& request, std::string_view address);
  std::string Bye(const RoomRequest& request);
  std::string ClusterRoom(const RoomRequest& request, std::string_view address, const RequestContext& context);
  std::string ClusterQuick(const RoomRequest& request, std::string_view address, const RequestContext& context);
  struct Request {
    std::string body;
    std::string address;
    std::string balancerName;
    bool fromPeer = false;
  };
  struct Dispatched {
    std::string answer;
    std::optional<ForwardRequestTo> forward;
    RoomHolder holder;
    bool deferred = false;
  };
  // The dispatcher's answer. With `mayDefer` (on a network thread) a
  // handler that would wait on the database answers nothing and says so.
  Dispatched Dispatch(std::string_view body, std::string_view address, bool fromPeer, bool mayDefer);
  // Whether answering `body` surely waits on the database: such requests go
  // to the store's threads at once.
  static bool NeedsStore(std::string_view body, bool cluster);
  void AnswerOnStore(std::shared_ptr<const Request> request, boost::asio::any_io_executor executor,
                     std::function<void(CoreReply)> done);
  // The answer, or the room's node's (forwarded from `executor`'s thread);
  // `done` runs there.
  void Deliver(Dispatched dispatched, std::shared_ptr<const Request> request, boost::asio::any_io_executor executor,
               std::function<void(CoreReply)> done);
  CoreReply Reply(Dispatched dispatched, std::string_view balancerName) const;
  // The answer for a room whose node could not be reached. Asks the
  // database: for the store's threads.
  std::string OwnerLost(const std::string& node);
  // Records where a token that CREATE, JOIN or QUICK just seated here lives.
  void RecordSeat(const RoomRequest& request, const RequestContext& context);
  void NoteBalancerName(std::string_view name);

  std::unique_ptr<RoomDirectory> directory_;
  std::mutex quickMutex_;
  // The balancer's name for this node, as its requests last said it.
  std::atomic<std::shared_ptr<const std::string>> balancerName_;

  Store& store_;
  ServerLimits limits_;
  std::string version_;
  StoreLimits storeLimits_;
  RoomService rooms_;
  RateLimiter sessionLimiter_;
  // New pilot records (a key never seen) per client address.
  RateLimiter newPilotLimiter_;
  SocialService social_;
  Dispatcher dispatcher_;
  ScoreService scores_;
  // Sessions that said HELLO with a pilot key, for BYE to end the presence.
  std::mutex sessionsMutex_;
  struct Session {
    std::string keyHash;
    int64_t seenMs = 0;
  };
  std::unordered_map<std::string, Session> sessions_;
  void ScheduleSweep();
  std::unique_ptr<boost::asio::steady_timer> sweepTimer_;
  std::mutex sweepMutex_;
  bool sweeping_ = false;
  int64_t lastDirectorySweepMs_ = 0;
  // Last, so that its threads are stopped (~ServerCore) before anything
  // they use goes.
  StorePool storePool_;
};

}  // namespace varnstar
