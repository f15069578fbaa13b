/*
 * Sends a HELLO to the server at intervals, learns its version from the answer and offers a newer
 * one as a notice. Tick drives this: poll_ holds the one HELLO in flight, and nextAttemptNs_ says
 * when to poll again or send the next. SayGoodbye sends nothing until an answer has brought a
 * readable version.
 */
#include "net/handshake_client.h"

#include <utility>

#include "platform/random.h"
#include "protocol/handshake.h"
#include "protocol/messages.h"

namespace varnstar {
namespace {

constexpr int64_t HelloEveryNs = 20'000'000'000;
constexpr int64_t PollEveryNs = 100'000'000;

}  // namespace

HandshakeClient::HandshakeClient(std::string ownVersion, LaunchFunction launcher)
    : ownVersion_(std::move(ownVersion)), launcher_(std::move(launcher)) {}

void HandshakeClient::Tick(int64_t nowNs, const std::string& pilotKey) {
  if (nowNs < nextAttemptNs_) return;
  // The long wait is set first, so every path that sets nothing shorter, a failed start included,
  // waits 20 seconds.
  nextAttemptNs_ = nowNs + HelloEveryNs;
  if (poll_) {
    std::optional<std::string> answer;
    try {
      answer = poll_();
    } catch (...) {
      // A failed HELLO only waits for the next one.
      poll_ = nullptr;
      return;
    }
    if (!answer) {
      nextAttemptNs_ = nowNs + PollEveryNs;
      return;
    }
    poll_ = nullptr;
    ReadAnswer(*answer, nowNs);
    return;
  }
  if (sessionId_.empty()) sessionId_ = RandomHexId();
  keySent_ = !pilotKey.empty() && !keyRejected_;
  const std::string hello = BuildHelloRequest(sessionId_, ownVersion_, keySent_ ? pilotKey : std::string());
  try {
    poll_ = launcher_(hello);
    nextAttemptNs_ = nowNs + PollEveryNs;
  } catch (...) {
    poll_ = nullptr;
  }
}

void HandshakeClient::ReadAnswer(const std::string& answer, int64_t nowNs) {
  const HandshakeAnswer read = ParseHandshakeAnswer(answer);
  if (keySent_ && read.kind == HandshakeAnswer::Kind::Error &&
      (read.word == ExpiredError || read.word == BadRequestError)) {
    // keySent_ stays false from the next HELLO on, so the immediate retry goes out without the key
    // and cannot end up here again.
    keyRejected_ = true;
    nextAttemptNs_ = nowNs;
    return;
  }
  if (read.kind != HandshakeAnswer::Kind::Version) return;
  const auto own = ParseVersion(ownVersion_);
  const auto server = ParseVersion(read.word);
  if (!own || !server) return;
  handshakeDone_ = true;
  // Only a newer server version is news; an older server is not.
  if (*own < *server) {
    availableVersion_ = read.word;
  } else {
    availableVersion_.clear();
  }
}

std::string HandshakeClient::TakeUpdateNotice(bool allowed) {
  // A notice that is not allowed now stays due; one handed out is not repeated for the same
  // version.
  if (!allowed || availableVersion_.empty() || availableVersion_ == announcedVersion_) return {};
  announcedVersion_ = availableVersion_;
  return announcedVersion_;
}

void HandshakeClient::SayGoodbye() {
  if (!handshakeDone_ || poll_) return;
  try {
    launcher_(BuildByeRequest(sessionId_));
  } catch (...) {
  }
}

}  // namespace varnstar
