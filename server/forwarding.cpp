/*
 * Keeps in Postgres which node holds which room, token and waiting player, and passes requests to
 * that node over HTTP. Token and code lookups try a bounded map in memory before the database; an
 * entry there can outlive the room's move, so Forget drops it once a forward has failed.
 * Statements run through Must throw StoreError, while the checkpoint methods report failure as
 * nullopt and leave the caller to try again. Forward works asynchronously on a network thread and
 * reuses connections; ForwardRequest blocks its caller and opens a new one. Both send the cluster
 * secret that FromPeer compares on the receiving node.
 */
#include "server/forwarding.h"

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "protocol/messages.h"
#include "server/postgres_pool.h"

namespace varnstar {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

// The character ranges are written out so the locale has no say. Empty text and text of 65
// characters fail, as does a name with a space, a slash or a line break.
bool IsBalancerName(std::string_view name) {
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
}

namespace {

using namespace postgres;

// Each entry is a name, its SQL and the number of values it takes. That number must match the
// highest $n in the text, and callers pass their values in the order of the $n.
constexpr NamedStatement DirectoryStatements[] = {
    // A row left by a node that died or by a room that closed is taken
    // over; only a room that another node still holds keeps its code.
    {"claim_code",
     "INSERT INTO room_codes (code, node_url) VALUES ($1, $2) ON CONFLICT (code) DO UPDATE SET"
     " node_url = excluded.node_url, opened_at = now()"
     " WHERE room_codes.node_url = excluded.node_url OR room_codes.opened_at < now() - interval '1 day'"
     " RETURNING code",
     2},
    {"record_token",
     "INSERT INTO room_tokens (token, node_url) VALUES ($1, $2) ON CONFLICT (token) DO UPDATE SET"
     " node_url = excluded.node_url, seen_at = now()",
     2},
    {"token_node", "SELECT node_url FROM room_tokens WHERE token = $1", 1},
    {"code_node", "SELECT node_url FROM room_codes WHERE code = $1", 1},
    {"claim_waiter",
     "DELETE FROM quick_queue WHERE token = (SELECT token FROM quick_queue WHERE live = $1 AND token <> $2"
     " ORDER BY queued_at LIMIT 1 FOR UPDATE SKIP LOCKED) RETURNING node_url",
     2},
    {"enqueue_quick",
     "INSERT INTO quick_queue (token, live, node_url) VALUES ($1, $2, $3) ON CONFLICT (token) DO NOTHING", 3},
    {"dequeue_quick", "DELETE FROM quick_queue WHERE token = $1", 1},
    {"secret", "SELECT secret FROM cluster_secret LIMIT 1", 0},
    {"record_session",
     "INSERT INTO sessions (id, key_hash) VALUES ($1, $2) ON CONFLICT (id) DO UPDATE SET"
     " key_hash = excluded.key_hash, seen_at = now()",
     2},
    {"take_session", "DELETE FROM sessions WHERE id = $1 RETURNING key_hash", 1},
    // Sessions quiet for a day are forgotten, like a node forgets them.
    {"forget_sessions", "DELETE FROM sessions WHERE seen_at < now() - interval '1 day'", 0},
    // Checkpoints and leases. The database's clock decides whether a lease
    // ran out, so the nodes' clocks need not agree.
    {"renew_lease",
     "INSERT INTO node_leases (node_url, renewed_at) VALUES ($1, clock_timestamp())"
     " ON CONFLICT (node_url) DO UPDATE SET renewed_at = excluded.renewed_at",
     1},
    // A row another node took over is left alone: no row comes back.
    {"save_checkpoint",
     "INSERT INTO room_checkpoints (code, node_url, body) VALUES ($1, $2, $3) ON CONFLICT (code) DO UPDATE SET"
     " body = excluded.body, saved_at = clock_timestamp() WHERE room_checkpoints.node_url = excluded.node_url"
     " RETURNING 1",
     3},
    {"drop_checkpoint", "DELETE FROM room_checkpoints WHERE code = $1 AND node_url = $2", 2},
    {"held_checkpoints", "SELECT code, body FROM room_checkpoints WHERE node_url = $1 ORDER BY code", 1},
    {"held_codes", "SELECT code FROM room_checkpoints WHERE node_url = $1", 1},
    // Nodes whose lease is older than $2 ms, locked for the takeover; a node
    // another taker is busy with is skipped.
    {"lock_stale_leases",
     "SELECT node_url FROM node_leases WHERE node_url <> $1"
     " AND renewed_at < clock_timestamp() - $2::bigint * interval '1 millisecond'"
     " ORDER BY node_url FOR UPDATE SKIP LOCKED",
     2},
    {"adopt_rooms",
     "UPDATE room_checkpoints SET node_url = $1, saved_at = clock_timestamp() WHERE code IN"
     " (SELECT code FROM room_checkpoints WHERE node_url = $2 ORDER BY code LIMIT $3 FOR UPDATE SKIP LOCKED)"
     " RETURNING code, body",
     3},
    {"move_code", "UPDATE room_codes SET node_url = $2, opened_at = now() WHERE code = $1", 2},
    {"leased_within",
     "SELECT 1 FROM node_leases WHERE node_url = $1"
     " AND renewed_at >= clock_timestamp() - $2::bigint * interval '1 millisecond'",
     2},
};

// Runs one statement outside a transaction, so two calls in a row are not atomic together. A
// result without rows is no failure here; callers such as ClaimCode read a meaning into it.
Result Must(ConnectionPool& pool, const char* name, const std::vector<std::string>& values) {
  auto c = pool.Acquire();
  if (!c) throw StoreError("No database connection free");
  Result result = c->Run(name, values);
  if (!result.Ok()) throw StoreError(result.Error());
  return result;
}

// No row gives nullopt, which is not the same as a row holding empty text. Only the first column
// is read, so a statement used with this should return the wanted value there.
std::optional<std::string> FirstText(const Result& result) {
  if (result.Rows() == 0) return std::nullopt;
  return result.Text(0, 0);
}

}  // namespace

// The owners of tokens and codes as last looked up, bounded: when full it
// starts again empty (the database still knows them all).
struct RoomDirectory::Owners {
  // Counted for each map separately, so both together may reach 400,000 entries.
  static constexpr std::size_t Limit = 200'000;
  // Guards both maps; mutable so that the const Find can lock it.
  mutable std::mutex mutex;
  std::unordered_map<std::string, std::string> byToken;
  std::unordered_map<std::string, std::string> byCode;

