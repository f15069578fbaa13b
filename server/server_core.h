#pragma once
// Everything behind the HTTP front: the store, the rooms, the handshake and
// the dispatcher that routes each request line to them.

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

class ServerCore {
 public:
  ServerCore(boost::asio::io_context& io, Store& store, const ServerLimits& limits, std::string version);
  ServerCore(std::vector<boost::asio::io_context*> ios, Store& store, const ServerLimits& limits, std::string version);

  void Start() { rooms_.Start(); }
  void Stop() { rooms_.Stop(); }

  // The answer text to one POST body. `peer` is the forwarding header's
  // value (empty when none was sent).
  std::string Answer(std::string_view body, std::string_view address, std::string_view peer = {});

  // From now on rooms held by other nodes of the same database are reached
  // through `directory`. Call before serving.
  void JoinCluster(std::unique_ptr<RoomDirectory> directory);

  // True while the store answers: the balancer's health check.
  bool Healthy() { return store_.Reachable(); }

  RoomService& rooms() { return rooms_; }

 private:
  std::string Hello(const RoomRequest& request);
  std::string Bye(const RoomRequest& request);
  std::string ClusterRoom(const RoomRequest& request, std::string_view body, std::string_view address, bool fromPeer);
  std::string ClusterQuick(const RoomRequest& request, std::string_view body, std::string_view address);
  std::string Forward(const std::string& node, std::string_view body);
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
