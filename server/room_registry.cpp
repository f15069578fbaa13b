#include "server/room_registry.h"

#include "server/room_timers.h"

namespace varnstar {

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
  for (const auto& [token, expired] : tokens) {
    byToken_.erase(token);
    departed_[token] = Departed{expired, now};
  }
}

void RoomRegistry::Remove(const std::string& code, const std::vector<std::string>& tokens) {
  byCode_.erase(code);
  for (const std::string& token : tokens) byToken_.erase(token);
}

void RoomRegistry::SweepDeparted(int64_t now, int64_t keepMs) {
  for (auto it = departed_.begin(); it != departed_.end();) {
    it = now - it->second.atMs > keepMs ? departed_.erase(it) : std::next(it);
  }
}

}  // namespace varnstar
