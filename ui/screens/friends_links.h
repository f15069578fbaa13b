#pragma once
// Friend invitations as text, and the clipboard the Friends screen copies
// links to and pastes them from.

#include <optional>
#include <string>
#include <string_view>

namespace varnstar {

inline constexpr std::size_t MaxInviteTextBytes = 160;     // before trimming
inline constexpr std::size_t MaxClipboardTextBytes = 3128;

// The friend code of an invitation link (the game's own scheme, the web
// page with or without "www.", the local server), or with `allowBareCode`
// a bare eight-digit code. Prefixes are matched byte for byte.
std::optional<std::string> ParseFriendInvite(std::string_view text, bool allowBareCode);

// The invitation link this game hands out: the web page with the code.
std::string BuildInviteLink(std::string_view code);

// Puts the link on the clipboard (pointed at the local server in workshop
// mode) and reads it back: true only when the clipboard now holds it.
bool CopyLinkToClipboard(const std::string& link);

// The clipboard's text when there is one of at most 3128 bytes, else empty.
std::string ReadClipboardText();

}  // namespace varnstar
