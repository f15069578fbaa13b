#include "ui/match_session.h"

#include <utility>

namespace varnstar {

void BeginNewMatch(MatchSession& session, Match match) {
  session.match = std::move(match);
  session.orders = OrderState{};
  ResetRecorder(session.recorder, session.match);
  session.inspected = {};
  session.pathFocus = {};
  session.effects.clear();
  session.arrivalsPanel = {};
  session.control.placedByHand = false;
  session.paused = false;
  session.campaign = false;
  session.universe = 0;
  session.level = 0;
  session.campaignResultRecorded = false;
  session.replaySaved = false;
  session.victoryTime = 0.0;
  session.victoryDismissed = false;
  session.viewResetPending = true;
  session.screen = ScreenState::Match;
  session.present = true;
}

}  // namespace varnstar
