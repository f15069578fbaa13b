/*
 * Finds rooms by code and by seated token, and turns the tokens of closed rooms and of players who
 * left into departed ones. departed_ holds the latest state of a token, while departedOrder_
 * queues each remembering by time. Remember fills both, and both Remember and SweepDeparted drop
 * from the front. Rooms are shared pointers, so one already handed out stays alive after Retire or
 * Remove.
 */
#include "server/room_registry.h"

#include "server/room_timers.h"

namespace varnstar {

// Defined here because the header only declares RoomTicker, and the unique_ptr to it needs the
// complete type to destroy it.
Room::Room() = default;
Room::~Room() = default;

std::shared_ptr<Room> RoomRegistry::RoomOfToken(const std::string& token) const {
  auto it = byToken_.find(token);
  return it == byToken_.end() ? nullptr : it->second;
}

const RoomRegistry::Departed* RoomRegistry::DepartedToken(const std::string& token) const {
  auto it = departed_.find(token);
  return it == departed_.end() ? nullptr : &it->second;
}

std::shared_ptr<Room> RoomRegistry::RoomOfCode(const std::string& code) const {
  auto it = byCode_.find(code);
  return it == byCode_.end() ? nullptr : it->second;
}

bool RoomRegistry::KnowsToken(const std::string& token) const {
  return byToken_.count(token) || departed_.count(token);
}

std::vector<std::shared_ptr<Room>> RoomRegistry::All() const {
  std::vector<std::shared_ptr<Room>> rooms;
  rooms.reserve(byCode_.size());
  for (const auto& [code, room] : byCode_) rooms.push_back(room);
  return rooms;
}

void RoomRegistry::Retire(const std::string& code, const std::vector<std::pair<std::string, bool>>& tokens,
                          int64_t now) {
  byCode_.erase(code);
  Depart(tokens, now);
}

void RoomRegistry::Depart(const std::vector<std::pair<std::string, bool>>& tokens, int64_t now) {
  for (const auto& [token, expired] : tokens) {
    byToken_.erase(token);
    Remember(token, expired, now);
  }
}

void RoomRegistry::Remember(const std::string& token, bool expired, int64_t now) {
  while (departed_.size() >= maxDeparted_ && !departedOrder_.empty()) {
    auto& [oldest, at] = departedOrder_.front();
    auto it = departed_.find(oldest);
    // A token remembered twice has two queue entries but one in departed_. When the times differ,
    // the queue entry is outdated and the newer record must stay.
    if (it != departed_.end() && it->second.atMs == at) departed_.erase(it);
    departedOrder_.pop_front();
  }
  departed_[token] = Departed{expired, now};
  departedOrder_.emplace_back(token, now);
}

void RoomRegistry::Remove(const std::string& code, const std::vector<std::string>& tokens) {
  byCode_.erase(code);
  for (const std::string& token : tokens) byToken_.erase(token);
}

void RoomRegistry::SweepDeparted(int64_t now, int64_t keepMs) {
  // Entered in time order, so the old ones are at the front.
  while (!departedOrder_.empty() && now - departedOrder_.front().second > keepMs) {
    auto it = departed_.find(departedOrder_.front().first);
    if (it != departed_.end() && it->second.atMs == departedOrder_.front().second) departed_.erase(it);
    departedOrder_.pop_front();
  }
}

}  // namespace varnstar
