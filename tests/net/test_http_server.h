#pragma once
// A tiny HTTP server on loopback for the transport tests: it reads one
// request per connection and answers with whatever raw bytes the test gives,
// or holds the connection open without a word.

#include <boost/asio.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varnstar::test {

struct ReceivedRequest {
  std::string head;  // request line and headers
  std::string body;
};

class TestHttpServer {
 public:
  // The raw bytes to send back. With hold set (or no bytes at all) the line
  // then stays open, silent, until the server stops.
  struct Reply {
    std::string bytes;
    bool hold = false;
  };
  using Responder = std::function<Reply(const ReceivedRequest&)>;

  explicit TestHttpServer(Responder responder)
      : responder_(std::move(responder)),
        acceptor_(io_, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { Serve(); });
  }

  ~TestHttpServer() {
    stopping_ = true;
    boost::system::error_code ignored;
    // Wake the accept with a connection of our own, then let held lines go.
    boost::asio::ip::tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ignored);
    thread_.join();
  }

  uint16_t Port() const { return port_; }

  std::vector<ReceivedRequest> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  static std::string Answer(int status, const std::string& reason, const std::string& body,
                            const std::string& extraHeaders = "") {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: text/plain\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" + extraHeaders +
           "\r\n" + body;
  }

 private:
  void Serve() {
    while (!stopping_) {
      boost::asio::ip::tcp::socket socket(io_);
      boost::system::error_code error;
      acceptor_.accept(socket, error);
      if (error || stopping_) break;
      Handle(socket);
    }
  }

  void Handle(boost::asio::ip::tcp::socket& socket) {
    boost::system::error_code error;
    std::string data;
    char buffer[4096];
    std::size_t headEnd = std::string::npos;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
      std::size_t n = socket.read_some(boost::asio::buffer(buffer), error);
      if (error) return;
      data.append(buffer, n);
    }
    ReceivedRequest request;
    request.head = data.substr(0, headEnd);
    std::size_t length = 0;
    const std::string key = "Content-Length: ";
    if (auto at = request.head.find(key); at != std::string::npos) length = std::stoul(request.head.substr(at + key.size()));
    request.body = data.substr(headEnd + 4);
    while (request.body.size() < length) {
      std::size_t n = socket.read_some(boost::asio::buffer(buffer), error);
      if (error) return;
      request.body.append(buffer, n);
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    const Reply reply = responder_(request);
    if (!reply.bytes.empty()) boost::asio::write(socket, boost::asio::buffer(reply.bytes), error);
    if (reply.hold || reply.bytes.empty()) {
      while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return;
    }
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, error);
    // Let the client finish reading before the socket closes.
    while (socket.read_some(boost::asio::buffer(buffer), error) > 0 && !error) {
    }
  }

  Responder responder_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
  std::thread thread_;
};

}  // namespace varnstar::test
