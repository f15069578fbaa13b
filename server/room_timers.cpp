/*
 * Keeps two kinds of Asio wait going, each armed again after it fires: the housekeeping pass and
 * one wait per ticking room. ScheduleTick expects the room's lock to be held, and its handler
 * takes that lock before it ticks and re-arms. Stop sets flags that both schedulers test, so a
 * handler still running finishes without arming another wait.
 */
#include "server/room_timers.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <chrono>

namespace varnstar {

namespace asio = boost::asio;

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

RoomTimers::RoomTimers(std::vector<asio::io_context*> ios, const ServerLimits& limits)
    : ios_(std::move(ios)), limits_(limits), housekeeping_(*ios_.at(0)) {}

void RoomTimers::StartHousekeeping(std::function<void(int64_t)> pass) {
  {
    std::lock_guard lock(housekeepingMutex_);
    pass_ = std::move(pass);
  }
  ScheduleHousekeeping();
}

void RoomTimers::Stop() {
  stopped_ = true;
  std::lock_guard lock(housekeepingMutex_);
  housekeepingStopped_ = true;
  housekeeping_.cancel();
}

void RoomTimers::ScheduleHousekeeping() {
  std::lock_guard lock(housekeepingMutex_);
  // Tested under the mutex that Stop holds while cancelling, so a pass running during Stop cannot
  // re-arm afterwards.
  if (housekeepingStopped_) return;
  housekeeping_.expires_after(std::chrono::milliseconds(100));
  housekeeping_.async_wait([this](const boost::system::error_code& ec) {
    if (ec) return;
    pass_(SteadyMs());
    ScheduleHousekeeping();
  });
}

void RoomTimers::ScheduleTick(const std::shared_ptr<Room>& room) {
  if (stopped_ || !LiveTicking(room->state)) return;
  if (!room->ticker) room->ticker = std::make_unique<RoomTicker>(*ios_[nextIo_++ % ios_.size()]);
  // A late tick would give a negative wait: due at 5000 with the clock at 5030, it is clamped to 0
  // and fires at once.
  int64_t delay = std::max<int64_t>(0, NextLiveTickMs(room->state, limits_) - SteadyMs());
  asio::steady_timer& timer = room->ticker->timer;
  timer.expires_after(std::chrono::milliseconds(delay));
  std::weak_ptr<Room> weak = room;
  int32_t matchNumber = room->state.matchNumber;
  timer.async_wait([this, weak, matchNumber](const boost::system::error_code& ec) {
    if (ec) return;
    std::shared_ptr<Room> locked = weak.lock();
    if (!locked) return;
    std::lock_guard lock(locked->mutex);
    RoomState& state = locked->state;
    // Cancelling cannot recall a handler already queued, so it checks that its own match is still
    // the one playing.
    if (state.matchNumber != matchNumber || state.status != RoomStatus::Playing) return;
    RunLiveTicks(state, SteadyMs(), limits_);
    ScheduleTick(locked);
  });
}

void RoomTimers::Settle(Room& room) {
  if (room.ticker && !LiveTicking(room.state)) room.ticker->timer.cancel();
}

void RoomTimers::StopRoom(Room& room) {
  if (room.ticker) room.ticker->timer.cancel();
  room.ticker.reset();
}

}  // namespace varnstar