  // Pass one of this object's own maps: the mutex covers no other. The owner is returned as a
  // copy, so it stays good when another thread clears the map right after.
  std::optional<std::string> Find(const std::unordered_map<std::string, std::string>& map,
                                  const std::string& key) const {
    std::lock_guard lock(mutex);
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
  }
  // Replaces an owner already kept. The size is checked before the key is looked at, so at 200,000
  // entries even a known key empties the map, which then holds just this one.
  void Keep(std::unordered_map<std::string, std::string>& map, const std::string& key, const std::string& node) {
    std::lock_guard lock(mutex);
    if (map.size() >= Limit) map.clear();
    map[key] = node;
  }
};

// Idle kept-alive connections to the other nodes, by the network thread's
// context that made them (a connection stays on its thread) and the node.
struct RoomDirectory::Peers {
  // For one pair of context and node, not for the whole pool.
  static constexpr std::size_t IdleLimit = 32;
  std::mutex mutex;
  std::map<std::pair<const void*, std::string>, std::vector<std::unique_ptr<beast::tcp_stream>>> idle;

  // Hands over the connection given back last, the one least likely to have been closed by the
  // other end for idleness. It leaves the pool, so two forwards cannot write to the same stream;
  // null tells the caller to connect.
  std::unique_ptr<beast::tcp_stream> Take(const void* context, const std::string& node) {
    std::lock_guard lock(mutex);
    auto it = idle.find({context, node});
    if (it == idle.end() || it->second.empty()) return nullptr;
    std::unique_ptr<beast::tcp_stream> stream = std::move(it->second.back());
    it->second.pop_back();
    return stream;
  }
  // A stream beyond the limit is not stored and closes as the parameter is destroyed.
  void Give(const void* context, const std::string& node, std::unique_ptr<beast::tcp_stream> stream) {
    std::lock_guard lock(mutex);
    auto& streams = idle[{context, node}];
    if (streams.size() < IdleLimit) streams.push_back(std::move(stream));
  }
};

RoomDirectory::RoomDirectory(const std::string& uri, std::string nodeUrl, const StoreLimits& limits)
    : nodeUrl_(std::move(nodeUrl)),
      pool_(std::make_unique<ConnectionPool>(uri, static_cast<int>(limits.threads), DirectoryStatements,
                                             TimeoutsOf(limits))),
      owners_(std::make_unique<Owners>()),
      peers_(std::make_unique<Peers>()) {
  std::optional<std::string> secret = FirstText(Must(*pool_, "secret", {}));
  // An empty secret is refused as well as a missing one, since FromPeer would find an empty header
  // value equal to it.
  if (!secret || secret->empty()) throw StoreError("The store has no node secret");
  secret_ = *secret;
}

RoomDirectory::~RoomDirectory() = default;

bool RoomDirectory::FromPeer(std::string_view headerValue) const {
  // Compared in full every time, so the timing tells nothing of the secret.
  if (headerValue.size() != secret_.size()) return false;
  // Gathers the differing bits of all positions. A bit once set by a mismatch cannot be cleared by
  // later bytes that match, so zero at the end means equal throughout.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < secret_.size(); ++i) difference |= static_cast<unsigned char>(headerValue[i] ^ secret_[i]);
  return difference == 0;
}

// The statement returns the code when it inserted or updated the row. A row of another node opened
// less than a day ago fails its WHERE, no row comes back and the answer is false. Claiming a code
// this node already has succeeds and renews its time.
bool RoomDirectory::ClaimCode(const std::string& code) {
  return Must(*pool_, "claim_code", {code, nodeUrl_}).Rows() > 0;
}

// An upsert: a token that led to another node leads here afterwards, and recording it twice only
// refreshes its time.
void RoomDirectory::RecordToken(const std::string& token) { Must(*pool_, "record_token", {token, nodeUrl_}); }

// A token the database does not know is not remembered as missing, so one recorded later is found
// by the next call. A remembered owner is returned without asking the database again, even if the
// room has moved since.
std::optional<std::string> RoomDirectory::TokenNode(const std::string& token) {
  if (std::optional<std::string> known = KnownTokenNode(token)) return known;
  std::optional<std::string> node = FirstText(Must(*pool_, "token_node", {token}));
  if (node) owners_->Keep(owners_->byToken, token, *node);
  return node;
}

std::optional<std::string> RoomDirectory::CodeNode(const std::string& code) {
  if (std::optional<std::string> known = KnownCodeNode(code)) return known;
  std::optional<std::string> node = FirstText(Must(*pool_, "code_node", {code}));
  if (node) owners_->Keep(owners_->byCode, code, *node);
  return node;
}

// Reads memory only, so it suits a thread that must not wait on the database. Nullopt means not
// looked up yet, not that the token has no owner.
std::optional<std::string> RoomDirectory::KnownTokenNode(const std::string& token) const {
  return owners_->Find(owners_->byToken, token);
}

std::optional<std::string> RoomDirectory::KnownCodeNode(const std::string& code) const {
  return owners_->Find(owners_->byCode, code);
}

// Erases under the lock directly. Find and Keep lock the same mutex, which is not recursive, so
// neither may be called from in here. An empty token or code is skipped.
void RoomDirectory::Forget(const std::string& token, const std::string& code) {
  std::lock_guard lock(owners_->mutex);
  if (!token.empty()) owners_->byToken.erase(token);
  if (!code.empty()) owners_->byCode.erase(code);
}

// Takes the oldest waiter of the same kind, other than the asking token itself, and returns its
// node. Finding and deleting are one statement and locked rows are skipped, so two nodes asking at
// once cannot get the same waiter. Nullopt means there is none to pair with.
std::optional<std::string> RoomDirectory::ClaimQuickWaiter(bool live, const std::string& token) {
  return FirstText(Must(*pool_, "claim_waiter", {live ? "true" : "false", token}));
}

// A token already queued keeps its place, its kind and its node; the second call changes nothing.
void RoomDirectory::EnqueueQuick(const std::string& token, bool live) {
  Must(*pool_, "enqueue_quick", {token, live ? "true" : "false", nodeUrl_});
}

void RoomDirectory::RecordSession(const std::string& id, const std::string& keyHash) {
  Must(*pool_, "record_session", {id, keyHash});
}

// Reading deletes the session, so it can be taken once: a second call with the same id gets
// nullopt.
std::optional<std::string> RoomDirectory::TakeSession(const std::string& id) {
  return FirstText(Must(*pool_, "take_session", {id}));
}

void RoomDirectory::ForgetOldSessions() { Must(*pool_, "forget_sessions", {}); }

void RoomDirectory::DequeueQuick(const std::string& token) { Must(*pool_, "dequeue_quick", {token}); }

// Renews the lease and stores the batch in one transaction, so both take effect or neither does.
// Returns the codes this node no longer holds; nullopt means nothing was kept. A code passed in
// both rooms and holding is listed twice when another node has it.
std::optional<std::vector<std::string>> RoomDirectory::SaveHeldCheckpoints(
    const std::vector<RoomCheckpointRecord>& rooms, const std::vector<std::string>& gone,
    const std::vector<std::string>& holding) {
  auto c = pool_->Acquire();
  if (!c || !c->Exec("BEGIN").Ok()) return std::nullopt;
  std::vector<std::string> lost;
  // The lease first: a node taking this one's rooms over holds the lease's
  // row while it does, so the list read below already shows what it took.
  bool ok = c->Run("renew_lease", {nodeUrl_}).Ok();
  for (std::size_t i = 0; ok && i < rooms.size(); ++i) {
    // A new code is inserted and an own row updated, and both return a row. No row therefore means
    // the code belongs to another node, which is a loss to report and not an error.
    Result saved = c->Run("save_checkpoint", {rooms[i].code, nodeUrl_, rooms[i].body});
    ok = saved.Ok();
    if (ok && saved.Rows() == 0) lost.push_back(rooms[i].code);
  }
  // The node is part of the condition, so a row another node has taken over survives. Deleting no
  // row is no failure.
  for (std::size_t i = 0; ok && i < gone.size(); ++i) ok = c->Run("drop_checkpoint", {gone[i], nodeUrl_}).Ok();
  std::unordered_set<std::string> held;
  // Read after the saves and deletes of the same transaction, so a room stored for the first time
  // above already counts as held.
  if (ok && !holding.empty()) {
    Result mine = c->Run("held_codes", {nodeUrl_});
    ok = mine.Ok();
    for (int row = 0; ok && row < mine.Rows(); ++row) held.insert(mine.Text(row, 0));
  }
  // COMMIT is not sent once a step has failed. The rollback ends the transaction before the
  // connection goes back to the pool, where the next user expects none open.
  if (!ok || !c->Exec("COMMIT").Ok()) {
    c->Exec("ROLLBACK");
    return std::nullopt;
  }
  // Catches rooms that had nothing to save this time. With A, B and C in holding and rows for A
  // and C, B is reported as lost.
  for (const std::string& code : holding) {
    if (!held.count(code)) lost.push_back(code);
  }
  return lost;
}

// Looks rows up by this node's URL, so a node started again under the same URL finds the rooms it
// stored before. An empty list means it holds none; nullopt means the read failed.
std::optional<std::vector<RoomCheckpointRecord>> RoomDirectory::HeldCheckpoints() {
  auto c = pool_->Acquire();
  if (!c) return std::nullopt;
  Result held = c->Run("held_checkpoints", {nodeUrl_});
  if (!held.Ok()) return std::nullopt;
  std::vector<RoomCheckpointRecord> rooms;
  for (int row = 0; row < held.Rows(); ++row) rooms.push_back({held.Text(row, 0), held.Text(row, 1)});
  return rooms;
}

// Moves at most `most` rooms to this node over all stale nodes together. The lease rows are left
// as they are, so a node with rooms still to move is found stale again by the next call.
std::optional<std::vector<RoomCheckpointRecord>> RoomDirectory::AdoptOrphans(int64_t staleMs, int32_t most) {
  auto c = pool_->Acquire();
  if (!c || !c->Exec("BEGIN").Ok()) return std::nullopt;
  // The dead nodes' lease rows stay locked until the rooms are moved: a
  // node renewing its lease meanwhile waits, then sees what it lost, and a
  // second taker skips those nodes.
  Result stale = c->Run("lock_stale_leases", {nodeUrl_, std::to_string(staleMs)});
  std::vector<RoomCheckpointRecord> rooms;
  bool ok = stale.Ok();
  for (int row = 0; ok && row < stale.Rows() && static_cast<int32_t>(rooms.size()) < most; ++row) {
    // Asks for what is left of the limit: with 256 allowed and 200 rooms from the first node, the
    // second is asked for 56.
    Result taken = c->Run("adopt_rooms", {nodeUrl_, stale.Text(row, 0), std::to_string(most - static_cast<int32_t>(rooms.size()))});
    ok = taken.Ok();
    for (int r = 0; ok && r < taken.Rows(); ++r) rooms.push_back({taken.Text(r, 0), taken.Text(r, 1)});
  }
  // After a rollback the rooms still belong to the old node, so the list gathered so far must not
  // be returned.
  if (!ok || !c->Exec("COMMIT").Ok()) {
    c->Exec("ROLLBACK");
    return std::nullopt;
  }
  return rooms;
}

// False both for a lease that is too old and for a node that has no lease row.
bool RoomDirectory::NodeLeasedWithin(const std::string& node, int64_t ms) {
  return Must(*pool_, "leased_within", {node, std::to_string(ms)}).Rows() > 0;
}

// Separate statements, not a transaction: a throw midway leaves the earlier ones in force.
// Repeating the whole call is harmless, as each statement sets the same owner again. A code
// without a row is not given one.
void RoomDirectory::RecordAdoptedRoom(const std::string& code, const std::vector<std::string>& tokens) {
  Must(*pool_, "move_code", {code, nodeUrl_});
  for (const std::string& token : tokens) RecordToken(token);
}

namespace {

// How long a node waits for another before the room counts as gone.
constexpr std::chrono::seconds ForwardTimeout(5);

// The authority goes into the Host header as written in the URL; host and port are the parts the
// resolver needs, the port as text.
struct NodeAddress {
  std::string authority;
  std::string host;
  std::string port;
};

// Expects a URL with "//" and no path after the port. The authority "node-a:8080" gives host
// "node-a" and port "8080"; without a colon the port is "80".
NodeAddress AddressOf(const std::string& nodeUrl) {
  NodeAddress address;
  address.authority = nodeUrl.substr(nodeUrl.find("//") + 2);
  // The last colon, since an IPv6 host has colons of its own before the one that starts the port.
  const std::size_t colon = address.authority.rfind(':');
  address.host = colon == std::string::npos ? address.authority : address.authority.substr(0, colon);
  address.port = colon == std::string::npos ? "80" : address.authority.substr(colon + 1);
  // The resolver wants an IPv6 host without its brackets; the authority keeps them.
  if (address.host.size() > 2 && address.host.front() == '[') address.host = address.host.substr(1, address.host.size() - 2);
  return address;
}

http::request<http::string_body> ForwardedPost(const NodeAddress& address, std::string body, const std::string& secret,
                                               bool keepAlive, std::string_view client) {
  // The 11 is Beast's way of writing HTTP/1.1.
  http::request<http::string_body> request(http::verb::post, std::string(ProtocolPath), 11);
  request.set(http::field::host, address.authority);
  request.set(http::field::content_type, "text/plain");
  request.set(ForwardedHeader, secret);
  if (!client.empty()) request.set(ForwardedClientHeader, client);
  request.keep_alive(keepAlive);
  request.body() = std::move(body);
  // Derives the content length from the body, so it has to follow the line that sets it.
  request.prepare_payload();
  return request;
}

// A missing header and an empty one both give empty text.
std::string HeaderText(const http::response<http::string_body>& response, std::string_view name) {
  auto it = response.find(name);
  return it == response.end() ? std::string() : std::string(it->value());
}

}  // namespace

// One forwarded request in flight, kept alive by its own handlers, which
// all run on the executor's thread.
struct AsyncForward : std::enable_shared_from_this<AsyncForward> {
  // Members are initialised in the order they are declared, so nodeUrl must stay above address and
  // executor above context. `this->nodeUrl` is spelled out because the parameter of the same name
  // has already been moved from.
  AsyncForward(boost::asio::any_io_executor executor, RoomDirectory::Peers& peers, std::string nodeUrl,
               std::function<void(std::optional<ForwardedAnswer>)> done)
      : executor(executor),
        context(&boost::asio::query(executor, boost::asio::execution::context)),
        peers(peers),
        nodeUrl(std::move(nodeUrl)),
        address(AddressOf(this->nodeUrl)),
        resolver(executor),
        done(std::move(done)) {}

