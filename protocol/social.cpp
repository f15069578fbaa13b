/*
 * Handles both ends of the Friends exchange: building and reading the request line, writing the
 * state answer and parsing it. The reader of requests refuses a line at the first wrong word,
 * while the parser of answers skips lines it cannot use once the first line is accepted. Text is
 * cut into lines and then into words, both as views, and copied into strings only for the result.
 * Blanks separate the words, so names, codes and maps must each be one word, and an empty name is
 * written as a placeholder.
 */
#include "protocol/social.h"

#include <algorithm>

#include "protocol/handshake.h"
#include "protocol/messages.h"

namespace varnstar {

namespace {

// A carriage return counts as blank, so lines ending in "\r\n" leave nothing stuck to their last
// word.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The words of one line (the line end is already cut off).
std::vector<std::string_view> LineWords(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && Blank(line[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !Blank(line[pos])) ++pos;
    // After trailing blanks start equals pos, and no empty word is added.
    if (pos > start) words.push_back(line.substr(start, pos - start));
  }
  return words;
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // With <= an empty text still gives one empty line, which lets ParseSocialAnswer call front()
  // unchecked. "a\n" gives "a" and an empty line.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // For the last line end is the text size, so start passes it and the loop stops.
    start = end + 1;
  }
  return lines;
}

Presence PresenceOf(std::string_view word) {
  if (word == OnlineWord) return Presence::Online;
  if (word == OfflineWord) return Presence::Offline;
  return Presence::Unknown;
}

// Sort order of the friend list, which differs from the enum's order: requests, then friends, then
// pending ones.
int KindRank(FriendKind kind) {
  switch (kind) {
    case FriendKind::Request: return 0;
    case FriendKind::Friend: return 1;
    case FriendKind::Pending: return 2;
  }
  return 2;
}

std::string_view KindWord(FriendKind kind) {
  switch (kind) {
    case FriendKind::Request: return RequestWord;
    case FriendKind::Pending: return PendingWord;
    case FriendKind::Friend: break;
  }
  return FriendWord;
}

// An empty name would vanish between the blanks and shift the words after it: a friend line with
// an empty name and "online" would read back with the name "online".
std::string NameWord(const std::string& name) { return name.empty() ? std::string(NoNameWord) : name; }

// The length is compared first, so an empty text fails for the lengths used here.
bool AllOf(std::string_view text, std::size_t length, bool (*ok)(char)) {
  return text.size() == length && std::all_of(text.begin(), text.end(), ok);
}

}  // namespace

bool IsFriendCode(std::string_view text) {
  return AllOf(text, FriendCodeDigits, [](char c) { return c >= '0' && c <= '9'; });
}

