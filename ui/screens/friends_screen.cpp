/*
 * Draws the friends pages and carries out presses on them. The client's current page selects two
 * things: the texts, drawn by DrawPageTexts, and a list of buttons, built by PageButtons with a
 * closure in each for what it does. DrawFriendsScreen paints that list and HandleFriendsPress
 * searches a freshly built one, both after clamping the scroll, so drawing and pressing agree on
 * the rows. The closures change the shared SocialClient: they switch its page, send a text request
 * through it or leave a map for others to pick up. The menu buttons, the notice strip and the
 * digest of the client stand beside this.
 */
#include "ui/screens/friends_screen.h"

#include <algorithm>
#include <vector>

#include "maps/map_link.h"
#include "ui/screens/screen_widgets.h"
#include "ui/screens/setup_record.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace varnstar {

namespace {

// Sixty seconds in nanoseconds. An answer exactly this old already counts as stale in
// ShownPresence.
constexpr int64_t PresenceFreshNs = 60'000'000'000;
// Rows per group on a list page. Their tops lie at 161, 216 and 271, so the last 44-high row ends
// at 315, above the paging buttons at 329. The paging code also uses a plain 4 and a plain 3 that
// rest on this value, so they change together.
constexpr int32_t PerGroup = 3;
// 38 keys, which at ten in a row make four rows, the last with eight. That row ends at y 387,
// clear of the buttons at 413.
constexpr const char* NameKeys = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
constexpr const char* CodeKeys = "1234567890";
// Kept by the key buttons, which stop adding characters at this length; the save button does not
// check it again.
constexpr std::size_t MaxNameLength = 16;
// Named constants because DrawInvitePage compares the client's message with them. The request and
// the comparison must use the same text, or the news appears twice on the page.
constexpr const char* InviteSentText = "Request sent.";
constexpr const char* InviteAcceptedText = "Friend added.";

// One button of a page: drawn and pressed from the same list, so what the
// player sees is what a press does.
struct PageButton {
  Rectangle rect;
  std::string label;
  // Set for the current tab and also for a page's main action, such as Accept or Continue.
  bool selected = false;
  // A disabled button is still drawn, and a press on it is swallowed without running act.
  bool enabled = true;
  // Holds references to the frame's client and services, so it must run while both exist. Values
  // such as the time or a row are captured as copies.
  std::function<void()> act;
};

using Buttons = std::vector<PageButton>;

// A name of "." counts as no name, just like an empty one.
bool IsNamed(const std::string& name) { return !name.empty() && name != "."; }

// The pages that use client.scroll; ClampFriendsScroll leaves it alone on the others.
bool ShowsList(FriendsPage page) {
  return page == FriendsPage::List || page == FriendsPage::Inbox || page == FriendsPage::SendMap;
}

// The rows of a list page in the order of client.friends. The map sharing page leaves out requests
// and pending invitations, since a map goes only to a friend. The pointers lead into
// client.friends and are good only until that list changes.
std::vector<const FriendEntry*> ListedEntries(const SocialClient& client) {
  std::vector<const FriendEntry*> entries;
  for (const FriendEntry& entry : client.friends) {
    if (client.page != FriendsPage::SendMap || entry.kind == FriendKind::Friend) entries.push_back(&entry);
  }
  return entries;
}

// Matches the kind as well as the code, so the same code can be asked about once per kind. Null
// means there is no such entry.
const FriendEntry* EntryWithCode(const SocialClient& client, const std::string& code, FriendKind kind) {
  for (const FriendEntry& entry : client.friends) {
    if (entry.code == code && entry.kind == kind) return &entry;
  }
  return nullptr;
}

void Title(const char* text) { DrawLabel(text, 167, 41, 32, TextPrimary); }

void StatusLine(const SocialClient& client) {
  const std::string status = client.StatusText();
  DrawLabel(status.c_str(), 480, 387, 18, client.StatusIsWarning() ? ErrorText : TextSecondary, true);
}

// Only a generated map has its density shown; any other is described as authored in that place.
std::string MapDescription(const GalaxyMap& map) {
  std::string third = map.generated ? "Density " + std::to_string(map.density) : std::string("Authored map");
  return std::string(map.mode == MatchMode::TurnBased ? "Turn based" : "Real time") + "   /   " +
         DifficultyName(map.difficulty) + "   /   " + third;
}

// --- pages --------------------------------------------------------------

void ListPageButtons(const FriendsFrame& f, Buttons& b) {
  SocialClient& c = *f.client;
  const int64_t now = f.nowNs;
  const bool ready = c.Ready();
  if (c.page != FriendsPage::SendMap) {
    // Makes the action for one tab. The inner closure copies page, because the parameter is gone
    // by the time the button is pressed. The scroll goes back to 0, as a position in one list
    // means nothing in the other.
    auto tab = [&c](FriendsPage page) {
      return [&c, page] {
        c.page = page;
        c.scroll = 0;
      };
    };
    b.push_back({{488, 36, 148, 44}, "Friends", c.page == FriendsPage::List, true, tab(FriendsPage::List)});
    b.push_back({{646, 36, 148, 44}, "Inbox " + std::to_string(c.inbox.size()), c.page == FriendsPage::Inbox, true,
                 tab(FriendsPage::Inbox)});
  }
  if (c.page == FriendsPage::List) {
    b.push_back({{167, 96, 193, 44}, "Add friend", true, true, [&c] {
                   c.page = FriendsPage::AddFriend;
                   c.ClearMessage();
                 }});
  }
  const int32_t count = FriendsItemCount(c);
  // The last group may be short: with 7 items and scroll 6 this gives min(3, 1) = 1 row. Both
  // callers clamp the scroll first, so the index below stays inside the list.
  const int32_t shown = std::min(PerGroup, count - c.scroll);
  for (int32_t k = 0; k < shown; ++k) {
    const float y = 161.0f + 55.0f * static_cast<float>(k);
    const std::size_t index = static_cast<std::size_t>(c.scroll + k);
    if (c.page == FriendsPage::Inbox) {
      // Copied into the action, so that it does not depend on the inbox keeping this mail at this
      // index.
      const InboxMail mail = c.inbox[index];
      b.push_back({{596, y, 198, 44}, "Open map", true, true, [&c, mail] {
                     c.OpenSharedMap(mail.map);
                     // Written after OpenSharedMap, so these two values stand whatever that call
                     // sets. The mail id makes SharedMapButtons offer "Dismiss mail", and
                     // returnPage is where its Back button leads.
                     c.selectedMail = mail.id;
                     c.returnPage = FriendsPage::Inbox;
                   }});
      continue;
    }
    // A copy for the same reason as the mail above: the actions need the code and name even if the
    // friends list is replaced.
    const FriendEntry entry = *ListedEntries(c)[index];
    switch (entry.kind) {
      case FriendKind::Request:
        b.push_back({{458, y, 148, 44}, "Decline", false, ready, [&c, entry, now] {
                       // Declining a request, canceling a pending one and removing a friend all
                       // send the same REMOVE command; only the text for a successful answer
                       // differs.
                       c.SendFriendsRequest("REMOVE " + entry.code, "Request declined.", now);
                     }});
        b.push_back({{616, y, 178, 44}, "Accept", true, ready,
                     [&c, entry, now] { c.SendFriendsRequest("ADD " + entry.code, "Friend added.", now); }});
        break;
      case FriendKind::Pending:
        b.push_back({{616, y, 178, 44}, "Cancel", false, ready, [&c, entry, now] {
                       c.SendFriendsRequest("REMOVE " + entry.code, "Request canceled.", now);
                     }});
        break;
      case FriendKind::Friend:
        if (c.page == FriendsPage::SendMap) {
          b.push_back({{580, y, 214, 44}, "Send map", true, ready, [&c, entry, now] {
                         // The optional may be empty while the button is enabled. Without this
                         // test the line below would read a map that is not there.
                         if (!c.mapToSend) return;
                         c.SendFriendsRequest("SEND " + entry.code + " " + EncodeMapCode(*c.mapToSend),
                                              "Map sent to " + entry.name + ".", now);
                         // Asked right after sending: a notice is wanted only if the client now
                         // has a request in flight.
                         c.sendNoticeWanted = c.IsBusy();
                       }});
        } else {
          // Needs no ready client, since it only turns the page. Code and name are stored on the
          // client, so the detail pages do not look the friend up again.
          b.push_back({{616, y, 178, 44}, "Details", false, true, [&c, entry] {
                         c.selectedFriendCode = entry.code;
                         c.selectedFriendName = entry.name;
                         c.page = FriendsPage::FriendDetails;
                       }});
        }
        break;
    }
  }
  // Four items are the first that need a second group, so shorter lists show no paging buttons.
  if (count >= 4) {
    b.push_back({{270, 329, 118, 42}, "Previous", false, c.scroll != 0, [&c] { c.scroll -= PerGroup; }});
    // With 7 items, scroll 3 still allows a step, as 6 < 7; at scroll 6 the sum is 9 and the
    // button is disabled.
    b.push_back({{571, 329, 118, 42}, "Next", false, c.scroll + PerGroup < count, [&c] { c.scroll += PerGroup; }});
  }
  const FriendsServices& s = *f.services;
  if (c.page == FriendsPage::SendMap) {
    b.push_back({{167, 440, 196, 48}, "Copy link", false, true, [&c, &s, now] {
                   if (!c.mapToSend) return;
                   c.Say(s.copyLink(BuildMapLink(*c.mapToSend)) ? "Link copied. Paste it in a message."
                                                                      : "Could not copy this link.", now);
                 }});
    b.push_back({{377, 440, 196, 48}, "Save map", false, true, [&c, &s, now] {
                   if (!c.mapToSend) return;
                   c.Say(s.saveMap(*c.mapToSend) ? "Saved to My Maps." : "Could not save this map.", now);
                 }});
  } else {
    b.push_back({{167, 440, 218, 48}, "Paste map link", false, true, [&c, &s, now] {
                   // A clipboard text that is no map link leaves the page as it is and only sets a
                   // message.
                   std::optional<GalaxyMap> map = ParseMapLink(s.readClipboard());
                   if (!map) {
                     c.Say("Copy a Varnstar map link or map code first.", now);
                     return;
                   }
                   c.OpenSharedMap(*map);
                   // A pasted map returns to the friends list, even when the button was pressed on
                   // the Inbox page.
                   c.returnPage = FriendsPage::List;
                 }});
  }
  b.push_back({{611, 440, 183, 48}, "Done", false, true, [&c] { c.page = FriendsPage::Closed; }});
}

// y is the top of the row. Each state has its own shape and word besides its colour: a filled dot,
// a ring or a short dash.
void DrawPresence(Presence presence, float y) {
  switch (presence) {
    case Presence::Online:
      DrawCircleV({180, y + 34}, 6, PresenceGreen);
      DrawLabel("Online", 194, y + 26, 16, PresenceGreen);
      break;
    case Presence::Offline:
      DrawRing({180, y + 34}, 4, 6, 0, 360, 24, TextSecondary);
      DrawLabel("Offline", 194, y + 26, 16, TextSecondary);
      break;
    case Presence::Unknown:
      DrawRectangleRec({175, y + 33, 10, 2}, TextSecondary);
      DrawLabel("Unknown", 194, y + 26, 16, TextSecondary);
      break;
  }
}

// Draws the texts of the rows whose buttons ListPageButtons makes. The row positions and the first
// index are worked out the same way in both, so a change to one must be made in the other, or
// names end up beside the wrong buttons.
void DrawListPage(const FriendsFrame& f) {
  const SocialClient& c = *f.client;
  Title(c.page == FriendsPage::SendMap ? "Share map" : "Friends");
  if (c.page == FriendsPage::SendMap && c.mapToSend) DrawLabel(c.mapToSend->name.c_str(), 167, 106, 22, Accent);
  const int32_t count = FriendsItemCount(c);
  if (count == 0) {
    const char* hint = c.page == FriendsPage::List      ? "Invite your first friend with Add friend."
                       : c.page == FriendsPage::SendMap ? "Share a link or add a friend from the menu."
                                                        : "Maps from friends appear here.";
    DrawLabel(hint, 480, 206, 21, TextSecondary, true);
  }
  const int32_t shown = std::min(PerGroup, count - c.scroll);
  const std::vector<const FriendEntry*> entries = ListedEntries(c);
  for (int32_t k = 0; k < shown; ++k) {
    const float y = 161.0f + 55.0f * static_cast<float>(k);
    const std::size_t index = static_cast<std::size_t>(c.scroll + k);
    if (c.page == FriendsPage::Inbox) {
      const InboxMail& mail = c.inbox[index];
      const std::string line = mail.sender + "   /   " + std::to_string(mail.map.planetCount) + " planets";
      DrawLabel(line.c_str(), 173, y + 10, 20, TextPrimary);
      continue;
    }
    const FriendEntry& entry = *entries[index];
    DrawLabel(entry.name.c_str(), 173, y + 4, 20, TextPrimary);
    if (entry.kind == FriendKind::Friend) {
      // The presence takes up the left of the second line, so a friend's code starts at 285 rather
      // than at 173 as in the other rows.
      DrawPresence(ShownPresence(c, entry, f.nowNs), y);
      DrawLabel(entry.code.c_str(), 285, y + 26, 16, TextSecondary);
    } else {
      DrawLabel(entry.code.c_str(), 173, y + 26, 16, TextSecondary);
    }
    if (entry.kind == FriendKind::Pending) DrawLabel("Requested", 445, y + 12, 17, TextSecondary);
  }
  if (count >= 4) {
    // Group number and total, the total rounded up: scroll 3 with 7 items gives 3 / 3 + 1 = 2 and
    // (7 + 2) / 3 = 3, shown as "2 / 3".
    const std::string groups = std::to_string(c.scroll / PerGroup + 1) + " / " + std::to_string((count + 2) / 3);
    DrawLabel(groups.c_str(), 480, 342, 18, TextSecondary, true);
  }
  StatusLine(c);
}

void PilotPageButtons(const FriendsFrame& f, Buttons& b) {
  SocialClient& c = *f.client;
  const int64_t now = f.nowNs;
  // Until the client has its own code there is nothing to copy, and the name cannot be edited
  // either.
  const bool known = !c.ownCode.empty();
  const FriendsServices& s = *f.services;
  b.push_back({{592, 119, 178, 48}, "Edit name", false, known, [&c] {
                 // Starts from the current name, but from an empty field when the pilot is
                 // unnamed, so the "." never shows up as typed text.
                 c.entryText = IsNamed(c.ownName) ? c.ownName : std::string();
                 c.page = FriendsPage::NameEntry;
               }});
  b.push_back({{592, 235, 178, 48}, "Copy code", false, known, [&c, &s, now] {
                 // Puts the bare code on the clipboard, not an invite link; "Paste code or invite"
                 // on the Add friend page takes both.
                 c.Say(s.copyLink(c.ownCode) ? "Friend code ready to share." : "Could not share the code.", now);
               }});
  b.push_back({{611, 440, 183, 48}, "Done", false, true, [&c] { c.page = FriendsPage::Closed; }});
}

void DrawPilotPage(const FriendsFrame& f) {
  const SocialClient& c = *f.client;
  Title("Pilot");
  DrawLabel(IsNamed(c.ownName) ? c.ownName.c_str() : "Pilot on this device", 193, 129, 30, TextPrimary);
  DrawLabel("Friend code", 193, 216, 18, TextSecondary);
  DrawLabel(c.ownCode.empty() ? "--------" : c.ownCode.c_str(), 193, 245, 31, Accent);
  StatusLine(c);
}

void AddFriendButtons(const FriendsFrame& f, Buttons& b) {
  SocialClient& c = *f.client;
  const int64_t now = f.nowNs;
  const FriendsServices& s = *f.services;
  b.push_back({{315, 162, 330, 50}, "Share my invite", true, !c.ownCode.empty(), [&c, &s, now] {
                 c.Say(s.copyLink(s.inviteLink(c.ownCode)) ? "Invite link copied. Paste it in a message."
                                                                    : "Could not copy the invite.", now);
               }});
  b.push_back({{187, 270, 279, 48}, "Paste code or invite", false, true, [&c, &s, now] {
                 // The true argument lets a bare code pass as well as an invite link.
                 std::optional<std::string> code = s.parseInvite(s.readClipboard(), true);
                 if (code) {
                   c.OpenInvite(*code, FriendsPage::AddFriend);
                 } else {
                   c.Say("Copy an eight-digit friend code or a friend invite first.", now);
                 }
               }});
  b.push_back({{494, 270, 279, 48}, "Enter friend code", false, true, [&c] {
                 // The name page and the code page share entryText, so an earlier name has to be
                 // cleared before digits are typed.
                 c.entryText.clear();
                 c.page = FriendsPage::FriendCodeEntry;
               }});
  b.push_back({{611, 440, 183, 48}, "Back", false, true, [&c] { c.page = FriendsPage::List; }});
}

void DrawAddFriendPage(const FriendsFrame& f) {
  Title("Add friend");
  DrawLabel("Invite someone to play", 480, 117, 24, TextPrimary, true);
  StatusLine(*f.client);
}

// How the invite's code relates to this pilot. The facts are looked up separately, and
// DrawInvitePage picks its sentence by the first that holds, in this order.
struct InviteFacts {
  bool own = false;
  bool friendAlready = false;
  bool sent = false;
  bool received = false;
};

InviteFacts InviteFactsOf(const SocialClient& c) {
  InviteFacts facts;
  // The test for an empty own code matters: before the code is known, an empty invite code would
  // otherwise pass as the pilot's own.
  facts.own = !c.ownCode.empty() && c.inviteCode == c.ownCode;
  facts.friendAlready = EntryWithCode(c, c.inviteCode, FriendKind::Friend) != nullptr;
  facts.sent = EntryWithCode(c, c.inviteCode, FriendKind::Pending) != nullptr;
  facts.received = EntryWithCode(c, c.inviteCode, FriendKind::Request) != nullptr;
  return facts;
}

// The right-hand button has two roles. While the inviter's name is known, a lookup is wanted or a
// request is running, it is the send or accept button; once none of these holds, the lookup has
// ended without a name and the button becomes Retry.
void InviteButtons(const FriendsFrame& f, Buttons& b) {
  SocialClient& c = *f.client;
  const int64_t now = f.nowNs;
  b.push_back({{282, 309, 195, 48}, "Back", false, true, [&c] {
                 c.page = c.returnPage;
                 c.ClearMessage();
               }});
  const Rectangle right{495, 309, 195, 48};
  const InviteFacts facts = InviteFactsOf(c);
  if (!c.inviterName.empty() || c.lookupWanted || c.IsBusy()) {
    // During the lookup the button is shown but disabled, because the name is still empty. A
    // received request does not block it: the press then accepts that request.
    const bool enabled =
        c.Ready() && !c.inviterName.empty() && !facts.own && !facts.friendAlready && !facts.sent;
    const bool received = facts.received;
    b.push_back({right, received ? "Accept request" : "Send request", true, enabled, [&c, now, received] {
                   // The same ADD command sends a new request or accepts a received one; only the
                   // text for success differs.
                   c.SendFriendsRequest("ADD " + c.inviteCode, received ? InviteAcceptedText : InviteSentText, now);
                 }});
  } else {
    // Opens the same code again and passes the old return page on, so Back still leads where it
    // did before.
    b.push_back({right, "Retry", false, true, [&c] { c.OpenInvite(c.inviteCode, c.returnPage); }});
  }
}

void DrawInvitePage(const FriendsFrame& f) {
  const SocialClient& c = *f.client;
  Title("Friend invite");
  // "Pilot" stands in until the lookup has brought a name.
  DrawLabel(c.inviterName.empty() ? "Pilot" : c.inviterName.c_str(), 480, 133, 32, TextPrimary, true);
  DrawLabel(c.inviteCode.c_str(), 480, 187, 22, Accent, true);
  const InviteFacts facts = InviteFactsOf(c);
  const char* sentence = facts.own             ? "This is your own invite."
                         : facts.friendAlready ? "Already friends."
                         : facts.sent          ? "Friend request sent."
                         : facts.received      ? "This pilot has invited you to be friends."
                                               : "Send this pilot a friend request?";
  DrawLabel(sentence, 480, 252, 21, TextSecondary, true);
  // The sentence already tells the outcome of the request just answered:
  // the same news twice on one page reads like two events.
  const bool toldAbove = (facts.sent && c.message == InviteSentText) || (facts.friendAlready && c.message == InviteAcceptedText);
  // Other messages, such as a failure, are still shown, and so is the success text as long as the
  // friends list does not yet hold the matching entry.
  if (!toldAbove) StatusLine(c);
}

struct Keyboard {
  const char* keys;
  // Longest text the keys may build up in entryText.
  std::size_t limit;
  int perRow;
  // Distance from one key's left edge to the next, also used as 57 - 52 = 5 units of gap on the
  // name page.
  float pitch;
  float keyWidth;
  float firstX;
};

// Both layouts are centred on the same x: the code pad spans 290 to 290 + 4 * 76 + 71 = 665, the
// name keys 195 to 195 + 9 * 57 + 52 = 760.
Keyboard KeyboardOf(FriendsPage page) {
  if (page == FriendsPage::FriendCodeEntry) return {CodeKeys, FriendCodeDigits, 5, 76, 71, 290};
  return {NameKeys, MaxNameLength, 10, 57, 52, 195};
}

// Remainder gives the column and integer division the row, so the division has to happen before
// the cast to float. Key 12 on the name page, "M", lands in column 2 of row 1, at x 195 + 114 =
// 309 and y 233.
Rectangle KeyRect(const Keyboard& k, int i) {
  return {k.firstX + static_cast<float>(i % k.perRow) * k.pitch, 180.0f + static_cast<float>(i / k.perRow) * 53.0f,
          k.keyWidth, 48};
}

void EntryButtons(const FriendsFrame& f, Buttons& b) {
  SocialClient& c = *f.client;
  const int64_t now = f.nowNs;
  const bool code = c.page == FriendsPage::FriendCodeEntry;
  const Keyboard k = KeyboardOf(c.page);
  const int keys = static_cast<int>(std::char_traits<char>::length(k.keys));
  for (int i = 0; i < keys; ++i) {
    const char key = k.keys[i];
    // The limit is copied out of k, which is local to this function. A full field leaves the keys
    // enabled; further presses just add nothing.
    b.push_back({KeyRect(k, i), std::string(1, key), false, true, [&c, key, limit = k.limit] {
                   if (c.entryText.size() < limit) c.entryText.push_back(key);
                 }});
  }
  // More than looks: pop_back on an empty string is undefined, and the Delete action relies on its
  // button being disabled then.
  const bool filled = !c.entryText.empty();
  // The typed text stays behind in entryText; "Edit name" and "Enter friend code" each reset it
  // when they open an entry page.
  b.push_back({{185, 413, 145, 48}, "Cancel", false, true,
               [&c, code] { c.page = code ? FriendsPage::AddFriend : FriendsPage::Pilot; }});
  b.push_back({{340, 413, 125, 48}, "Delete", false, filled, [&c] { c.entryText.pop_back(); }});
  b.push_back({{475, 413, 120, 48}, "Clear", false, filled, [&c] { c.entryText.clear(); }});
  if (code) {
    // Enabled only once the whole text passes as a friend code, so a half-typed one cannot be
    // opened.
    b.push_back({{605, 413, 170, 48}, "Continue", true, IsFriendCode(c.entryText),
                 [&c] { c.OpenInvite(c.entryText, FriendsPage::AddFriend); }});
  } else {
    b.push_back({{605, 413, 170, 48}, "Save name", true, c.Ready() && filled, [&c, now] {
                   // The page turns back to Pilot at once, without waiting for the answer to the
                   // request.
                   c.SendFriendsRequest("NAME " + c.entryText, "Pilot name saved.", now);
                   c.page = FriendsPage::Pilot;
                 }});
  }
}

void DrawEntryPage(const FriendsFrame& f) {
  const SocialClient& c = *f.client;
  const bool code = c.page == FriendsPage::FriendCodeEntry;
  DrawLabel(code ? "Add a friend by code" : "Choose your pilot name", 480, 48, 32, TextPrimary, true);
  // With nothing typed, the field shows what is expected instead.
  const char* shown = !c.entryText.empty() ? c.entryText.c_str() : code ? "8-digit friend code" : "Pilot name";
  DrawLabel(shown, 480, 122, 30, Accent, true);
}

// Serves the shared map and the question before replacing a game, which differ in the first
// button's label and in where the buttons lead.
void SharedMapButtons(const FriendsFrame& f, Buttons& b) {
  SocialClient& c = *f.client;
  const int64_t now = f.nowNs;
  const bool confirm = c.page == FriendsPage::ConfirmReplace;
  const bool inProgress = f.matchInProgress;
  const FriendsServices& s = *f.services;
  b.push_back({{184, 324, 180, 50}, confirm ? "Replace & play" : "Play map", true, true, [&c, confirm, inProgress] {
                 // With a match in progress the first press only asks, by opening ConfirmReplace,
                 // where the same button then goes through. With none in progress the map is taken
                 // at once.
                 if (!confirm && inProgress) {
                   c.page = FriendsPage::ConfirmReplace;
                   return;
                 }
                 // Nothing is started here: the map is left in mapToPlay and the screen closes.
                 c.mapToPlay = c.sharedMap;
                 c.page = FriendsPage::Closed;
               }});
  b.push_back({{390, 324, 180, 50}, "Save map", false, true, [&c, &s, now] {
                 if (!c.sharedMap) return;
                 c.Say(s.saveMap(*c.sharedMap) ? "Saved to My Maps." : "Could not save this map.", now);
               }});
  b.push_back({{596, 324, 180, 50}, "Back", false, true, [&c, confirm] {
                 // Back from the question returns to the map itself, and from the map to the page
                 // that opened it.
                 c.page = confirm ? FriendsPage::SharedMap : c.returnPage;
                 c.ClearMessage();
               }});
  // Only a map that came from the inbox has a mail id; without one there is nothing to dismiss.
  if (!c.selectedMail.empty()) {
    b.push_back({{390, 392, 180, 44}, "Dismiss mail", false, c.Ready(), [&c, now] {
                   c.SendFriendsRequest("DISMISS " + c.selectedMail, "Map removed from inbox.", now);
                   c.page = FriendsPage::Inbox;
                 }});
  }
}

void DrawSharedMapPage(const FriendsFrame& f) {
  const SocialClient& c = *f.client;
  DrawLabel(c.page == FriendsPage::ConfirmReplace ? "Replace your current game?" : "Shared map", 480, 68, 32,
            TextPrimary, true);
  if (c.sharedMap) {
    const GalaxyMap& map = *c.sharedMap;
    DrawLabel(map.name.c_str(), 480, 155, 26, Accent, true);
    DrawLabel(TextFormat("%d planets   /   %d crowns   /   %d AI", map.planetCount, map.crownCount, map.rivalCount),
              480, 212, 22, TextPrimary, true);
    DrawLabel(MapDescription(map).c_str(), 480, 255, 19, TextSecondary, true);
  }
  // Placed lower than StatusLine, whose text at y 387 would run into the "Dismiss mail" button at
  // 392.
  DrawLabel(c.message.c_str(), 480, 459, 18, Accent, true);
}

// Removing a friend takes two presses: the right-hand button on the details page only opens the
// question, and the same button there sends the request. Cancel goes back one step, to the
// details.
void FriendButtons(const FriendsFrame& f, Buttons& b) {
  SocialClient& c = *f.client;
  const int64_t now = f.nowNs;
  const bool removing = c.page == FriendsPage::RemoveFriend;
  b.push_back({{266, 319, 202, 48}, removing ? "Cancel" : "Back", false, true,
               [&c, removing] { c.page = removing ? FriendsPage::FriendDetails : FriendsPage::List; }});
  b.push_back({{491, 319, 202, 48}, removing ? "Remove" : "Remove friend", false, c.Ready(), [&c, removing, now] {
                 if (!removing) {
                   c.page = FriendsPage::RemoveFriend;
                   return;
                 }
                 // Uses the code stored when the details were opened, so it does not matter where
                 // the friend now stands in the list.
                 c.SendFriendsRequest("REMOVE " + c.selectedFriendCode, "Friend removed.", now);
                 c.page = FriendsPage::List;
               }});
}

void DrawFriendPage(const FriendsFrame& f) {
  const SocialClient& c = *f.client;
  if (c.page == FriendsPage::FriendDetails) {
    Title("Friend");
    DrawLabel(c.selectedFriendName.c_str(), 480, 139, 30, TextPrimary, true);
    DrawLabel(c.selectedFriendCode.c_str(), 480, 201, 23, Accent, true);
  } else {
    // The joined string is a temporary that lives until the call ends, so its c_str is valid just
    // for this drawing.
    DrawLabel(("Remove " + c.selectedFriendName + "?").c_str(), 480, 148, 30, TextPrimary, true);
    DrawLabel("You can exchange friend codes again later.", 480, 221, 20, TextSecondary, true);
  }
}

// Builds the buttons from the client's state at this moment. A new page needs a case here and one
// in DrawPageTexts; with no default label, a compiler can warn when one is forgotten.
Buttons PageButtons(const FriendsFrame& f) {
  Buttons b;
  switch (f.client->page) {
    case FriendsPage::List:
    case FriendsPage::Inbox:
    case FriendsPage::SendMap: ListPageButtons(f, b); break;
    case FriendsPage::Pilot: PilotPageButtons(f, b); break;
    case FriendsPage::AddFriend: AddFriendButtons(f, b); break;
    case FriendsPage::Invite: InviteButtons(f, b); break;
    case FriendsPage::FriendCodeEntry:
    case FriendsPage::NameEntry: EntryButtons(f, b); break;
    case FriendsPage::SharedMap:
    case FriendsPage::ConfirmReplace: SharedMapButtons(f, b); break;
    case FriendsPage::FriendDetails:
    case FriendsPage::RemoveFriend: FriendButtons(f, b); break;
    // An empty list, so a closed screen has no button to draw or press.
    case FriendsPage::Closed: break;
  }
  return b;
}

void DrawPageTexts(const FriendsFrame& f) {
  switch (f.client->page) {
    case FriendsPage::List:
    case FriendsPage::Inbox:
    case FriendsPage::SendMap: DrawListPage(f); break;
    case FriendsPage::Pilot: DrawPilotPage(f); break;
    case FriendsPage::AddFriend: DrawAddFriendPage(f); break;
    case FriendsPage::Invite: DrawInvitePage(f); break;
    case FriendsPage::FriendCodeEntry:
    case FriendsPage::NameEntry: DrawEntryPage(f); break;
    case FriendsPage::SharedMap:
    case FriendsPage::ConfirmReplace: DrawSharedMapPage(f); break;
    case FriendsPage::FriendDetails:
    case FriendsPage::RemoveFriend: DrawFriendPage(f); break;
    case FriendsPage::Closed: break;
  }
}

// Two figures, each a disc for the head above a half disc for the shoulders. The right one is
// drawn second and covers the left where they overlap.
void DrawPeopleIcon(Vector2 centre) {
  DrawCircleV({centre.x - 7, centre.y - 6}, 5, TextPrimary);
  DrawCircleSector({centre.x - 7, centre.y + 9}, 8, 180, 360, 16, TextPrimary);
  DrawCircleV({centre.x + 7, centre.y - 6}, 5, TextSecondary);
  DrawCircleSector({centre.x + 7, centre.y + 9}, 8, 180, 360, 16, TextSecondary);
}

// x is the middle of a box 64 wide: at 843 it spans 811 to 875.
void Tooltip(const char* text, float x) {
  DrawRectangleRec({x - 32, 62, 64, 21}, ButtonFill);
  DrawLabel(text, x, 63, 16, TextPrimary, true);
}

}  // namespace

