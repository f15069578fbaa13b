#pragma once
// The score set of the protocol: SCORE keeps a campaign score as the
// pilot's entry on its board, BOARD answers a page of that board. Both go
// through the Store, and both count against one limit per pilot key.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/dispatcher.h"
#include "server/rate_limit.h"
#include "server/store.h"

namespace varnstar {

// At most `limit` requests in any window of `windowMs` per key: a request is
// refused while the key already has `limit` others inside the window.
// Thread-safe; keys idle for a whole window are dropped by Sweep, and at
// most `maxKeys` are kept: a new key pushes an old one out.
class WindowLimiter {
 public:
  WindowLimiter(std::size_t limit, int64_t windowMs, std::size_t maxKeys = 65'536)
      : limit_(limit), windowMs_(windowMs), maxKeys_(maxKeys) {}
  bool Allow(std::string_view key, int64_t nowMs);
  void Sweep(int64_t nowMs);
  std::size_t Size() const;

 private:
  std::size_t limit_;
  int64_t windowMs_;
  std::size_t maxKeys_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::vector<int64_t>> stamps_;
};

inline constexpr std::size_t ScoreRequestsPerMinute = 60;

class ScoreService {
 public:
  // `newPilots`, when given, limits per client address the scores of keys
  // the store has never seen.
  explicit ScoreService(Store& store, RateLimiter* newPilots = nullptr, std::size_t maxKeys = 65'536)
      : store_(store), newPilots_(newPilots), limiter_(ScoreRequestsPerMinute, 60'000, maxKeys) {}

  // Registers SCORE and BOARD.
  void Register(Dispatcher& dispatcher);

  // The answers to one request's words (words[0] is the verb).
  std::string ScoreAnswer(const std::vector<std::string_view>& words, std::string_view address = {});
  std::string BoardAnswer(const std::vector<std::string_view>& words);

  // Forgets the windows of idle keys; the server's housekeeping calls it.
  void Sweep(int64_t nowMs) { limiter_.Sweep(nowMs); }
  std::size_t TrackedKeys() const { return limiter_.Size(); }

 private:
  // False when the key has used up its requests of the last minute.
  bool Admit(const std::string& keyHash);

  Store& store_;
  RateLimiter* newPilots_;
  WindowLimiter limiter_;
};

}  // namespace varnstar
