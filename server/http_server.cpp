#include "server/http_server.h"

#include <openssl/ssl.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "protocol/messages.h"
#include "server/client_address.h"

namespace varnstar {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
// Sockets on their context's own executor: the type-erased one costs a copy
// and a destruction at every operation.
using Socket = asio::basic_stream_socket<tcp, asio::io_context::executor_type>;

class HttpSessionBase {
 public:
  virtual ~HttpSessionBase() = default;
  // Closes the connection unless a request is being answered.
  virtual void CloseIfIdle() = 0;
  // Its thread's sweep found the deadline passed: the socket is closed, which
  // ends whatever waits on it.
  virtual void TimedOut() = 0;

  // When the operation under way must be done; read and set on the
  // session's own thread only. Clock::time_point::max(): none runs.
  Clock::time_point deadline = Clock::time_point::max();
};

// Each network thread sweeps its own connections for passed deadlines a few
// times within the shortest limit, instead of every read and write arming
// and cancelling a timer of its own.
struct HttpServer::ThreadWatch {
  explicit ThreadWatch(asio::io_context& io) : timer(io) {}
  asio::steady_timer timer;
  std::vector<std::weak_ptr<HttpSessionBase>> sessions;
  bool armed = false;
};

namespace {

// The balancer asks each node here whether it can serve.
constexpr std::string_view HealthPath = "/healthz";
constexpr std::size_t MaxHeaderBytes = 8 * 1024;
// What one request may hold in the read buffer: its header, its body and
// the chunk framing around the body's pieces. A pipelined next request
// waits in the same buffer, within the same bound.
constexpr std::size_t MaxBufferedBytes = MaxHeaderBytes + MaxRequestBytes + 1024;
// The sizes of the chunks and their line ends: not part of the header, so
// not counted against it.
constexpr std::size_t ChunkFramingSlack = 64;
// After an error answer the rest of what the client sends is read and
// dropped for a moment, so the answer is not lost to a reset.
constexpr std::size_t DrainBytes = 64 * 1024;
constexpr std::chrono::seconds DrainTime(1);

// The status a request that could not be read is answered with; none for a
// connection that ended or stalled, which is just closed.
std::optional<http::status> ReadFailureStatus(const beast::error_code& ec) {
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
    return http::status::request_header_fields_too_large;
  }
  if (ec == http::error::body_limit) return http::status::payload_too_large;
  static const http::error bad[] = {
      http::error::bad_line_ending, http::error::bad_method,          http::error::bad_target,
      http::error::bad_version,     http::error::bad_field,           http::error::bad_value,
      http::error::bad_content_length, http::error::bad_transfer_encoding, http::error::bad_chunk,
      http::error::bad_chunk_extension, http::error::bad_obs_fold,    http::error::multiple_content_length,
  };
  for (http::error code : bad) {
    if (ec == code) return http::status::bad_request;
  }
  return std::nullopt;
}

std::string_view StatusText(http::status status) {
  switch (status) {
    case http::status::request_header_fields_too_large: return "Request Header Fields Too Large";
    case http::status::payload_too_large: return "Payload Too Large";
    default: return "Bad Request";
  }
}

// What the server reads of a request, kept by the connection from one
// request to the next so that reading one allocates nothing.
struct RequestParts {
  http::verb method = http::verb::unknown;
  std::string target;
  unsigned version = 11;
  std::string body;
  // The bytes of the header fields (and any trailer) as they were sent.
  std::size_t fieldBytes = 0;
  // Header bytes, chunk extensions and chunk lines of the request so far.
  std::size_t framingBytes = 0;
  bool expectContinue = false;
  bool sawExpect = false;
  std::optional<std::string> peer;
  std::optional<std::string> balancerName;
  std::optional<std::string> forwardedFor;

