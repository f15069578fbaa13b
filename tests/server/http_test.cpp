// The program from outside: its command line, the HTTP rules, the handshake
// and the store across a SIGKILL.

#include <gtest/gtest.h>

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <sqlite3.h>
#include <fstream>
#include <sstream>

#include "server/store.h"
#include "server_harness.h"

namespace varnstar::testing {
namespace {

// Runs the server as a separate process and judges it by its answers over loopback, its exit
// status and the database file it leaves behind. GoogleTest builds a new fixture for each test, so
// a test that starts the server twice on Db() meets only the state of its own earlier run.
// Ordinary requests go through HttpClient, while the tests that need broken, partial or TLS
// traffic open a Boost.Asio or Beast stream themselves. Tests that restart the server or read its
// file first end the running process, so that what they find is what was really written.
const std::string Session = "00112233445566778899aabbccddeeff";
const std::string Key = "fedcba9876543210fedcba9876543210";

class ServerTest : public ::testing::Test {
 protected:
  // Returns the same path on each call within a test, which is what lets a second ServerProcess,
  // OpenSqliteStore or sqlite3_open reach the file the first server wrote.
  std::string Db() const { return (folder_.path / "server.db").string(); }
  TempFolder folder_;
};

TEST_F(ServerTest, PrintsOneListeningLineWithTheRealPort) {
  ServerProcess server(Db());
  // Fatal, because without a port the client below has nothing to connect to; the printed line
  // then shows what the server said instead.
  ASSERT_GT(server.port(), 0) << server.listeningLine();
  EXPECT_EQ(server.listeningLine(), "Listening on 127.0.0.1:" + std::to_string(server.port()));
  HttpClient client(server.port());
  EXPECT_EQ(client.Post("HELLO " + Session + " 0.28.8"), "VERSION 0.28.8");
}

TEST_F(ServerTest, CommandLineErrorsExitTwoWithOneLine) {
  // Each row is refused for a reason of its own. 65536 is one past the largest TCP port, 1.2 has
  // two parts where a version has three, and --tls-cert comes without --tls-key. The last row
  // repeats --db with the same value, so the repetition itself is the error, not a conflict
  // between the two.
  const std::vector<std::vector<std::string>> bad = {
      {"--port", "1"},
      {"--listen"},
      {"--listen", "127.0.0.1"},
      {"--listen", "127.0.0.1:65536"},
      {"--listen", "127.0.0.1:x"},
      {"--version", "1.2"},
      {"--threads", "0"},
      {"--threads", "many"},
      {"--tls-cert", "cert.pem"},
      {"--db", Db(), "--db", Db()},
  };
  for (const auto& args : bad) {
    // The row with a bare --listen has no second element, so the label must check the size before
    // it reads args[1].
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    ProgramRun run = RunServerToExit(args);
    EXPECT_EQ(run.status, 2);
    // Counting newlines demands one finished line: a message without its newline would count 0,
    // and a usage text over several lines more than 1.
    EXPECT_EQ(std::count(run.error.begin(), run.error.end(), '\n'), 1) << run.error;
  }
}

TEST_F(ServerTest, StoreThatCannotOpenExitsOne) {
  std::filesystem::path notADatabase = folder_.path / "garbage.db";
  // The unnamed stream is destroyed at the end of this statement, so the 4096 bytes are on file
  // before the server starts. SQLite does not read the header when it opens a file, so the
  // expected exit needs the server to use the database during startup.
  std::ofstream(notADatabase) << std::string(4096, 'x');
  // The first path fails because SQLite creates a missing file but not missing folders; the second
  // exists but holds no database.
  for (const std::string& db : {(folder_.path / "missing" / "dir" / "x.db").string(), notADatabase.string()}) {
    SCOPED_TRACE(db);
    ProgramRun run = RunServerToExit({"--listen", "127.0.0.1:0", "--db", db});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.error, "");
  }
}

TEST_F(ServerTest, SigtermAndSigintExitZeroWithConnectionsAndRoomsOpen) {
  for (const std::string signal : {"TERM", "INT"}) {
    SCOPED_TRACE(signal);
    ServerProcess server(Db());
    HttpClient idle(server.port());
    EXPECT_EQ(idle.Post("HELLO " + Session + " 0.28.8"), "VERSION 0.28.8");
    // A real-time match ticking on the server's timer does not hold it up.
    HttpClient a(server.port()), b(server.port());
    // The first QUICK waits and the second is paired with it, so a match is running when the
    // signal arrives. rfind with position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(a.Post("QUICK " + RandomHexId() + " live").rfind("OK", 0), 0u);
    EXPECT_EQ(b.Post("QUICK " + RandomHexId() + " live").rfind("OK", 0), 0u);
    EXPECT_EQ(server.Terminate(signal), 0);
  }
}

TEST_F(ServerTest, HttpStatusRules) {
  ServerProcess server(Db());
  HttpClient client(server.port());
  EXPECT_EQ(client.Send(http::verb::get, "/varnstar/v1", "").status, 405);
  EXPECT_EQ(client.Send(http::verb::put, "/varnstar/v1", "HELLO").status, 405);
  EXPECT_EQ(client.Send(http::verb::post, "/varnstar/v2", "HELLO").status, 404);
  // The target is compared as a whole, so even a query string after the right path gives 404.
  EXPECT_EQ(client.Send(http::verb::post, "/varnstar/v1?x=1", "HELLO").status, 404);
  EXPECT_EQ(client.Send(http::verb::post, "/", "").status, 404);
  // All of that on one keep-alive connection, which still answers.
  HttpReply ok = client.Send(http::verb::post, "/varnstar/v1", "HELLO " + Session + " 0.28.8");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "VERSION 0.28.8");

