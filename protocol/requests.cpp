/*
 * Turns room requests into single text lines and reads such lines back into a RoomRequest.
 * Builders start with verb and token and append each further word behind one space, the separator
 * SplitRequestLine insists on. Reading goes the other way: SplitRequestLine cuts the line,
 * ReadRoomRequest picks a branch by the first word, and ReadCreate, ReadLobbyTail and ReadTurn
 * handle the longer forms. Word order is the contract between both halves, so a change to a
 * builder needs the same change in its reader. One bad word rejects the whole request.
 */
#include "protocol/requests.h"

#include "maps/map_code.h"
#include "core/text_numbers.h"
#include "protocol/handshake.h"
#include "protocol/messages.h"
#include "sim/snapshot.h"

namespace varnstar {

namespace {

std::string VerbAndToken(std::string_view verb, std::string_view token) {
  std::string line(verb);
  line.append(" ").append(token);
  return line;
}

// Reads a word that must lie in [lo, hi].
bool ReadInRange(std::string_view word, int32_t lo, int32_t hi, int32_t& out) {
  // On failure out keeps its old value, so a settings field would still show its default; callers
  // must go by the return value.
  std::optional<int32_t> value = ReadRequestInt(word);
  if (!value || *value < lo || *value > hi) return false;
  out = *value;
  return true;
}

// The "lobby" marker and the optional pilot name that close CREATE and JOIN.
bool ReadLobbyTail(const std::vector<std::string_view>& words, std::size_t at, RoomRequest& request) {
  // at is the index of the marker, and the line must end right after it or after one name. With at
  // = 7, 8 words mean no name, 9 mean a name, and 10 are refused.
  if (at >= words.size() || words[at] != LobbyWord) return false;
  if (at + 1 == words.size()) return true;
  if (at + 2 != words.size() || !IsPilotName(words[at + 1])) return false;
  request.pilotName = std::string(words[at + 1]);
  return true;
}

// Walks the words with the cursor at, starting behind verb and token. For "random 7 0 50 0 1 live
// lobby" it goes from 2 to 6 past the map part, to 8 past the AI seats and difficulty, and to 9
// past the live word, where ReadLobbyTail takes over.
bool ReadCreate(const std::vector<std::string_view>& words, RoomRequest& request) {
  RoomSettings& settings = request.settings;
  std::size_t at = 2;
  if (at >= words.size()) return false;
  if (words[at] == MapWord) {
    // Decoding serves only as a check here; the room keeps the code as text, so whoever needs the
    // map decodes it again.
    if (at + 1 >= words.size() || !DecodeMapCode(words[at + 1])) return false;
    settings.mapCode = std::string(words[at + 1]);
    at += 2;
  } else if (words[at] == RandomWord) {
    if (at + 3 >= words.size()) return false;
    if (!ReadInRange(words[at + 1], 3, 60, settings.planets) || !ReadInRange(words[at + 2], 0, 5, settings.crowns) ||
        !ReadInRange(words[at + 3], 0, 100, settings.density)) {
      return false;
    }
    at += 4;
  } else {
    return false;
  }
  if (at + 1 >= words.size()) return false;
  if (!ReadInRange(words[at], 0, MaxRoomAiSeats, settings.aiSeats) || !ReadInRange(words[at + 1], 0, 3, settings.difficulty)) {
    return false;
  }
  at += 2;
  // The live word is optional, so a different word here is no error yet: the cursor stays put and
  // ReadLobbyTail judges it.
  if (at < words.size() && words[at] == LiveWord) {
    if (!settings.mapCode.empty()) return false;  // a room on a given map is always turn based
    settings.live = true;
    ++at;
  }
  return ReadLobbyTail(words, at, request);
}

bool ReadTurn(const std::vector<std::string_view>& words, RoomRequest& request) {
  // Verb, token, match, turn and count are the least a turn can have; a turn without orders still
  // has to send the count 0.
  if (words.size() < 5) return false;
  std::optional<int32_t> match = ReadRequestInt(words[2]);
  std::optional<int32_t> turn = ReadRequestInt(words[3]);
  if (!match || !turn) return false;
  request.matchNumber = *match;
  request.turnNumber = *turn;
  // The count is written as an unsigned number; it must announce exactly the
  // triples that follow (the body limit bounds how many that can be).
  std::string_view countWord = words[4];
  const std::optional<uint64_t> count = ReadShortestNumber<uint64_t>(countWord);
  if (!count) return false;
  std::size_t rest = words.size() - 5;
  // Both tests are needed, as the division alone would hide a cut-off triple. With 11 words rest
  // is 6, so the count must be 2; with 12 words rest is 7 and the turn is refused whatever the
  // count says.
  if (rest % 3 != 0 || *count != rest / 3) return false;
  request.orders.reserve(rest / 3);
  for (std::size_t i = 5; i < words.size(); i += 3) {
    std::optional<int32_t> source = ReadRequestInt(words[i]);
    std::optional<int32_t> destination = ReadRequestInt(words[i + 1]);
    std::optional<int32_t> ships = ReadRequestInt(words[i + 2]);
    // Orders read before a bad triple stay in request.orders, which does no harm because
    // ReadRoomRequest drops the whole request on false.
    if (!source || !destination || !ships) return false;
    request.orders.push_back(Order{*source, *destination, *ships});
  }
  return true;
}

}  // namespace

std::string RoomSettingsText(const RoomSettings& settings) {
  std::string text;
  if (!settings.mapCode.empty()) {
    text.append(MapWord).append(" ").append(settings.mapCode);
  } else {
    text.append(RandomWord);
    AppendNumberWord(text, settings.planets);
    AppendNumberWord(text, settings.crowns);
    AppendNumberWord(text, settings.density);
  }
  AppendNumberWord(text, settings.aiSeats);
  AppendNumberWord(text, settings.difficulty);
  // A map code wins over live: the word is left out even if the flag is set, because ReadCreate
  // refuses it after a map.
  if (settings.mapCode.empty() && settings.live) text.append(" ").append(LiveWord);
  return text;
}

std::string BuildRoomStartRequest(std::string_view verb, std::string_view token, std::string_view argument,
                                  std::string_view pilotName) {
  std::string line = VerbAndToken(verb, token);
  if (!argument.empty()) line.append(" ").append(argument);
  // ReadRoomRequest accepts a QUICK of two or three words only, so a lobby marker or name would
  // make it invalid.
  if (verb != QuickVerb) {
    line.append(" ").append(LobbyWord);
    if (!pilotName.empty()) line.append(" ").append(pilotName);
  }
  return line;
}

std::string BuildCreateRequest(std::string_view token, const RoomSettings& settings, std::string_view pilotName) {
  return BuildRoomStartRequest(CreateVerb, token, RoomSettingsText(settings), pilotName);
}

std::string BuildJoinRequest(std::string_view token, std::string_view roomCode, std::string_view pilotName) {
  return BuildRoomStartRequest(JoinVerb, token, roomCode, pilotName);
}

std::string BuildQuickRequest(std::string_view token, bool live) {
  // An empty argument adds no word and no space, which leaves the two-word form for a match that
  // is not live.
  return BuildRoomStartRequest(QuickVerb, token, live ? LiveWord : std::string_view{}, {});
}

std::string BuildStartRequest(std::string_view token) { return VerbAndToken(StartVerb, token); }
std::string BuildPollRequest(std::string_view token) { return VerbAndToken(PollVerb, token); }
std::string BuildLeaveRequest(std::string_view token) { return VerbAndToken(LeaveVerb, token); }

// The five numbers must stay in this order, since ReadRoomRequest assigns them purely by position.
std::string BuildLaunchRequest(std::string_view token, int32_t matchNumber, int32_t launchId, int32_t source,
                               int32_t destination, int32_t ships) {
  std::string line = VerbAndToken(LaunchVerb, token);
  AppendNumberWord(line, matchNumber);
  AppendNumberWord(line, launchId);
  AppendNumberWord(line, source);
  AppendNumberWord(line, destination);
  AppendNumberWord(line, ships);
  return line;
}

std::string BuildTurnRequest(std::string_view token, int32_t matchNumber, int32_t turnNumber,
                             const std::vector<Order>& orders) {
  std::string line = VerbAndToken(TurnVerb, token);
  AppendNumberWord(line, matchNumber);
  AppendNumberWord(line, turnNumber);
  // ReadTurn expects the count first and then source, destination and ships for each order, so the
  // encoded text has to keep that layout.
  line.append(" ").append(EncodeOrders(orders));
  return line;
}

std::string BuildAgainRequest(std::string_view token, int32_t matchNumber) {
  std::string line = VerbAndToken(AgainVerb, token);
  AppendNumberWord(line, matchNumber);
  return line;
}

// The words are views into line, not copies, so the caller must keep that text alive and unchanged
// while using them.
std::optional<std::vector<std::string_view>> SplitRequestLine(std::string_view line) {
  if (line.empty() || line.size() > MaxRequestBytes) return std::nullopt;
  std::vector<std::string_view> words;
  std::size_t start = 0;
  // Runs one step past the last character so that the end of the line closes the last word just as
  // a blank does. For "A b", i = 1 closes "A" and i = 3, the size, closes "b".
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == ' ') {
      if (i == start) return std::nullopt;  // a blank at an end, or two in a row
      words.push_back(line.substr(start, i - start));
      start = i + 1;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(line[i]);
    // Only the visible characters from '!' to '~' pass, so tabs, line breaks and bytes outside
    // ASCII reject the line instead of separating words.
    if (c < 0x21 || c > 0x7e) return std::nullopt;
  }
  return words;
}