  void Clear() {
    method = http::verb::unknown;
    target.clear();
    version = 11;
    body.clear();
    fieldBytes = 0;
    framingBytes = 0;
    expectContinue = false;
    sawExpect = false;
    peer.reset();
    balancerName.reset();
    forwardedFor.reset();
  }
};

// The parser keeps into RequestParts only the fields the server reads (the
// first of each, as a lookup by name would find), instead of a field list
// with an allocation for each.
class RequestReader final : public http::basic_parser<true> {
 public:
  explicit RequestReader(RequestParts& parts) : parts_(parts) {}

 private:
  static void Keep(std::optional<std::string>& slot, beast::string_view value) {
    if (!slot) slot.emplace(value.data(), value.size());
  }

  void on_request_impl(http::verb method, beast::string_view, beast::string_view target, int version,
                       beast::error_code&) override {
    parts_.method = method;
    parts_.target.assign(target.data(), target.size());
    parts_.version = static_cast<unsigned>(version);
  }
  void on_response_impl(int, beast::string_view, int, beast::error_code& ec) override { ec = http::error::bad_version; }
  void on_field_impl(http::field name, beast::string_view nameText, beast::string_view value,
                     beast::error_code&) override {
    parts_.fieldBytes += nameText.size() + value.size() + 4;
    if (name == http::field::expect) {
      if (!parts_.sawExpect) parts_.expectContinue = beast::iequals(value, "100-continue");
      parts_.sawExpect = true;
    } else if (beast::iequals(nameText, ForwardedHeader)) {
      Keep(parts_.peer, value);
    } else if (beast::iequals(nameText, BalancerNameHeader)) {
      Keep(parts_.balancerName, value);
    } else if (beast::iequals(nameText, ForwardedClientHeader)) {
      Keep(parts_.forwardedFor, value);
    }
  }
  void on_header_impl(beast::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, beast::error_code&) override {
    // The parser has held the length to the body limit already.
    if (length) parts_.body.reserve(static_cast<std::size_t>(*length));
  }
  std::size_t on_body_impl(beast::string_view body, beast::error_code&) override {
    parts_.body.append(body.data(), body.size());
    return body.size();
  }
  // Chunk extensions count against the header's limit: they are header
  // text in all but place, and no body limit sees them.
  void on_chunk_header_impl(std::uint64_t, beast::string_view extensions, beast::error_code& ec) override {
    parts_.framingBytes += extensions.size();
    if (parts_.framingBytes > MaxHeaderBytes) ec = http::error::header_limit;
  }
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, beast::error_code&) override {
    parts_.body.append(body.data(), body.size());
    return body.size();
  }
  void on_finish_impl(beast::error_code&) override {}

  RequestParts& parts_;
};

void AppendStatusLine(std::string& out, http::status status, unsigned version) {
  out += version >= 11 ? "HTTP/1.1 " : "HTTP/1.0 ";
  char code[4] = {};
  const unsigned number = static_cast<unsigned>(status);
  code[0] = static_cast<char>('0' + number / 100 % 10);
  code[1] = static_cast<char>('0' + number / 10 % 10);
  code[2] = static_cast<char>('0' + number % 10);
  out.append(code, 3);
  out += ' ';
  const beast::string_view reason = http::obsolete_reason(status);
  out.append(reason.data(), reason.size());
  out += "\r\n";
}

void AppendField(std::string& out, std::string_view name, std::string_view value) {
  out.append(name);
  out += ": ";
  out.append(value);
  out += "\r\n";
}

