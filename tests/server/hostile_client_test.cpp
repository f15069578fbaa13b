// The program against clients that mean it harm, over loopback: requests
// that never end, guessed room codes, one address holding every connection,
// forged balancer headers, and a store pulled out from under it.

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "protocol/scores.h"
#include "server/store.h"
#include "server_harness.h"

namespace varnstar::testing {
namespace {

namespace asio = boost::asio;

const std::string Hello = "HELLO 00112233445566778899aabbccddeeff 0.28.8";

// The resident memory of a process, in KiB.
long RssKb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

tcp::socket Connect(asio::io_context& io, int port, const std::string& from = "", int receiveBuffer = 0) {
  tcp::socket socket(io);
  socket.open(tcp::v4());
  if (receiveBuffer > 0) socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
  if (!from.empty()) socket.bind(tcp::endpoint(asio::ip::make_address(from), 0));
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  return socket;
}

// Sends `bytes`, then reads until the server closes (at most 10 s).
std::string Exchange(int port, const std::string& bytes, const std::string& from = "") {
  asio::io_context io;
  beast::tcp_stream stream(Connect(io, port, from));
  stream.expires_after(std::chrono::seconds(10));
  beast::error_code ec;
  asio::write(stream, asio::buffer(bytes), ec);
  std::string answer;
  char chunk[4096];
  for (;;) {
    std::size_t n = stream.read_some(asio::buffer(chunk), ec);
    answer.append(chunk, n);
    if (ec) break;
  }
  return answer;
}

std::string Post(const std::string& body, const std::string& extraHeaders = "") {
  return "POST /varnstar/v1 HTTP/1.1\r\nHost: x\r\n" + extraHeaders + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

std::string StatusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }
std::string Body(const std::string& answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// A version 2 PROXY header for a TCP connection from `source` (IPv4 or
// IPv6), or a LOCAL one when `source` is empty.
std::string ProxyHeader(const std::string& source) {
  std::string header("\r\n\r\n\0\r\nQUIT\n", 12);
  if (source.empty()) {
    header += std::string("\x20\x00\x00\x00", 4);
    return header;
  }
  const asio::ip::address address = asio::ip::make_address(source);
  std::string addresses;
  if (address.is_v4()) {
    header += std::string("\x21\x11\x00\x0c", 4);
    auto bytes = address.to_v4().to_bytes();
    addresses.append(bytes.begin(), bytes.end());
    addresses += std::string("\x7f\x00\x00\x01", 4);
  } else {
    header += std::string("\x21\x21\x00\x24", 4);
    auto bytes = address.to_v6().to_bytes();
    addresses.append(bytes.begin(), bytes.end());
    addresses += std::string(15, '\0') + '\1';
  }
  addresses += std::string("\xc3\x50\xba\xa8", 4);  // ports 50000 and 47784
  return header + addresses;
}

class HostileClientTest : public ::testing::Test {
 protected:
  std::string Db() const { return (folder_.path / "server.db").string(); }
  TempFolder folder_;
};

TEST_F(HostileClientTest, EveryUnreadableRequestGetsItsStatusBeforeTheClose) {
  ServerProcess server(Db());
  const std::string chunked = "POST /varnstar/v1 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string extension(5000, 'e');
  struct Case {
    std::string name;
    std::string bytes;
    std::string status;
  };
  const Case cases[] = {
      {"header of 16 KiB", "POST /varnstar/v1 HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(16 * 1024, 'a') + "\r\n\r\n",
       "431"},
      {"chunk extensions over the header limit in two chunks",
       chunked + "1;a=" + extension + "\r\nH\r\n1;a=" + extension + "\r\nI\r\n0\r\n\r\n", "431"},
      {"one chunk extension without end", chunked + "1;" + std::string(9000, 'e'), "431"},
      {"trailer over the header limit", chunked + "1\r\nH\r\n0\r\nX-T: " + std::string(9000, 't') + "\r\n\r\n", "431"},
      {"malformed Content-Length", "POST /varnstar/v1 HTTP/1.1\r\nHost: x\r\nContent-Length: 12x\r\n\r\n", "400"},
      {"two Content-Lengths", "POST /varnstar/v1 HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nab",
       "400"},
      {"bad request line", "GARBAGE\r\n\r\n", "400"},
      {"bad version", "POST /varnstar/v1 HTTP/9.x\r\nHost: x\r\n\r\n", "400"},
      {"bad chunk size", chunked + "zz\r\n", "400"},
      {"Content-Length over the body limit", "POST /varnstar/v1 HTTP/1.1\r\nHost: x\r\nContent-Length: 70000\r\n\r\n",
       "413"},
      {"chunked body over the body limit", chunked + "10001\r\n" + std::string(0x10001, 'b') + "\r\n0\r\n\r\n", "413"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = Exchange(server.port(), c.bytes);
    EXPECT_EQ(StatusLine(answer).substr(0, 13), "HTTP/1.1 " + c.status + " ") << StatusLine(answer);
    EXPECT_NE(answer.find("Connection: close"), std::string::npos);
  }
  // A chunked request with a short extension and trailer is a request like any other.
  const std::string line = Hello;
  const std::string fine = chunked + "5;x=1\r\n" + line.substr(0, 5) + "\r\n" + [&] {
    char size[16];
    std::snprintf(size, sizeof size, "%zx", line.size() - 5);
    return std::string(size);
  }() + "\r\n" + line.substr(5) + "\r\n0\r\nX-Trailer: 1\r\n\r\n";
  HttpClient after(server.port());
  asio::write(after.stream(), asio::buffer(fine));
  http::response<http::string_body> response;
  beast::flat_buffer buffer;
  http::read(after.stream(), buffer, response);
  EXPECT_EQ(response.result_int(), 200u);
  EXPECT_EQ(response.body(), "VERSION 0.28.8");
}

TEST_F(HostileClientTest, HeadOnTheHealthCheckIsAnsweredLikeGetWithoutTheBody) {
  ServerProcess server(Db());
  // Two requests on one connection: the first answer carries the length of
  // the body it does not send, and the second follows it at once.
  const std::string answer = Exchange(
      server.port(), "HEAD /healthz HTTP/1.1\r\nHost: x\r\n\r\nGET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const std::size_t firstEnd = answer.find("\r\n\r\n");
  ASSERT_NE(firstEnd, std::string::npos) << answer;
  const std::string head = answer.substr(0, firstEnd);
  EXPECT_EQ(StatusLine(head), "HTTP/1.1 200 OK");
  EXPECT_NE(head.find("Content-Length: 3"), std::string::npos) << head;
  const std::string second = answer.substr(firstEnd + 4);
  EXPECT_EQ(StatusLine(second), "HTTP/1.1 200 OK");
  EXPECT_EQ(Body(second), "OK\n");
}

// Floods one kind of endless request over `connections` connections for
// about `seconds`, each until the server ends it; the bytes the server took.
std::size_t Flood(int port, const std::string& start, const std::string& filler, int connections, double seconds,
                  asio::ssl::context* tls = nullptr) {
  std::atomic<std::size_t> sent{0};
  std::vector<std::thread> threads;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([&] {
      while (std::chrono::steady_clock::now() < until) {
        asio::io_context io;
        beast::error_code ec;
        auto pump = [&](auto& stream) {
          asio::write(stream, asio::buffer(start), ec);
          while (!ec && std::chrono::steady_clock::now() < until) sent += asio::write(stream, asio::buffer(filler), ec);
        };
        if (tls == nullptr) {
          tcp::socket socket = Connect(io, port);
          pump(socket);
        } else {
          beast::ssl_stream<tcp::socket> stream(Connect(io, port), *tls);
          stream.handshake(asio::ssl::stream_base::client, ec);
          if (!ec) pump(stream);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return sent.load();
}

TEST_F(HostileClientTest, EndlessChunkExtensionsAndTrailersCostAFewMegabytes) {
  const std::string cert = (folder_.path / "cert.pem").string();
  const std::string key = (folder_.path / "key.pem").string();
  ASSERT_TRUE(MakeSelfSignedCertificate(cert, key));
  asio::ssl::context client(asio::ssl::context::tls_client);
  client.set_verify_mode(asio::ssl::verify_none);
  const std::string chunked = "POST /varnstar/v1 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string filler(64 * 1024, 'x');
  struct Kind {
    std::string name;
    std::string start;
    bool tls;
  };
  const Kind kinds[] = {
      {"chunk extension", chunked + "1;", false},
      {"trailer", chunked + "1\r\nH\r\n0\r\nX-Trailer: ", false},
      {"chunk extension over TLS", chunked + "1;", true},
      {"trailer over TLS", chunked + "1\r\nH\r\n0\r\nX-Trailer: ", true},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::vector<std::string> args;
    if (kind.tls) args = {"--tls-cert", cert, "--tls-key", key};
    ServerProcess server(Db(), args);
    ASSERT_GT(server.port(), 0);
    // One ordinary request first, so the figure before counts a warm server.
    if (!kind.tls) {
      HttpClient warm(server.port());
      ASSERT_EQ(warm.Post(Hello), "VERSION 0.28.8");
    }
    const long before = RssKb(server.pid());
    const std::size_t sent = Flood(server.port(), kind.start, filler, 4, 1.5, kind.tls ? &client : nullptr);
    const long after = RssKb(server.pid());
    ASSERT_GT(before, 0);
    EXPECT_LT(after - before, 6 * 1024) << before << " KiB before, " << after << " KiB after, " << sent << " bytes";
    // Every connection ended soon: what was sent is what the socket buffers
    // hold, not what a second of loopback carries.
    EXPECT_TRUE(server.running());
  }
}

// How long after connecting the server closes a connection that is fed
// `feed()` every 25 ms (reading what comes back when `reads`); nothing when
// it is still open after `limit`.
std::optional<std::chrono::milliseconds> UntilDropped(tcp::socket& socket, const std::function<std::string()>& feed,
                                                      bool reads, std::chrono::milliseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  socket.non_blocking(true);
  char chunk[4096];
  while (std::chrono::steady_clock::now() - start < limit) {
    beast::error_code ec;
    const std::string bytes = feed();
    if (!bytes.empty()) socket.write_some(asio::buffer(bytes), ec);
    if (ec && ec != asio::error::would_block) break;
    if (reads) {
      ec = {};
      while (!ec) socket.read_some(asio::buffer(chunk), ec);
      if (ec != asio::error::would_block) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (elapsed >= limit) return std::nullopt;
  return elapsed;
}

TEST_F(HostileClientTest, EveryWayOfStallingEndsTheConnectionAtTheStallLimit) {
  const std::string cert = (folder_.path / "cert.pem").string();
  const std::string key = (folder_.path / "key.pem").string();
  ASSERT_TRUE(MakeSelfSignedCertificate(cert, key));
  const std::map<std::string, std::string> stall{{"VARNSTAR_SERVER_STALL_MS", "400"},
                                                 {"VARNSTAR_SERVER_PROXY_FROM", "127.0.0.9"}};
  ServerProcess plain(Db(), {}, stall);
  ServerProcess tls((folder_.path / "tls.db").string(), {"--tls-cert", cert, "--tls-key", key}, stall);
  ASSERT_GT(plain.port(), 0);
  ASSERT_GT(tls.port(), 0);
  // Each feed gets the bytes to send next; what a client that keeps sending
  // sends never completes a request before the limit.
  auto once = [](std::string bytes) {
    return [bytes, sent = false]() mutable {
      if (sent) return std::string();
      sent = true;
      return bytes;
    };
  };
  auto trickle = [](std::string bytes) {
    return [bytes, at = std::size_t{0}]() mutable { return at < bytes.size() ? bytes.substr(at++, 1) : std::string("a"); };
  };
  std::string pipelined;
  for (int i = 0; i < 1024; ++i) pipelined += Post(Hello);
  struct Case {
    std::string name;
    const ServerProcess* server;
    std::string from;
    std::function<std::string()> feed;
    bool reads;
  };
  const Case cases[] = {
      {"idle after an answer", &plain, "", once(Post(Hello)), true},
      {"nothing sent at all", &plain, "", once(""), true},
      {"header a byte at a time", &plain, "", trickle("POST /varnstar/v1 HTTP/1.1\r\nHost: x\r\nX-Slow: "), true},
      {"body a byte at a time", &plain, "", trickle("POST /varnstar/v1 HTTP/1.1\r\nHost: x\r\nContent-Length: 4000\r\n\r\n"),
       true},
      {"chunks a byte at a time", &plain, "",
       trickle("POST /varnstar/v1 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n"), true},
      {"answers never read", &plain, "", [&] { return pipelined; }, false},
      {"half a PROXY header from the balancer", &plain, "127.0.0.9", once(ProxyHeader("10.1.2.3").substr(0, 20)), true},
      {"TLS handshake never sent", &tls, "", once(""), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    // A small window, so that answers left unread fill the server's side
    // soon.
    tcp::socket socket = Connect(io, c.server->port(), c.from, 4096);
    // Bounded well above the limit for a loaded machine: what it catches is
    // a connection the limit never reaches.
    const std::optional<std::chrono::milliseconds> dropped =
        UntilDropped(socket, c.feed, c.reads, std::chrono::milliseconds(8000));
    ASSERT_TRUE(dropped.has_value()) << "still open after 8 s";
    EXPECT_GE(dropped->count(), 350);
  }
  // A crowd of silent connections is cut the same way, and room is made for
  // a client that talks.
  asio::io_context io;
  std::vector<tcp::socket> crowd;
  for (int i = 0; i < 200; ++i) crowd.push_back(Connect(io, plain.port(), "127.0.0." + std::to_string(20 + i % 50)));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  for (tcp::socket& socket : crowd) {
    const std::optional<std::chrono::milliseconds> dropped =
        UntilDropped(socket, once(""), true, std::chrono::milliseconds(5000));
    ASSERT_TRUE(dropped.has_value()) << "a silent connection stayed open";
  }
  HttpClient after(plain.port());
  EXPECT_EQ(after.Post(Hello), "VERSION 0.28.8");
  EXPECT_TRUE(plain.running());
  EXPECT_TRUE(tls.running());
}

TEST_F(HostileClientTest, RoomCodesCannotBeGuessedButAMistypedCodeStillGetsIn) {
  ServerProcess server(Db());
  Player host(server.port(), false, "127.0.0.2");
  const RoomAnswer created = host.Room("CREATE", " random 7 0 50 0 2 lobby Ann");
  ASSERT_FALSE(created.error) << created.errorCode;
  const std::string code = created.roomCode;
  const std::string wrong = code == "000001" ? "000002" : "000001";

  // A player who mistypes twice gets in on the third try.
  Player guest(server.port(), false, "127.0.0.3");
  EXPECT_EQ(guest.Request("JOIN", " " + wrong + " lobby Bo"), "ERR room_unavailable");
  EXPECT_EQ(guest.Request("JOIN", " " + wrong + " lobby Bo"), "ERR room_unavailable");
  const RoomAnswer joined = guest.Room("JOIN", " " + code + " lobby Bo");
  ASSERT_FALSE(joined.error) << joined.errorCode;
  EXPECT_EQ(joined.seat, 2);

  // A guesser with a fresh token each time: five misses a minute, then every
  // JOIN of that address is refused, the right code too.
  for (int i = 0; i < 5; ++i) {
    Player guesser(server.port(), false, "127.0.0.4");
    EXPECT_EQ(guesser.Request("JOIN", " " + wrong + " lobby"), "ERR room_unavailable") << i;
  }
  Player blocked(server.port(), false, "127.0.0.4");
  EXPECT_EQ(blocked.Request("JOIN", " " + wrong + " lobby"), "ERR rate_limit");
  EXPECT_EQ(blocked.Request("JOIN", " " + code + " lobby"), "ERR rate_limit");
  // Another address is not held back.
  Player third(server.port(), false, "127.0.0.5");
  EXPECT_FALSE(third.Room("JOIN", " " + code + " lobby").error);
}

TEST_F(HostileClientTest, FailedJoinsFromManyAddressesMeetOneCeiling) {
  ServerProcess server(Db(), {}, {{"VARNSTAR_SERVER_FAILED_JOINS_PER_SECOND", "3"}});
  Player host(server.port(), false, "127.0.1.1");
  const RoomAnswer created = host.Room("CREATE", " random 7 0 50 0 2 lobby Ann");
  ASSERT_FALSE(created.error);
  const std::string wrong = created.roomCode == "000001" ? "000002" : "000001";
  for (int i = 0; i < 3; ++i) {
    Player guesser(server.port(), false, "127.0.1." + std::to_string(10 + i));
    EXPECT_EQ(guesser.Request("JOIN", " " + wrong + " lobby"), "ERR room_unavailable") << i;
  }
  Player fresh(server.port(), false, "127.0.1.20");
  EXPECT_EQ(fresh.Request("JOIN", " " + created.roomCode + " lobby"), "ERR rate_limit");
  // The ceiling refills within a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_FALSE(fresh.Room("JOIN", " " + created.roomCode + " lobby").error);
}

TEST_F(HostileClientTest, OneAddressHoldsOnlyItsShareOfTheConnections) {
  ServerProcess server(Db(), {}, {{"VARNSTAR_SERVER_CONNECTIONS_PER_ADDRESS", "3"}});
  std::vector<std::unique_ptr<HttpClient>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<HttpClient>(server.port(), "127.0.0.6"));
    ASSERT_EQ(held.back()->Post(Hello), "VERSION 0.28.8");
  }
  HttpClient fourth(server.port(), "127.0.0.6");
  EXPECT_ANY_THROW(fourth.Post(Hello));
  // Another address is still served while this one is at its share.
  HttpClient other(server.port(), "127.0.0.7");
  EXPECT_EQ(other.Post(Hello), "VERSION 0.28.8");
  // A place given back is a place free again.
  held.pop_back();
  std::string answer;
  for (int i = 0; i < 50 && answer != "VERSION 0.28.8"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    try {
      HttpClient again(server.port(), "127.0.0.6");
      answer = again.Post(Hello);
    } catch (const std::exception&) {
    }
  }
  EXPECT_EQ(answer, "VERSION 0.28.8");
}

TEST_F(HostileClientTest, PilotRecordsAreLimitedPerAddressButKnownPilotsNeverAre) {
  ServerProcess server(Db());
  HttpClient flood(server.port(), "127.0.0.10");
  std::vector<std::string> keys;
  int accepted = 0;
  for (int i = 0; i < 40; ++i) {
    keys.push_back(RandomHexId());
    const std::string answer = flood.Post(Hello + " " + keys.back());
    if (answer == "VERSION 0.28.8") {
      ++accepted;
    } else {
      EXPECT_EQ(answer, "ERR rate_limit");
    }
  }
  EXPECT_EQ(accepted, 10);
  // New keys by Friends and by a first score count the same way.
  EXPECT_EQ(flood.Post("SOCIAL " + RandomHexId() + " LIST"), "ERR rate_limit");
  EXPECT_EQ(flood.Post(BuildScoreRequest(RandomHexId(), "1 0 1 15 3")), "ERR rate_limit");
  // A pilot already known is always seen, and another address has its own count.
  EXPECT_EQ(flood.Post(Hello + " " + keys.front()), "VERSION 0.28.8");
  HttpClient other(server.port(), "127.0.0.11");
  EXPECT_EQ(other.Post(Hello + " " + RandomHexId()), "VERSION 0.28.8");
  EXPECT_EQ(server.Terminate(), 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Db().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM pilots", -1, &count, nullptr);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(count, 0), 11);
  sqlite3_finalize(count);
  sqlite3_close(db);
}

TEST_F(HostileClientTest, TheBalancerNamesItsClientsAndNobodyElseCan) {
  ServerProcess server(Db(), {},
                       {{"VARNSTAR_SERVER_PROXY_FROM", "127.0.0.8,::1"}, {"VARNSTAR_SERVER_ROOMS_PER_MINUTE", "1"}});
  auto create = [&](const std::string& header, const std::string& from) {
    return Body(Exchange(server.port(), header + Post("CREATE " + RandomHexId() + " random 7 0 50 0 2 lobby",
                                                      "Connection: close\r\n"),
                         from));
  };
  // The room limit counts the named client, not the balancer.
  EXPECT_EQ(create(ProxyHeader("203.0.113.5"), "127.0.0.8").rfind("OK ", 0), 0u);
  EXPECT_EQ(create(ProxyHeader("203.0.113.5"), "127.0.0.8"), "ERR rate_limit");
  EXPECT_EQ(create(ProxyHeader("203.0.113.6"), "127.0.0.8").rfind("OK ", 0), 0u);
  // An IPv6 client counts by its /64.
  EXPECT_EQ(create(ProxyHeader("2001:db8:1:2::1"), "127.0.0.8").rfind("OK ", 0), 0u);
  EXPECT_EQ(create(ProxyHeader("2001:db8:1:2::99"), "127.0.0.8"), "ERR rate_limit");
  // The balancer's own checks (LOCAL) are answered as from the balancer.
  EXPECT_EQ(Body(Exchange(server.port(), ProxyHeader("") + "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                          "127.0.0.8")),
            "OK\n");
  // From the balancer, a connection without the header is dropped unanswered.
  EXPECT_EQ(Exchange(server.port(), Post(Hello), "127.0.0.8"), "");
  // From anywhere else the header is not HTTP: 400, and no room.
  EXPECT_EQ(StatusLine(Exchange(server.port(), ProxyHeader("203.0.113.7") + Post(Hello), "127.0.0.9")),
            "HTTP/1.1 400 Bad Request");
}

TEST_F(HostileClientTest, ADeletedOrReplacedDatabaseFileFailsTheHealthCheckAndEveryWrite) {
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced" : "deleted");
    TempFolder folder;
    const std::string db = (folder.path / "server.db").string();
    ServerProcess server(db);
    HttpClient client(server.port());
    const std::string key = RandomHexId();
    ASSERT_EQ(client.Post(Hello + " " + key), "VERSION 0.28.8");
    ASSERT_EQ(client.Post(BuildScoreRequest(key, "1 0 1 15 3")), "SAVED\n");
    ASSERT_EQ(client.Send(http::verb::get, "/healthz", "").status, 200);

    if (replace) {
      // Another store moved into its place.
      const std::string other = (folder.path / "other.db").string();
      OpenSqliteStore(other);
      std::filesystem::rename(other, db);
    } else {
      std::filesystem::remove(db);
    }
    EXPECT_EQ(client.Send(http::verb::get, "/healthz", "").status, 503);
    EXPECT_EQ(client.Send(http::verb::head, "/healthz", "").status, 503);
    EXPECT_EQ(client.Post(BuildScoreRequest(key, "1 0 1 14 3")), "ERR unavailable");
    EXPECT_EQ(client.Post(Hello + " " + key), "ERR unavailable");
    EXPECT_EQ(client.Post("SOCIAL " + key + " LIST"), "ERR unavailable");
    // Writes stay refused: the file at the path is still not the one open.
    EXPECT_EQ(client.Post(BuildScoreRequest(key, "1 0 1 13 3")), "ERR unavailable");
  }
}

TEST_F(HostileClientTest, AFullDiskFailsTheHealthCheckUntilSpaceIsFree) {
  if (geteuid() != 0 || !std::filesystem::exists("/usr/bin/unshare")) GTEST_SKIP() << "needs root for a private mount";
  // The server in a mount namespace of its own, on a small tmpfs; the test
  // fills that disk through the server's view of the file system.
  const std::filesystem::path disk = folder_.path / "disk";
  std::filesystem::create_directories(disk);
  const std::string db = (disk / "server.db").string();
  ServerProcess server(db, {}, {},
                       {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                        "mount -t tmpfs -o size=4m tmpfs \"$0\" && exec \"$@\"", disk.string()});
  if (server.port() == 0) GTEST_SKIP() << "no private mount here: " << server.listeningLine();
  HttpClient client(server.port());
  const std::string key = RandomHexId();
  ASSERT_EQ(client.Post(BuildScoreRequest(key, "1 0 1 15 3")), "SAVED\n");
  ASSERT_EQ(client.Send(http::verb::get, "/healthz", "").status, 200);

  const std::filesystem::path fill = std::filesystem::path("/proc") / std::to_string(server.pid()) / "root" /
                                     disk.relative_path() / "fill";
  {
    std::ofstream out(fill, std::ios::binary);
    ASSERT_TRUE(out) << fill;
    const std::string block(64 * 1024, '\0');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  EXPECT_EQ(client.Send(http::verb::get, "/healthz", "").status, 503);
  // A score that cannot be written is not "SAVED".
  std::string answer = "SAVED\n";
  for (int ships = 4; ships < 400 && answer == "SAVED\n"; ++ships) {
    answer = client.Post(BuildScoreRequest(key, "1 0 1 15 " + std::to_string(ships)));
  }
  EXPECT_EQ(answer, "ERR unavailable");
  std::filesystem::remove(fill);
  EXPECT_EQ(client.Send(http::verb::get, "/healthz", "").status, 200);
}

}  // namespace
}  // namespace varnstar::testing
