#pragma once
// The Leaderboard screen: one campaign universe and difficulty in pages of
// six rows, from the top or around the player, with the player's own rank
// in a bar below. It shows only what the LeaderboardClient holds and turns
// presses, wheel turns and swipes into the client's SelectBoard and StepPage.

#include <cstdint>

#include "net/leaderboard_client.h"
#include "platform/input_hook.h"
#include "raylib.h"
#include "ui/state_digest.h"

namespace varnstar {

// A press on the list starts a swipe; its release pages or taps.
struct LeaderboardScreenState {
  bool swiping = false;
  float swipeStartY = 0.0f;
};

// The run's client (null in programs without one) and the screen's own state.
struct LeaderboardView {
  LeaderboardClient* client = nullptr;
  LeaderboardScreenState screen;
};

inline constexpr Rectangle LeaderboardPanel{136, 46, 688, 454};
inline constexpr Rectangle LeaderboardList{147, 164, 666, 180};
inline constexpr Rectangle LeaderboardOwnBar{162, 378, 636, 43};
inline constexpr Rectangle LeaderboardPrevious{162, 438, 140, 44};
inline constexpr Rectangle LeaderboardTop{314, 438, 155, 44};
inline constexpr Rectangle LeaderboardBack{481, 438, 155, 44};
inline constexpr Rectangle LeaderboardNext{648, 438, 150, 44};
// A vertical move of more than this between press and release is a swipe.
inline constexpr float LeaderboardSwipeUnits = 25.0f;

// "Loading rankings..." while neither a board nor a message is held.
inline constexpr const char* LoadingRankingsText = "Loading rankings...";

void DrawLeaderboard(const LeaderboardClient& client, Vector2 pointer);

enum class LeaderboardAction { None, Back };

// One pointer event in canvas units; Back leaves for the campaign's
// universe page.
LeaderboardAction HandleLeaderboardInput(LeaderboardClient& client, LeaderboardScreenState& state, PointerKind kind,
                                         Vector2 point, float wheel);

// For the picture digest (ui/state_digest.h).
void DigestFields(StateDigest& d, const BoardRow& row);
void DigestFields(StateDigest& d, const Board& board);
void DigestFields(StateDigest& d, const LeaderboardClient& client);
void DigestFields(StateDigest& d, const LeaderboardScreenState& state);
void DigestFields(StateDigest& d, const LeaderboardView& view);

}  // namespace varnstar
