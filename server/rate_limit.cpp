/*
 * Keeps a token bucket per key, in the shard that the key's hash picks, under that shard's lock.
 * Nothing refills on a timer: Allow and Available work out the refill from the time since the
 * bucket was last written, and only Allow stores the result. Sweep and Size lock one shard after
 * another, so their view of the whole is not that of a single moment.
 */
#include "server/rate_limit.h"

#include <algorithm>

namespace varnstar {

bool RateLimiter::Allow(std::string_view key, int64_t nowMs) {
  Shard& shard = shards_[Hash{}(key) % ShardCount];
  std::lock_guard lock(shard.mutex);
  auto it = shard.buckets.find(key);
  if (it == shard.buckets.end()) {
    if (shard.buckets.size() >= maxPerShard_) shard.buckets.erase(shard.buckets.begin());
    // A new bucket starts full, less the token this request takes.
    shard.buckets.emplace(std::string(key), Bucket{burst_ - 1.0, nowMs});
    return burst_ >= 1.0;
  }
  Bucket& bucket = it->second;
  bucket.tokens = Refilled(bucket, nowMs);
  bucket.updatedMs = nowMs;
  if (bucket.tokens < 1.0) return false;
  bucket.tokens -= 1.0;
  return true;
}

// With a rate of 2 and 1500 ms passed, 3 tokens are added, up to burst_. A time earlier than
// updatedMs adds none.
double RateLimiter::Refilled(const Bucket& bucket, int64_t nowMs) const {
  double refill = static_cast<double>(std::max<int64_t>(0, nowMs - bucket.updatedMs)) * rate_ / 1000.0;
  return std::min(burst_, bucket.tokens + refill);
}

bool RateLimiter::Available(std::string_view key, int64_t nowMs) const {
  const Shard& shard = shards_[Hash{}(key) % ShardCount];
  std::lock_guard lock(shard.mutex);
  auto it = shard.buckets.find(key);
  if (it == shard.buckets.end()) return burst_ >= 1.0;
  return Refilled(it->second, nowMs) >= 1.0;
}

void RateLimiter::Sweep(int64_t nowMs) {
  // A bucket that would have refilled completely is the same as a new one.
  const double fullMs = burst_ / rate_ * 1000.0;
  for (Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    std::erase_if(shard.buckets, [&](const auto& entry) {
      return static_cast<double>(nowMs - entry.second.updatedMs) > fullMs;
    });
  }
}

std::size_t RateLimiter::Size() const {
  std::size_t size = 0;
  for (const Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    size += shard.buckets.size();
  }
  return size;
}

}  // namespace varnstar
