#pragma once
// Identifiers, version texts and the handshake messages (HELLO, VERSION, BYE).

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnstar {

// Exactly 32 characters of "0123456789abcdef": session ids, room tokens and
// pilot keys (drawn by RandomHexId, platform/random.h).
bool IsHexId(std::string_view text);
// Exactly six decimal digits.
bool IsRoomCode(std::string_view text);
// 1 to 16 characters from A-Z, a-z, 0-9, "-" and "_".
bool IsPilotName(std::string_view text);

struct VersionNumber {
  int32_t major = 0;
  int32_t minor = 0;
  int32_t patch = 0;
  auto operator<=>(const VersionNumber&) const = default;
};

// Three components of 1 to 6 decimal digits joined by "."; nothing else
// before, between or after them.
std::optional<VersionNumber> ParseVersion(std::string_view text);

// "HELLO id version" plus " key" when the key is not empty.
std::string BuildHelloRequest(std::string_view sessionId, std::string_view version, std::string_view pilotKey);
std::string BuildByeRequest(std::string_view sessionId);

// "VERSION text" — the server's answer to HELLO.
std::string WriteVersionAnswer(std::string_view version);

// The handshake answer as the client reads it: exactly two words, "VERSION"
// and a text or "ERR" and a code. Anything else is Other and is ignored.
struct HandshakeAnswer {
  enum class Kind { Version, Error, Other };
  Kind kind = Kind::Other;
  std::string word;  // the version text or the error code
};
HandshakeAnswer ParseHandshakeAnswer(std::string_view text);

}  // namespace varnstar
