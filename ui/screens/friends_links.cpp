/*
 * Recognises and builds friend invitation links and moves text through raylib's clipboard.
 * Building and parsing share WebOrigin, so a link made here is accepted again when its code is
 * valid. Copying also uses the parser, to decide whether a link may be redirected to the local
 * server.
 */
#include "ui/screens/friends_links.h"

#include <cstring>

#include "maps/map_link.h"
#include "net/transport.h"
#include "protocol/social.h"
#include "raylib.h"

namespace varnstar {

namespace {

bool Trimmed(char c) { return c == ' ' || c == '\r' || c == '\t' || c == '\n'; }

std::string WebOrigin() { return "https://" + std::string(WebHost()); }
constexpr const char* LocalOrigin = "http://127.0.0.1:47832";

}  // namespace

std::optional<std::string> ParseFriendInvite(std::string_view text, bool allowBareCode) {
  // The limit applies to the raw text, so a valid link with too much white space around it is
  // refused.
  if (text.empty() || text.size() > MaxInviteTextBytes) return std::nullopt;
  std::size_t begin = 0, end = text.size();
  while (begin < end && Trimmed(text[begin])) ++begin;
  while (end > begin && Trimmed(text[end - 1])) --end;
  std::string_view rest = text.substr(begin, end - begin);
  if (rest.empty()) return std::nullopt;
  const std::string prefixes[] = {
      "varnstar://friend/",
      WebOrigin() + "/Varnstar/?friend=",
      "https://www." + std::string(WebHost()) + "/Varnstar/?friend=",
      std::string(LocalOrigin) + "/Varnstar/?friend=",
  };
  bool matched = false;
  for (const std::string& prefix : prefixes) {
    // substr stops at the end of the text, so one shorter than the prefix simply compares unequal.
    if (rest.substr(0, prefix.size()) == prefix) {
      rest.remove_prefix(prefix.size());
      matched = true;
      break;
    }
  }
  if (!matched && !allowBareCode) return std::nullopt;
  // Everything left after the prefix must be the code, so a link with further parameters behind it
  // is refused.
  if (!IsFriendCode(rest)) return std::nullopt;
  return std::string(rest);
}

std::string BuildInviteLink(std::string_view code) { return WebOrigin() + "/Varnstar/?friend=" + std::string(code); }

bool CopyLinkToClipboard(const std::string& link) {
  std::string text = link;
  const std::string origin = WebOrigin();
  const bool mapLink = text.rfind(origin + "/Varnstar/?map=", 0) == 0;
  if (IsLocalWorkshop() && (mapLink || ParseFriendInvite(text, false)) && text.rfind(origin, 0) == 0) {
    text = LocalOrigin + text.substr(origin.size());
  }
  SetClipboardText(text.c_str());
  const char* back = GetClipboardText();
  return back != nullptr && text == back;
}

std::string ReadClipboardText() {
  const char* text = GetClipboardText();
  if (text == nullptr) return {};
  const std::size_t length = std::strlen(text);
  // An oversized text is dropped whole and not cut, as a shortened link could read as something
  // else.
  if (length > MaxClipboardTextBytes) return {};
  return std::string(text, length);
}

}  // namespace varnstar
