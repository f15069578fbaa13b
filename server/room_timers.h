#pragma once
// The clock and the Asio timers around the rooms: each live match ticks on a
// timer of its own, spread over the network threads' contexts, and one
// housekeeping pass runs ten times a second.

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "server/room_registry.h"
#include "server/settings.h"

namespace boost::asio {
class io_context;
}

namespace varnstar {

// Milliseconds on the steady clock.
int64_t SteadyMs();

class RoomTicker {
 public:
  explicit RoomTicker(boost::asio::io_context& io) : timer(io) {}
  boost::asio::steady_timer timer;
};

class RoomTimers {
 public:
  RoomTimers(std::vector<boost::asio::io_context*> ios, const ServerLimits& limits);
  RoomTimers(const RoomTimers&) = delete;
  RoomTimers& operator=(const RoomTimers&) = delete;

  // Calls `pass` with the time every 100 ms on the first context until Stop.
  void StartHousekeeping(std::function<void(int64_t nowMs)> pass);
  // After this nothing is scheduled any more; call StopRoom for each room.
  void Stop();

  // The room's lock is held for these.
  // Arms the timer for the live match's next tick (nothing when no live
  // match runs). The tick runs the due ticks under the room's lock.
  void ScheduleTick(const std::shared_ptr<Room>& room);
  // A room whose live match ended needs its timer no more.
  void Settle(Room& room);
  void StopRoom(Room& room);

 private:
  void ScheduleHousekeeping();

  std::vector<boost::asio::io_context*> ios_;
  std::atomic<std::size_t> nextIo_{0};
  ServerLimits limits_;
  std::atomic<bool> stopped_{false};

  std::mutex housekeepingMutex_;
  boost::asio::steady_timer housekeeping_;
  bool housekeepingStopped_ = false;
  std::function<void(int64_t)> pass_;
};

}  // namespace varnstar
