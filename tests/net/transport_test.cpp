/*
 * Runs PostRequest against real loopback sockets and checks how TransportSettings are chosen. A
 * request test starts a TestHttpServer with a canned raw reply, aims LocalSettings at its port,
 * then compares the returned body or, through FailureOf, the text of the TransportError. The
 * server records a request before it replies, so Requests() can be read as soon as the call
 * returns. The proxy and workshop tests also change environment variables, which belong to the
 * whole process, so ScopedEnv puts them back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "net/transport.h"
#include "tests/net/test_http_server.h"

namespace varnstar {
namespace {

using test::ReceivedRequest;
using test::TestHttpServer;
using Reply = TestHttpServer::Reply;

// Restores an environment variable when the test ends.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before Set runs, because changing the environment may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    Set(name, value);
  }
  ~ScopedEnv() { Set(name_, old_ ? old_->c_str() : nullptr); }

 private:
  static void Set(const char* name, const char* value) {
#ifdef _WIN32
    // An empty value removes the variable here, so "set but empty" cannot
    // be written on Windows.
    _putenv_s(name, value ? value : "");
#else
    if (value) setenv(name, value, 1); else unsetenv(name);
#endif
  }

  // Only the pointer is kept, so the name must outlive this object; a string literal does.
  const char* name_;
  // Empty optional means the variable was not set, so the destructor removes it instead of leaving
  // it set to an empty string.
  std::optional<std::string> old_;
};

TransportSettings LocalSettings(uint16_t port) {
  TransportSettings settings;
  settings.secure = false;
  settings.useProxy = false;
  settings.host = "127.0.0.1";
  settings.port = port;
  // Short enough that the stalled answer costs the suite a second or so.
  settings.sendTimeoutMs = 500;
  settings.receiveTimeoutMs = 500;
  return settings;
}

// Turns a TransportError into its message. Success gives a text that matches no expected message,
// so the comparison fails readably; any other exception type escapes and fails the test.
std::string FailureOf(const std::string& body, const TransportSettings& settings) {
  try {
    PostRequest(body, settings);
  } catch (const TransportError& error) {
    return error.what();
  }
  return "(no failure)";
}

TEST(Transport, PostsTheBodyByteForByteWithTheFixedHeaders) {
  TestHttpServer server([](const ReceivedRequest&) { return Reply{TestHttpServer::Answer(200, "OK", "VERSION 0.28.8")}; });
  EXPECT_EQ(PostRequest("HELLO abc 0.28.8", LocalSettings(server.Port())), "VERSION 0.28.8");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].head.substr(0, requests[0].head.find("\r\n")), "POST /varnstar/v1 HTTP/1.1");
  // The leading line break ties the match to the start of a header line, and only the beginning of
  // the value is checked.
  EXPECT_NE(requests[0].head.find("\r\nUser-Agent: Varnstar/1"), std::string::npos);
  EXPECT_NE(requests[0].head.find("\r\nContent-Type: text/plain"), std::string::npos);
  EXPECT_EQ(requests[0].body, "HELLO abc 0.28.8");
}

TEST(Transport, AnswerSizeLimitIsExactlyOneMebibyte) {
  // An empty body, the largest accepted one and the first one too long. Even size 0 sends a status
  // line and headers, so the server does not take it for a silent reply.
  for (std::size_t size : {std::size_t{0}, MaxAnswerBytes, MaxAnswerBytes + 1}) {
    SCOPED_TRACE(size);
    const std::string body(size, 'x');
    // The responder runs on the server's thread and refers to body, which is declared first and so
    // outlives the server.
    TestHttpServer server([&](const ReceivedRequest&) { return Reply{TestHttpServer::Answer(200, "OK", body)}; });
    if (size <= MaxAnswerBytes) {
      EXPECT_EQ(PostRequest("POLL t", LocalSettings(server.Port())), body);
    } else {
      EXPECT_EQ(FailureOf("POLL t", LocalSettings(server.Port())), InvalidResponseMessage);
    }
  }
}

TEST(Transport, RedirectIsNotFollowed) {
  TestHttpServer server([](const ReceivedRequest& request) {
    // rfind from position 0 is a prefix test. A client that followed the redirect would ask for
    // /elsewhere, get a 200, and FailureOf would report no failure.
    if (request.head.rfind("POST /varnstar/v1 ", 0) != 0) return Reply{TestHttpServer::Answer(200, "OK", "followed")};
    return Reply{TestHttpServer::Answer(302, "Found", "", "Location: /elsewhere\r\n")};
  });
  EXPECT_EQ(FailureOf("POLL t", LocalSettings(server.Port())), ServerUnavailableMessage);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(Transport, ErrorStatusFailsWithoutReadingTheBody) {
  // The server promises a long body and never sends it: reading it would
  // wait for the receive timeout instead of failing at once.
  TestHttpServer server([](const ReceivedRequest&) {
    return Reply{"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 2000000\r\n\r\npartial", true};
  });
  auto settings = LocalSettings(server.Port());
  // Twice the 10 seconds allowed below, so a client that waited for the missing body could not
  // pass by timing out early.
  settings.receiveTimeoutMs = 20000;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(FailureOf("POLL t", settings), ServerUnavailableMessage);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(Transport, RefusedConnectionFailsTheRequest) {
  uint16_t port = 0;
  {
    // A port that was just free and now has nobody listening.
    TestHttpServer server([](const ReceivedRequest&) { return Reply{}; });
    // Copied out before the block ends, since the destructor joins the thread and closes the
    // listening socket.
    port = server.Port();
  }
  EXPECT_EQ(FailureOf("POLL t", LocalSettings(port)), MatchRequestFailedMessage);
}

TEST(Transport, StalledAnswerHitsTheReceiveTimeout) {
  // A reply without bytes makes the server hold the line open, so only the 500 ms receive timeout
  // can end the request.
  TestHttpServer silent([](const ReceivedRequest&) { return Reply{}; });
  EXPECT_EQ(FailureOf("POLL t", LocalSettings(silent.Port())), MatchRequestFailedMessage);
}

TEST(Transport, BodyStoppingHalfWayFailsTheRead) {
  TestHttpServer halfway([](const ReceivedRequest&) {
    // Only 7 of the 100 promised bytes arrive. The status was already good, so the failure is
    // reported as an invalid response, not as a failed request.
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nOK half", true};
  });
  EXPECT_EQ(FailureOf("POLL t", LocalSettings(halfway.Port())), InvalidResponseMessage);
}

TEST(Transport, ProxyOfTheEnvironmentOnlyWhenAsked) {
  TestHttpServer proxy([](const ReceivedRequest&) { return Reply{TestHttpServer::Answer(200, "OK", "via proxy")}; });
  TestHttpServer direct([](const ReceivedRequest&) { return Reply{TestHttpServer::Answer(200, "OK", "direct")}; });
  const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
  ScopedEnv httpProxy("http_proxy", proxyUrl.c_str());
  ScopedEnv noProxy("no_proxy", nullptr);
  ScopedEnv noProxyUpper("NO_PROXY", nullptr);
  auto settings = LocalSettings(direct.Port());
  // http_proxy is already set here, so this shows that useProxy = false ignores it.
  EXPECT_EQ(PostRequest("POLL t", settings), "direct");
#ifdef _WIN32
  GTEST_SKIP() << "normal mode on Windows asks the system's automatic proxy detection, not http_proxy";
#endif
  settings.useProxy = true;
  EXPECT_EQ(PostRequest("POLL t", settings), "via proxy");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  // A request sent through a proxy names the full target address in its request line, so the
  // direct server's port must appear there.
  EXPECT_NE(proxy.Requests()[0].head.find("127.0.0.1:" + std::to_string(direct.Port()) + "/varnstar/v1"),
            std::string::npos);
}

TEST(Transport, WorkshopSwitchIsExactlyTheOneCharacterOne) {
  const struct {
    const char* value;
    bool workshop;
  } cases[] = {{"1", true}, {nullptr, false}, {"0", false}, {"11", false}, {"", false}, {"1 ", false}, {"true", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    ScopedEnv env("VARNSTAR_LOCAL_WORKSHOP", c.value);
    EXPECT_EQ(IsLocalWorkshop(), c.workshop);
    const TransportSettings settings = CurrentTransportSettings();
    if (c.workshop) {
      EXPECT_FALSE(settings.secure);
      EXPECT_FALSE(settings.useProxy);
      EXPECT_EQ(settings.host, "127.0.0.1");
      EXPECT_EQ(settings.port, 47832);
    } else {
      EXPECT_TRUE(settings.secure);
      EXPECT_TRUE(settings.useProxy);
      EXPECT_EQ(settings.host, ServerHost());
      EXPECT_EQ(settings.port, 443);
    }
    // The timeouts are the same in both modes, hence outside the branch.
    EXPECT_EQ(settings.resolveTimeoutMs, 4000);
    EXPECT_EQ(settings.connectTimeoutMs, 4000);
    EXPECT_EQ(settings.sendTimeoutMs, 5000);
    EXPECT_EQ(settings.receiveTimeoutMs, 5000);
  }
}

TEST(Transport, SecureRequestToAPlainServerFails) {
  // Certificate checks stay on: a TLS handshake with a server that speaks no
  // TLS fails the request rather than falling back to plain text.
  TestHttpServer server([](const ReceivedRequest&) { return Reply{TestHttpServer::Answer(200, "OK", "plain")}; });
  auto settings = LocalSettings(server.Port());
  settings.secure = true;
  EXPECT_EQ(FailureOf("POLL t", settings), MatchRequestFailedMessage);
}

}  // namespace
}  // namespace varnstar
