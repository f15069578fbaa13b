#pragma once
// Online play inside the screen flow: the room client's pump and what its
// boards do to the match on screen, the layers of the online pages (with
// the room-code keyboard) and of the lobby over a room's match, the
// handshake's update notice and the farewell at exit.

#include <cstdint>
#include <string>

#include "app/screen_flow.h"
#include "net/handshake_client.h"
#include "net/online_client.h"
#include "net/social_client.h"
#include "storage/storage.h"
#include "sim/match.h"

namespace varnstar {

// The run's online clients, owned by the main loop. The Friends client
// holds the pilot key that HELLO carries (read at start, made on first use).
struct OnlineServices {
  OnlineClient room;
  HandshakeClient handshake;
  SocialClient social;
  explicit OnlineServices(std::string version)
      : handshake(std::move(version)), social([](bool create) { return LoadPilotKey(create); }) {}
};

// The online phase of the run (None without an online client).
OnlinePhase CurrentOnlinePhase(const MatchSession& session);

// Phase 5 and the room's match is not on, or it has finished and nothing of
// it is left to play out: the lobby is drawn over the match screen.
bool OnlineLobbyOverMatch(const MatchSession& session);

// Adopts a board from the server (a new online match starts over first).
void ApplyOnlineUpdate(MatchSession& session, AppState& app, OnlineUpdate update);

// Once a frame, before the match advances.
void OnlinePumpStep(const ScreenFrame& frame, int64_t nowNs);

// What AdvanceFrame needs to know of an online match: a server state is held
// (always in real time; while a turn's resolution plays in turn-based rooms)
// and what replaces the match when that resolution ends.
void AddOnlineFrameHooks(MatchSession& session, FrameHooks& hooks);

// The update notice may take a new version this frame.
bool UpdateNoticeAllowed(const ScreenFrame& frame, bool focused);

// At exit: the farewell, then the bounded wait for the room request in flight.
void SayGoodbyeOnline(OnlineServices& services);

}  // namespace varnstar