  // Needs `request` to be filled and must run on the executor's thread, as Forward arranges.
  void Start() {
    // One deadline for the whole forward, a second attempt included.
    deadline = std::chrono::steady_clock::now() + ForwardTimeout;
    stream = peers.Take(context, nodeUrl);
    reused = stream != nullptr;
    if (stream) return Send();
    Connect();
  }

  void Connect() {
    // On a second attempt this replaces the kept stream that failed, and so closes it.
    stream = std::make_unique<beast::tcp_stream>(executor);
    stream->expires_at(deadline);
    resolver.async_resolve(address.host, address.port,
                           [self = shared_from_this()](beast::error_code ec, tcp::resolver::results_type results) {
                             if (ec) return self->Finish(false);
                             self->stream->async_connect(results, [self](beast::error_code ec, const tcp::endpoint&) {
                               if (ec) return self->Finish(false);
                               // A socket that refuses the option still works, only with more
                               // delay, so the error does not end the forward.
                               beast::error_code ignored;
                               self->stream->socket().set_option(tcp::no_delay(true), ignored);
                               self->Send();
                             });
                           });
  }

  void Send() {
    // A stream from the pool carries no time limit, since Finish removed it, so the deadline has
    // to be set here too.
    stream->expires_at(deadline);
    // The request is a member and stays intact after the write, so a second attempt can send it
    // again.
    http::async_write(*stream, request, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->Again(ec);
      self->buffer.clear();
      // A parser reads a single message, so each attempt gets a new one.
      self->parser.emplace();
      self->parser->body_limit(2 * 1024 * 1024);
      http::async_read(*self->stream, self->buffer, *self->parser, [self](beast::error_code ec, std::size_t read) {
        // Once part of an answer has arrived, the other node has taken the request, and sending it
        // again could carry it out twice. Only a failure with nothing read may go to Again.
        if (ec) return read == 0 ? self->Again(ec) : self->Finish(false);
        self->Finish(true);
      });
    });
  }

