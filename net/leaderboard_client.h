#pragma once
// The game's side of the leaderboard for the whole run: the campaign
// scores still to be uploaded (kept on disk until the server confirms each
// with "SAVED\n", sent oldest first with a growing wait after failures),
// and the board the Leaderboard screen shows, fetched only while it is open.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/background.h"
#include "protocol/scores.h"
#include "storage/progress.h"

namespace varnstar {

inline constexpr const char* LeaderboardUnavailableMessage = "Leaderboard unavailable. Try again when online.";
inline constexpr const char* PilotProfileMissingMessage = "Could not open this device's pilot profile.";
inline constexpr int32_t LeaderboardPageRows = 6;

class LeaderboardClient {
 public:
  // Loads the pending scores found on disk, in the folder's listing order.
  explicit LeaderboardClient(RequestStarter starter = BackgroundStarter(DefaultPost()));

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
  void TakeBoardAnswer(bool screenOpen);
  void UploadFailed(int64_t nowNs);
  void ClampPage();

  RequestStarter starter_;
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
