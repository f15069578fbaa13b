#pragma once
// Where the rooms of this node are found: by code, by the tokens seated in
// them, the tokens that left or expired (still answered as such for a
// while), and the Quick Match rooms waiting for a second player. One lock
// guards it all; the callers take it (Lock) around each lookup and change,
// so a check and the change it allows happen together, or shared (Share)
// around lookups alone. A room's own lock is taken after this one, never
// before.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/adaptive_mutex.h"
#include "server/room_state.h"

namespace varnstar {

class RoomTicker;

// A room as the node holds it: its state under its own lock, and the timer
// that ticks its live match (made on the first live match).
struct Room {
  AdaptiveMutex mutex;
  RoomState state;
  std::unique_ptr<RoomTicker> ticker;
  // The checkpoint body the store last kept for this room.
  std::string savedCheckpoint;

  Room();
  ~Room();
};

class RoomRegistry {
 public:
  struct Departed {
    bool expired = false;
    int64_t atMs = 0;
  };

  // At most `maxDeparted` departed tokens are kept; beyond, the oldest go
  // first (they then get "room_unavailable" instead of "expired").
  explicit RoomRegistry(std::size_t maxDeparted = 65'536) : maxDeparted_(maxDeparted) {}

  using Exclusive = std::unique_lock<std::shared_mutex>;
  Exclusive Lock() const { return Exclusive(mutex_); }
  // For lookups only: every request of a room starts with one, and they
  // need not wait for each other.
  std::shared_lock<std::shared_mutex> Share() const { return std::shared_lock(mutex_); }

  // The rest expects the lock held (the const ones at least shared).
  std::shared_ptr<Room> RoomOfToken(const std::string& token) const;
  const Departed* DepartedToken(const std::string& token) const;
  std::shared_ptr<Room> RoomOfCode(const std::string& code) const;
  bool KnowsToken(const std::string& token) const;
  std::size_t Count() const { return byCode_.size(); }

  // A new room under its code, and its tokens as they are seated.
  void Add(const std::shared_ptr<Room>& room, const std::string& code) { byCode_[code] = room; }
  void Bind(const std::string& token, const std::shared_ptr<Room>& room) { byToken_[token] = room; }
  // The Quick Match room waiting for a second player ([live]).
  std::weak_ptr<Room>& QuickWaiting(bool live) { return quickWaiting_[live ? 1 : 0]; }

  std::vector<std::shared_ptr<Room>> All() const;
  // A closed room goes; its tokens are remembered as departed from `now`.
  void Retire(const std::string& code, const std::vector<std::pair<std::string, bool>>& tokens, int64_t now);
  // Tokens that left a room that stays open (token, expired).
  void Depart(const std::vector<std::pair<std::string, bool>>& tokens, int64_t now);
  std::size_t DepartedCount() const { return departed_.size(); }
  // A room that went to another node: its code and tokens are unknown here.
  void Remove(const std::string& code, const std::vector<std::string>& tokens);
  // Departed tokens older than `keepMs` are forgotten.
  void SweepDeparted(int64_t now, int64_t keepMs);

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Room>> byCode_;
  std::unordered_map<std::string, std::shared_ptr<Room>> byToken_;
  void Remember(const std::string& token, bool expired, int64_t now);

  std::size_t maxDeparted_;
  std::unordered_map<std::string, Departed> departed_;
  std::deque<std::pair<std::string, int64_t>> departedOrder_;  // oldest first
  std::weak_ptr<Room> quickWaiting_[2];
};

}  // namespace varnstar