  // A kept connection the other node has closed meanwhile: once more on a
  // new one. Nothing of an answer had come, so the node never took it. A
  // node that did not answer in time gets no second try.
  void Again(beast::error_code ec) {
    if (!reused || ec == beast::error::timeout) return Finish(false);
    // Limits the forward to one retry: when the new connection fails as well, Again ends in
    // Finish(false). The deadline is unchanged, so if the first attempt used 2 of the 5 seconds, 3
    // remain.
    reused = false;
    Connect();
  }

  // Ends the forward and reports through `done`. Only a fully read answer with status 200 is
  // passed on; another status counts as failure, just like a broken connection.
  void Finish(bool read) {
    if (read && parser->get().result() == http::status::ok) {
      const auto& response = parser->get();
      // Copies the body and headers out, since the response belongs to the parser, which goes away
      // with this object.
      ForwardedAnswer answer{response.body(), HeaderText(response, RoomServerHeader), HeaderText(response, RoomCodeHeader)};
      // If the other node wants to close, the stream is not pooled and ends with this object.
      if (response.keep_alive()) {
        stream->expires_never();
        peers.Give(context, nodeUrl, std::move(stream));
      }
      return done(std::move(answer));
    }
    if (stream) {
      // The connection may never have been made, or may be gone already, so an error here means
      // nothing.
      beast::error_code ignored;
      stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
    }
    done(std::nullopt);
  }

