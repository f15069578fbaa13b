#pragma once
// A room written down whole, so that a restarted server (or another node of
// the cluster) can take it up where it stood: the lobby, the seats and
// their tokens, the match and what this turn's players committed.
//
// Times in a room are steady-clock milliseconds of the process that holds
// it, which mean nothing to the next one. The text keeps the save time with
// them, so the reader can move them, and a live match keeps its tick count:
// read back, the room's clock starts again at the checkpoint's tick rather
// than running the downtime's ticks all at once, so every client sees the
// same board resume.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/room_state.h"

namespace varnstar {

std::string EncodeRoomCheckpoint(const RoomState& room, int64_t nowMs);

// The checkpoint without its save time: the same text for as long as the
// room does not change, so unchanged rooms need not be written again. What
// time alone changes (when a token was last heard) is left out; a restored
// seat counts as heard at the restart.
std::string RoomCheckpointBody(const RoomState& room);
// The body of a whole checkpoint text; empty when the text has no header.
std::string_view RoomCheckpointBodyOf(std::string_view text);

// The room as it was written, its times moved to `nowMs`. Nothing when the
// text is not a checkpoint of this version or breaks a room's rules.
std::optional<RoomState> DecodeRoomCheckpoint(std::string_view text, int64_t nowMs, int64_t tickMs);

}  // namespace varnstar