  // 64 KiB is the largest body; it is read and answered (as a bad request).
  HttpClient big(server.port());
  EXPECT_EQ(big.Post(std::string(64 * 1024, 'A')), "ERR bad_request");
  // One byte more, 65537, is refused by the HTTP status and not by an ERR line. A connection of
  // its own keeps this result independent of the request before it.
  HttpClient tooBig(server.port());
  EXPECT_EQ(tooBig.Send(http::verb::post, "/varnstar/v1", std::string(64 * 1024 + 1, 'A')).status, 413);
}

TEST_F(ServerTest, GarbageAndEmptyBodiesAreBadRequestsAndTheServerStaysUp) {
  ServerProcess server(Db());
  HttpClient client(server.port());
  // Mostly near misses of valid requests. The trailing newline after a good key, the lower-case
  // verb and the doubled blank show that the parser neither trims nor folds case. The explicit
  // length 4 keeps the string that starts with a NUL; without it that string would be empty and
  // repeat the first row.
  const std::string bodies[] = {
      "",
      " ",
      "\n",
      std::string("\0\1\2\3", 4),
      "HELLO",
      "HELLO " + Session + " 0.28.8 NOTAKEY",
      "HELLO " + Session + " 0.28.8 " + Key + "\n",
      "hello " + Session + " 0.28.8",
      "POLL  " + Session,
      "FRIENDS " + Session,
      std::string(1000, '\xff'),
  };
  for (const std::string& body : bodies) EXPECT_EQ(client.Post(body), "ERR bad_request") << body;

  // Raw bytes that are not HTTP at all: a 400 answer, then the connection ends.
  {
    boost::asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(server.port())));
    // The escape \x01 ends before the g, which is no hex digit, so the word after it is sent as
    // written.
    boost::asio::write(socket, boost::asio::buffer(std::string("\x16\x03\x01garbage\r\n\r\n\r\n")));
    std::string answer;
    boost::system::error_code ec;
    // Reads until an error ends it, so eof means that the server closed the connection after its
    // answer. If the server kept it open, this call would go on waiting.
    boost::asio::read(socket, boost::asio::dynamic_buffer(answer), ec);
    EXPECT_EQ(ec, boost::asio::error::eof);
    EXPECT_EQ(answer.rfind("HTTP/1.1 400 ", 0), 0u) << answer;
  }
  HttpClient after(server.port());
  EXPECT_EQ(after.Post("HELLO " + Session + " 0.28.8"), "VERSION 0.28.8");
  EXPECT_TRUE(server.running());
}