template <class Stream>
class HttpSession final : public HttpSessionBase, public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  // `address` empty: the connection is from a balancer, and its PROXY
  // header names the client. `watch`: the sweep of the socket's thread.
  template <class... Args>
  HttpSession(HttpServer& server, std::size_t watch, std::string address, Args&&... args)
      : server_(server), watch_(watch), address_(std::move(address)), stream_(std::forward<Args>(args)...) {
    out_.reserve(256);
  }

  ~HttpSession() override {
    if (claimed_) server_.ReleaseAddress(address_);
    server_.Leave(this);
  }

  void Begin() {
    server_.Enter(this, this->shared_from_this());
    asio::dispatch(stream_.get_executor(), [self = this->shared_from_this()] {
      self->server_.Watch(self->watch_, self);
      if (self->address_.empty()) return self->ReadProxyHeader();
      self->ClaimAndStart();
    });
  }

  void CloseIfIdle() override {
    asio::post(stream_.get_executor(), [self = this->shared_from_this()] {
      if (self->busy_ || self->closed_) return;
      // A read is pending: closing the socket ends it. A TLS goodbye here
      // would run beside that read, which the TLS stream does not allow.
      self->closed_ = true;
      self->CloseSocket();
    });
  }

  void TimedOut() override { CloseSocket(); }

 private:
  static constexpr bool Tls = !std::is_same_v<Stream, Socket>;

  Socket& Lowest() { return beast::get_lowest_layer(stream_); }
  std::chrono::milliseconds Stall() const { return std::chrono::milliseconds(server_.limits().stallMs); }
  void Expires(Clock::duration after) { deadline = Clock::now() + after; }
  void NoDeadline() { deadline = Clock::time_point::max(); }
  void CloseSocket() {
    beast::error_code ignored;
    Lowest().close(ignored);
  }

  void ReadProxyHeader() {
    // Read to the byte: what follows is the client's TLS or HTTP.
    Expires(Stall());
    proxyHeader_.resize(ProxyHeaderFixedBytes);
    asio::async_read(Lowest(), asio::buffer(proxyHeader_),
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                       std::optional<std::size_t> rest = ec ? std::nullopt : ProxyHeaderRest(self->proxyHeader_.data());
                       if (!rest) return self->Drop();
                       self->proxyHeader_.resize(ProxyHeaderFixedBytes + *rest);
                       asio::async_read(self->Lowest(), asio::buffer(self->proxyHeader_.data() + ProxyHeaderFixedBytes, *rest),
                                        [self](beast::error_code ec, std::size_t) {
                                          if (ec) return self->Drop();
                                          self->OnProxyHeader();
                                        });
                     });
  }

  void OnProxyHeader() {
    NoDeadline();
    ProxyHeader header = varnstar::ReadProxyHeader(proxyHeader_.data(), proxyHeader_.size());
    proxyHeader_.clear();
    proxyHeader_.shrink_to_fit();
    if (!header.valid) return Drop();
    beast::error_code ec;
    tcp::endpoint remote = Lowest().remote_endpoint(ec);
    if (ec) return Drop();
    address_ = ClientAddressKey(header.source ? *header.source : remote.address());
    ClaimAndStart();
  }

  void ClaimAndStart() {
    // One address holds at most its share of the connections.
    if (!server_.ClaimAddress(address_)) return Drop();
    claimed_ = true;
    Handshake();
  }

  void Drop() {
    closed_ = true;
    CloseSocket();
  }

  void Handshake() {
    if constexpr (Tls) {
      Expires(Stall());
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) {
                                if (ec) return self->Close();
                                self->Read();
                              });
    } else {
      Read();
    }
  }

  void Read() {
    busy_ = false;
    if (server_.ShuttingDown()) return Close();
    parts_.Clear();
    parser_.emplace(parts_);
    parser_->header_limit(MaxHeaderBytes);
    parser_->body_limit(MaxRequestBytes);
    // The whole request must arrive within the stall limit; a client that
    // trickles it in is dropped.
    Expires(Stall());
    ReadHeader();
  }

  // The header from what the buffer holds, reading more while it is not
  // whole (the parser takes none of it before). A pipelined request is
  // already there.
  void ReadHeader() {
    if (buffer_.size() > 0) {
      beast::error_code ec;
      const std::size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      parts_.framingBytes += used;
      if (ec != http::error::need_more) return OnHeader(ec);
    }
    ReadMore(&HttpSession::ReadHeader);
  }

  // What the socket has, into the buffer, then `next`. A connection that
  // ends or fails mid-request is just closed.
  void ReadMore(void (HttpSession::*next)()) {
    const std::size_t room = std::min<std::size_t>(MaxBufferedBytes - buffer_.size(), 16 * 1024);
    if (room == 0) return OnRead(http::error::buffer_overflow);
    stream_.async_read_some(buffer_.prepare(room),
                            [self = this->shared_from_this(), next](beast::error_code ec, std::size_t n) {
                              self->buffer_.commit(n);
                              if (ec) return self->Close();
                              ((*self).*next)();
                            });
  }

  void OnHeader(beast::error_code ec) {
    if (ec) return OnRead(ec);
    // Every element the buffer holds is parsed at once, so what is left
    // unparsed after a read is one unfinished element.
    parser_->eager(true);
    headerFieldBytes_ = parts_.fieldBytes;
    // Common clients ask before sending a larger body; without the interim
    // answer they wait a second before they send it anyway.
    if (parts_.expectContinue) {
      out_.clear();
      AppendStatusLine(out_, http::status::continue_, parts_.version);
      out_ += "\r\n";
      asio::async_write(stream_, asio::buffer(out_), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return self->Close();
        self->ReadBody();
      });
      return;
    }
    ReadBody();
  }

  // The body piece by piece, parsed here as it comes: between the pieces,
  // what waits unparsed in the buffer is a chunk line or the trailer, which
  // count as header text.
  void ReadBody() {
    beast::error_code ec;
    while (!parser_->is_done() && buffer_.size() > 0) {
      const std::size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec == http::error::need_more) {
        ec = {};
        break;
      }
      if (ec) return OnRead(ec);
      if (used == 0) break;
    }
    if (parser_->is_done()) {
      // Trailer fields joined the header's.
      if (parts_.framingBytes + parts_.fieldBytes - headerFieldBytes_ > MaxHeaderBytes) {
        return OnRead(http::error::header_limit);
      }
      return OnRead({});
    }
    if (parts_.framingBytes + buffer_.size() > MaxHeaderBytes + ChunkFramingSlack) {
      return OnRead(http::error::header_limit);
    }
    ReadMore(&HttpSession::ReadBody);
  }

  void OnRead(beast::error_code ec) {
    // Nothing is read or written until the answer is ready: no limit runs.
    NoDeadline();
    if (ec) {
      std::optional<http::status> status = ReadFailureStatus(ec);
      if (!status) return Close();
      busy_ = true;
      return Respond(*status, StatusText(*status), false, 11, nullptr, true);
    }
    busy_ = true;
    const bool keepAlive = parser_->keep_alive();
    const unsigned version = parts_.version;
    const http::verb method = parts_.method;
    if (parts_.target == HealthPath && (method == http::verb::get || method == http::verb::head)) {
      // The balancer's check: a node whose store is out sends no traffic in.
      const bool head = method == http::verb::head;
      return server_.core().CheckHealth(
          stream_.get_executor(), [self = this->shared_from_this(), keepAlive, version, head](bool healthy) {
            if (healthy) return self->Respond(http::status::ok, "OK\n", keepAlive, version, nullptr, false, head);
            self->Respond(http::status::service_unavailable, "Unavailable\n", keepAlive, version, nullptr, false, head);
          });
    }
    if (parts_.target != ProtocolPath) return Respond(http::status::not_found, "Not Found", keepAlive, version);
    if (method != http::verb::post) {
      return Respond(http::status::method_not_allowed, "Method Not Allowed", keepAlive, version);
    }
    RequestHeaders headers;
    if (parts_.peer) headers.peer = *parts_.peer;
    if (parts_.balancerName) headers.balancerName = *parts_.balancerName;
    if (parts_.forwardedFor) headers.forwardedFor = *parts_.forwardedFor;
    // The connection keeps itself while the answer is made, so that the
    // callback holds only a pointer and needs no allocation of its own.
    answering_ = this->shared_from_this();
    server_.core().Answer(parts_.body, address_, headers, stream_.get_executor(), [this](CoreReply reply) {
      std::shared_ptr<HttpSession> self = std::move(answering_);
      const bool keepAlive = parser_->keep_alive();
      if (reply.body == TryAgainAnswer) {
        return Respond(http::status::service_unavailable, "Unavailable\n", keepAlive, parts_.version);
      }
      Respond(http::status::ok, reply.body, keepAlive, parts_.version, &reply);
    });
  }

  // `room`: what the balancer learns from the answer. `failed`: the request
  // could not be read; the connection ends after the answer. `head`: the
  // answer's length is sent, its body is not. The whole answer goes out in
  // one write.
  void Respond(http::status status, std::string_view body, bool keepAlive, unsigned version,
               const CoreReply* room = nullptr, bool failed = false, bool head = false) {
    keepAlive_ = keepAlive && !server_.ShuttingDown();
    out_.clear();
    AppendStatusLine(out_, status, version);
    AppendField(out_, "Content-Type", "text/plain");
    if (room && !room->roomServer.empty()) {
      // For the balancer, which takes them off before the game sees them.
      AppendField(out_, RoomServerHeader, room->roomServer);
      if (!room->roomCode.empty()) AppendField(out_, RoomCodeHeader, room->roomCode);
    }
    if (status == http::status::method_not_allowed) AppendField(out_, "Allow", "POST");
    // HTTP/1.1 keeps the connection unless told; 1.0 closes it unless told.
    if (version >= 11 && !keepAlive_) AppendField(out_, "Connection", "close");
    if (version < 11 && keepAlive_) AppendField(out_, "Connection", "keep-alive");
    char length[24];
    const auto written = std::to_chars(length, length + sizeof length, body.size());
    AppendField(out_, "Content-Length", std::string_view(length, static_cast<std::size_t>(written.ptr - length)));
    out_ += "\r\n";
    if (!head) out_.append(body);
    Expires(Stall());
    WriteAnswer(0, failed);
  }

  // What is left of the answer from `sent` on; a small answer goes in one
  // write.
  void WriteAnswer(std::size_t sent, bool failed) {
    stream_.async_write_some(asio::buffer(out_.data() + sent, out_.size() - sent),
                             [self = this->shared_from_this(), sent, failed](beast::error_code ec, std::size_t n) {
                               if (!ec && sent + n < self->out_.size()) return self->WriteAnswer(sent + n, failed);
                               if (failed && !ec) return self->Drain();
                               if (ec || !self->keepAlive_) return self->Close();
                               self->Read();
                             });
  }

  void Drain() {
    if constexpr (Tls) {
      Close();
    } else {
      // The client may still be sending; a close with its bytes unread would
      // reset the connection and take the answer with it.
      beast::error_code ignored;
      Lowest().shutdown(tcp::socket::shutdown_send, ignored);
      buffer_.clear();
      drained_ = 0;
      Expires(DrainTime);
      DrainSome();
    }
  }

  void DrainSome() {
    auto space = asio::buffer(drainBuffer_);
    Lowest().async_read_some(space, [self = this->shared_from_this()](beast::error_code ec, std::size_t bytes) {
      self->drained_ += bytes;
      if (ec || self->drained_ >= DrainBytes) {
        self->closed_ = true;
        return self->CloseSocket();
      }
      self->DrainSome();
    });
  }

  void Close() {
    if (closed_) return;
    closed_ = true;
    if constexpr (Tls) {
      Expires(std::chrono::seconds(1));
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {
        beast::error_code ignored;
        self->Lowest().shutdown(tcp::socket::shutdown_both, ignored);
        self->CloseSocket();
      });
    } else {
      beast::error_code ignored;
      Lowest().shutdown(tcp::socket::shutdown_send, ignored);
      CloseSocket();
    }
  }

  HttpServer& server_;
  std::size_t watch_;
  std::string address_;
  Stream stream_;
  beast::flat_buffer buffer_{MaxBufferedBytes};
  RequestParts parts_;
  std::optional<RequestReader> parser_;
  std::size_t headerFieldBytes_ = 0;
  // The answer being written, kept for the next one's room.
  std::string out_;
  bool keepAlive_ = false;
  // Set while the core makes the answer to the request.
  std::shared_ptr<HttpSession> answering_;
  std::vector<unsigned char> proxyHeader_;
  std::array<char, 4096> drainBuffer_{};
  std::size_t drained_ = 0;
  bool claimed_ = false;
  // True from the moment a request is read, or refused as too large, until Read waits for the next
  // one.
  bool busy_ = false;
  bool closed_ = false;
};

}  // namespace