// The stored presence is believed only when lastStatus is 1 and the last answer is less than a
// minute old. At 59 seconds a friend still shows as Online; at 60 the same entry shows as Unknown,
// with no new answer needed.
Presence ShownPresence(const SocialClient& client, const FriendEntry& entry, int64_t nowNs) {
  if (client.lastStatus != 1 || nowNs - client.lastAnswerNs >= PresenceFreshNs) return Presence::Unknown;
  return entry.presence;
}

// Counts just the rows the current page shows, so on the map sharing page requests and pending
// entries are not included. Scrolling and paging rely on this matching ListedEntries.
int32_t FriendsItemCount(const SocialClient& client) {
  if (client.page == FriendsPage::Inbox) return static_cast<int32_t>(client.inbox.size());
  return static_cast<int32_t>(ListedEntries(client).size());
}

// A list can shrink below the scroll position, for example when the only row of the last group is
// removed. With 6 items left and scroll 6, the result is (6 - 1) / 3 * 3 = 3, the start of the
// last group that has rows; an empty list gives 0.
void ClampFriendsScroll(SocialClient& client) {
  if (!ShowsList(client.page)) return;
  const int32_t count = FriendsItemCount(client);
  if (client.scroll < count && client.scroll >= 0) return;
  client.scroll = count == 0 ? 0 : (count - 1) / PerGroup * PerGroup;
}

