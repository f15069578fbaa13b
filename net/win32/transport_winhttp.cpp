// The transport over WinHTTP: a session, a connection and a request handle
// for every exchange, all closed again on every path.

#include <windows.h>
#include <winhttp.h>

#include <string>

#include "net/transport.h"

namespace varnstar {
namespace {

// Owns one WinHTTP handle. A null handle means the opening call failed and is not closed; copying
// is deleted because two owners would close the same handle twice.
class Handle {
 public:
  explicit Handle(HINTERNET handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

// Turns each byte into one wide character without decoding UTF-8, so the text comes through
// unchanged only when it is plain ASCII.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

std::string PostRequest(const std::string& body, const TransportSettings& settings) {
  // Declared in this order so that they close request, connection, session.
  Handle session(WinHttpOpen(L"Varnstar/1",
                             settings.useProxy ? WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session || !WinHttpSetTimeouts(session.get(), settings.resolveTimeoutMs, settings.connectTimeoutMs,
                                      settings.sendTimeoutMs, settings.receiveTimeoutMs))
    throw TransportError(NetworkInitFailedMessage);

  const std::wstring host = Widen(settings.host);
  Handle connection(WinHttpConnect(session.get(), host.c_str(), settings.port, 0));
  if (!connection) throw TransportError(ConnectionFailedMessage);

  Handle request(WinHttpOpenRequest(connection.get(), L"POST", L"/varnstar/v1", nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, settings.secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) throw TransportError(MatchRequestFailedMessage);
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy)))
    throw TransportError(MatchRequestFailedMessage);
  // The session's receive timeout bounds each read of the body, but not
  // every WinHTTP applies it to the wait for the response head or to the
  // TLS handshake: a server that accepts and never answers would hold the
  // request for good. The same bound is set on the request for each wait.
  DWORD receive = static_cast<DWORD>(settings.receiveTimeoutMs);
  DWORD send = static_cast<DWORD>(settings.sendTimeoutMs);
  DWORD connect = static_cast<DWORD>(settings.connectTimeoutMs);
  if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receive, sizeof(receive)) ||
      !WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &receive, sizeof(receive)) ||
      !WinHttpSetOption(request.get(), WINHTTP_OPTION_SEND_TIMEOUT, &send, sizeof(send)) ||
      !WinHttpSetOption(request.get(), WINHTTP_OPTION_CONNECT_TIMEOUT, &connect, sizeof(connect)))
    throw TransportError(MatchRequestFailedMessage);
  const DWORD length = static_cast<DWORD>(body.size());
  if (!WinHttpSendRequest(request.get(), L"Content-Type: text/plain\r\n", static_cast<DWORD>(-1L),
                          const_cast<char*>(body.data()), length, length, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr))
    throw TransportError(MatchRequestFailedMessage);

  DWORD status = 0;
  DWORD statusSize = sizeof(status);
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX) ||
      status != 200)
    throw TransportError(ServerUnavailableMessage);

  std::string answer;
  char chunk[AnswerChunkBytes];
  for (;;) {
    DWORD read = 0;
    if (!WinHttpReadData(request.get(), chunk, sizeof(chunk), &read)) throw TransportError(InvalidResponseMessage);
    if (read == 0) break;
    if (answer.size() + read > MaxAnswerBytes) throw TransportError(InvalidResponseMessage);
    answer.append(chunk, read);
  }
  return answer;
}

}  // namespace varnstar
