// varnstar-server: the game server the online protocol talks to.
//   varnstar-server [--listen HOST:PORT] [--db FILE] [--version X.Y.Z]
//                   [--tls-cert PEM --tls-key PEM] [--threads N] [--node-url URL]

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>
#include <vector>

#include "platform/program_info.h"
#include "server/checkpoint_writer.h"
#include "server/http_server.h"
#include "server/room_timers.h"
#include "server/postgres_store.h"
#include "server/server_core.h"
#include "server/settings.h"
#include "server/store.h"

namespace {

constexpr const char* Usage =
    "Usage: varnstar-server [--listen HOST:PORT] [--db FILE|URI] [--version X.Y.Z]\n"
    "                       [--tls-cert PEM --tls-key PEM] [--threads N] [--node-url URL]\n"
    "The Varnstar game server: handshake, online rooms, Friends, scores and boards.\n"
    "\n"
    "  --listen HOST:PORT  address to listen on (127.0.0.1:47832; port 0 takes a free one)\n"
    "  --db FILE|URI       the SQLite file (varnstar-server.db), or a postgresql:// URI\n"
    "  --version X.Y.Z     the game version HELLO announces (the server's own)\n"
    "  --tls-cert PEM      serve HTTPS with this certificate chain ...\n"
    "  --tls-key PEM       ... and this private key\n"
    "  --threads N         network and room threads (the core count)\n"
    "  --node-url URL      with PostgreSQL: where the other nodes reach this one\n"
    "  --help              shows this text and exits\n"
    "  --version           alone: shows the version and exits\n"
    "\n"
    "Limits come from VARNSTAR_SERVER_* variables in the environment; see varnstar-server(8).\n";

int Fail(int status, const std::string& message) {
  std::cerr << "varnstar-server: " << message << std::endl;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace varnstar;
  // A lone --version is this question; with a value it is the version HELLO announces.
  if (auto answered = AnswerHelpOrVersion(argc, argv, "varnstar-server", VARNSTAR_VERSION, Usage)) return *answered;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  std::optional<ServerOptions> options = ParseServerArguments(args, VARNSTAR_VERSION, error);
  if (!options) return Fail(2, error);
  std::optional<ServerLimits> limits = ServerLimitsFromEnvironment(error);
  if (!limits) return Fail(2, error);

  std::unique_ptr<boost::asio::ssl::context> tls;
  if (!options->tlsCert.empty()) {
    try {
      tls = MakeTlsContext(options->tlsCert, options->tlsKey);
    } catch (const std::exception& e) {
      return Fail(2, e.what());
    }
  }

  std::unique_ptr<Store> store;
  try {
    store = OpenStore(options->dbPath);
  } catch (const std::exception& e) {
    return Fail(1, e.what());
  }

  int threads = options->threads > 0 ? options->threads : static_cast<int>(std::thread::hardware_concurrency());
  if (threads < 1) threads = 1;
  // One context per thread: a connection and a room timer stay on the
  // thread they started on, which saves the hand-offs between threads.
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts;
  std::vector<boost::asio::io_context*> ios;
  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
  std::vector<WorkGuard> work;
  for (int i = 0; i < threads; ++i) {
    contexts.push_back(std::make_unique<boost::asio::io_context>(1));
    ios.push_back(contexts.back().get());
    work.push_back(boost::asio::make_work_guard(*contexts.back()));
  }
  boost::asio::io_context& io = *ios[0];
  ServerCore core(ios, *store, *limits, options->version);
  HttpServer server(ios, core, *limits, tls.get());
  boost::asio::ip::tcp::endpoint bound;
  try {
    bound = server.Listen(options->host, options->port);
  } catch (const std::exception& e) {
    return Fail(1, "Cannot listen on " + options->host + ":" + std::to_string(options->port) + ": " + e.what());
  }

  if (IsPostgresUri(options->dbPath)) {
    // A node on a shared database: the others reach its rooms at its URL.
    std::string url = options->nodeUrl;
    if (url.empty()) {
      if (bound.address().is_unspecified()) return Fail(2, "--node-url is needed when listening on every address");
      std::string host = bound.address().to_string();
      if (bound.address().is_v6()) host = "[" + host + "]";
      url = "http://" + host + ":" + std::to_string(bound.port());
    }
    try {
      core.JoinCluster(std::make_unique<RoomDirectory>(options->dbPath, url));
    } catch (const std::exception& e) {
      return Fail(1, e.what());
    }
  }

  // The rooms of the last run come back before the first request can ask
  // for them: from the store's own table, or in a cluster those still
  // under this node's URL (a node back before its lease ran out; later,
  // other nodes have taken them over).
  std::optional<std::vector<RoomCheckpointRecord>> saved;
  std::unique_ptr<CheckpointSink> sink;
  if (RoomDirectory* directory = core.directory()) {
    saved = directory->HeldCheckpoints();
    sink = ClusterCheckpoints(*directory, limits->leaseMs);
  } else {
    saved = store->LoadRoomCheckpoints();
    sink = StoreCheckpoints(*store);
  }
  if (!saved) return Fail(1, "Cannot read the room checkpoints of " + options->dbPath);
  std::size_t skipped = 0;
  std::size_t restored = core.rooms().RestoreRooms(*saved, SteadyMs(), skipped).size();
  if (restored > 0 || skipped > 0) {
    std::cerr << "varnstar-server: resumed " << restored << " rooms";
    if (skipped > 0) std::cerr << " (" << skipped << " checkpoints unreadable or clashing, left out)";
    std::cerr << std::endl;
  }
  auto checkpoints = std::make_unique<CheckpointWriter>(core.rooms(), std::move(sink), limits->checkpointMs);
  if (core.directory()) {
    // Answer for the rooms only while the lease is surely current: another
    // node takes them once it is `leaseMs` old by the database's clock.
    core.rooms().SetHoldCheck([writer = checkpoints.get(), lease = limits->leaseMs](int64_t now) {
      return now - writer->lastStoredMs() < lease * 3 / 4;
    });
  }

  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (ec) return;
    server.Shutdown();
    core.Stop();
    checkpoints->Stop();
    // Each context ends once its last connection has closed.
    for (WorkGuard& guard : work) guard.reset();
  });
  // A client that hangs up mid-answer must not end the process.
  std::signal(SIGPIPE, SIG_IGN);

  core.Start();
  checkpoints->Start();
  server.StartAccepting();
  std::string host = bound.address().to_string();
  if (bound.address().is_v6()) host = "[" + host + "]";
  std::cout << "Listening on " << host << ":" << bound.port() << std::endl;

  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back([context = ios[static_cast<std::size_t>(i)]] { context->run(); });
  io.run();
  for (std::thread& thread : pool) thread.join();
  checkpoints.reset();
  store.reset();
  return 0;
}
