#include "server/http_server.h"

#include <openssl/ssl.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

#include "protocol/messages.h"
#include "server/client_address.h"

namespace varnstar {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

class HttpSessionBase {
 public:
  virtual ~HttpSessionBase() = default;
  // Closes the connection unless a request is being answered.
  virtual void CloseIfIdle() = 0;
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

template <class Stream>
class HttpSession final : public HttpSessionBase, public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  // `address` empty: the connection is from a balancer, and its PROXY
  // header names the client.
  template <class... Args>
  HttpSession(HttpServer& server, std::string address, Args&&... args)
      : server_(server), address_(std::move(address)), stream_(std::forward<Args>(args)...) {}

  ~HttpSession() override {
    if (claimed_) server_.ReleaseAddress(address_);
    server_.Leave(this);
  }

  void Begin() {
    server_.Enter(this, this->shared_from_this());
    asio::dispatch(stream_.get_executor(), [self = this->shared_from_this()] {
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
      self->Lowest().close();
    });
  }

 private:
  static constexpr bool Tls = !std::is_same_v<Stream, beast::tcp_stream>;

  beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }
  std::chrono::milliseconds Stall() const { return std::chrono::milliseconds(server_.limits().stallMs); }

  void ReadProxyHeader() {
    // Read to the byte: what follows is the client's TLS or HTTP.
    Lowest().expires_after(Stall());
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
    ProxyHeader header = varnstar::ReadProxyHeader(proxyHeader_.data(), proxyHeader_.size());
    proxyHeader_.clear();
    proxyHeader_.shrink_to_fit();
    if (!header.valid) return Drop();
    beast::error_code ec;
    tcp::endpoint remote = Lowest().socket().remote_endpoint(ec);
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
    beast::error_code ignored;
    Lowest().socket().close(ignored);
  }

