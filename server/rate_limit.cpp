#include "server/rate_limit.h"

#include <algorithm>

namespace varnstar {

bool RateLimiter::Allow(std::string_view key, int64_t nowMs) {
  std::lock_guard lock(mutex_);
  auto [it, fresh] = buckets_.try_emplace(std::string(key));
  Bucket& bucket = it->second;
  if (fresh) {
    bucket.tokens = burst_;
  } else {
    double refill = static_cast<double>(std::max<int64_t>(0, nowMs - bucket.updatedMs)) * rate_ / 1000.0;
    bucket.tokens = std::min(burst_, bucket.tokens + refill);
  }
  bucket.updatedMs = nowMs;
  if (bucket.tokens < 1.0) return false;
  bucket.tokens -= 1.0;
  return true;
}

void RateLimiter::Sweep(int64_t nowMs) {
  std::lock_guard lock(mutex_);
  // A bucket that would have refilled completely is the same as a new one.
  const double fullMs = burst_ / rate_ * 1000.0;
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    if (static_cast<double>(nowMs - it->second.updatedMs) > fullMs) {
      it = buckets_.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t RateLimiter::Size() const {
  std::lock_guard lock(mutex_);
  return buckets_.size();
}

}  // namespace varnstar