TEST_F(ServerTest, AClientThatAsksBeforeSendingItsBodyIsToldToGoOn) {
  ServerProcess server(Db());
  boost::asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(std::chrono::seconds(5));
  stream.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(server.port())));
  const std::string body = "HELLO " + Session + " 0.28.8";
  // Only the header is sent, with the length of a body that is held back. A server that waited for
  // the body without answering would leave both sides waiting.
  boost::asio::write(stream, boost::asio::buffer("POST /varnstar/v1 HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                                                 "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n"));
  beast::flat_buffer buffer;
  // An interim 100 response has no body, so reading its header is enough. The same buffer must
  // serve the next read, since it may already hold bytes that follow this header.
  http::response_parser<http::empty_body> interimParser;
  http::read_header(stream, buffer, interimParser);
  EXPECT_EQ(interimParser.get().result(), http::status::continue_);
  boost::asio::write(stream, boost::asio::buffer(body));
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  EXPECT_EQ(response.result_int(), 200u);
  EXPECT_EQ(response.body(), "VERSION 0.28.8");
}

TEST_F(ServerTest, StalledClientIsDropped) {
  ServerProcess server(Db(), {}, {{"VARNSTAR_SERVER_STALL_MS", "300"}});
  boost::asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(server.port())));
  // The blank line that ends a header is left out, so the request never becomes complete and the
  // server can only wait for more.
  boost::asio::write(socket, boost::asio::buffer(std::string("POST /varnstar/v1 HTTP/1.1\r\nHost: x\r\n")));
  auto start = std::chrono::steady_clock::now();
  char byte;
  boost::system::error_code ec;
  socket.read_some(boost::asio::buffer(&byte, 1), ec);  // blocks until the server drops us
  EXPECT_EQ(ec, boost::asio::error::eof);
  // The server may start its 300 ms before this clock starts, hence the 50 ms of slack. The lower
  // bound rules out a server that simply hangs up at once.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  HttpClient after(server.port());
  EXPECT_EQ(after.Post("HELLO " + Session + " 0.28.8"), "VERSION 0.28.8");
}

TEST_F(ServerTest, ConnectionsAreBounded) {
  ServerProcess server(Db(), {}, {{"VARNSTAR_SERVER_MAX_CONNECTIONS", "2"}});
  HttpClient first(server.port());
  HttpClient second(server.port());
  // The two answers show that the server holds both connections, which fills the limit of 2 before
  // the third client asks.
  EXPECT_EQ(first.Post("HELLO " + Session + " 0.28.8"), "VERSION 0.28.8");
  EXPECT_EQ(second.Post("HELLO " + Session + " 0.28.8"), "VERSION 0.28.8");
  HttpClient third(server.port());
  EXPECT_ANY_THROW(third.Post("HELLO " + Session + " 0.28.8"));
  // Both kept connections still work.
  EXPECT_EQ(first.Post("HELLO " + Session + " 0.28.8"), "VERSION 0.28.8");
}

TEST_F(ServerTest, HandshakeVersionKeysAndBye) {
  ServerProcess server(Db(), {"--version", "0.29.1"});
  HttpClient client(server.port());
  // The server answers with its own version whatever the client reports; a difference is not an
  // error.
  EXPECT_EQ(client.Post("HELLO " + Session + " 0.28.8"), "VERSION 0.29.1");
  EXPECT_EQ(client.Post("HELLO " + Session + " 0.28.8 " + Key), "VERSION 0.29.1");
  // A key is 32 lower-case hex digits. This one has the right length but upper-case letters, and
  // the next has only 15 digits.
  EXPECT_EQ(client.Post("HELLO " + Session + " 0.28.8 FEDCBA9876543210FEDCBA9876543210"), "ERR bad_request");
  EXPECT_EQ(client.Post("HELLO " + Session + " 0.28.8 fedcba987654321"), "ERR bad_request");
  EXPECT_EQ(client.Post("HELLO " + Session + " 0.28"), "ERR bad_request");
  EXPECT_EQ(client.Post("BYE " + Session), "OK");
  // A repeated BYE is answered like the first, so a client can retry it when an answer was lost.
  EXPECT_EQ(client.Post("BYE " + Session), "OK");
  EXPECT_EQ(client.Post("BYE"), "ERR bad_request");
}

TEST_F(ServerTest, PilotsSurviveSigkillAndOnlyTheirHashIsStored) {
  const std::string hash = PilotKeyHash(Key);
  ASSERT_EQ(hash.size(), 64u);
  {
    ServerProcess server(Db());
    HttpClient client(server.port());
    EXPECT_EQ(client.Post("HELLO " + Session + " 0.28.8 " + Key), "VERSION 0.28.8");
    // Since the kill follows the answer directly, the pilot's record must be written before
    // VERSION is sent; a write put off until later would be lost here.
    server.Kill();  // nothing after the answer gets to run
  }
  // The lookup goes by hash, the only form in which the store knows a key. present is still true
  // because the killed server never received a BYE.
  std::optional<PilotRecord> first = OpenSqliteStore(Db())->FindPilot(hash);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->present);
  EXPECT_FALSE(first->refused);

  {
    ServerProcess server(Db());
    HttpClient client(server.port());
    EXPECT_EQ(client.Post("HELLO " + Session + " 0.28.8 " + Key), "VERSION 0.28.8");
    EXPECT_EQ(client.Post("BYE " + Session), "OK");
    server.Kill();
  }
  std::optional<PilotRecord> second = OpenSqliteStore(Db())->FindPilot(hash);
  ASSERT_TRUE(second);
  // The second HELLO must update the existing record, not replace it, so firstSeen stays. lastSeen
  // may be equal, because both runs can fall within one step of the clock.
  EXPECT_EQ(second->firstSeen, first->firstSeen);
  EXPECT_GE(second->lastSeen, first->lastSeen);
  EXPECT_FALSE(second->present);

  // The key itself appears in no file of the store.
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path)) {
    // Goes through the whole folder and not just server.db, because a killed process can leave
    // SQLite journal files beside the database, and those could hold the key too.
    std::ifstream file(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    EXPECT_EQ(bytes.str().find(Key), std::string::npos) << entry.path();
  }
}