HttpServer::HttpServer(std::vector<asio::io_context*> ios, ServerCore& core, const ServerLimits& limits,
                       asio::ssl::context* tls)
    : ios_(std::move(ios)), core_(core), limits_(limits), tls_(tls), acceptor_(*ios_.at(0)) {
  for (const std::string& text : limits_.proxyFrom) proxyFrom_.push_back(asio::ip::make_address(text));
  for (asio::io_context* io : ios_) watches_.push_back(std::make_unique<ThreadWatch>(*io));
}

HttpServer::~HttpServer() = default;

// Only the first resolved address is bound. With port 0 the system picks a free port, so callers
// must use the returned endpoint.
tcp::endpoint HttpServer::Listen(const std::string& host, uint16_t port) {
  tcp::resolver resolver(*ios_[0]);
  auto results = resolver.resolve(host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service);
  tcp::endpoint endpoint = results.begin()->endpoint();
  acceptor_.open(endpoint.protocol());
  // Must be set before bind to have effect; it lets a restarted server bind while old connections
  // linger in TIME_WAIT.
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(asio::socket_base::max_listen_connections);
  return acceptor_.local_endpoint();
}

void HttpServer::StartAccepting() { Accept(); }

void HttpServer::Accept() {
  const std::size_t index = nextIo_++ % ios_.size();
  acceptor_.async_accept(ios_[index]->get_executor(), [this, index](beast::error_code ec, Socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (!ec) {
      if (connections_.load() >= static_cast<std::size_t>(limits_.maxConnections) || ShuttingDown()) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        beast::error_code addressError;
        tcp::endpoint remote = socket.remote_endpoint(addressError);
        socket.set_option(tcp::no_delay(true), addressError);
        if (!addressError) {
          // A balancer's connection names its client in a PROXY header;
          // nobody else may send one.
          const bool balancer = std::find(proxyFrom_.begin(), proxyFrom_.end(), remote.address()) != proxyFrom_.end();
          std::string address = balancer ? std::string() : ClientAddressKey(remote.address());
          // Not make_shared: the sweep's weak reference would keep the whole
          // connection's memory until its next pass, only the count is small.
          if (tls_ != nullptr) {
            std::shared_ptr<HttpSession<beast::ssl_stream<Socket>>>(
                new HttpSession<beast::ssl_stream<Socket>>(*this, index, std::move(address), std::move(socket), *tls_))
                ->Begin();
          } else {
            std::shared_ptr<HttpSession<Socket>>(new HttpSession<Socket>(*this, index, std::move(address), std::move(socket)))
                ->Begin();
          }
        }
      }
    }
    Accept();
  });
}