std::optional<int32_t> ReadRequestInt(std::string_view word) { return ReadShortestNumber<int32_t>(word); }

// The texts are copied into the request, so it may outlive the words. A branch may fill fields
// before its check fails; the single test of ok at the end keeps such a half-filled request from
// getting out.
std::optional<RoomRequest> ReadRoomRequest(const std::vector<std::string_view>& words) {
  if (words.size() < 2 || !IsHexId(words[1])) return std::nullopt;
  RoomRequest request;
  request.id = std::string(words[1]);
  const std::string_view verb = words[0];
  const std::size_t n = words.size();
  // Stays false when no branch matches, which is how an unknown verb is refused.
  bool ok = false;
  if (verb == HelloVerb) {
    request.verb = RoomVerb::Hello;
    // The count test has to come first, as it guards the access to words[2] and, through n == 3,
    // to words[3].
    ok = (n == 3 || n == 4) && ParseVersion(words[2]).has_value() && (n == 3 || IsHexId(words[3]));
    if (ok) {
      request.version = std::string(words[2]);
      if (n == 4) request.pilotKey = std::string(words[3]);
    }
  } else if (verb == ByeVerb) {
    request.verb = RoomVerb::Bye;
    ok = n == 2;
  } else if (verb == CreateVerb) {
    request.verb = RoomVerb::Create;
    ok = ReadCreate(words, request);
  } else if (verb == JoinVerb) {
    request.verb = RoomVerb::Join;
    // Four words are the minimum: verb, token, room code and lobby marker. The tail therefore
    // starts at index 3.
    ok = n >= 4 && IsRoomCode(words[2]) && ReadLobbyTail(words, 3, request);
    if (ok) request.roomCode = std::string(words[2]);
  } else if (verb == QuickVerb) {
    request.verb = RoomVerb::Quick;
    ok = n == 2 || (n == 3 && words[2] == LiveWord);
    request.live = n == 3;
  } else if (verb == StartVerb || verb == PollVerb || verb == LeaveVerb) {
    request.verb = verb == StartVerb ? RoomVerb::Start : verb == PollVerb ? RoomVerb::Poll : RoomVerb::Leave;
    ok = n == 2;
  } else if (verb == LaunchVerb) {
    request.verb = RoomVerb::Launch;
    if (n == 7) {
      std::optional<int32_t> values[5];
      // Reads all five before judging them; values[0] is words[2] and values[4] is words[6], the
      // last word when n is 7.
      for (int i = 0; i < 5; ++i) values[i] = ReadRequestInt(words[2 + static_cast<std::size_t>(i)]);
      ok = values[0] && values[1] && values[2] && values[3] && values[4];
      if (ok) {
        request.matchNumber = *values[0];
        request.launchId = *values[1];
        request.source = *values[2];
        request.destination = *values[3];
        request.ships = *values[4];
      }
    }
  } else if (verb == TurnVerb) {
    request.verb = RoomVerb::Turn;
    ok = ReadTurn(words, request);
  } else if (verb == AgainVerb) {
    request.verb = RoomVerb::Again;
    std::optional<int32_t> match = n == 3 ? ReadRequestInt(words[2]) : std::nullopt;
    ok = match.has_value();
    if (ok) request.matchNumber = *match;
  }
  if (!ok) return std::nullopt;
  return request;
}

std::optional<RoomRequest> ReadRoomRequest(std::string_view line) {
  std::optional<std::vector<std::string_view>> words = SplitRequestLine(line);
  if (!words) return std::nullopt;
  return ReadRoomRequest(*words);
}

}  // namespace varnstar
