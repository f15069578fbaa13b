#pragma once
// Everything behind the HTTP front: the store, the rooms, the handshake and
// the dispatcher that routes each request line to them.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <memory>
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

namespace boost::asio {
class io_context;
}

namespace varnstar {

// Not an answer: the front replies 503 instead, which a client takes as a
// dropped connection and retries, where any error answer would end its
// room. Given while a room's node died and another is taking it over.
inline constexpr std::string_view TryAgainAnswer = "\x01try again";

class ServerCore {
 public:
  ServerCore(boost::asio::io_context& io, Store& store, const ServerLimits& limits, std::string version);
  ServerCore(std::vector<boost::asio::io_context*> ios, Store& store, const ServerLimits& limits, std::string version);

  // Start also starts the sweeps of the per-client tables; Stop ends them.
  void Start();
  void Stop();

  // One sweep of the per-client tables (the timer runs it every few seconds).
  void Sweep(int64_t nowMs);
  // Entries kept in the per-client tables of this object (sessions, the
  // handshake's, Friends' and scores' limiters, not the rooms'): what a
  // flood of fresh keys could grow.
  std::size_t TrackedEntries();

  // The answer text to one POST body. `peer` is the forwarding header's
  // value (empty when none was sent).
  // `forwardedFor`: the client address a peer named for the request, which
  // replaces `address` when the request really is from a peer.
  std::string Answer(std::string_view body, std::string_view address, std::string_view peer = {},
                     std::string_view forwardedFor = {});
  // The same, for the HTTP front: `done` gets the answer, at once or, for a
  // room held by another node, once that node answered (on `executor`), so
  // no thread waits on another node.
  void Answer(std::string body, std::string address, std::string_view peer, boost::asio::any_io_executor executor,
              std::function<void(std::string)> done, std::string_view forwardedFor = {});

  // From now on rooms held by other nodes of the same database are reached
  // through `directory`. Call before serving.
  void JoinCluster(std::unique_ptr<RoomDirectory> directory);

  // True while the store answers: the balancer's health check.
  bool Healthy() { return store_.Reachable(); }

  RoomService& rooms() { return rooms_; }
  // The cluster's directory once JoinCluster was called, else none.
  RoomDirectory* directory() { return directory_.get(); }

 private:
  std::string Hello(const RoomRequest& request, std::string_view address);
  std::string Bye(const RoomRequest& request);
  std::string ClusterRoom(const RoomRequest& request, std::string_view address, const RequestContext& context);
  std::string ClusterQuick(const RoomRequest& request, std::string_view address, const RequestContext& context);
  // Handles the request here and records its seat; for a QUICK whose
  // waiter's node could not be reached.
  std::string AnswerHere(std::string_view body, std::string_view address);
  // The answer for a room whose node could not be reached.
  std::string OwnerLost(const std::string& node);
  // Records where a token that CREATE, JOIN or QUICK just seated here lives.
  void RecordSeat(const RoomRequest& request);

  std::unique_ptr<RoomDirectory> directory_;
  std::mutex quickMutex_;

  Store& store_;
  ServerLimits limits_;
  std::string version_;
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
};

}  // namespace varnstar