  boost::asio::any_io_executor executor;
  // Serves as a key into the pool and is not dereferenced.
  const void* context;
  // A reference into the RoomDirectory, which therefore has to outlive the forwards in flight.
  RoomDirectory::Peers& peers;
  std::string nodeUrl;
  NodeAddress address;
  tcp::resolver resolver;
  std::unique_ptr<beast::tcp_stream> stream;
  // True while the stream comes from the pool; it is what permits the one retry.
  bool reused = false;
  std::chrono::steady_clock::time_point deadline;
  http::request<http::string_body> request;
  beast::flat_buffer buffer;
  std::optional<http::response_parser<http::string_body>> parser;
  std::function<void(std::optional<ForwardedAnswer>)> done;
};

// Returns without waiting for the answer, which `done` receives on the executor, with nullopt for
// failure. The URL and the client's address are copied into the forward, so the caller's need to
// last only for this call.
void RoomDirectory::Forward(boost::asio::any_io_executor executor, const std::string& nodeUrl, std::string body,
                            std::function<void(std::optional<ForwardedAnswer>)> done, std::string_view client) {
  auto forward = std::make_shared<AsyncForward>(executor, *peers_, nodeUrl, std::move(done));
  // Filled in after construction, because the request needs the address the constructor parsed.
  forward->request = ForwardedPost(forward->address, std::move(body), secret_, true, client);
  // On the executor's own thread, where its kept connections live.
  boost::asio::dispatch(executor, [forward] { forward->Start(); });
}