void HttpServer::Watch(std::size_t index, std::weak_ptr<HttpSessionBase> session) {
  ThreadWatch& watch = *watches_[index];
  watch.sessions.push_back(std::move(session));
  if (!watch.armed) ArmSweep(watch);
}

void HttpServer::ArmSweep(ThreadWatch& watch) {
  // A few sweeps within the shortest limit (the stall limit, or the second
  // an answer is drained or a TLS goodbye waited for): a connection is
  // closed at most an eighth of that late.
  const int64_t shortest = std::min<int64_t>(limits_.stallMs, 1000);
  watch.armed = true;
  watch.timer.expires_after(std::chrono::milliseconds(std::clamp<int64_t>(shortest / 8, 5, 125)));
  watch.timer.async_wait([this, &watch](const beast::error_code& ec) {
    watch.armed = false;
    if (ec) return;
    Sweep(watch);
  });
}

void HttpServer::Sweep(ThreadWatch& watch) {
  const Clock::time_point now = Clock::now();
  std::vector<std::weak_ptr<HttpSessionBase>>& sessions = watch.sessions;
  for (std::size_t i = 0; i < sessions.size();) {
    std::shared_ptr<HttpSessionBase> session = sessions[i].lock();
    if (!session) {
      sessions[i] = std::move(sessions.back());
      sessions.pop_back();
      continue;
    }
    if (session->deadline <= now) {
      session->deadline = Clock::time_point::max();
      session->TimedOut();
    }
    ++i;
  }
  // Idle threads stop sweeping (and let their context end at shutdown); the
  // next connection starts it again.
  if (!sessions.empty()) ArmSweep(watch);
}

