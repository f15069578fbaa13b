/*
 * Turns the words of a SCORE or BOARD request into one answer line, with refusals and store
 * failures written as error answers. Both paths parse first, then hash the pilot key, and from
 * there on the hash alone stands for the pilot in the limiter and the store. Requests refused
 * before that point use up none of the key's allowance. The window limiter guards its map with its
 * own mutex, which is released before the store is called.
 */
#include "server/scores.h"

#include "protocol/handshake.h"
#include "protocol/messages.h"
#include "protocol/room_answer.h"
#include "protocol/scores.h"
#include "server/rooms.h"
#include "server/score_bounds.h"

namespace varnstar {

// Stamps are kept in the order they were admitted, so the expired ones sit at the front. A refused
// request leaves no stamp, so retrying does not prolong the wait. With a limit of 60 in 60'000 ms
// and 60 stamps starting at 0, a request at 59'999 is refused, while one at 60'000 drops the first
// stamp and passes.
bool WindowLimiter::Allow(std::string_view key, int64_t nowMs) {
  std::lock_guard lock(mutex_);
  auto it = stamps_.find(std::string(key));
  if (it == stamps_.end()) {
    if (stamps_.size() >= maxKeys_) stamps_.erase(stamps_.begin());
    it = stamps_.emplace(std::string(key), std::vector<int64_t>()).first;
  }
  // A plain vector: most keys hold one or two stamps, and a deque's first
  // block alone is half a kilobyte.
  std::vector<int64_t>& stamps = it->second;
  std::size_t expired = 0;
  while (expired < stamps.size() && nowMs - stamps[expired] >= windowMs_) ++expired;
  stamps.erase(stamps.begin(), stamps.begin() + static_cast<std::ptrdiff_t>(expired));
  if (stamps.size() >= limit_) return false;
  stamps.push_back(nowMs);
  return true;
}

void WindowLimiter::Sweep(int64_t nowMs) {
  std::lock_guard lock(mutex_);
  std::erase_if(stamps_, [&](const auto& entry) {
    // The last stamp is the newest: once it has left the window, so have the others.
    return entry.second.empty() || nowMs - entry.second.back() >= windowMs_;
  });
}

std::size_t WindowLimiter::Size() const {
  std::lock_guard lock(mutex_);
  return stamps_.size();
}

void ScoreService::Register(Dispatcher& dispatcher) {
  // Both handlers capture this, so the service must outlive the dispatcher's use of them.
  dispatcher.Register(std::string(ScoreVerb),
                      [this](const std::vector<std::string_view>& words, const RequestContext& context) {
                        return ScoreAnswer(words, context.address);
                      });
  dispatcher.Register(std::string(BoardVerb),
                      [this](const std::vector<std::string_view>& words, const RequestContext&) { return BoardAnswer(words); });
}

bool ScoreService::Admit(const std::string& keyHash) {
  return limiter_.Allow(keyHash, SteadyMs());
}

std::string ScoreService::ScoreAnswer(const std::vector<std::string_view>& words, std::string_view address) {
  const std::optional<ScoreRequest> request = ReadScoreRequest(words);
  if (!request) return WriteErrorAnswer(BadRequestError);
  // A score the level cannot produce was not won in the game.
  if (!PlausibleCampaignScore(request->score.universeId, request->score.level, request->score.turns,
                              request->score.ships)) {
    return WriteErrorAnswer(BadRequestError);
  }
  const std::string hash = PilotKeyHash(request->pilotKey);
  if (!Admit(hash)) return WriteErrorAnswer(RateLimitError);
  // A key the server no longer accepts scores nothing.
  const std::optional<PilotRecord> pilot = store_.FindPilot(hash);
  // A known pilot skips the address limiter below, so its scores take nothing from the allowance
  // for new keys.
  if (pilot && pilot->refused) return WriteErrorAnswer(ExpiredError);
  // A key never seen puts a new pilot's entry on the board.
  if (!pilot && newPilots_ && !newPilots_->Allow(address, SteadyMs())) return WriteErrorAnswer(RateLimitError);
  const ScoreRecord& score = request->score;
  if (!store_.SaveScore(hash, score.universeId, score.difficulty, ScoreEntry{score.level, score.turns, score.ships})) {
    return WriteErrorAnswer(UnavailableError);
  }
  return std::string(SavedAnswer);
}

namespace {

BoardRow RowOf(const RankedScore& place, std::string_view ownHash) {
  // Only names the Friends service would accept go out; any other is none.
  std::string name = IsPilotName(place.name) ? place.name : std::string(NoNameWord);
  // The key hash only decides the own-row flag; it is not copied into the row.
  return BoardRow{place.rank, std::move(name), place.score.level, place.score.turns, place.score.ships,
                  place.keyHash == ownHash};
}

}  // namespace

std::string ScoreService::BoardAnswer(const std::vector<std::string_view>& words) {
  const std::optional<BoardRequest> request = ReadBoardRequest(words);
  if (!request) return WriteErrorAnswer(BadRequestError);
  const std::string hash = PilotKeyHash(request->pilotKey);
  if (!Admit(hash)) return WriteErrorAnswer(RateLimitError);
  const BoardWindow window{request->near, TopBoardRows, NearBoardSpan};
  const std::optional<BoardSlice> slice = store_.ReadBoard(hash, request->universeId, request->difficulty, window);
  if (!slice) return WriteErrorAnswer(UnavailableError);

  varnstar::Board board;
  board.valid = true;
  board.total = slice->total;
  // Ranks count from 1 and the offset from 0: a page starting at rank 41 has offset 40. The empty
  // check also keeps front() off an empty list.
  board.offset = slice->places.empty() ? 0 : slice->places.front().rank - 1;
  if (slice->ownRank > 0 && slice->own) {
    board.ownRank = slice->ownRank;
    board.own = RowOf(*slice->own, hash);
    board.own.me = true;
  }
  for (const RankedScore& place : slice->places) {
    if (board.rows.size() == MaxBoardRows) break;
    board.rows.push_back(RowOf(place, hash));
  }
  return WriteBoardAnswer(board);
}

}  // namespace varnstar
