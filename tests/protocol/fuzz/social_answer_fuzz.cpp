/*
 * Feeds arbitrary bytes to the social answer reader and traps when the result breaks the rules of
 * its own kind. An error must carry a message, a state must have its names, codes and ids filled
 * in, and an unexpected answer must leave the state at its defaults.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/social.h"

using namespace varnstar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const SocialAnswer answer = ParseSocialAnswer(text, std::string_view("12345678"));
  switch (answer.kind) {
    case SocialAnswer::Kind::Error:
      if (answer.message.empty()) __builtin_trap();
      break;
    case SocialAnswer::Kind::State: {
      if (answer.state.ownCode.empty() || answer.state.ownName.empty()) __builtin_trap();
      // REQUEST entries first, then FRIEND, then PENDING.
      int last = 0;
      // The rank may stay equal or rise but not fall, so a request (0) after a friend (1) traps.
      for (const FriendEntry& entry : answer.state.friends) {
        const int rank = entry.kind == FriendKind::Request ? 0 : entry.kind == FriendKind::Friend ? 1 : 2;
        if (rank < last || entry.code.empty() || entry.name.empty()) __builtin_trap();
        last = rank;
      }
      for (const InboxMail& mail : answer.state.inbox) {
        if (mail.id.empty() || mail.sender.empty()) __builtin_trap();
      }
      break;
    }
    case SocialAnswer::Kind::Unexpected:
      if (answer.state != PilotState{}) __builtin_trap();
      break;
  }
  return 0;
}
