/*
 * Uploads scores and fetches leaderboards through requests that Pump polls. Pump first takes
 * finished answers, then starts what is due, with at most one upload and one board request in
 * flight. Scores wait in pending_, loaded from storage at the start, until the server confirms
 * them. A new selection raises selectionCount_, and TakeBoardAnswer drops an answer whose count no
 * longer matches. The last good board of each selection is kept for when a fetch fails.
 */
#include "net/leaderboard_client.h"

#include <algorithm>
#include <utility>

#include "net/transport.h"
#include "platform/connectivity.h"
#include "sim/campaign.h"
#include "storage/storage.h"

namespace varnstar {

namespace {

constexpr int64_t NsPerSecond = 1'000'000'000;
constexpr int64_t FirstBackoffSeconds = 5;
constexpr int64_t LongestBackoffSeconds = 120;
constexpr int64_t NoPilotKeyWaitSeconds = 30;

// The answer of a finished request; a failed request answers nothing.
std::string TakeAnswer(BackgroundRequest& request) {
  try {
    return request.Take();
  } catch (...) {
    return {};
  }
}

}  // namespace

LeaderboardClient::LeaderboardClient(RequestStarter starter, std::function<bool()> offline)
    : starter_(std::move(starter)), offline_(std::move(offline)), pending_(LoadPendingScores()) {
  if (!offline_) offline_ = IsDefinitelyOffline;
}

void LeaderboardClient::SelectBoard(int32_t universe, int32_t difficulty, bool near) {
  universe_ = universe;
  difficulty_ = difficulty;
  near_ = near;
  board_.reset();
  stale_ = false;
  message_.clear();
  ++selectionCount_;
  page_ = 0;
  boardWanted_ = true;
}

void LeaderboardClient::ClampPage() {
  if (!board_ || board_->rows.empty()) return;
  // The last page is counted from zero: with 10 rows a page, 20 rows give 1 and 21 give 2.
  const int32_t last = (static_cast<int32_t>(board_->rows.size()) - 1) / LeaderboardPageRows;
  page_ = std::clamp(page_, 0, last);
}

void LeaderboardClient::StepPage(int32_t delta) {
  if (!board_ || board_->rows.empty()) return;
  page_ += delta;
  ClampPage();
}

bool LeaderboardClient::AddScore(const PendingScore& score) {
  const bool stored = StorePendingScore(score);
  // Queued even when the disk refused it: it still goes out in this run.
  pending_.push_back(score);
  return stored;
}

void LeaderboardClient::UploadFailed(int64_t nowNs) {
  nextUploadNs_ = nowNs + backoffSeconds_ * NsPerSecond;
  // Waits run 5, 10, 20, 40, 80, then 120 seconds: doubling 80 gives 160, which the limit
  // replaces.
  backoffSeconds_ = backoffSeconds_ * 2 < 119 ? backoffSeconds_ * 2 : LongestBackoffSeconds;
}

void LeaderboardClient::TakeUploadAnswer(int64_t nowNs, bool screenOpen) {
  if (!upload_.Ready()) return;
  const std::string answer = TakeAnswer(upload_);
  // Only the exact confirmation removes a score; otherwise it stays at the front of the queue and
  // is sent again.
  if (answer != SavedAnswer || pending_.empty()) {
    UploadFailed(nowNs);
    return;
  }
  // AddScore only appends, so the front is still the score this request carried.
  const PendingScore sent = pending_.front();
  RemovePendingScore(sent);
  if (screenOpen && sent.universe == universe_ && sent.difficulty == difficulty_) {
    // The board on screen now holds the new score: fetch it again.
    ++selectionCount_;
    boardWanted_ = true;
  }
  pending_.erase(pending_.begin());
  // nextUploadNs_ has already passed, so the same Pump can send the next score at once.
  backoffSeconds_ = FirstBackoffSeconds;
}

void LeaderboardClient::BoardFailed(int64_t nowNs, const std::string& answer) {
  // "Try again when online" only where the machine really is offline.
  if (!answer.empty()) {
    message_ = LeaderboardUnexpectedMessage;
  } else {
    message_ = offline_() ? LeaderboardUnavailableMessage : LeaderboardServerUnreachableMessage;
  }
  const auto kept = lastBoards_.find(BoardKey{universe_, difficulty_, near_});
  // With no kept board there is nothing to show, and no timed retry, since that depends on stale_.
  if (kept == lastBoards_.end()) {
    board_.reset();
    stale_ = false;
    return;
  }
  // When already stale, the kept board is on screen and the player's page is left alone.
  if (!stale_) {
    board_ = kept->second;
    ClampPage();
  }
  stale_ = true;
  retryNs_ = nowNs + LeaderboardRetryNs;
}

void LeaderboardClient::TakeBoardAnswer(int64_t nowNs, bool screenOpen) {
  if (!boardRequest_.Ready()) return;
  const std::string answer = TakeAnswer(boardRequest_);
  // An answer for a board no longer shown is of no use.
  if (!screenOpen || selectionCount_ != countAtRequest_) return;
  Board board = ParseBoardAnswer(answer);
  if (!board.valid) {
    BoardFailed(nowNs, answer);
    return;
  }
  const bool wasStale = stale_;
  lastBoards_[BoardKey{universe_, difficulty_, near_}] = board;
  board_ = std::move(board);
  stale_ = false;
  message_.clear();
  // A board that replaces a kept one keeps the page the player is reading.
  if (wasStale) {
    ClampPage();
    return;
  }
  if (near_) {
    const auto& rows = board_->rows;
    const auto own = std::find_if(rows.begin(), rows.end(), [](const BoardRow& row) { return row.me; });
    if (own != rows.end()) page_ = static_cast<int32_t>(own - rows.begin()) / LeaderboardPageRows;
  }
  ClampPage();
}

void LeaderboardClient::Pump(int64_t nowNs, bool screenOpen) {
  TakeUploadAnswer(nowNs, screenOpen);
  TakeBoardAnswer(nowNs, screenOpen);
  if (screenOpen && stale_ && !boardWanted_ && !boardRequest_.Running() && nowNs >= retryNs_) {
    boardWanted_ = true;
  }

  const bool uploadNow = !pending_.empty() && !upload_.Running() && nowNs >= nextUploadNs_;
  const bool boardNow = screenOpen && boardWanted_ && !boardRequest_.Running();
  if (!uploadNow && !boardNow) return;

  // Asked for only when there is something to send, and kept once found.
  if (pilotKey_.empty()) pilotKey_ = LoadPilotKey(true);
  if (pilotKey_.empty()) {
    // Without this wait, a queued score would make Pump ask for the key on every call; a wanted
    // board is given up with a message instead.
    nextUploadNs_ = nowNs + NoPilotKeyWaitSeconds * NsPerSecond;
    if (boardNow) {
      message_ = PilotProfileMissingMessage;
      boardWanted_ = false;
    }
    return;
  }

  if (uploadNow) {
    try {
      upload_ = starter_(BuildScoreRequest(pilotKey_, PendingScoreText(pending_.front())));
    } catch (...) {
      // No thread for it now: the same wait as a failed upload.
      UploadFailed(nowNs);
    }
  }
  if (boardNow) {
    countAtRequest_ = selectionCount_;
    // Cleared before the start, so a start that throws is not tried again on the very next call.
    boardWanted_ = false;
    try {
      boardRequest_ = starter_(BuildBoardRequest(pilotKey_, UniverseServerId(universe_), difficulty_, near_));
    } catch (...) {
      BoardFailed(nowNs, "");
    }
  }
}

}  // namespace varnstar