void HttpServer::Enter(HttpSessionBase* session, std::weak_ptr<HttpSessionBase> weak) {
  ++connections_;
  std::lock_guard lock(sessionsMutex_);
  sessions_[session] = std::move(weak);
}

void HttpServer::Leave(HttpSessionBase* session) {
  --connections_;
  std::lock_guard lock(sessionsMutex_);
  sessions_.erase(session);
}

bool HttpServer::ClaimAddress(const std::string& address) {
  std::lock_guard lock(sessionsMutex_);
  std::size_t& open = perAddress_[address];
  if (open >= static_cast<std::size_t>(limits_.connectionsPerAddress)) {
    if (open == 0) perAddress_.erase(address);
    return false;
  }
  ++open;
  return true;
}

void HttpServer::ReleaseAddress(const std::string& address) {
  std::lock_guard lock(sessionsMutex_);
  auto it = perAddress_.find(address);
  if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
}

void HttpServer::Shutdown() {
  shuttingDown_ = true;
  // Closed on its own executor because an acceptor must not be used from two threads at once.
  asio::post(acceptor_.get_executor(), [this] {
    beast::error_code ignored;
    acceptor_.close(ignored);
  });
  // Declared outside the lock on purpose: releasing the last pointer to a session runs Leave,
  // which takes the same mutex and would deadlock inside the block.
  std::vector<std::shared_ptr<HttpSessionBase>> open;
  {
    std::lock_guard lock(sessionsMutex_);
    for (auto& [raw, weak] : sessions_) {
      if (auto session = weak.lock()) open.push_back(std::move(session));
    }
  }
  for (auto& session : open) session->CloseIfIdle();
}

// Loading failures are thrown with the file's name in the text, which main prints before it exits
// with status 2.
std::unique_ptr<asio::ssl::context> MakeTlsContext(const std::string& certFile, const std::string& keyFile) {
  auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
  context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                       asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 |
                       asio::ssl::context::single_dh_use);
  if (SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION) != 1) {
    throw std::runtime_error("TLS 1.2 is not available");
  }
  beast::error_code ec;
  // The file is PEM with the server's own certificate first, followed by the intermediates.
  context->use_certificate_chain_file(certFile, ec);
  if (ec) throw std::runtime_error("Cannot read the TLS certificate " + certFile + ": " + ec.message());
  context->use_private_key_file(keyFile, asio::ssl::context::pem, ec);
  if (ec) throw std::runtime_error("Cannot read the TLS key " + keyFile + ": " + ec.message());
  if (SSL_CTX_check_private_key(context->native_handle()) != 1) {
    throw std::runtime_error("The TLS key does not match the certificate");
  }
  return context;
}

}  // namespace varnstar