TEST_F(ServerTest, RefusedPilotKeyIsAnsweredExpired) {
  const std::string refusedKey = "0000000000000000000000000000000a";
  {
    ServerProcess server(Db());
    HttpClient client(server.port());
    // This first greeting creates the row that the UPDATE below changes, so going on without it
    // would be pointless.
    ASSERT_EQ(client.Post("HELLO " + Session + " 0.28.8 " + refusedKey), "VERSION 0.28.8");
    EXPECT_EQ(server.Terminate(), 0);
  }
  // A maintainer refuses the pilot by its hash.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Db().c_str(), &db), SQLITE_OK);
    const std::string sql = "UPDATE pilots SET refused = 1 WHERE key_hash = '" + PilotKeyHash(refusedKey) + "'";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // An UPDATE that matches no row also returns SQLITE_OK. Only the count of 1 shows that the row
    // was found by its hash.
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_close(db);
  }
  ServerProcess server(Db());
  HttpClient client(server.port());
  EXPECT_EQ(client.Post("HELLO " + Session + " 0.28.8 " + refusedKey), "ERR expired");
  // The refusal belongs to the key and not to the session: the same session without a key is still
  // welcome.
  EXPECT_EQ(client.Post("HELLO " + Session + " 0.28.8"), "VERSION 0.28.8");
}

TEST_F(ServerTest, ServesHttpsWithTls12OrNewer) {
  const std::string cert = (folder_.path / "cert.pem").string();
  const std::string key = (folder_.path / "key.pem").string();
  ASSERT_TRUE(MakeSelfSignedCertificate(cert, key));
  ServerProcess server(Db(), {"--tls-cert", cert, "--tls-key", key});
  ASSERT_GT(server.port(), 0) << server.listeningLine();

  auto handshake = [&](bool oldProtocol) {
    namespace ssl = boost::asio::ssl;
    boost::asio::io_context io;
    ssl::context context(ssl::context::tls_client);
    // The certificate is self-signed, so it is its own authority and the client can verify the
    // server against that very file.
    context.load_verify_file(cert);
    context.set_verify_mode(ssl::verify_peer);
    // With a ceiling of TLS 1.1 the client has no version in common with a server that starts at
    // 1.2, so the handshake must end in an error.
    if (oldProtocol) SSL_CTX_set_max_proto_version(context.native_handle(), TLS1_1_VERSION);
    beast::ssl_stream<beast::tcp_stream> stream(io, context);
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(10));
    beast::get_lowest_layer(stream).connect(
        tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(server.port())));
    beast::error_code ec;
    stream.handshake(ssl::stream_base::client, ec);
    // The return type is deduced, so both returns must give std::string; a bare literal would be a
    // const char* and the lambda would not compile.
    if (ec) return std::string("handshake failed");
    http::request<http::string_body> request(http::verb::post, "/varnstar/v1", 11);
    request.set(http::field::host, "127.0.0.1");
    request.body() = "HELLO " + Session + " 0.28.8";
    // Sets Content-Length from the body, so it has to come after the body is assigned.
    request.prepare_payload();
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    return response.body();
  };
  EXPECT_EQ(handshake(false), "VERSION 0.28.8");
  EXPECT_EQ(handshake(true), "handshake failed");
  // Plain HTTP to the HTTPS port gets nothing.
  HttpClient plain(server.port());
  EXPECT_ANY_THROW(plain.Post("HELLO " + Session + " 0.28.8"));
}

TEST_F(ServerTest, BadTlsFilesAreABadArgument) {
  ProgramRun run = RunServerToExit({"--listen", "127.0.0.1:0", "--db", Db(), "--tls-cert",
                                    (folder_.path / "none.pem").string(), "--tls-key", (folder_.path / "none.key").string()});
  // Missing certificate files count as a command line error, status 2, and not as a failed start
  // like the unusable store, which gives 1.
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.error.find("certificate"), std::string::npos) << run.error;
}

}  // namespace
}  // namespace varnstar::testing