void DrawFriendsScreen(const FriendsFrame& frame, Vector2 pointer) {
  // Changes the client even though this function draws: the row code below needs a scroll position
  // inside the list.
  ClampFriendsScroll(*frame.client);
  // Covers the whole 960 by 540 screen, and at alpha 245 of 255 lets a trace of what lies behind
  // show through.
  DrawRectangle(0, 0, 960, 540, Color{Background.r, Background.g, Background.b, 245});
  DrawPanel(FriendsPanel);
  DrawPageTexts(frame);
  for (const PageButton& button : PageButtons(frame)) {
    DrawChoiceButton(button.rect, button.label.c_str(), button.selected, pointer, button.enabled);
  }
}

// Runs the action of the first button under the point, if it is enabled. The scroll is clamped as
// in drawing, so the list searched here has the rows the player was shown.
void HandleFriendsPress(const FriendsFrame& frame, Vector2 point) {
  SocialClient& client = *frame.client;
  ClampFriendsScroll(client);
  for (const PageButton& button : PageButtons(frame)) {
    if (!Pressed(button.rect, point)) continue;
    // Returns rather than going on, so the press cannot reach another button in the list.
    if (!button.enabled) return;
    const FriendsPage before = client.page;
    // A copy, because the action may overwrite client.message, and the comparison below needs the
    // text from before the press.
    const std::string told = client.message;
    button.act();
    // A page's message belongs to that page; one the press itself just set
    // (a request's answer comes later) is the new page's news.
    if (client.page != before && client.message == told) client.ClearMessage();
    // The remaining buttons were built for the state before the press, so they must not be tried
    // once an action has run.
    return;
  }
}

