/*
 * Keeps the friends list, inbox and invite lookup in step with the server, one request at a time.
 * Pump hands a finished request to TakeAnswer, then sends the invite lookup or a list refresh once
 * nextRefreshNs allows it. lastStatus records how the last attempt went: 1 answered, 2 offline, 3
 * unreachable, 4 unexpected reply. StatusText combines it with the current message, which Say
 * protects for a while from being cleared by background failures.
 */
#include "net/social_client.h"

#include <utility>

#include "net/transport.h"
#include "platform/connectivity.h"

namespace varnstar {

namespace {

// Pages that refresh the list at the ordinary pace. Pump treats Closed and Invite separately, and
// the remaining pages start no refresh.
bool ListLike(FriendsPage page) {
  return page == FriendsPage::List || page == FriendsPage::Pilot || page == FriendsPage::AddFriend ||
         page == FriendsPage::Inbox || page == FriendsPage::SendMap;
}

bool NameCharacter(int32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

SocialClient::SocialClient(PilotKeyLoader loadKey, RequestStarter starter, OfflineCheck offline)
    : loadKey_(std::move(loadKey)), starter_(std::move(starter)), offline_(std::move(offline)) {
  if (!offline_) offline_ = IsDefinitelyOffline;
  // A player who never opens Friends and has no key yet sends nothing, so
  // the key is only read here, never made.
  if (loadKey_) pilotKey = loadKey_(false);
}

// Does nothing while a request is running. This is where a missing pilot key is made, by passing
// true to the loader.
void SocialClient::SendFriendsRequest(const std::string& action, const std::string& text, int64_t nowNs) {
  if (inFlight_.Running()) return;
  if (pilotKey.empty() && loadKey_) pilotKey = loadKey_(true);
  // Set before the key check, so a profile that cannot be opened is tried again after the interval
  // and not on every frame.
  nextRefreshNs = nowNs + FriendsRefreshNs;
  if (pilotKey.empty()) {
    Say(PilotProfileFailedMessage, nowNs);
    return;
  }
  // Shown only when a state answer arrives; background refreshes pass an empty text and so
  // announce nothing.
  successText = text;
  inFlightIsList = action == ListAction;
  // An action's own answer is the next thing to tell; what an earlier one
  // said would only stand in its way.
  if (!text.empty()) ClearMessage();
  try {
    inFlight_ = starter_(BuildSocialRequest(pilotKey, action));
  } catch (...) {
    // No thread to run it on: the same as a server that cannot be reached.
    inFlight_ = BackgroundRequest();
    lastStatus = 3;
    if (!messageHeld) ClearMessage();
    sendNoticeWanted = false;
  }
}

void SocialClient::OpenFriends(std::optional<GalaxyMap> map, int64_t nowNs) {
  page = map ? FriendsPage::SendMap : FriendsPage::List;
  mapToSend = std::move(map);
  sendNoticeWanted = false;
  ClearMessage();
  scroll = 0;
  if (!IsBusy()) SendFriendsRequest(std::string(ListAction), "", nowNs);
}

void SocialClient::OpenPilot(int64_t nowNs) {
  page = FriendsPage::List;
  mapToSend.reset();
  sendNoticeWanted = false;
  ClearMessage();
  if (!IsBusy()) SendFriendsRequest(std::string(ListAction), "", nowNs);
  page = FriendsPage::Pilot;
}

void SocialClient::OpenInvite(const std::string& code, FriendsPage returnTo) {
  page = FriendsPage::Invite;
  returnPage = returnTo;
  inviteCode = code;
  inviterName.clear();
  ClearMessage();
  lookupWanted = true;
  // Lets the next Pump go ahead at once, even if a recent failure had set a wait.
  nextRefreshNs = 0;
}

void SocialClient::OpenSharedMap(const GalaxyMap& map) {
  page = FriendsPage::SharedMap;
  returnPage = FriendsPage::Closed;
  sharedMap = map;
  selectedMail.clear();
  ClearMessage();
}

void SocialClient::TakeLaunchRequest(const GalaxyMap& map) { OpenSharedMap(map); }

void SocialClient::TakeLaunchRequest(const std::string& friendCode) { OpenInvite(friendCode, FriendsPage::Closed); }

void SocialClient::TakeAnswer(int64_t nowNs) {
  int32_t status = 1;
  std::string answer;
  try {
    answer = inFlight_.Take();
  } catch (...) {
    status = offline_() ? 2 : 3;
  }
  lastStatus = status;
  if (status == 1) {
    const bool lookingUp = page == FriendsPage::Invite;
    SocialAnswer read =
        ParseSocialAnswer(answer, lookingUp ? std::optional<std::string_view>(inviteCode) : std::nullopt);
    switch (read.kind) {
      // An error reply still means the server was reached, so lastStatus stays 1 and the lists
      // keep their contents.
      case SocialAnswer::Kind::Error: Say(read.message, nowNs); break;
      case SocialAnswer::Kind::State:
        ownCode = std::move(read.state.ownCode);
        ownName = std::move(read.state.ownName);
        friends = std::move(read.state.friends);
        inbox = std::move(read.state.inbox);
        if (read.state.inviterName) inviterName = *read.state.inviterName;
        lastAnswerNs = nowNs;
        if (!successText.empty()) {
          Say(successText, nowNs);
        } else if (message == PilotProfileFailedMessage) {
          ClearMessage();
        }
        // Only a state answer closes the send page with a notice; after an error or a failure the
        // page stays open.
        if (sendNoticeWanted && page == FriendsPage::SendMap) {
          noticeText = successText;
          noticeUntilNs = nowNs + FriendsNoticeNs;
          page = FriendsPage::Closed;
        }
        break;
      case SocialAnswer::Kind::Unexpected: lastStatus = 4; break;
    }
  }
  sendNoticeWanted = false;
  if (lastStatus != 1) {
    // A background failure does not cut short what the player was just told.
    if (!messageHeld) ClearMessage();
    // Pump cleared the flag when it sent the lookup; setting it again repeats the lookup after the
    // refresh wait.
    if (page == FriendsPage::Invite) lookupWanted = true;
  }
  // Reads the page after it may have closed above, so a finished send already gets the longer
  // background interval.
  nextRefreshNs = nowNs + FriendsRefreshNs + (page == FriendsPage::Closed ? FriendsBackgroundExtraNs : 0);
}

void SocialClient::Say(const std::string& text, int64_t nowNs) {
  message = text;
  messageHeld = !text.empty();
  messageHeldUntilNs = messageHeld ? nowNs + FriendsMessageHoldNs : 0;
}

void SocialClient::ClearMessage() {
  message.clear();
  messageHeld = false;
  messageHeldUntilNs = 0;
}

void SocialClient::Pump(int64_t nowNs, bool backgroundAllowed) {
  // Only the hold ends here. The text stays until something clears it, but StatusText may now put
  // a request's progress before it.
  if (messageHeld && nowNs >= messageHeldUntilNs) messageHeld = false;
  if (inFlight_.Ready()) TakeAnswer(nowNs);

  if (page == FriendsPage::Invite && !IsBusy() && lookupWanted) {
    // With a good last answer and a known ownCode the lookup goes out at once. Without ownCode the
    // list is fetched first and lookupWanted stays set, so the lookup follows in the Pump that
    // takes a good list answer.
    if (lastStatus != 1 || ownCode.empty()) {
      if (nowNs < nextRefreshNs) return;
      if (ownCode.empty()) {
        SendFriendsRequest(std::string(ListAction), "", nowNs);
        return;
      }
    }
    lookupWanted = false;
    SendFriendsRequest(std::string(InviteAction) + " " + inviteCode, "", nowNs);
    return;
  }

  // The key test keeps a background refresh from creating a key for a player who has none.
  const bool wanted = ListLike(page) || (page == FriendsPage::Closed && backgroundAllowed && !pilotKey.empty());
  if (wanted && !IsBusy() && nowNs >= nextRefreshNs) SendFriendsRequest(std::string(ListAction), "", nowNs);
}

void SocialClient::TypeText(const std::vector<int32_t>& characters, bool backspace) {
  const bool code = page == FriendsPage::FriendCodeEntry;
  if (!code && page != FriendsPage::NameEntry) return;
  const std::size_t limit = code ? FriendCodeDigits : 16;
  for (int32_t c : characters) {
    const bool ok = code ? (c >= '0' && c <= '9') : NameCharacter(c);
    if (ok && entryText.size() < limit) entryText.push_back(static_cast<char>(c));
  }
  // Runs after the typed characters: on a full entry, a digit and a backspace together drop the
  // digit and remove the last one held.
  if (backspace && !entryText.empty()) entryText.pop_back();
}

std::string SocialClient::StatusText() const {
  if (messageHeld && !message.empty()) return message;
  if (IsBusy()) {
    if (lastStatus != 1) return "Connecting...";
    if (!inFlightIsList) return "Updating...";
    if (message.empty()) return "Refreshing...";
    return message;
  }
  if (!message.empty()) return message;
  switch (lastStatus) {
    case 2: return "Offline, friends unavailable.";
    case 3: return "Can't reach the Friends server. Retrying shortly.";
    case 4: return "Unexpected reply from the Friends server. Retrying shortly.";
    default: return "";
  }
}

std::optional<std::string> SocialClient::NoticeText(int64_t nowNs) const {
  if (nowNs < noticeUntilNs) return noticeText;
  return std::nullopt;
}

// Two inbox entries and one friend entry of kind Request give 3.
int32_t SocialClient::BadgeCount() const {
  int32_t count = static_cast<int32_t>(inbox.size());
  for (const FriendEntry& entry : friends) count += entry.kind == FriendKind::Request ? 1 : 0;
  return count;
}

std::optional<GalaxyMap> SocialClient::TakeMapToPlay() {
  std::optional<GalaxyMap> map = std::move(mapToPlay);
  // A moved-from optional still counts as holding a value, so without the reset a second call
  // would hand out a map again.
  mapToPlay.reset();
  return map;
}

}  // namespace varnstar
