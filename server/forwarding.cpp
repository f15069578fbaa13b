#include "server/forwarding.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <unordered_set>

#include "protocol/messages.h"
#include "server/postgres_pool.h"

namespace varnstar {

namespace {

using namespace postgres;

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

Result Must(ConnectionPool& pool, const char* name, const std::vector<std::string>& values) {
  auto c = pool.Acquire();
  if (!c) throw StoreError("No database connection free");
  Result result = c->Run(name, values);
  if (!result.Ok()) throw StoreError(result.Error());
  return result;
}

std::optional<std::string> FirstText(const Result& result) {
  if (result.Rows() == 0) return std::nullopt;
  return result.Text(0, 0);
}

}  // namespace

RoomDirectory::RoomDirectory(const std::string& uri, std::string nodeUrl, int poolSize)
    : nodeUrl_(std::move(nodeUrl)), pool_(std::make_unique<ConnectionPool>(uri, poolSize, DirectoryStatements)) {
  std::optional<std::string> secret = FirstText(Must(*pool_, "secret", {}));
  if (!secret || secret->empty()) throw StoreError("The store has no node secret");
  secret_ = *secret;
}

RoomDirectory::~RoomDirectory() = default;

bool RoomDirectory::FromPeer(std::string_view headerValue) const {
  // Compared in full every time, so the timing tells nothing of the secret.
  if (headerValue.size() != secret_.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < secret_.size(); ++i) difference |= static_cast<unsigned char>(headerValue[i] ^ secret_[i]);
  return difference == 0;
}

bool RoomDirectory::ClaimCode(const std::string& code) {
  return Must(*pool_, "claim_code", {code, nodeUrl_}).Rows() > 0;
}

void RoomDirectory::RecordToken(const std::string& token) { Must(*pool_, "record_token", {token, nodeUrl_}); }

std::optional<std::string> RoomDirectory::TokenNode(const std::string& token) {
  return FirstText(Must(*pool_, "token_node", {token}));
}

std::optional<std::string> RoomDirectory::CodeNode(const std::string& code) {
  return FirstText(Must(*pool_, "code_node", {code}));
}

std::optional<std::string> RoomDirectory::ClaimQuickWaiter(bool live, const std::string& token) {
  return FirstText(Must(*pool_, "claim_waiter", {live ? "true" : "false", token}));
}

void RoomDirectory::EnqueueQuick(const std::string& token, bool live) {
  Must(*pool_, "enqueue_quick", {token, live ? "true" : "false", nodeUrl_});
}

void RoomDirectory::RecordSession(const std::string& id, const std::string& keyHash) {
  Must(*pool_, "record_session", {id, keyHash});
}

std::optional<std::string> RoomDirectory::TakeSession(const std::string& id) {
  return FirstText(Must(*pool_, "take_session", {id}));
}

void RoomDirectory::ForgetOldSessions() { Must(*pool_, "forget_sessions", {}); }

void RoomDirectory::DequeueQuick(const std::string& token) { Must(*pool_, "dequeue_quick", {token}); }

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
    Result saved = c->Run("save_checkpoint", {rooms[i].code, nodeUrl_, rooms[i].body});
    ok = saved.Ok();
    if (ok && saved.Rows() == 0) lost.push_back(rooms[i].code);
  }
  for (std::size_t i = 0; ok && i < gone.size(); ++i) ok = c->Run("drop_checkpoint", {gone[i], nodeUrl_}).Ok();
  std::unordered_set<std::string> held;
  if (ok && !holding.empty()) {
    Result mine = c->Run("held_codes", {nodeUrl_});
    ok = mine.Ok();
    for (int row = 0; ok && row < mine.Rows(); ++row) held.insert(mine.Text(row, 0));
  }
  if (!ok || !c->Exec("COMMIT").Ok()) {
    c->Exec("ROLLBACK");
    return std::nullopt;
  }
  for (const std::string& code : holding) {
    if (!held.count(code)) lost.push_back(code);
  }
  return lost;
}

std::optional<std::vector<RoomCheckpointRecord>> RoomDirectory::HeldCheckpoints() {
  auto c = pool_->Acquire();
  if (!c) return std::nullopt;
  Result held = c->Run("held_checkpoints", {nodeUrl_});
  if (!held.Ok()) return std::nullopt;
  std::vector<RoomCheckpointRecord> rooms;
  for (int row = 0; row < held.Rows(); ++row) rooms.push_back({held.Text(row, 0), held.Text(row, 1)});
  return rooms;
}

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
    Result taken = c->Run("adopt_rooms", {nodeUrl_, stale.Text(row, 0), std::to_string(most - static_cast<int32_t>(rooms.size()))});
    ok = taken.Ok();
    for (int r = 0; ok && r < taken.Rows(); ++r) rooms.push_back({taken.Text(r, 0), taken.Text(r, 1)});
  }
  if (!ok || !c->Exec("COMMIT").Ok()) {
    c->Exec("ROLLBACK");
    return std::nullopt;
  }
  return rooms;
}

