#pragma once
// Runs the real varnstar-server on a loopback port of its own choosing and
// talks HTTP to it, for the tests of this folder.

#define BOOST_PROCESS_USE_STD_FS 1

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/process.hpp>
#include <chrono>
#include <csignal>
#include <fstream>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/random.h"
#include "protocol/handshake.h"
#include "protocol/room_answer.h"

namespace varnstar::testing {

namespace bp = boost::process;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

inline std::string ServerProgram() { return std::string(VARNSTAR_BINARY_DIR) + "/server/varnstar-server"; }

// A fresh folder under the build tree, removed when the object goes.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    path = std::filesystem::path(VARNSTAR_BINARY_DIR) / "test-tmp" / ("server-" + RandomHexId());
    std::filesystem::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// A self-signed certificate for 127.0.0.1 and its key, written to the two
// paths; false when openssl fails.
inline bool MakeSelfSignedCertificate(const std::string& cert, const std::string& key) {
  return bp::system("/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                    "/CN=127.0.0.1", "-keyout", key, "-out", cert, bp::std_out > bp::null, bp::std_err > bp::null) == 0;
}

class ServerProcess {
 public:
  // Starts the program with `--listen 127.0.0.1:0 --db DB` plus `args`,
  // with the given environment variables added, and waits for its
  // "Listening on" line.
  // `wrapper`, when given, is a command that runs the program as its last
  // arguments (and must exec it, so that the pid is the server's).
  ServerProcess(const std::string& db, std::vector<std::string> args = {},
                std::map<std::string, std::string> env = {}, std::vector<std::string> wrapper = {}) {
    std::vector<std::string> all = {"--listen", "127.0.0.1:0", "--db", db};
    all.insert(all.end(), args.begin(), args.end());
    bp::environment environment = boost::this_process::environment();
    for (const auto& [name, value] : env) environment[name] = value;
    std::string program = ServerProgram();
    if (!wrapper.empty()) {
      all.insert(all.begin(), program);
      all.insert(all.begin(), wrapper.begin() + 1, wrapper.end());
      program = wrapper.front();
    }
    child_ = bp::child(program, bp::args(all), environment, bp::std_out > out_, bp::std_err > err_);
    std::string line;
    if (std::getline(out_, line)) listening_ = line;
    const std::string prefix = "Listening on 127.0.0.1:";
    if (listening_.rfind(prefix, 0) == 0) port_ = std::stoi(listening_.substr(prefix.size()));
  }

  ~ServerProcess() {
    if (child_.valid() && child_.running()) {
      child_.terminate();
      child_.wait();
    }
  }

  int port() const { return port_; }
  int pid() const { return child_.id(); }
  // SIGSTOP or SIGCONT: a node that stalls and wakes up again.
  void Signal(const std::string& signal) { bp::system("/bin/kill", "-" + signal, std::to_string(child_.id())); }
  // Ends the program and returns what it wrote on standard error, for a
  // failure's report.
  std::string StopAndReadErrors() {
    if (child_.valid() && child_.running()) {
      bp::system("/bin/kill", "-TERM", std::to_string(child_.id()));
      child_.wait();
    }
    std::string all, line;
    while (std::getline(err_, line)) all += line + "\n";
    return all;
  }
  const std::string& listeningLine() const { return listening_; }
  bool running() { return child_.running(); }

  // SIGSTOP, returning once every thread has stopped (a thread that was
  // running may still finish what it was doing first); SIGCONT.
  void Pause() {
    ::kill(child_.id(), SIGSTOP);
    const std::filesystem::path tasks = "/proc/" + std::to_string(child_.id()) + "/task";
    for (int i = 0; i < 500; ++i) {
      bool stopped = true;
      for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos || line.compare(close, 4, ") T ") != 0) stopped = false;
      }
      if (stopped) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  void Resume() { ::kill(child_.id(), SIGCONT); }

  // SIGKILL: nothing gets to run in the server afterwards.
  void Kill() {
    child_.terminate();
    child_.wait();
  }

  // SIGTERM (or the signal named), then the exit status (or -1 when it did
  // not end in 10 s).
  int Terminate(const std::string& signal = "TERM") {
    bp::system("/bin/kill", "-" + signal, std::to_string(child_.id()));
    for (int i = 0; i < 200 && child_.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (child_.running()) return -1;
    child_.wait();
    return child_.exit_code();
  }

 private:
  bp::ipstream out_;
  bp::ipstream err_;
  bp::child child_;
  std::string listening_;
  int port_ = 0;
};

// The program run to its end with `args` (no --listen added): exit status
// and standard error.
struct ProgramRun {
  int status = 0;
  std::string error;
};
inline ProgramRun RunServerToExit(const std::vector<std::string>& args) {
  bp::ipstream err;
  bp::child child(ServerProgram(), bp::args(args), bp::std_out > bp::null, bp::std_err > err);
  ProgramRun run;
  std::string line;
  while (std::getline(err, line)) run.error += line + "\n";
  child.wait();
  run.status = child.exit_code();
  return run;
}

struct HttpReply {
  int status = 0;
  std::string body;
};

// One keep-alive connection.
class HttpClient {
 public:
  // `from`: the loopback address to connect from (any of 127.0.0.0/8), for
  // the per-address limits; the kernel's choice when empty.
  explicit HttpClient(int port, const std::string& from = "") : stream_(io_) {
    stream_.expires_after(std::chrono::seconds(10));
    if (!from.empty()) {
      stream_.socket().open(tcp::v4());
      stream_.socket().bind(tcp::endpoint(boost::asio::ip::make_address(from), 0));
    }
    stream_.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  }

  HttpReply Send(http::verb method, const std::string& target, const std::string& body) {
    http::request<http::string_body> request(method, target, 11);
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::user_agent, "Varnstar/1");
    request.set(http::field::content_type, "text/plain");
    request.body() = body;
    request.prepare_payload();
    stream_.expires_after(std::chrono::seconds(10));
    http::write(stream_, request);
    http::response_parser<http::string_body> parser;
    parser.body_limit(2 * 1024 * 1024);
    // An answer to HEAD has the length of a body it does not carry.
    parser.skip(method == http::verb::head);
    http::read(stream_, buffer_, parser);
    return HttpReply{static_cast<int>(parser.get().result_int()), parser.get().body()};
  }

  // POST to the protocol path; the answer text of a 200 reply.
  std::string Post(const std::string& body) {
    HttpReply reply = Send(http::verb::post, "/varnstar/v1", body);
    if (reply.status != 200) return "HTTP " + std::to_string(reply.status);
    return reply.body;
  }

  beast::tcp_stream& stream() { return stream_; }

 private:
  boost::asio::io_context io_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
};

// A player of the room protocol: one token, its own connection.
class Player {
 public:
  Player(int port, bool quick = false, const std::string& from = "")
      : client_(std::make_unique<HttpClient>(port, from)), token_(RandomHexId()), quick_(quick) {}

  const std::string& token() const { return token_; }
  // The same player on a new connection, to a server started again.
  void Reconnect(int port) { client_ = std::make_unique<HttpClient>(port); }
  std::string Send(const std::string& verbAndRest) { return client_->Post(verbAndRest); }
  // verb + " " + token + rest
  std::string Request(const std::string& verb, const std::string& rest = "") {
    return client_->Post(verb + " " + token_ + rest);
  }
  RoomAnswer Parse(const std::string& text) {
    RoomAnswer answer = ParseRoomAnswer(text, quick_, status_);
    if (!answer.error) status_ = answer.status;
    return answer;
  }
  RoomAnswer Room(const std::string& verb, const std::string& rest = "") { return Parse(Request(verb, rest)); }
  RoomAnswer Poll() { return Room("POLL"); }

 private:
  std::unique_ptr<HttpClient> client_;
  std::string token_;
  bool quick_;
  std::string status_ = "connecting";
};

}  // namespace varnstar::testing
