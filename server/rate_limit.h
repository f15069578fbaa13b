#pragma once
// Token buckets keyed by a text (a room token, a session id, a client
// address). Thread-safe; idle keys are dropped by Sweep, and at most
// `maxKeys` are kept whatever the rate of new ones: a new key pushes an old
// one out, which only gives that one a fresh bucket.

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/adaptive_mutex.h"

namespace varnstar {

class RateLimiter {
 public:
  // `rate` tokens a second refill a bucket that holds at most `burst`.
  RateLimiter(double rate, double burst, std::size_t maxKeys = 65'536)
      : rate_(rate), burst_(burst), maxPerShard_(std::max<std::size_t>(1, maxKeys / ShardCount)) {}

  // Takes one token from the key's bucket; false when it is empty.
  bool Allow(std::string_view key, int64_t nowMs);
  // Whether the key's bucket has a token, without taking it.
  bool Available(std::string_view key, int64_t nowMs) const;

  // Forgets buckets that have been full for a while (idle keys).
  void Sweep(int64_t nowMs);

  std::size_t Size() const;

 private:
  struct Bucket {
    double tokens = 0;
    int64_t updatedMs = 0;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  // Every request passes here; shards keep the threads off one lock, and
  // each on a cache line of its own keeps them off each other's.
  struct alignas(64) Shard {
    mutable AdaptiveMutex mutex;
    std::unordered_map<std::string, Bucket, Hash, std::equal_to<>> buckets;
  };
  static constexpr std::size_t ShardCount = 16;

  double Refilled(const Bucket& bucket, int64_t nowMs) const;

  double rate_;
  double burst_;
  std::size_t maxPerShard_;
  std::array<Shard, ShardCount> shards_;
};

}  // namespace varnstar