bool RoomDirectory::NodeLeasedWithin(const std::string& node, int64_t ms) {
  return Must(*pool_, "leased_within", {node, std::to_string(ms)}).Rows() > 0;
}

void RoomDirectory::RecordAdoptedRoom(const std::string& code, const std::vector<std::string>& tokens) {
  Must(*pool_, "move_code", {code, nodeUrl_});
  for (const std::string& token : tokens) RecordToken(token);
}

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

// How long a node waits for another before the room counts as gone.
constexpr std::chrono::seconds ForwardTimeout(5);

struct NodeAddress {
  std::string authority;
  std::string host;
  std::string port;
};

NodeAddress AddressOf(const std::string& nodeUrl) {
  NodeAddress address;
  address.authority = nodeUrl.substr(nodeUrl.find("//") + 2);
  const std::size_t colon = address.authority.rfind(':');
  address.host = colon == std::string::npos ? address.authority : address.authority.substr(0, colon);
  address.port = colon == std::string::npos ? "80" : address.authority.substr(colon + 1);
  if (address.host.size() > 2 && address.host.front() == '[') address.host = address.host.substr(1, address.host.size() - 2);
  return address;
}

http::request<http::string_body> ForwardedPost(const NodeAddress& address, std::string body, const std::string& secret) {
  http::request<http::string_body> request(http::verb::post, std::string(ProtocolPath), 11);
  request.set(http::field::host, address.authority);
  request.set(http::field::content_type, "text/plain");
  request.set(ForwardedHeader, secret);
  request.keep_alive(false);
  request.body() = std::move(body);
  request.prepare_payload();
  return request;
}

// One forwarded request in flight, kept alive by its own handlers.
struct AsyncForward : std::enable_shared_from_this<AsyncForward> {
  AsyncForward(boost::asio::any_io_executor executor, std::function<void(std::optional<std::string>)> done)
      : resolver(executor), stream(executor), done(std::move(done)) {}

  void Start(const NodeAddress& address) {
    stream.expires_after(ForwardTimeout);
    resolver.async_resolve(address.host, address.port,
                           [self = shared_from_this()](beast::error_code ec, tcp::resolver::results_type results) {
                             if (ec) return self->Finish(false);
                             self->stream.async_connect(results, [self](beast::error_code ec, const tcp::endpoint&) {
                               if (ec) return self->Finish(false);
                               http::async_write(self->stream, self->request, [self](beast::error_code ec, std::size_t) {
                                 if (ec) return self->Finish(false);
                                 self->parser.body_limit(2 * 1024 * 1024);
                                 http::async_read(self->stream, self->buffer, self->parser,
                                                  [self](beast::error_code ec, std::size_t) { self->Finish(!ec); });
                               });
                             });
                           });
  }

  void Finish(bool read) {
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    if (read && parser.get().result() == http::status::ok) return done(parser.get().body());
    done(std::nullopt);
  }

  tcp::resolver resolver;
  beast::tcp_stream stream;
  http::request<http::string_body> request;
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  std::function<void(std::optional<std::string>)> done;
};

}  // namespace

void ForwardRequestAsync(boost::asio::any_io_executor executor, const std::string& nodeUrl, std::string body,
                         const std::string& secret, std::function<void(std::optional<std::string>)> done) {
  auto forward = std::make_shared<AsyncForward>(executor, std::move(done));
  const NodeAddress address = AddressOf(nodeUrl);
  forward->request = ForwardedPost(address, std::move(body), secret);
  forward->Start(address);
}

std::optional<std::string> ForwardRequest(const std::string& nodeUrl, std::string_view body, const std::string& secret) {
  const NodeAddress address = AddressOf(nodeUrl);
  try {
    boost::asio::io_context io;
    tcp::resolver resolver(io);
    beast::tcp_stream stream(io);
    stream.expires_after(ForwardTimeout);
    stream.connect(resolver.resolve(address.host, address.port));
    http::request<http::string_body> request = ForwardedPost(address, std::string(body), secret);
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(2 * 1024 * 1024);
    http::read(stream, buffer, parser);
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    if (parser.get().result() != http::status::ok) return std::nullopt;
    return parser.get().body();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace varnstar
