#pragma once
// Several server nodes on one PostgreSQL database. A room lives in the
// memory of the node that opened it; the database records which node holds
// each room code and token, and keeps the Quick Match queue, so any node can
// take any request and forward it to the owner.

#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/settings.h"
#include "server/store.h"

namespace varnstar {

namespace postgres {
class ConnectionPool;
}

// The header a node sets on a request it forwards; its value is the secret
// every node of the database shares.
inline constexpr std::string_view ForwardedHeader = "X-Varnstar-Node";
// Beside it, the address of the client the request came from, so the
// owner's per-address limits count that client and not the forwarding node.
// Believed only together with the secret.
inline constexpr std::string_view ForwardedClientHeader = "X-Varnstar-Client";

// The balancer names the node it sends each request to (its server name);
// a node's answer to a room request names the node that holds the room, and
// an answer that opened a room gives its code, so that the balancer sends
// the room's later requests (and JOINs by its code) straight there.
inline constexpr std::string_view BalancerNameHeader = "Varnstar-Server";
inline constexpr std::string_view RoomServerHeader = "Varnstar-Room-Server";
inline constexpr std::string_view RoomCodeHeader = "Varnstar-Room-Code";

// A name the balancer may give a node: what goes back in RoomServerHeader.
bool IsBalancerName(std::string_view name);

// Another node's answer to a forwarded request, with its room headers.
struct ForwardedAnswer {
  std::string body;
  std::string roomServer;
  std::string roomCode;
};

class RoomDirectory {
 public:
  // One database session for each of the store's threads, with the limits'
  // timeouts. Throws StoreError when the database cannot be reached.
  RoomDirectory(const std::string& uri, std::string nodeUrl, const StoreLimits& limits = {});
  ~RoomDirectory();

  const std::string& nodeUrl() const { return nodeUrl_; }
  const std::string& secret() const { return secret_; }
  bool FromPeer(std::string_view headerValue) const;

  // Each of these throws StoreError when the database fails, so that the
  // request is answered "unavailable" and nothing half done is answered.
  // A code is ours unless a room on another node holds it.
  bool ClaimCode(const std::string& code);
  void RecordToken(const std::string& token);
  // These two remember what they found: the owners of tokens and codes
  // change only when a room moves, and a failed forward forgets them.
  std::optional<std::string> TokenNode(const std::string& token);
  std::optional<std::string> CodeNode(const std::string& code);
  // The remembered owner only, never the database: for the network threads.
  std::optional<std::string> KnownTokenNode(const std::string& token) const;
  std::optional<std::string> KnownCodeNode(const std::string& code) const;
  void Forget(const std::string& token, const std::string& code);
  // Takes the longest-waiting Quick Match entry of the mode (other than the
  // token itself) out of the queue, skipping those other nodes are taking
  // at the same moment: its node.
  std::optional<std::string> ClaimQuickWaiter(bool live, const std::string& token);
  void EnqueueQuick(const std::string& token, bool live);
  void DequeueQuick(const std::string& token);
  // The pilot of a session that said HELLO on any node, for its BYE.
  void RecordSession(const std::string& id, const std::string& keyHash);
  std::optional<std::string> TakeSession(const std::string& id);
  void ForgetOldSessions();

  // Room checkpoints and this node's lease, in one transaction: the lease
  // is renewed, the rooms saved and the rooms in `gone` dropped. Comes back
  // with the rooms of `rooms` and `holding` (the rooms saved here before)
  // that another node has taken over: this node must let them go. Nothing
  // when the database failed.
  std::optional<std::vector<std::string>> SaveHeldCheckpoints(const std::vector<RoomCheckpointRecord>& rooms,
                                                              const std::vector<std::string>& gone,
                                                              const std::vector<std::string>& holding = {});
  // The checkpoints saved under this node's URL, for a node started again.
  std::optional<std::vector<RoomCheckpointRecord>> HeldCheckpoints();
  // Takes over at most `most` rooms of nodes whose lease is older than
  // `staleMs`; another node taking the same rooms at the same moment gets
  // none of them. Nothing when the database failed.
  std::optional<std::vector<RoomCheckpointRecord>> AdoptOrphans(int64_t staleMs, int32_t most);
  // Whether the node renewed its lease in the last `ms`. Throws StoreError.
  bool NodeLeasedWithin(const std::string& node, int64_t ms);
  // A room taken up here: its code and tokens now lead to this node. Throws
  // StoreError when the database fails.
  void RecordAdoptedRoom(const std::string& code, const std::vector<std::string>& tokens);

  // POSTs `body` to the node at `nodeUrl` over one of the connections kept
  // open to it from `executor`'s thread (a new one when none is idle, or
  // when an idle one turns out closed), without blocking: `done` runs on
  // `executor` with its answer, or with nothing when the node cannot be
  // reached or does not answer 200 in time.
  // `client`: the address the request came from, sent on beside the secret.
  void Forward(boost::asio::any_io_executor executor, const std::string& nodeUrl, std::string body,
               std::function<void(std::optional<ForwardedAnswer>)> done, std::string_view client = {});

  // The kept connections, for the forwards in flight.
  struct Peers;

 private:
  struct Owners;

  std::string nodeUrl_;
  std::string secret_;
  std::unique_ptr<postgres::ConnectionPool> pool_;
  std::unique_ptr<Owners> owners_;
  std::unique_ptr<Peers> peers_;
};

// POSTs `body` to the protocol path of the node at `nodeUrl` on a
// connection of its own and returns its answer text; nothing when the node
// cannot be reached or does not answer 200 within a few seconds. For
// callers without a network thread.
std::optional<std::string> ForwardRequest(const std::string& nodeUrl, std::string_view body, const std::string& secret,
                                          std::string_view client = {});


}  // namespace varnstar
