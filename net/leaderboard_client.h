#pragma once
// The game's side of the leaderboard for the whole run: the campaign
// scores still to be uploaded (kept on disk until the server confirms each
// with "SAVED\n", sent oldest first with a growing wait after failures),
// and the board the Leaderboard screen shows, fetched only while it is open.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "net/background.h"
#include "protocol/scores.h"
#include "storage/progress.h"

namespace varnstar {

inline constexpr const char* LeaderboardUnavailableMessage = "Leaderboard unavailable. Try again when online.";
// The machine is online but the board did not come: the server is down,
// unreachable or answering nonsense.
inline constexpr const char* LeaderboardServerUnreachableMessage =
    "Can't reach the leaderboard server. Try again shortly.";
inline constexpr const char* LeaderboardUnexpectedMessage =
    "Unexpected reply from the leaderboard server. Try again shortly.";
// While a board kept from earlier shows, the next attempt follows by itself.
inline constexpr int64_t LeaderboardRetryNs = 10'000'000'000;
inline constexpr const char* PilotProfileMissingMessage = "Could not open this device's pilot profile.";
inline constexpr int32_t LeaderboardPageRows = 6;

class LeaderboardClient {
 public:
  // Loads the pending scores found on disk, in the folder's listing order.
  // `offline` tells a machine without network from a server that is down.
  explicit LeaderboardClient(RequestStarter starter = BackgroundStarter(DefaultPost()),
                             std::function<bool()> offline = nullptr);

  // The screen's choice of board and view: forgets the board held, clears
  // the message, shows page 0 and asks for the new board.
  void SelectBoard(int32_t universe, int32_t difficulty, bool near);
  // Moves by `delta` pages within the rows of the board held.
  void StepPage(int32_t delta);
  // A campaign victory's score: stored on disk and queued whatever the
  // store says; returns whether it was stored.
  bool AddScore(const PendingScore& score);
  // Once per frame with the monotonic time; `screenOpen` while the
  // Leaderboard screen shows.
  void Pump(int64_t nowNs, bool screenOpen);

  bool near() const { return near_; }
  int32_t page() const { return page_; }
  const std::string& message() const { return message_; }
  const std::optional<Board>& board() const { return board_; }
  // The board held is the last one fetched for this view, kept because the
  // newest attempt failed: message() says why, and it is not current.
  bool stale() const { return stale_; }
  int32_t universe() const { return universe_; }
  int32_t difficulty() const { return difficulty_; }
  const std::vector<PendingScore>& pending() const { return pending_; }
  bool UploadInFlight() const { return upload_.Running(); }
  bool BoardInFlight() const { return boardRequest_.Running(); }
  // A board is asked for or on its way.
  bool BoardPending() const { return boardWanted_ || boardRequest_.Running(); }
  int64_t nextUploadNs() const { return nextUploadNs_; }
  int64_t backoffSeconds() const { return backoffSeconds_; }
  int64_t selectionCount() const { return selectionCount_; }

 private:
  void TakeUploadAnswer(int64_t nowNs, bool screenOpen);
  void TakeBoardAnswer(int64_t nowNs, bool screenOpen);
  void BoardFailed(int64_t nowNs, const std::string& answer);
  void UploadFailed(int64_t nowNs);
  void ClampPage();

  using BoardKey = std::tuple<int32_t, int32_t, bool>;

  RequestStarter starter_;
  std::function<bool()> offline_;
  // The last board fetched for each view (at most 4 universes x 4
  // difficulties x 2 views), shown again while the server cannot be reached.
  std::map<BoardKey, Board> lastBoards_;
  bool stale_ = false;
  int64_t retryNs_ = 0;
  bool near_ = false;
  int32_t page_ = 0;
  std::string message_;
  std::optional<Board> board_;
  std::vector<PendingScore> pending_;
  BackgroundRequest upload_;
  BackgroundRequest boardRequest_;
  std::string pilotKey_;
  int32_t universe_ = 0;
  int32_t difficulty_ = 1;
  int64_t selectionCount_ = 0;
  int64_t countAtRequest_ = 0;
  bool boardWanted_ = false;
  int64_t nextUploadNs_ = 0;
  int64_t backoffSeconds_ = 5;
};

}  // namespace varnstar