void DrawFriendsButtons(const SocialClient& client, Vector2 pointer) {
  DrawChoiceButton(FriendsButton, "", false, pointer);
  DrawPeopleIcon({843, 36});
  const int32_t badge = client.BadgeCount();
  if (badge > 0) {
    DrawCircleV({861, 21}, 12, Accent);
    // Keeps the number within the small circle: 99 is shown as it is, 100 and above as "99+".
    DrawLabel(badge >= 100 ? "99+" : std::to_string(badge).c_str(), 861, 14, 14, Background, true);
  }
  DrawChoiceButton(PilotButton, "", false, pointer);
  if (IsNamed(client.ownName)) {
    // A named pilot's button carries the first character of the name, an unnamed one a drawn
    // figure.
    DrawLabel(client.ownName.substr(0, 1).c_str(), 912.5f, 24, 24, Accent, true);
  } else {
    DrawCircleV({912.5f, 29}, 7, Accent);
    DrawCircleSector({912.5f, 47.2f}, 10.5f, 180, 360, 20, Accent);
  }
  if (Hovered(FriendsButton, pointer)) Tooltip("Friends", 843);
  if (Hovered(PilotButton, pointer)) Tooltip("Pilot", 912.5f);
}

// True means the press was used up here, so the caller need not offer the same point to anything
// else.
bool FriendsButtonsPress(SocialClient& client, Vector2 point, int64_t nowNs) {
  if (Pressed(FriendsButton, point)) {
    client.OpenFriends(std::nullopt, nowNs);
    return true;
  }
  if (Pressed(PilotButton, point)) {
    client.OpenPilot(nowNs);
    return true;
  }
  return false;
}

