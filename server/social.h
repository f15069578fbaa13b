#pragma once
// The Friends service of the server: friend codes, names, friend lists with
// requests both ways, presence and inboxes of maps, kept in the Store. Every
// change is committed before its answer (the pilot's whole state) is built.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/social.h"
#include "server/dispatcher.h"
#include "server/rate_limit.h"
#include "server/store.h"

namespace varnstar {

// A pilot counts as online while its last HELLO with its key is younger.
inline constexpr int64_t OnlineForSeconds = 60;
// Friends requests a pilot key may send in a minute.
inline constexpr int32_t SocialRequestsPerMinute = 30;

// Eight decimal digits from the system random source, every value equally
// likely; throws std::runtime_error when the source cannot be read.
std::string RandomFriendCode();
// Sixteen lowercase hex digits from the system random source.
std::string RandomMailId();

class SocialService {
 public:
  // `newPilots`, when given, limits per client address the pilots that
  // first come through Friends.
  explicit SocialService(Store& store, SocialLimits limits = {}, RateLimiter* newPilots = nullptr,
                         std::size_t maxKeys = 65'536);

  // The answer to one SOCIAL request from `address` at wall time
  // `nowSeconds` (for presence) and steady time `nowMs` (for the rate limit).
  std::string Handle(const SocialRequest& request, int64_t nowSeconds, int64_t nowMs, std::string_view address = {});

  // Forgets the buckets of idle keys; the server's housekeeping calls it.
  void Sweep(int64_t nowMs) { limiter_.Sweep(nowMs); }
  std::size_t TrackedKeys() const { return limiter_.Size(); }

  // Registers "SOCIAL" with the dispatcher; the service must outlive it.
  void Register(Dispatcher& dispatcher);

 private:
  std::string StateAnswer(std::string_view keyHash, int64_t nowSeconds,
                          const std::optional<std::pair<std::string, std::string>>& inviter);

  Store& store_;
  SocialLimits limits_;
  RateLimiter limiter_;
  RateLimiter* newPilots_;
};

}  // namespace varnstar
