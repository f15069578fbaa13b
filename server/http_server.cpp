#include "server/http_server.h"

#include <openssl/ssl.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <optional>
#include <stdexcept>

#include "protocol/messages.h"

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

template <class Stream>
class HttpSession final : public HttpSessionBase, public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  template <class... Args>
  HttpSession(HttpServer& server, std::string address, Args&&... args)
      : server_(server), address_(std::move(address)), stream_(std::forward<Args>(args)...) {}

  ~HttpSession() override { server_.Leave(this); }

  void Begin() {
    server_.Enter(this, this->shared_from_this());
    asio::dispatch(stream_.get_executor(), [self = this->shared_from_this()] { self->Handshake(); });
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
    // The whole request must arrive within the stall limit; a client that
    // trickles it in is dropped.
    Lowest().expires_after(Stall());
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
  }

  void OnHeader(beast::error_code ec) {
    if (ec) return OnRead(ec);
    auto readBody = [self = this->shared_from_this()] {
      http::async_read(self->stream_, self->buffer_, *self->parser_,
                       [self](beast::error_code ec, std::size_t) { self->OnRead(ec); });
    };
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

  void OnRead(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      busy_ = true;
      return Respond(http::status::payload_too_large, "Payload Too Large", false, 11);
    }
    if (ec) return Close();
    busy_ = true;
    const auto& request = parser_->get();
    const bool keepAlive = request.keep_alive();
    const unsigned version = request.version();
    if (request.target() == HealthPath && request.method() == http::verb::get) {
      // The balancer's check: a node whose store is out sends no traffic in.
      if (server_.core().Healthy()) return Respond(http::status::ok, "OK\n", keepAlive, version);
      return Respond(http::status::service_unavailable, "Unavailable\n", keepAlive, version);
    }
    if (request.target() != ProtocolPath) return Respond(http::status::not_found, "Not Found", keepAlive, version);
    if (request.method() != http::verb::post) {
      return Respond(http::status::method_not_allowed, "Method Not Allowed", keepAlive, version);
    }
    std::string_view peer;
    if (auto header = request.find(ForwardedHeader); header != request.end()) {
      peer = std::string_view(header->value().data(), header->value().size());
    }
    server_.core().Answer(request.body(), address_, peer, stream_.get_executor(),
                          [self = this->shared_from_this(), keepAlive, version](std::string answer) {
                            if (answer == TryAgainAnswer) {
                              return self->Respond(http::status::service_unavailable, "Unavailable\n", keepAlive,
                                                   version);
                            }
                            self->Respond(http::status::ok, std::move(answer), keepAlive, version);
                          });
  }

  void Respond(http::status status, std::string body, bool keepAlive, unsigned version) {
    auto response = std::make_shared<http::response<http::string_body>>(status, version);
    response->set(http::field::content_type, "text/plain");
    if (status == http::status::method_not_allowed) response->set(http::field::allow, "POST");
    response->body() = std::move(body);
    response->keep_alive(keepAlive && !server_.ShuttingDown());
    response->prepare_payload();
    Lowest().expires_after(Stall());
    http::async_write(stream_, *response,
                      [self = this->shared_from_this(), response](beast::error_code ec, std::size_t) {
                        if (ec || !response->keep_alive()) return self->Close();
                        self->Read();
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
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool busy_ = false;
  bool closed_ = false;
};

}  // namespace

HttpServer::HttpServer(std::vector<asio::io_context*> ios, ServerCore& core, const ServerLimits& limits,
                       asio::ssl::context* tls)
    : ios_(std::move(ios)), core_(core), limits_(limits), tls_(tls), acceptor_(*ios_.at(0)) {}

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
        std::string address = addressError ? std::string() : remote.address().to_string();
        socket.set_option(tcp::no_delay(true), addressError);
        if (tls_ != nullptr) {
          std::make_shared<HttpSession<beast::ssl_stream<beast::tcp_stream>>>(*this, std::move(address),
                                                                               std::move(socket), *tls_)
              ->Begin();
        } else {
          std::make_shared<HttpSession<beast::tcp_stream>>(*this, std::move(address), std::move(socket))->Begin();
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
