#pragma once
// The handshake that runs for the whole life of the program: a HELLO every
// 20 seconds, the newest version the server knows, and the farewell at exit.

#include <cstdint>
#include <functional>
#include <string>

#include "net/background.h"

namespace varnstar {

// Starts a request and hands back its poll: a RequestLauncher in the game.
using LaunchFunction = std::function<AnswerPoll(const std::string& body)>;

class HandshakeClient {
 public:
  explicit HandshakeClient(std::string ownVersion, LaunchFunction launcher = RequestLauncher());

  // Once per frame with the monotonic time in nanoseconds and the pilot key
  // (empty when none is known).
  void Tick(int64_t nowNs, const std::string& pilotKey);

  // A newer version not yet announced in this run, when allowed; else empty.
  std::string TakeUpdateNotice(bool allowed);

  // Fire and forget: the answer is never read.
  void SayGoodbye();

  bool HandshakeDone() const { return handshakeDone_; }
  bool KeyRejected() const { return keyRejected_; }
  bool HelloInFlight() const { return static_cast<bool>(poll_); }
  const std::string& SessionId() const { return sessionId_; }
  const std::string& AvailableVersion() const { return availableVersion_; }

 private:
  void ReadAnswer(const std::string& answer, int64_t nowNs);

  std::string ownVersion_;
  LaunchFunction launcher_;
  std::string sessionId_;
  std::string availableVersion_;
  std::string announcedVersion_;
  AnswerPoll poll_;
  int64_t nextAttemptNs_ = 0;
  bool handshakeDone_ = false;
  bool keySent_ = false;
  bool keyRejected_ = false;
};

}  // namespace varnstar
