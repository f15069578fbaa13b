#pragma once
// The text forms of a match: snapshots (the whole state on one line), impact
// lists and the turn's order list. Readers are strict and all-or-nothing:
// they either return a complete result or throw DecodeError.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace varnstar {

inline constexpr const char* InvalidMapMessage = "Invalid map";
inline constexpr const char* InvalidSeatMessage = "Invalid seat";
inline constexpr const char* InvalidPlanetMessage = "Invalid planet";
inline constexpr const char* InvalidFleetCountMessage = "Invalid fleet count";
inline constexpr const char* InvalidFleetMessage = "Invalid fleet";
inline constexpr const char* InvalidImpactCountMessage = "Invalid impact count";
inline constexpr const char* InvalidImpactMessage = "Invalid impact";
// Read errors: a token is missing, or does not read as a number of its type.
inline constexpr const char* MissingValueMessage = "Missing value";
inline constexpr const char* UnreadableNumberMessage = "Unreadable number";

inline constexpr int32_t TurnBasedFleetLimit = 4096;
inline constexpr int32_t RealTimeFleetLimit = 1024;
inline constexpr int32_t MaxImpactCount = 512;
inline constexpr std::size_t MaxPlanetNameBytes = 32;

// Thrown by the readers. what() is the player-facing sentence; readError
// tells a malformed token from a rule the values broke. Callers usually treat
// both alike.
struct DecodeError : std::runtime_error {
  explicit DecodeError(const char* message, bool isReadError = false)
      : std::runtime_error(message), readError(isReadError) {}
  bool readError = false;
};

// One line, single spaces: tick, winner (0 unless over), planets, fleets.
// Seats are written as they are in the match.
std::string EncodeSnapshot(const Match& match);

// Reads a snapshot seen from seat `localSeat` (that seat becomes 1 and 1
// becomes it). A negative fleetLimit means 4096 for turn-based matches and
// 1024 for real time. The result is a remote match of difficulty Medium.
Match DecodeSnapshot(std::string_view text, int32_t localSeat, MatchMode mode, int64_t fleetLimit);

// The eight tokens of one impact (no count).
std::string EncodeImpact(const Impact& impact);

// Reads a counted impact list checked against `match`, keeping those that
// arrived after sinceTick (-1 keeps all).
std::vector<Impact> DecodeImpacts(std::string_view text, const Match& match, int32_t localSeat, int64_t sinceTick);

// The order count, then source, destination and ships of each order.
std::string EncodeOrders(const std::vector<Order>& orders);

}  // namespace varnstar
