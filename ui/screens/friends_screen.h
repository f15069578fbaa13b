#pragma once
// The Friends screen: a full-canvas overlay showing one page of the
// SocialClient at a time (the friend list, the pilot, adding a friend, an
// invitation, the inbox, sending a map, the two keyboards, a shared map,
// a friend and removing one), and the Friends and Pilot buttons of the
// menus. Everything it shows comes from the client; presses become the
// client's requests and page changes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "maps/map_code.h"
#include "net/social_client.h"
#include "raylib.h"
#include "ui/state_digest.h"

namespace varnstar {

// What the screen reaches outside the client: the clipboard, invitation
// links (read and made by the launch code of the program) and My Maps.
// The program fills it in; tests put stand-ins here.
struct FriendsServices {
  std::function<std::string()> readClipboard;
  std::function<bool(const std::string&)> copyLink;
  std::function<bool(const GalaxyMap&)> saveMap;
  std::function<std::optional<std::string>(std::string_view text, bool allowBareCode)> parseInvite;
  std::function<std::string(std::string_view code)> inviteLink;
};

struct FriendsFrame {
  SocialClient* client = nullptr;
  bool matchInProgress = false;  // playing a map would replace a running match
  int64_t nowNs = 0;
  const FriendsServices* services = nullptr;
};

inline constexpr Color PresenceGreen{95, 222, 144, 255};
inline constexpr Rectangle FriendsPanel{137, 20, 686, 500};
inline constexpr Rectangle FriendsButton{810, 10, 66, 52};
inline constexpr Rectangle PilotButton{883, 10, 59, 52};

void DrawFriendsScreen(const FriendsFrame& frame, Vector2 pointer);
void HandleFriendsPress(const FriendsFrame& frame, Vector2 point);

// The Friends and Pilot buttons with the badge and the tooltips.
void DrawFriendsButtons(const SocialClient& client, Vector2 pointer);
// True when the press hit one of them (and opened the screen).
bool FriendsButtonsPress(SocialClient& client, Vector2 point, int64_t nowNs);

// The strip over the game that carries the client's notice, where it hides
// nothing: in the band under the menu panels, which all end above it, or,
// over the match screen, whose bottom bar fills that band, just under the
// top bar, where only the map is.
inline constexpr Rectangle FriendsNoticeStrip{306, 504, 348, 32};
inline constexpr Rectangle FriendsNoticeOverMatch{306, 70, 348, 32};
enum class NoticePlace { UnderMenus, OverMatch };
void DrawFriendsNotice(const std::string& text, NoticePlace place = NoticePlace::UnderMenus);

// The presence a FRIEND row shows: the entry's own only while the last
// answer came in under a minute ago.
Presence ShownPresence(const SocialClient& client, const FriendEntry& entry, int64_t nowNs);

// The items of a list page (entries or mails) and the scroll position put
// back inside them (the first index of the last group of three when an
// answer shortened the list).
int32_t FriendsItemCount(const SocialClient& client);
void ClampFriendsScroll(SocialClient& client);

void DigestFields(StateDigest& d, const SocialClient& client);
void DigestFields(StateDigest& d, const FriendEntry& entry);
void DigestFields(StateDigest& d, const InboxMail& mail);

}  // namespace varnstar