void DrawFriendsNotice(const std::string& text, NoticePlace place) {
  // A text too long for the strip (a request that waits for the match
  // names what it is and when it opens, and stays for the whole match)
  // widens it about the middle, as wide as it needs. Over the match it
  // then goes just below the player line, so it covers no player's name.
  const float textWidth = MeasureLabel(text.c_str(), 18);
  const Rectangle home = place == NoticePlace::OverMatch ? FriendsNoticeOverMatch : FriendsNoticeStrip;
  // The text needs 12 units of margin on each side: one 500 wide asks for a strip of 524, and the
  // home strip is kept if it is at least that wide.
  const bool wide = textWidth + 24.0f > home.width;
  const float width = wide ? std::min(940.0f, textWidth + 24.0f) : home.width;
  const float top = wide && place == NoticePlace::OverMatch ? 104.0f : home.y;
  // Shares the middle of the home strip whatever the width; when the strip is not widened, x comes
  // out as home.x.
  const Rectangle strip{home.x + home.width / 2 - width / 2, top, width, home.height};
  DrawRectangleRec(strip, ButtonFill);
  if (wide) DrawRectangleLinesEx(strip, 1.0f, ButtonHover);
  DrawLabel(text.c_str(), strip.x + strip.width / 2, top + 7, 18, Accent, true);
}

