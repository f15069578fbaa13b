#pragma once
// The HTTP (or HTTPS) front of the server: one POST path, keep-alive,
// bounded requests, stalled clients dropped, a bounded number of connections
// and a share of them per client address; balancers name their clients.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "server/server_core.h"
#include "server/settings.h"

namespace varnstar {

class HttpSessionBase;

class HttpServer {
 public:
  // `tls` null: plain HTTP. Each connection lives on one of `ios`, taken in
  // turn, and each of them is run by one thread: a connection's handlers
  // never hop between threads. The listener is on the first.
  HttpServer(std::vector<boost::asio::io_context*> ios, ServerCore& core, const ServerLimits& limits,
             boost::asio::ssl::context* tls);
  ~HttpServer();

  // Binds and listens; throws boost::system::system_error on failure.
  boost::asio::ip::tcp::endpoint Listen(const std::string& host, uint16_t port);
  void StartAccepting();

  // Stops accepting; connections waiting for a request are closed, those
  // with a request in flight close once it is answered.
  void Shutdown();

  std::size_t Connections() const { return connections_.load(); }

  // Sessions call these.
  void Enter(HttpSessionBase* session, std::weak_ptr<HttpSessionBase> weak);
  void Leave(HttpSessionBase* session);
  // A connection from `address` (a client address key) wants its place;
  // false when that address already holds its share.
  bool ClaimAddress(const std::string& address);
  void ReleaseAddress(const std::string& address);
  // On the session's own thread (the context `index` of those given), once:
  // from then on its thread's sweep enforces its deadlines.
  void Watch(std::size_t index, std::weak_ptr<HttpSessionBase> session);
  bool ShuttingDown() const { return shuttingDown_.load(); }
  ServerCore& core() { return core_; }
  const ServerLimits& limits() const { return limits_; }

 private:
  struct ThreadWatch;
  void Accept();
  void ArmSweep(ThreadWatch& watch);
  void Sweep(ThreadWatch& watch);

  std::vector<boost::asio::io_context*> ios_;
  std::size_t nextIo_ = 0;  // the listener's handlers only
  ServerCore& core_;
  ServerLimits limits_;
  boost::asio::ssl::context* tls_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::atomic<std::size_t> connections_{0};
  std::atomic<bool> shuttingDown_{false};
  std::mutex sessionsMutex_;
  std::unordered_map<HttpSessionBase*, std::weak_ptr<HttpSessionBase>> sessions_;
  std::unordered_map<std::string, std::size_t> perAddress_;  // open connections by client address key
  std::vector<boost::asio::ip::address> proxyFrom_;
  std::vector<std::unique_ptr<ThreadWatch>> watches_;  // one per context, touched only on its thread
};

// TLS 1.2 or newer with the given certificate chain and key; throws
// std::runtime_error with a one-line reason when they cannot be loaded.
std::unique_ptr<boost::asio::ssl::context> MakeTlsContext(const std::string& certFile, const std::string& keyFile);

}  // namespace varnstar
