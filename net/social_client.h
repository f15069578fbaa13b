#pragma once
// The Friends state of this device: the own code and name, the friend list
// with presence, the inbox, the page of the Friends screen that is open, and
// the one Friends request that may be in flight. Every state answer replaces
// what came before; failures become a one-line status and the state refreshes
// on its own cadence (8 s on a list-like page, 45 s in the background).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "maps/map_code.h"
#include "net/background.h"
#include "protocol/social.h"

namespace varnstar {

enum class FriendsPage : int32_t {
  Closed = 0,
  List = 1,
  Pilot = 2,
  AddFriend = 3,
  Invite = 4,
  Inbox = 5,
  SendMap = 6,
  FriendCodeEntry = 7,
  NameEntry = 8,
  SharedMap = 10,
  ConfirmReplace = 11,
  FriendDetails = 12,
  RemoveFriend = 13,
};

inline constexpr const char* PilotProfileFailedMessage = "Could not save this device's pilot profile.";

inline constexpr int64_t FriendsRefreshNs = 8'000'000'000;
inline constexpr int64_t FriendsBackgroundExtraNs = 37'000'000'000;
inline constexpr int64_t FriendsNoticeNs = 3'000'000'000;
// How long a message the player was just told stays in the status line
// before the connection's own status may take its place again.
inline constexpr int64_t FriendsMessageHoldNs = 4'000'000'000;

// The device's pilot key: `create` false only reads it; empty when there is
// none (or it cannot be made).
using PilotKeyLoader = std::function<std::string(bool create)>;
// True only when the machine surely has no network.
using OfflineCheck = std::function<bool()>;

// What the social client holds in the open. The Friends screen reads it and
// changes it only through SocialClient's operations, except the pages' own
// navigation (page, return page, entry text, selections, scroll), which it
// sets directly. The redraw digest binds it whole, so a field added here must
// be digested or set aside there.
struct SocialClientState {
  FriendsPage page = FriendsPage::Closed;
  FriendsPage returnPage = FriendsPage::Closed;
  std::string pilotKey;
  std::string ownCode;
  std::string ownName;
  std::string entryText;
  std::string message;
  // Until then the message outranks what the background request is doing.
  int64_t messageHeldUntilNs = 0;
  bool messageHeld = false;
  std::string successText;
  std::string selectedMail;
  std::string selectedFriendCode;
  std::string selectedFriendName;
  std::string inviteCode;
  std::string inviterName;
  bool lookupWanted = false;
  bool sendNoticeWanted = false;
  std::string noticeText;
  int64_t noticeUntilNs = 0;
  std::vector<FriendEntry> friends;
  std::vector<InboxMail> inbox;
  std::optional<GalaxyMap> mapToSend;
  std::optional<GalaxyMap> sharedMap;
  std::optional<GalaxyMap> mapToPlay;
  int32_t scroll = 0;  // first item shown on a list page, a multiple of 3
  int64_t nextRefreshNs = 0;
  int64_t lastAnswerNs = 0;
  int32_t lastStatus = 0;  // 1 answered, 2 offline, 3 server unreachable, 4 unexpected reply
  bool inFlightIsList = false;
};

class SocialClient : public SocialClientState {
 public:
  explicit SocialClient(PilotKeyLoader loadKey, RequestStarter starter = BackgroundStarter(DefaultPost()),
                        OfflineCheck offline = nullptr);

  // `nowNs` is the monotonic time of the frame for every call below.
  void SendFriendsRequest(const std::string& action, const std::string& successText, int64_t nowNs);
  void OpenFriends(std::optional<GalaxyMap> map, int64_t nowNs);
  void OpenPilot(int64_t nowNs);
  void OpenInvite(const std::string& code, FriendsPage returnTo);
  void OpenSharedMap(const GalaxyMap& map);
  // A launch request: a map opens the SharedMap page, a friend code the
  // Invite page that goes back to the game when left.
  void TakeLaunchRequest(const GalaxyMap& map);
  void TakeLaunchRequest(const std::string& friendCode);

  void Pump(int64_t nowNs, bool backgroundAllowed);
  // The characters typed this frame (code points in the order typed) and
  // whether Backspace was pressed; only FriendCodeEntry and NameEntry take them.
  void TypeText(const std::vector<int32_t>& characters, bool backspace);

  // Tells the player `text` in the status line; it keeps its place there
  // for FriendsMessageHoldNs whatever the background refresh does.
  void Say(const std::string& text, int64_t nowNs);
  void ClearMessage();

  std::string StatusText() const;
  bool StatusIsWarning() const { return message == PilotProfileFailedMessage; }
  std::optional<std::string> NoticeText(int64_t nowNs) const;
  int32_t BadgeCount() const;
  bool IsBusy() const { return inFlight_.Running(); }
  // No request in flight and the own code known: buttons that send may act.
  bool Ready() const { return !IsBusy() && !ownCode.empty(); }
  // The map the player chose to play now, once.
  std::optional<GalaxyMap> TakeMapToPlay();

 private:
  void TakeAnswer(int64_t nowNs);

  PilotKeyLoader loadKey_;
  RequestStarter starter_;
  OfflineCheck offline_;
  BackgroundRequest inFlight_;
};

}  // namespace varnstar
