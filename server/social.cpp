/*
 * Answers the Friends requests. The handler that Register installs parses the words and passes
 * them to Handle, which applies the rate limits, opens the pilot's record, carries out the one
 * action and ends in StateAnswer. A successful request, whatever its action, is answered with the
 * pilot's whole state read afresh from the store, and a failed one with a single error. The Store
 * methods here are the fallbacks for stores without Friends data.
 */
#include "server/social.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "maps/map_code.h"
#include "platform/random.h"
#include "protocol/messages.h"
#include "protocol/room_answer.h"

namespace varnstar {

namespace {

// The largest multiple of 10^8 that fits in 32 bits: values at or above it
// are drawn again, so that no code is likelier than another.
constexpr uint32_t CodeDrawLimit = 4'200'000'000u;

// Done has no error text; Handle asks only for other outcomes. With no default case, a compiler
// can warn when a new outcome is left out.
std::string_view OutcomeError(SocialOutcome outcome) {
  switch (outcome) {
    case SocialOutcome::UnknownCode: return UnknownCodeError;
    case SocialOutcome::ListFull: return ListFullError;
    case SocialOutcome::FriendsOnly: return FriendsOnlyError;
    case SocialOutcome::InboxFull: return InboxFullError;
    case SocialOutcome::Refused: return ExpiredError;
    case SocialOutcome::Failed:
    case SocialOutcome::Done: break;
  }
  return UnavailableError;
}

// Wall time, because it is compared with the `lastSeen` times in the store's records, which a
// steady clock's arbitrary starting point would make meaningless.
int64_t WallSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// For the limiters, which measure elapsed time: this clock does not jump when the system time is
// set.
int64_t SteadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Stores that keep no Friends data fail every Friends call.
SocialOutcome Store::OpenSocialPilot(std::string_view, int64_t, const std::function<std::string()>&) {
  return SocialOutcome::Failed;
}
SocialOutcome Store::SetPilotName(std::string_view, std::string_view) { return SocialOutcome::Failed; }
SocialOutcome Store::AddFriend(std::string_view, std::string_view, const SocialLimits&) {
  return SocialOutcome::Failed;
}
SocialOutcome Store::RemoveFriend(std::string_view, std::string_view) { return SocialOutcome::Failed; }
SocialOutcome Store::SendMail(std::string_view, std::string_view, std::string_view, std::string_view,
                              const SocialLimits&) {
  return SocialOutcome::Failed;
}
SocialOutcome Store::DismissMail(std::string_view, std::string_view) { return SocialOutcome::Failed; }
// StateAnswer turns this empty record into the "unavailable" error.
std::optional<SocialRecord> Store::LoadSocial(std::string_view) { return std::nullopt; }
// Handle would report an empty name as an unknown code, but with these fallbacks OpenSocialPilot
// has failed before it gets that far.
std::optional<std::string> Store::FindNameByCode(std::string_view) { return std::nullopt; }

// Gives eight digits with leading zeros kept: a draw of 100,000,007 becomes "00000007". Below the
// limit each code has exactly 42 draws that lead to it. Whether a code is already taken is not
// checked here.
std::string RandomFriendCode() {
  for (;;) {
    uint32_t value = 0;
    if (!SystemRandomWords(&value, 1)) throw std::runtime_error("The system random source cannot be read");
    if (value >= CodeDrawLimit) continue;
    char text[16];
    std::snprintf(text, sizeof text, "%08u", static_cast<unsigned>(value % 100'000'000u));
    return text;
  }
}

// 64 random bits as 16 hex digits, zero-padded so that the length is fixed.
std::string RandomMailId() {
  uint32_t words[2] = {};
  if (!SystemRandomWords(words, 2)) throw std::runtime_error("The system random source cannot be read");
  char text[24];
  std::snprintf(text, sizeof text, "%08x%08x", static_cast<unsigned>(words[0]), static_cast<unsigned>(words[1]));
  return text;
}

// `newPilots` is not owned and may be null, which turns off the limit on new pilots; it and the
// store must outlive the service. Dividing by 60.0 keeps the fraction when the per-minute figure
// becomes a per-second rate.
SocialService::SocialService(Store& store, SocialLimits limits, RateLimiter* newPilots, std::size_t maxKeys)
    : store_(store),
      limits_(limits),
      limiter_(SocialRequestsPerMinute / 60.0, SocialRequestsPerMinute, maxKeys),
      newPilots_(newPilots) {}

// The handler captures `this`, so the service must outlive the dispatcher's use of it. ServerCore
// declares `social_` before `dispatcher_`, and so destroys it later.
void SocialService::Register(Dispatcher& dispatcher) {
  dispatcher.Register(std::string(SocialVerb), [this](const std::vector<std::string_view>& words,
                                                      const RequestContext& context) {
    std::optional<SocialRequest> request = ReadSocialRequest(words);
    if (!request) return WriteErrorAnswer(BadRequestError);
    return Handle(*request, WallSeconds(), SteadyMilliseconds(), context.address);
  });
}

// The order matters: the limit per key comes before the first store call, so a pilot over it costs
// the store nothing. The key itself is only hashed here; the store and the limiter see the hash.
std::string SocialService::Handle(const SocialRequest& request, int64_t nowSeconds, int64_t nowMs,
                                  std::string_view address) {
  const std::string hash = PilotKeyHash(request.pilotKey);
  if (!limiter_.Allow(hash, nowMs)) return WriteErrorAnswer(RateLimitError);
  // Each fresh key would be a new pilot record: only a few per address.
  if (newPilots_ && !store_.FindPilot(hash) && !newPilots_->Allow(address, nowMs)) {
    // The address's allowance is asked for only after FindPilot found nothing, so known pilots
    // never use it up.
    return WriteErrorAnswer(RateLimitError);
  }
  // Runs for List too, as the record must exist before it can be read back. The code generator is
  // passed as a function, so the store can draw codes itself; if the random source fails, its
  // exception becomes an ordinary error answer.
  SocialOutcome opened = SocialOutcome::Failed;
  try {
    opened = store_.OpenSocialPilot(hash, nowSeconds, RandomFriendCode);
  } catch (const std::runtime_error&) {
    opened = SocialOutcome::Failed;
  }
  if (opened != SocialOutcome::Done) return WriteErrorAnswer(OutcomeError(opened));

  SocialOutcome outcome = SocialOutcome::Done;
  std::optional<std::pair<std::string, std::string>> inviter;
  switch (request.action) {
    case SocialAction::List: break;
    case SocialAction::Name: outcome = store_.SetPilotName(hash, request.argument); break;
    case SocialAction::Add: outcome = store_.AddFriend(hash, request.argument, limits_); break;
    case SocialAction::Remove: outcome = store_.RemoveFriend(hash, request.argument); break;
    case SocialAction::Dismiss: outcome = store_.DismissMail(hash, request.argument); break;
    // Changes nothing in the store: the code and the name found for it only travel to the answer
    // through `inviter`.
    case SocialAction::Invite: {
      std::optional<std::string> name = store_.FindNameByCode(request.argument);
      if (!name) return WriteErrorAnswer(UnknownCodeError);
      inviter = std::make_pair(request.argument, std::move(*name));
      break;
    }
    case SocialAction::Send: {
      // Only a map code that decodes is stored, and it is stored as the text that was sent.
      if (!DecodeMapCode(request.mapCode)) return WriteErrorAnswer(BadRequestError);
      try {
        outcome = store_.SendMail(hash, request.argument, RandomMailId(), request.mapCode, limits_);
      } catch (const std::runtime_error&) {
        outcome = SocialOutcome::Failed;
      }
      break;
    }
  }
  if (outcome != SocialOutcome::Done) return WriteErrorAnswer(OutcomeError(outcome));
  return StateAnswer(hash, nowSeconds, inviter);
}

std::string SocialService::StateAnswer(std::string_view keyHash, int64_t nowSeconds,
                                       const std::optional<std::pair<std::string, std::string>>& inviter) {
  std::optional<SocialRecord> record = store_.LoadSocial(keyHash);
  if (!record) return WriteErrorAnswer(UnavailableError);
  SocialStateText text;
  text.ownCode = record->code;
  text.ownName = record->name;
  for (const SocialEntryRecord& entry : record->entries) {
    SocialEntryLine line;
    // Any kind other than 'R' and 'P' counts as a friend.
    line.kind = entry.kind == 'R' ? FriendKind::Request : entry.kind == 'P' ? FriendKind::Pending : FriendKind::Friend;
    line.code = entry.code;
    line.name = entry.name;
    // A `lastSeen` of 0 is never online, and one exactly OnlineForSeconds old is already offline.
    line.online = entry.lastSeen > 0 && nowSeconds - entry.lastSeen < OnlineForSeconds;
    text.entries.push_back(std::move(line));
  }
  for (const SocialMailRecord& mail : record->mails) text.mails.push_back({mail.id, mail.senderName, mail.mapCode});
  text.inviter = inviter;
  return WriteSocialState(text);
}

}  // namespace varnstar