bool IsMailId(std::string_view text) {
  return AllOf(text, MailIdDigits, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The action may bring its argument along, as in "ADD 12345678"; ReadSocialRequest counts the
// words after splitting.
std::string BuildSocialRequest(std::string_view pilotKey, std::string_view action) {
  std::string line(SocialVerb);
  line += ' ';
  line += pilotKey;
  line += ' ';
  line += action;
  return line;
}

std::string_view SocialErrorMessage(std::string_view code) {
  if (code == UnknownCodeError) return "No pilot has that code. Check all eight digits.";
  if (code == FriendsOnlyError) return "Both pilots must accept before sending a map.";
  if (code == InboxFullError) return "Their inbox is full.";
  if (code == ListFullError) return "The friend list is full.";
  if (code == RateLimitError) return "Please try again in a minute.";
  // Also the answer for an empty or unknown code, so the player always gets a sentence.
  return "Could not complete the Friends request.";
}

SocialAnswer ParseSocialAnswer(std::string_view text, std::optional<std::string_view> inviteCode) {
  SocialAnswer answer;
  const std::vector<std::string_view> lines = Lines(text);
  const std::vector<std::string_view> head = LineWords(lines.front());
  if (!head.empty() && head[0] == ErrWord) {
    answer.kind = SocialAnswer::Kind::Error;
    // An error word without a code is still an error; its code stays empty and the general
    // sentence is shown.
    if (head.size() > 1) answer.errorCode = std::string(head[1]);
    answer.message = std::string(SocialErrorMessage(answer.errorCode));
    return answer;
  }
  // The kind still has its default, Unexpected. Only this first line can reject a state answer.
  if (head.size() < 3 || head[0] != PilotWord) return answer;  // unexpected
  PilotState& state = answer.state;
  state.ownCode = std::string(head[1]);
  // The placeholder for a missing name is kept as it stands, here and for the other names below;
  // it is not turned back into an empty string.
  state.ownName = std::string(head[2]);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string_view> words = LineWords(lines[i]);
    // Every useful line has at least three words; this also skips the empty line after the final
    // line break.
    if (words.size() < 3) continue;
    const std::string_view kind = words[0];
    if (kind == MailWord) {
      if (words.size() < 4) continue;
      // Only a map that decodes is kept, so one bad mail costs that mail and not the rest of the
      // state.
      if (std::optional<GalaxyMap> map = DecodeMapCode(words[3])) {
        state.inbox.push_back(InboxMail{std::string(words[1]), std::string(words[2]), std::move(*map)});
      }
    } else if (kind == InviterWord) {
      // Without an invite code no inviter is taken, and a name for another code cannot appear as
      // the answer to this lookup.
      if (inviteCode && words[1] == *inviteCode) state.inviterName = std::string(words[2]);
    } else if (kind == FriendWord || kind == RequestWord || kind == PendingWord) {
      FriendEntry entry;
      entry.kind = kind == FriendWord ? FriendKind::Friend : kind == RequestWord ? FriendKind::Request
                                                                                 : FriendKind::Pending;
      entry.code = std::string(words[1]);
      entry.name = std::string(words[2]);
      // The presence word may be absent, which gives Unknown like any unfamiliar word.
      entry.presence = words.size() > 3 ? PresenceOf(words[3]) : Presence::Unknown;
      state.friends.push_back(std::move(entry));
    }
  }
  // A stable sort keeps the received order among entries of the same kind.
  std::stable_sort(state.friends.begin(), state.friends.end(),
                   [](const FriendEntry& a, const FriendEntry& b) { return KindRank(a.kind) < KindRank(b.kind); });
  answer.kind = SocialAnswer::Kind::State;
  return answer;
}

std::optional<SocialRequest> ReadSocialRequest(const std::vector<std::string_view>& words) {
  if (words.size() < 3 || words[0] != SocialVerb || !IsHexId(words[1])) return std::nullopt;
  SocialRequest request;
  request.pilotKey = std::string(words[1]);
  const std::string_view action = words[2];
  // Handles the actions with exactly one argument: checks the word count before touching words[3],
  // then fills the shared request and returns a copy of it.
  auto one = [&](SocialAction kind, bool (*valid)(std::string_view)) -> std::optional<SocialRequest> {
    if (words.size() != 4 || !valid(words[3])) return std::nullopt;
    request.action = kind;
    request.argument = std::string(words[3]);
    return request;
  };
  if (action == ListAction) {
    // A list request takes no argument, so a further word refuses it.
    if (words.size() != 3) return std::nullopt;
    request.action = SocialAction::List;
    return request;
  }
  if (action == NameAction) return one(SocialAction::Name, IsPilotName);
  if (action == AddAction) return one(SocialAction::Add, IsFriendCode);
  if (action == RemoveAction) return one(SocialAction::Remove, IsFriendCode);
  if (action == InviteAction) return one(SocialAction::Invite, IsFriendCode);
  if (action == DismissAction) return one(SocialAction::Dismiss, IsMailId);
  if (action == SendAction) {
    // Five words: verb, key, action, friend code and map code. The count is tested before words[3]
    // is read.
    if (words.size() != 5 || !IsFriendCode(words[3])) return std::nullopt;
    request.action = SocialAction::Send;
    request.argument = std::string(words[3]);
    request.mapCode = std::string(words[4]);
    return request;
  }
  return std::nullopt;
}

// The pilot line must come first, as the parser judges the whole answer by it; the other lines are
// told apart by their first word.
std::string WriteSocialState(const SocialStateText& state) {
  std::string text(PilotWord);
  text += ' ' + state.ownCode + ' ' + NameWord(state.ownName) + '\n';
  for (const SocialEntryLine& entry : state.entries) {
    text += std::string(KindWord(entry.kind)) + ' ' + entry.code + ' ' + NameWord(entry.name) + ' ' +
            std::string(entry.online ? OnlineWord : OfflineWord) + '\n';
  }
  for (const SocialMailLine& mail : state.mails) {
    // The map code comes last and must be one word, because the parser decodes only the fourth
    // word.
    text += std::string(MailWord) + ' ' + mail.id + ' ' + NameWord(mail.sender) + ' ' + mail.mapCode + '\n';
  }
  if (state.inviter) {
    text += std::string(InviterWord) + ' ' + state.inviter->first + ' ' + NameWord(state.inviter->second) + '\n';
  }
  return text;
}

}  // namespace varnstar
