#include "server/forwarding.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>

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

RoomDirectory::RoomDirectory(const std::string& uri, std::string nodeUrl, const StoreLimits& limits)
    : nodeUrl_(std::move(nodeUrl)),
      pool_(std::make_unique<ConnectionPool>(uri, static_cast<int>(limits.threads), DirectoryStatements,
                                             TimeoutsOf(limits))) {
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
