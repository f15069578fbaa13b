#pragma once
// The one way the game talks to its server: a request line posted to one
// endpoint, the answer text back. Blocking; only background threads call it.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "protocol/messages.h"

namespace varnstar {

// The five sentences a failed request carries. Callers map them to their own
// words; none is shown to the player as it stands.
inline constexpr const char* NetworkInitFailedMessage = "Network initialization failed";
inline constexpr const char* ConnectionFailedMessage = "Connection failed";
inline constexpr const char* MatchRequestFailedMessage = "Match request failed";
inline constexpr const char* ServerUnavailableMessage = "Server unavailable";
inline constexpr const char* InvalidResponseMessage = "Invalid response";

inline constexpr std::size_t AnswerChunkBytes = 4096;
inline constexpr const char* WorkshopHost = "127.0.0.1";
inline constexpr uint16_t WorkshopPort = 47832;

struct TransportError : std::runtime_error {
  explicit TransportError(const char* message) : std::runtime_error(message) {}
};

// Everything that decides where and how a request goes. Fixed for a run in
// the game; tests point it at their own loopback server with short timeouts.
struct TransportSettings {
  bool secure = true;      // HTTPS with the platform's certificate and host checks
  bool useProxy = true;    // the system's (environment's) proxy; off in workshop mode
  std::string host;
  uint16_t port = 443;
  int32_t resolveTimeoutMs = 4000;
  int32_t connectTimeoutMs = 4000;
  int32_t sendTimeoutMs = 5000;
  int32_t receiveTimeoutMs = 5000;
};

// The build's server host name (a setting of the build).
const char* ServerHost();

// "VARNSTAR_LOCAL_WORKSHOP" is exactly "1". Read anew at every call.
bool IsLocalWorkshop();

// The settings of the mode IsLocalWorkshop selects right now.
TransportSettings CurrentTransportSettings();

// Posts body to ProtocolPath and returns the answer exactly as received, or
// throws TransportError with one of the five messages above.
std::string PostRequest(const std::string& body);
std::string PostRequest(const std::string& body, const TransportSettings& settings);

}  // namespace varnstar