  void Handshake() {
    if constexpr (Tls) {
      Lowest().expires_after(Stall());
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
    parser_.emplace();
    parser_->header_limit(MaxHeaderBytes);
    parser_->body_limit(MaxRequestBytes);
    framingBytes_ = 0;
    // Chunk extensions count against the header's limit: they are header
    // text in all but place, and no body limit sees them.
    parser_->on_chunk_header(chunkHeader_);
    // The whole request must arrive within the stall limit; a client that
    // trickles it in is dropped.
    Lowest().expires_after(Stall());
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t bytes) {
                              self->framingBytes_ = bytes;
                              self->OnHeader(ec);
                            });
  }

  void OnHeader(beast::error_code ec) {
    if (ec) return OnRead(ec);
    // Every element the buffer holds is parsed at once, so what is left
    // unparsed after a read is one unfinished element.
    parser_->eager(true);
    headerFieldBytes_ = FieldBytes();
    auto readBody = [self = this->shared_from_this()] { self->ReadBody(true); };
    // Common clients ask before sending a larger body; without the interim
    // answer they wait a second before they send it anyway.
    if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
      auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_, parser_->get().version());
      http::async_write(stream_, *interim, [self = this->shared_from_this(), interim, readBody](beast::error_code ec, std::size_t) {
        if (ec) return self->Close();
        readBody();
      });
      return;
    }
    readBody();
  }

  // The body piece by piece, parsed here as it comes: between the pieces,
  // what waits unparsed in the buffer is a chunk line or the trailer, which
  // count as header text.
  void ReadBody(bool first) {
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
      if (framingBytes_ + FieldBytes() - headerFieldBytes_ > MaxHeaderBytes) return OnRead(http::error::header_limit);
      return OnRead({});
    }
    if (!first && framingBytes_ + buffer_.size() > MaxHeaderBytes + ChunkFramingSlack) {
      return OnRead(http::error::header_limit);
    }
    const std::size_t room = std::min<std::size_t>(MaxBufferedBytes - buffer_.size(), 16 * 1024);
    if (room == 0) return OnRead(http::error::buffer_overflow);
    stream_.async_read_some(buffer_.prepare(room), [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
      self->buffer_.commit(n);
      // A connection that ends mid-request is just closed.
      if (ec) return self->Close();
      self->ReadBody(false);
    });
  }

  // The bytes of the request's header fields as they would be sent.
  std::size_t FieldBytes() const {
    std::size_t bytes = 0;
    for (const auto& field : parser_->get()) bytes += field.name_string().size() + field.value().size() + 4;
    return bytes;
  }

  void OnRead(beast::error_code ec) {
    if (ec) {
      std::optional<http::status> status = ReadFailureStatus(ec);
      if (!status) return Close();
      busy_ = true;
      return Respond(*status, std::string(StatusText(*status)), false, 11, nullptr, true);
    }
    busy_ = true;
    const auto& request = parser_->get();
    const bool keepAlive = request.keep_alive();
    const unsigned version = request.version();
    if (request.target() == HealthPath && (request.method() == http::verb::get || request.method() == http::verb::head)) {
      // The balancer's check: a node whose store is out sends no traffic in.
      const bool head = request.method() == http::verb::head;
      return server_.core().CheckHealth(
          stream_.get_executor(), [self = this->shared_from_this(), keepAlive, version, head](bool healthy) {
            if (healthy) return self->Respond(http::status::ok, "OK\n", keepAlive, version, nullptr, false, head);
            self->Respond(http::status::service_unavailable, "Unavailable\n", keepAlive, version, nullptr, false, head);
          });
    }
    if (request.target() != ProtocolPath) return Respond(http::status::not_found, "Not Found", keepAlive, version);
    if (request.method() != http::verb::post) {
      return Respond(http::status::method_not_allowed, "Method Not Allowed", keepAlive, version);
    }
    RequestHeaders headers;
    if (auto header = request.find(ForwardedHeader); header != request.end()) {
      headers.peer = std::string_view(header->value().data(), header->value().size());
    }
    if (auto header = request.find(BalancerNameHeader); header != request.end()) {
      headers.balancerName = std::string_view(header->value().data(), header->value().size());
    }
    if (auto header = request.find(ForwardedClientHeader); header != request.end()) {
      headers.forwardedFor = std::string_view(header->value().data(), header->value().size());
    }
    server_.core().Answer(std::move(parser_->get().body()), address_, headers, stream_.get_executor(),
                          [self = this->shared_from_this(), keepAlive, version](CoreReply reply) {
                            if (reply.body == TryAgainAnswer) {
                              return self->Respond(http::status::service_unavailable, "Unavailable\n", keepAlive,
                                                   version);
                            }
                            self->Respond(http::status::ok, std::move(reply.body), keepAlive, version, &reply);
                          });
  }

  // `room`: what the balancer learns from the answer. `failed`: the request
  // could not be read; the connection ends after the answer. `head`: the
  // answer's length is sent, its body is not.
  void Respond(http::status status, std::string body, bool keepAlive, unsigned version,
               const CoreReply* room = nullptr, bool failed = false, bool head = false) {
    auto response = std::make_shared<http::response<http::string_body>>(status, version);
    response->set(http::field::content_type, "text/plain");
    if (room && !room->roomServer.empty()) {
      // For the balancer, which takes them off before the game sees them.
      response->set(RoomServerHeader, room->roomServer);
      if (!room->roomCode.empty()) response->set(RoomCodeHeader, room->roomCode);
    }
    if (status == http::status::method_not_allowed) response->set(http::field::allow, "POST");
    response->body() = std::move(body);
    response->keep_alive(keepAlive && !server_.ShuttingDown());
    response->prepare_payload();
    if (head) response->body().clear();
    Lowest().expires_after(Stall());
    http::async_write(stream_, *response,
                      [self = this->shared_from_this(), response, failed](beast::error_code ec, std::size_t) {
                        if (failed && !ec) return self->Drain();
                        if (ec || !response->keep_alive()) return self->Close();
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
      Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
      buffer_.clear();
      drained_ = 0;
      Lowest().expires_after(DrainTime);
      DrainSome();
    }
  }

  void DrainSome() {
    auto space = asio::buffer(drainBuffer_);
    Lowest().async_read_some(space, [self = this->shared_from_this()](beast::error_code ec, std::size_t bytes) {
      self->drained_ += bytes;
      if (ec || self->drained_ >= DrainBytes) {
        self->closed_ = true;
        return self->Lowest().close();
      }
      self->DrainSome();
    });
  }

  void Close() {
    if (closed_) return;
    closed_ = true;
    if constexpr (Tls) {
      Lowest().expires_after(std::chrono::seconds(1));
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {
        beast::error_code ignored;
        self->Lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        self->Lowest().close();
      });
    } else {
      beast::error_code ignored;
      Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
      Lowest().close();
    }
  }

  HttpServer& server_;
  std::string address_;
  Stream stream_;
  beast::flat_buffer buffer_{MaxBufferedBytes};
  std::optional<http::request_parser<http::string_body>> parser_;
  // Header bytes, chunk extensions and chunk lines of the request so far.
  std::size_t framingBytes_ = 0;
  std::size_t headerFieldBytes_ = 0;
  std::function<void(std::uint64_t, beast::string_view, beast::error_code&)> chunkHeader_ =
      [this](std::uint64_t, beast::string_view extensions, beast::error_code& ec) {
        framingBytes_ += extensions.size();
        if (framingBytes_ > MaxHeaderBytes) ec = http::error::header_limit;
      };
  std::vector<unsigned char> proxyHeader_;
  std::array<char, 4096> drainBuffer_{};
  std::size_t drained_ = 0;
  bool claimed_ = false;
  bool busy_ = false;
  bool closed_ = false;
};

}  // namespace

