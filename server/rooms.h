#pragma once
// The room requests of this node: each finds its room in the registry,
// changes the room's state under the room's own lock (so one busy room never
// holds up another) and keeps the room's timer in step.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/requests.h"
#include "server/rate_limit.h"
#include "server/room_registry.h"
#include "server/room_state.h"
#include "server/room_timers.h"
#include "server/settings.h"
#include "server/store.h"

namespace varnstar {

class RoomService {
 public:
  RoomService(boost::asio::io_context& io, const ServerLimits& limits);
  // Room timers are spread over the given contexts (one per thread); the
  // housekeeping runs on the first.
  RoomService(std::vector<boost::asio::io_context*> ios, const ServerLimits& limits);
  ~RoomService();
  RoomService(const RoomService&) = delete;
  RoomService& operator=(const RoomService&) = delete;

  // Starts the housekeeping timer (expiry, turn deadlines, closing rooms).
  void Start();
  // Cancels every timer; answers after this still work but nothing ticks.
  void Stop();

  // The answer to one room request (CREATE … LEAVE) from `address`.
  std::string Handle(const RoomRequest& request, std::string_view address);

  // One pass of housekeeping; the timer calls it ten times a second.
  void Maintain(int64_t nowMs);

  std::size_t OpenRooms() const;
  // Tokens still answered as departed: bounded whatever the rate.
  std::size_t DepartedTokens() const;

  // For nodes sharing one database. A token seated or departed here:
  bool KnowsToken(const std::string& token) const;
  // The token's room when it holds a seat here: whether the room still
  // waits, and every seated token.
  struct SeatView {
    std::string code;
    bool waiting = false;
    std::vector<std::string> tokens;
  };
  std::optional<SeatView> SeatOf(const std::string& token) const;
  // Called with each new room code, with no lock held; a code it refuses
  // (held by another node) is drawn again. It may throw to fail the request
  // as unavailable.
  void SetCodeClaim(std::function<bool(const std::string& code)> claim) { claimCode_ = std::move(claim); }

  // Checkpoints. A batch holds the rooms whose state changed since their
  // last saved checkpoint and the codes of the rooms closed since; once the
  // store kept it, Saved marks it so. A batch the store refused is simply
  // collected again next time, with whatever changed meanwhile.
  struct CheckpointBatch {
    std::vector<RoomCheckpointRecord> rooms;
    std::vector<std::string> gone;
    std::vector<std::weak_ptr<Room>> sources;  // beside rooms
    // Every open room saved before this batch: in a cluster, the rooms this
    // node believes it holds.
    std::vector<std::string> holding;
    bool Empty() const { return rooms.empty() && gone.empty(); }
  };
  CheckpointBatch CollectCheckpoints(int64_t nowMs);
  void CheckpointsSaved(const CheckpointBatch& batch, bool stored);
  // Takes up the rooms of a previous run under their codes and tokens, as
  // of `nowMs`; checkpoints that cannot be read, and rooms whose code or a
  // token is already taken here, are skipped and counted in `skipped`.
  std::vector<SeatView> RestoreRooms(const std::vector<RoomCheckpointRecord>& records, int64_t nowMs,
                                     std::size_t& skipped);
  // Lets go of rooms another node has taken over: their codes and tokens are
  // no longer known here, so their requests are forwarded to that node.
  void DropRooms(const std::vector<std::string>& codes);
  // In a cluster: whether this node may still answer for its rooms (its
  // lease is known to be current). Room requests get "unavailable" while not.
  void SetHoldCheck(std::function<bool(int64_t nowMs)> holds) { holds_ = std::move(holds); }

 private:
  std::string HandleCreate(const RoomRequest& request, std::string_view address, int64_t now);
  std::string HandleJoin(const RoomRequest& request, std::string_view address, int64_t now);
  std::string HandleQuick(const RoomRequest& request, std::string_view address, int64_t now);
  std::string HandleInRoom(const RoomRequest& request, int64_t now);
  // Takes the registry lock and lets it go first.
  std::string AnswerBoundToken(const RoomRequest& request, int64_t now, RoomRegistry::Exclusive registryLock);
  // The registry lock is held for these. KnownToken: the room a token
  // already has a seat in, or the answer for a token that left or expired;
  // nothing (and no room) for a fresh token.
  std::optional<std::string> KnownToken(const std::string& token, std::shared_ptr<Room>& room);
  // With the request's seat 1, under the claimed code or a fresh one.
  std::shared_ptr<Room> OpenRoom(const RoomRequest& request, int64_t now, const std::optional<std::string>& claimed);
  void AddSeat(const std::shared_ptr<Room>& room, const RoomRequest& request, int64_t now);
  static std::string DrawRoomCode();
  // A fresh code the other nodes have let this one claim; nothing on a node
  // of its own. Called without any lock held.
  std::optional<std::string> ClaimedRoomCode();

  ServerLimits limits_;
  RateLimiter tokenLimiter_;
  RateLimiter roomLimiter_;
  RateLimiter failedJoinLimiter_;  // JOINs with an unknown code, per client address
  RateLimiter failedJoinCeiling_;  // the same for the whole server, under one key
  RoomRegistry registry_;
  std::function<bool(const std::string&)> claimCode_;
  RoomTimers timers_;
  int64_t lastLimiterSweepMs_ = 0;  // only the housekeeping pass touches it
  std::function<bool(int64_t)> holds_;
  std::mutex goneMutex_;
  std::vector<std::string> goneCodes_;  // closed rooms whose checkpoints must go
};

}  // namespace varnstar
