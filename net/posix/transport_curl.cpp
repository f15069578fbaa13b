// The transport over libcurl. Each request runs on its own easy handle, so
// requests on different threads share nothing but the library's one-time
// global setup.

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "net/transport.h"

namespace varnstar {
namespace {

using Clock = std::chrono::steady_clock;

void InitCurlOnce() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  if (!ok) throw TransportError(NetworkInitFailedMessage);
}

struct Exchange {
  CURL* handle = nullptr;
  const TransportSettings* settings = nullptr;
  std::string answer;
  bool statusOk = false;      // a final 200 status line has been seen
  bool statusRefused = false; // a final status other than 200: the body is never read
  bool tooLarge = false;
  bool stalled = false;
  curl_off_t lastUp = -1;
  curl_off_t lastDown = -1;
  Clock::time_point lastProgress = Clock::now();
};

long ResponseCode(CURL* handle) {
  long code = 0;
  if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) return 0;
  return code;
}

// Called for each header line; the blank line ends a response's headers.
// Interim 1xx responses are followed by the real one, so only a final status
// decides. Returning less than the size aborts the transfer before any body.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const size_t bytes = size * count;
  const bool blank = (bytes == 2 && data[0] == '\r' && data[1] == '\n') || (bytes == 1 && data[0] == '\n');
  if (!blank) return bytes;
  const long code = ResponseCode(exchange->handle);
  if (code >= 100 && code < 200) return bytes;
  if (code != 200) {
    exchange->statusRefused = true;
    return 0;
  }
  exchange->statusOk = true;
  return bytes;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const size_t bytes = size * count;
  if (!exchange->statusOk) {
    exchange->statusRefused = true;
    return 0;
  }
  if (exchange->answer.size() + bytes > MaxAnswerBytes) {
    exchange->tooLarge = true;
    return 0;
  }
  exchange->answer.append(data, bytes);
  return bytes;
}

// libcurl has one connect limit and no per-read limit, so the send and
// receive timeouts are kept here: a transfer that moves no byte for longer
// than the limit of its direction is abandoned.
int OnProgress(void* user, curl_off_t, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow) {
  auto* exchange = static_cast<Exchange*>(user);
  const auto now = Clock::now();
  if (downNow != exchange->lastDown || upNow != exchange->lastUp) {
    exchange->lastDown = downNow;
    exchange->lastUp = upNow;
    exchange->lastProgress = now;
    return 0;
  }
  const bool sending = upNow < upTotal;
  const int32_t limit = sending ? exchange->settings->sendTimeoutMs : exchange->settings->receiveTimeoutMs;
  if (now - exchange->lastProgress > std::chrono::milliseconds(limit)) {
    exchange->stalled = true;
    return 1;
  }
  return 0;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::string PostRequest(const std::string& body, const TransportSettings& settings) {
  InitCurlOnce();
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) throw TransportError(NetworkInitFailedMessage);
  CURL* h = handle.get();

  Exchange exchange;
  exchange.handle = h;
  exchange.settings = &settings;

  // Name resolution and connecting are one stage in libcurl: its limit is the
  // sum of the two.
  bool ok = curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_USERAGENT, std::string(ProtocolUserAgent).c_str()) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                             static_cast<long>(settings.resolveTimeoutMs) + settings.connectTimeoutMs) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_XFERINFODATA, &exchange) == CURLE_OK;
  // An empty proxy name switches off the environment's proxy as well.
  if (ok && !settings.useProxy) ok = curl_easy_setopt(h, CURLOPT_PROXY, "") == CURLE_OK;
  if (!ok) throw TransportError(NetworkInitFailedMessage);

  const std::string url = std::string(settings.secure ? "https://" : "http://") + settings.host + ":" +
                          std::to_string(settings.port) + std::string(ProtocolPath);
  if (curl_easy_setopt(h, CURLOPT_URL, url.c_str()) != CURLE_OK ||
      curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, settings.secure ? "https" : "http") != CURLE_OK)
    throw TransportError(ConnectionFailedMessage);

  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const char* line : {"Content-Type: text/plain", "Expect:"}) {
    curl_slist* grown = curl_slist_append(headers.get(), line);
    if (grown == nullptr) throw TransportError(MatchRequestFailedMessage);
    headers.release();
    headers.reset(grown);
  }
  ok = curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
       curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK &&
       curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK &&
       curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK &&
       curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
       curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
       curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
       curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(AnswerChunkBytes)) == CURLE_OK &&
       curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader) == CURLE_OK &&
       curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange) == CURLE_OK &&
       curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody) == CURLE_OK &&
       curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange) == CURLE_OK;
  if (!ok) throw TransportError(MatchRequestFailedMessage);

  const CURLcode result = curl_easy_perform(h);
  if (exchange.statusRefused) throw TransportError(ServerUnavailableMessage);
  if (exchange.tooLarge) throw TransportError(InvalidResponseMessage);
  if (result != CURLE_OK) {
    // Once a 200 status has arrived the failure lies in reading the body.
    if (exchange.statusOk) throw TransportError(InvalidResponseMessage);
    if (result == CURLE_URL_MALFORMAT) throw TransportError(ConnectionFailedMessage);
    throw TransportError(MatchRequestFailedMessage);
  }
  if (ResponseCode(h) != 200) throw TransportError(ServerUnavailableMessage);
  return std::move(exchange.answer);
}

}  // namespace varnstar