// Blocks the calling thread until the answer is read or a step fails. Nullopt covers an
// unreachable node, a timeout and a status other than 200; an empty body with status 200 is still
// an answer.
std::optional<std::string> ForwardRequest(const std::string& nodeUrl, std::string_view body, const std::string& secret,
                                          std::string_view client) {
  const NodeAddress address = AddressOf(nodeUrl);
  // Asynchronous steps on a context of its own: a stream's time limit holds
  // only for those, and a peer that accepts and then says nothing must not
  // hold this thread for good.
  boost::asio::io_context io;
  tcp::resolver resolver(io);
  beast::tcp_stream stream(io);
  // Asks for no keep-alive: the connection belongs to this call's own context and cannot outlast
  // it.
  http::request<http::string_body> request = ForwardedPost(address, std::string(body), secret, false, client);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(2 * 1024 * 1024);
  std::optional<std::string> answer;
  // Set once, so connecting, writing and reading share the same 5 seconds.
  stream.expires_after(ForwardTimeout);
  // The handlers capture locals by reference, which holds because they run inside io.run() below,
  // before any of those locals is destroyed.
  resolver.async_resolve(address.host, address.port, [&](beast::error_code ec, tcp::resolver::results_type results) {
    if (ec) return;
    stream.async_connect(results, [&](beast::error_code ec, const tcp::endpoint&) {
      if (ec) return;
      http::async_write(stream, request, [&](beast::error_code ec, std::size_t) {
        if (ec) return;
        http::async_read(stream, buffer, parser, [&](beast::error_code ec, std::size_t) {
          if (!ec && parser.get().result() == http::status::ok) answer = parser.get().body();
        });
      });
    });
  });
  // Returns when no step is pending. A handler that sees an error starts no further step, so a
  // failure also ends the run and leaves `answer` empty.
  io.run();
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  return answer;
}

}  // namespace varnstar