HttpServer::HttpServer(std::vector<asio::io_context*> ios, ServerCore& core, const ServerLimits& limits,
                       asio::ssl::context* tls)
    : ios_(std::move(ios)), core_(core), limits_(limits), tls_(tls), acceptor_(*ios_.at(0)) {
  for (const std::string& text : limits_.proxyFrom) proxyFrom_.push_back(asio::ip::make_address(text));
}

HttpServer::~HttpServer() = default;

tcp::endpoint HttpServer::Listen(const std::string& host, uint16_t port) {
  tcp::resolver resolver(*ios_[0]);
  auto results = resolver.resolve(host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service);
  tcp::endpoint endpoint = results.begin()->endpoint();
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(asio::socket_base::max_listen_connections);
  return acceptor_.local_endpoint();
}

void HttpServer::StartAccepting() { Accept(); }

void HttpServer::Accept() {
  asio::io_context& target = *ios_[nextIo_++ % ios_.size()];
  acceptor_.async_accept(target, [this](beast::error_code ec, tcp::socket socket) {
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
          if (tls_ != nullptr) {
            std::make_shared<HttpSession<beast::ssl_stream<beast::tcp_stream>>>(*this, std::move(address),
                                                                                 std::move(socket), *tls_)
                ->Begin();
          } else {
            std::make_shared<HttpSession<beast::tcp_stream>>(*this, std::move(address), std::move(socket))->Begin();
          }
        }
      }
    }
    Accept();
  });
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
  asio::post(acceptor_.get_executor(), [this] {
    beast::error_code ignored;
    acceptor_.close(ignored);
  });
  std::vector<std::shared_ptr<HttpSessionBase>> open;
  {
    std::lock_guard lock(sessionsMutex_);
    for (auto& [raw, weak] : sessions_) {
      if (auto session = weak.lock()) open.push_back(std::move(session));
    }
  }
  for (auto& session : open) session->CloseIfIdle();
}

std::unique_ptr<asio::ssl::context> MakeTlsContext(const std::string& certFile, const std::string& keyFile) {
  auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
  context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                       asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 |
                       asio::ssl::context::single_dh_use);
  if (SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION) != 1) {
    throw std::runtime_error("TLS 1.2 is not available");
  }
  beast::error_code ec;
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
