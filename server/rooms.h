#pragma once
// Rooms and the matches in them, all in memory. Each room has its own lock,
// so one busy room never holds up another; the registry of codes and tokens
// has one more. Real-time matches tick on the server's timer.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "protocol/requests.h"
#include "server/rate_limit.h"
#include "server/settings.h"
#include "core/types.h"

namespace boost::asio {
class io_context;
}

namespace varnstar {

struct Room;

// Milliseconds on the steady clock.
int64_t SteadyMs();

// How many human seats a private room with these settings has: the seat
// capacity of its map minus its AI seats, at most `maxHumans`. Below 2 the
// room cannot be played.
int32_t RoomHumanSeats(const RoomSettings& settings, int32_t maxHumans);

// The difficulty the AI seats play: Very Hard only where a local match would
// offer it (turn based, one AI seat, 5 to 15 planets, at most 2 crowns),
// Hard in its place elsewhere.
Difficulty RoomDifficulty(int32_t difficulty, MatchMode mode, int32_t aiSeats, const std::vector<Planet>& planets);

// One human turn-based commit resolved as a local match resolves seat 1's:
// every human seat's orders (index 0 is seat 1) are launched, then the
// rotation of ResolveTurn runs with the AI seats after the humans playing
// through RivalTurnOrders. Then up to 20 ticks run. The match must be turn
// based and waiting for orders. Returns the board at the start of the turn
// (after the launches), as its snapshot text.
std::string ResolveRoomTurn(Match& match, int32_t humanSeats, const std::vector<std::vector<Order>>& orders,
                            int64_t maxFleets);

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
  // Called with each new room code, under the registry lock; a code it
  // refuses (held by another node) is drawn again. It may throw to fail the
  // request as unavailable.
  void SetCodeClaim(std::function<bool(const std::string& code)> claim) { claimCode_ = std::move(claim); }

 private:
  std::string HandleCreate(const RoomRequest& request, std::string_view address, int64_t now);
  std::string HandleJoin(const RoomRequest& request, int64_t now);
  std::string HandleQuick(const RoomRequest& request, std::string_view address, int64_t now);
  std::string HandleInRoom(const RoomRequest& request, int64_t now);
  std::string AnswerBoundToken(const RoomRequest& request, int64_t now);
  // The registry lock is held for these. KnownToken: the room a token
  // already has a seat in, or the answer for a token that left or expired;
  // nothing (and no room) for a fresh token.
  std::optional<std::string> KnownToken(const std::string& token, std::shared_ptr<Room>& room);
  std::shared_ptr<Room> OpenRoom(const RoomRequest& request, int64_t now);  // with the request's seat 1
  void AddSeat(Room& room, const RoomRequest& request, int64_t now);
  std::string NewRoomCode();
  void ScheduleTick(const std::shared_ptr<Room>& room);
  void ScheduleHousekeeping();

  std::vector<boost::asio::io_context*> ios_;
  std::atomic<std::size_t> nextIo_{0};
  ServerLimits limits_;
  RateLimiter tokenLimiter_;
  RateLimiter roomLimiter_;

  struct Departed {
    bool expired = false;
    int64_t atMs = 0;
  };
  mutable std::mutex registryMutex_;
  std::unordered_map<std::string, std::shared_ptr<Room>> roomsByCode_;
  std::unordered_map<std::string, std::shared_ptr<Room>> roomsByToken_;
  std::unordered_map<std::string, Departed> departedTokens_;
  std::weak_ptr<Room> quickWaiting_[2];  // [live]
  std::function<bool(const std::string&)> claimCode_;

  struct Housekeeping;
  std::unique_ptr<Housekeeping> housekeeping_;
  std::atomic<bool> stopped_{false};
  int64_t lastLimiterSweepMs_ = 0;  // only the housekeeping pass touches it
};

}  // namespace varnstar
