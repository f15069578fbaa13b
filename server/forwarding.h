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

#include "server/store.h"

namespace varnstar {

namespace postgres {
class ConnectionPool;
}

// The header a node sets on a request it forwards; its value is the secret
// every node of the database shares.
inline constexpr std::string_view ForwardedHeader = "X-Varnstar-Node";

class RoomDirectory {
 public:
  // Throws StoreError when the database cannot be reached.
  RoomDirectory(const std::string& uri, std::string nodeUrl, int poolSize = 4);
  ~RoomDirectory();

  const std::string& nodeUrl() const { return nodeUrl_; }
  const std::string& secret() const { return secret_; }
  bool FromPeer(std::string_view headerValue) const;

  // Each of these throws StoreError when the database fails, so that the
  // request is answered "unavailable" and nothing half done is answered.
  // A code is ours unless a room on another node holds it.
  bool ClaimCode(const std::string& code);
  void RecordToken(const std::string& token);
  std::optional<std::string> TokenNode(const std::string& token);
  std::optional<std::string> CodeNode(const std::string& code);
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

 private:
  std::string nodeUrl_;
  std::string secret_;
  std::unique_ptr<postgres::ConnectionPool> pool_;
};

// POSTs `body` to the protocol path of the node at `nodeUrl` and returns its
// answer text; nothing when the node cannot be reached or does not answer
// 200 within a few seconds.
std::optional<std::string> ForwardRequest(const std::string& nodeUrl, std::string_view body, const std::string& secret);

// The same without blocking a thread: `done` runs on `executor` with the
// answer, or with nothing when the node cannot be reached in time.
void ForwardRequestAsync(boost::asio::any_io_executor executor, const std::string& nodeUrl, std::string body,
                         const std::string& secret, std::function<void(std::optional<std::string>)> done);

}  // namespace varnstar
