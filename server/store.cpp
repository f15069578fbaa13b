/*
 * Saving reports false and loading returns nullopt, which means failure rather than an empty list.
 */
#include "server/store.h"

namespace varnstar {

bool Store::SaveRoomCheckpoints(const std::vector<RoomCheckpointRecord>&, const std::vector<std::string>&) {
  return false;
}

std::optional<std::vector<RoomCheckpointRecord>> Store::LoadRoomCheckpoints() { return std::nullopt; }

}  // namespace varnstar
