#pragma once
// Everything behind the HTTP front: the store, the rooms, the handshake and
// the dispatcher that routes each request line to them.

#include <boost/asio/any_io_executor.hpp>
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

  void Start() { rooms_.Start(); }
  void Stop() { rooms_.Stop(); }

  // The answer text to one POST body. `peer` is the forwarding header's
  // value (empty when none was sent).
  std::string Answer(std::string_view body, std::string_view address, std::string_view peer = {});
  // The same, for the HTTP front: `done` gets the answer, at once or, for a
  // room held by another node, once that node answered (on `executor`), so
  // no thread waits on another node.
  void Answer(std::string body, std::string address, std::string_view peer, boost::asio::any_io_executor executor,
              std::function<void(std::string)> done);

  // From now on rooms held by other nodes of the same database are reached
  // through `directory`. Call before serving.
  void JoinCluster(std::unique_ptr<RoomDirectory> directory);

  // True while the store answers: the balancer's health check.
  bool Healthy() { return store_.Reachable(); }

  RoomService& rooms() { return rooms_; }
  // The cluster's directory once JoinCluster was called, else none.
  RoomDirectory* directory() { return directory_.get(); }

 private:
  std::string Hello(const RoomRequest& request);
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
  int64_t lastSessionSweepMs_ = 0;
};

}  // namespace varnstar
