/*
 * Checks identifiers, parses versions, and builds and reads the handshake's text lines. The checks
 * work on bytes and ASCII ranges, independent of locale. Building does not validate its parts, so
 * callers check them first; reading splits the answer into words and yields kind Other for
 * whatever does not fit.
 */
#include "protocol/handshake.h"

#include <vector>

#include "protocol/messages.h"

namespace varnstar {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Splits on runs of blanks, as the client's whitespace-skipping reads do.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (pos < text.size()) {
    while (pos < text.size() && blank(text[pos])) ++pos;
    std::size_t start = pos;
    while (pos < text.size() && !blank(text[pos])) ++pos;
    // Trailing blanks leave pos equal to start, so no empty word is added. The words are views
    // into `text` and must not outlive it.
    if (pos > start) words.push_back(text.substr(start, pos - start));
  }
  return words;
}

}  // namespace

bool IsHexId(std::string_view text) {
  if (text.size() != HexIdDigits) return false;
  for (char c : text) {
    // Uppercase digits are refused, so an id has just one spelling.
    if (!IsDigit(c) && !(c >= 'a' && c <= 'f')) return false;
  }
  return true;
}

bool IsRoomCode(std::string_view text) {
  if (text.size() != RoomCodeDigits) return false;
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

bool IsPilotName(std::string_view text) {
  if (text.empty() || text.size() > MaxPilotNameBytes) return false;
  for (char c : text) {
    bool ok = IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<VersionNumber> ParseVersion(std::string_view text) {
  int32_t parts[3] = {0, 0, 0};
  std::size_t pos = 0;
  for (int part = 0; part < 3; ++part) {
    std::size_t digits = 0;
    int32_t value = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
      // Checked before multiplying: six digits reach at most 999999, which keeps `value` well
      // inside int32_t.
      if (++digits > MaxVersionComponentDigits) return std::nullopt;
      value = value * 10 + (text[pos] - '0');
      ++pos;
    }
    // Catches an empty component, as in "1..2" or an empty text.
    if (digits == 0) return std::nullopt;
    parts[part] = value;
    if (part < 2) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
  }
  if (pos != text.size()) return std::nullopt;
  return VersionNumber{parts[0], parts[1], parts[2]};
}

std::string BuildHelloRequest(std::string_view sessionId, std::string_view version, std::string_view pilotKey) {
  std::string line;
  line.append(HelloVerb).append(" ").append(sessionId).append(" ").append(version);
  // Without a key the separating blank is left out too, so the line ends with the version.
  if (!pilotKey.empty()) line.append(" ").append(pilotKey);
  return line;
}

std::string BuildByeRequest(std::string_view sessionId) {
  std::string line(ByeVerb);
  line.append(" ").append(sessionId);
  return line;
}

std::string WriteVersionAnswer(std::string_view version) {
  std::string text(VersionWord);
  text.append(" ").append(version);
  return text;
}

HandshakeAnswer ParseHandshakeAnswer(std::string_view text) {
  std::vector<std::string_view> words = Words(text);
  HandshakeAnswer answer;
  // A bare "ERR" or a third word leaves the default answer: Other, with an empty word.
  if (words.size() != 2) return answer;
  if (words[0] == VersionWord) {
    answer.kind = HandshakeAnswer::Kind::Version;
  } else if (words[0] == ErrWord) {
    answer.kind = HandshakeAnswer::Kind::Error;
  } else {
    return answer;
  }
  // Copied, because the words point into the caller's text, which may be gone before the answer is
  // used.
  answer.word = std::string(words[1]);
  return answer;
}

}  // namespace varnstar