void DigestFields(StateDigest& d, const FriendEntry& entry) {
  const auto& [kind, code, name, presence] = entry;
  d.Add(kind, code, name, presence);
}

void DigestFields(StateDigest& d, const InboxMail& mail) {
  const auto& [id, sender, map] = mail;
  d.Add(id, sender, map);
}

// The social client's open record, bound whole; busy stands for the request
// in flight, which the class keeps to itself.
void DigestFields(StateDigest& d, const SocialClient& client) {
  // The cast picks the base record, because a structured binding needs the members it names to
  // belong to one class.
  const auto& [page, returnPage, pilotKey, ownCode, ownName, entryText, message, messageHeldUntilNs, messageHeld,
               successText, selectedMail,
               selectedFriendCode, selectedFriendName, inviteCode, inviterName, lookupWanted, sendNoticeWanted,
               noticeText, noticeUntilNs, friends, inbox, mapToSend, sharedMap, mapToPlay, scroll, nextRefreshNs,
               lastAnswerNs, lastStatus, inFlightIsList] = static_cast<const SocialClientState&>(client);
  d.Add(page, returnPage, pilotKey, ownCode, ownName, entryText, message, messageHeldUntilNs, messageHeld, successText);
  d.Add(selectedMail, selectedFriendCode, selectedFriendName, inviteCode, inviterName, lookupWanted);
  d.Add(sendNoticeWanted, noticeText, noticeUntilNs, friends, inbox, mapToSend, sharedMap);
  // IsBusy is added because the pages depend on it: InviteButtons, for one, uses it to choose
  // between the send button and Retry.
  d.Add(mapToPlay, scroll, nextRefreshNs, lastAnswerNs, lastStatus, inFlightIsList, client.IsBusy());
}

}  // namespace varnstar
