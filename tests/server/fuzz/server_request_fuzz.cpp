/*
 * Runs arbitrary bytes through the server core as a session of newline-separated requests and
 * traps when an answer breaks the protocol. The requests of one input share one core and an
 * in-memory store, so later lines act on rooms and scores left by earlier ones. Each line is
 * answered first, then read again with the protocol's own parsers, and the two results must agree.
 * Both are rebuilt for each input, so a crash can be replayed from its input alone.
 */
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <map>
#include <tuple>
#include <vector>
#include <string>
#include <string_view>

#include "protocol/handshake.h"
#include "protocol/requests.h"
#include "protocol/room_answer.h"
#include "protocol/social.h"
#include "server/server_core.h"
#include "server/store.h"

namespace {

using namespace varnstar;

class MemoryStore final : public Store {
 public:
  PilotStatus SeePilot(std::string_view keyHash, int64_t now) override {
    // An existing record is left in place by try_emplace, so a repeat call keeps what was first
    // stored and moves lastSeen.
    auto [it, fresh] = pilots_.try_emplace(std::string(keyHash), PilotRecord{std::string(keyHash), now, now, true, false, {}, {}});
    if (!fresh) it->second.lastSeen = now;
    return PilotStatus::Accepted;
  }
  bool EndPresence(std::string_view keyHash) override {
    // An unknown hash is not an error: nothing changes and the call still reports success.
    if (auto it = pilots_.find(std::string(keyHash)); it != pilots_.end()) it->second.present = false;
    return true;
  }
  std::optional<PilotRecord> FindPilot(std::string_view keyHash) override {
    auto it = pilots_.find(std::string(keyHash));
    if (it == pilots_.end()) return std::nullopt;
    return it->second;
  }

  bool SaveScore(std::string_view keyHash, int32_t universeId, int32_t difficulty, const ScoreEntry& score) override {
    auto [it, fresh] = scores_.try_emplace({universeId, difficulty, std::string(keyHash)}, Kept{score, seq_});
    // Keeps one best score per pilot, universe and difficulty. On a full tie the newcomer has the
    // larger seq, so Ahead is false and the older entry stays.
    if (!fresh && Ahead(score, seq_, it->second.score, it->second.seq)) it->second = Kept{score, seq_};
    // Advances even when the score was not kept, so no two kept entries share a seq.
    ++seq_;
    return true;
  }
  std::optional<BoardSlice> ReadBoard(std::string_view keyHash, int32_t universeId, int32_t difficulty,
                                      const BoardWindow& window) override {
    std::vector<std::pair<std::string, Kept>> board;
    for (const auto& [key, kept] : scores_)
      if (std::get<0>(key) == universeId && std::get<1>(key) == difficulty) board.emplace_back(std::get<2>(key), kept);
    std::sort(board.begin(), board.end(), [](const auto& a, const auto& b) {
      return Ahead(a.second.score, a.second.seq, b.second.score, b.second.seq);
    });
    BoardSlice slice;
    slice.total = static_cast<int32_t>(board.size());
    for (std::size_t i = 0; i < board.size(); ++i)
      if (board[i].first == keyHash) slice.ownRank = static_cast<int32_t>(i + 1);
    // Ranks start at 1. A pilot without a score has ownRank 0 and gets the top of the board even
    // when aroundOwn is set.
    int32_t first = 1, count = window.top;
    if (window.aroundOwn && slice.ownRank > 0) {
      first = std::max(1, slice.ownRank - window.span);
      // Own rank 2 with span 3 gives first 1 and count 5, so ranks 1 to 5; rank 10 gives ranks 7
      // to 13. The loop below cuts the window at the end of the board.
      count = slice.ownRank + window.span - first + 1;
    }
    for (int32_t rank = first; rank < first + count && rank <= slice.total; ++rank) {
      const auto& [hash, kept] = board[static_cast<std::size_t>(rank - 1)];
      slice.places.push_back(RankedScore{rank, hash, "", kept.score});
    }
    if (slice.ownRank > 0) {
      const auto& [hash, kept] = board[static_cast<std::size_t>(slice.ownRank - 1)];
      slice.own = RankedScore{slice.ownRank, hash, "", kept.score};
    }
    return slice;
  }

 private:
  struct Kept {
    ScoreEntry score;
    int64_t seq = 0;
  };
  // Higher level wins, then fewer turns, then more ships, then the earlier save. The seq step
  // leaves no ties between kept entries, which matters because std::sort does not keep equal
  // elements in order.
  static bool Ahead(const ScoreEntry& a, int64_t aSeq, const ScoreEntry& b, int64_t bSeq) {
    if (a.level != b.level) return a.level > b.level;
    if (a.turns != b.turns) return a.turns < b.turns;
    if (a.ships != b.ships) return a.ships > b.ships;
    return aSeq < bSeq;
  }
  std::map<std::string, PilotRecord> pilots_;
  std::map<std::tuple<int32_t, int32_t, std::string>, Kept> scores_;
  int64_t seq_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  boost::asio::io_context io;
  MemoryStore store;
  ServerLimits limits;
  limits.requestsPerSecond = 1'000'000;
  limits.requestBurst = 1'000'000;
  limits.roomsPerMinute = 1'000'000;
  limits.maxRooms = 64;
  // Declared after io, store and limits, so it is destroyed before them.
  ServerCore core(io, store, limits, "0.28.8");
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Each line is one request body; a session of requests can build a room
  // and play in it.
  while (!input.empty()) {
    std::size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    // The npos check must come first: npos + 1 wraps to 0 and the same input would be read for
    // ever.
    input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
    std::string answer = core.Answer(line, "127.0.0.1");
    if (answer.empty()) __builtin_trap();
    // Friends requests: a well-formed one never gets "bad_request" (this
    // store keeps no Friends data, so it gets an error of the store), and
    // every answer reads as an error or a state, never as unexpected.
    if (line.substr(0, 7) == "SOCIAL ") {
      std::optional<std::vector<std::string_view>> words = SplitRequestLine(line);
      const bool wellFormed = words && ReadSocialRequest(*words);
      // Traps on both mismatches: a well-formed request called bad, and a malformed one answered
      // with anything else.
      if (wellFormed == (answer == "ERR bad_request")) __builtin_trap();
      if (ParseSocialAnswer(answer, std::nullopt).kind == SocialAnswer::Kind::Unexpected) __builtin_trap();
      continue;
    }
    std::optional<RoomRequest> request = ReadRoomRequest(line);
    if (!request) {
      if (answer != "ERR bad_request") __builtin_trap();
      continue;
    }
    if (request->verb == RoomVerb::Hello) {
      if (ParseHandshakeAnswer(answer).kind == HandshakeAnswer::Kind::Other) __builtin_trap();
      continue;
    }
    if (request->verb == RoomVerb::Bye) continue;
    // A private room's answer reads as such; only a waiting Quick Match
    // leaves the roster out.
    try {
      ParseRoomAnswer(answer, false, "connecting");
    } catch (const RoomAnswerError& error) {
      if (std::string_view(error.what()) != MissingRoomRosterMessage) __builtin_trap();
      try {
        // The second read allows the missing roster, so any error left is a real fault in the
        // answer.
        ParseRoomAnswer(answer, true, "connecting");
      } catch (const RoomAnswerError&) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
