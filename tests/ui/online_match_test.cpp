// The match screen in an online room: orders go to the room client instead
// of the local rules, the buttons change, and server boards are adopted.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/key_input.h"
#include "app/online_flow.h"
#include "sim/match.h"
#include "sim/orders.h"
#include "tests/ui/four_planet_map.h"
#include "ui/match_hud.h"

namespace varnstar {
namespace {

// A room client whose requests never leave the machine, put straight into a
// running match.
struct Room {
  // The request function ignores the command and returns a result that nothing here fills in, so
  // the tests judge commands by what waits in the outgoing queue.
  OnlineClient client{[](const std::string&) { return BackgroundRequest(std::make_shared<RequestResult>()); },
                      "test-server"};
  explicit Room(bool live) {
    client.StartRoom("QUICK", live ? "live" : "", "");
    // Emptied after StartRoom so that the tests count only the commands they cause themselves. The
    // fields below then describe a match in progress, which a server reply would otherwise have to
    // supply.
    client.outgoing.clear();
    client.status = "playing";
    client.live = live;
    client.seat = 1;
    client.players = 2;
    client.seats = 2;
    client.alive = 2;
    client.matchNumber = 1;
    client.turnNumber = 1;
    client.roomCode = "123456";
    client.message.clear();
  }
};

// Boards built for the same mode and tick start out equal, so a test can change one and see which
// of them the session has taken over.
Match Board(MatchMode mode, int64_t tick = 0) {
  Match match = NewMatch(mode, test::FourPlanetMap(), Difficulty::Medium);
  match.remote = true;
  match.tick = tick;
  return match;
}

// The session keeps a pointer to the client inside room. Room is declared first, so it is built
// before the session and destroyed after it; a copied fixture would still point at the original's
// client.
struct Fixture {
  Room room;
  MatchSession session;
  AppState app;
  int keyframes = 0;

  explicit Fixture(bool live) : room(live) {
    session.online.client = &room.client;
    OnlineUpdate first;
    first.board = Board(live ? MatchMode::RealTime : MatchMode::TurnBased);
    // The first board goes through the same call as every later update, so the session starts with
    // the room's match already adopted.
    ApplyOnlineUpdate(session, app, first);
    app.display.bottomBar = true;
    app.matchView.floating = false;
    app.matchView.ResetView(session.match.planets);
    session.viewResetPending = false;
    if (!live) {
      // The session writes its orders straight into the client's list, which is what a commit
      // sends. The limit is only copied, so a test that changes it must set it in both places.
      session.orders.orderList = &room.client.localOrders;
      session.orders.orderLimit = room.client.orderLimit;
    }
  }
  MatchContext Context() {
    MatchContext c;
    c.session = &session;
    c.view = &app.matchView;
    c.gestures = &app.gestures;
    c.display = app.display;
    c.optionsOpen = &app.optionsOpen;
    c.recordKeyframe = [this](const Match&) { ++keyframes; };
    return c;
  }
  void Tap(Vector2 p) {
    HandleMatchInput(Context(), PointerKind::Press, p, 0.0f);
    HandleMatchInput(Context(), PointerKind::Release, p, 0.0f);
  }
  void TapPlanet(int planet) { Tap(app.matchView.PlanetOnCanvas(session.match.planets[static_cast<size_t>(planet)])); }
  Vector2 Centre(Rectangle r) { return {r.x + r.width / 2, r.y + r.height / 2}; }
};

TEST(OnlineMatch, RealTimeLaunchGoesToTheServerAndIsPredicted) {
  Fixture f(true);
  ASSERT_TRUE(OnlineRoomMatch(f.session));
  EXPECT_EQ(TurnButtonState(f.session).label, "");  // no turn button in real time
  f.TapPlanet(0);
  f.TapPlanet(2);
  ASSERT_EQ(f.room.client.outgoing.size(), 1u);
  // rfind with position 0 finds the text only at the very start, so this is a prefix check. The 0
  // and 2 at its end are source and destination; what follows them is left open.
  EXPECT_EQ(f.room.client.outgoing.front().rfind("LAUNCH " + f.room.client.roomToken + " 1 1 0 2 ", 0), 0u);
  EXPECT_EQ(f.session.match.fleets.size(), 1u);  // drawn at once, before the server confirms
  EXPECT_EQ(f.keyframes, 0);                     // the recording is made of server boards
  // The next board does not have the fleet yet: it is predicted again.
  OnlineUpdate next;
  // A board at tick 3 that lacks the launched fleet. Exactly one fleet afterwards means the
  // prediction was neither lost nor applied twice.
  next.board = Board(MatchMode::RealTime, 3);
  next.continuing = true;
  ApplyOnlineUpdate(f.session, f.app, next);
  EXPECT_EQ(f.session.match.fleets.size(), 1u);
}

TEST(OnlineMatch, TurnBasedOrdersWaitForCommitTurnAndTheLimit) {
  Fixture f(false);
  EXPECT_EQ(TurnButtonState(f.session).label, "Commit turn");
  f.room.client.orderLimit = 1;
  f.session.orders.orderLimit = 1;
  f.TapPlanet(0);
  f.TapPlanet(2);
  ASSERT_EQ(f.room.client.localOrders.size(), 1u);
  EXPECT_TRUE(ClearOrdersShown(f.session));
  EXPECT_EQ(BottomStatus(f.session).message, "Order limit reached. Commit or clear your orders.");
  // The player can still pick a source and a target, but the second order is refused at the limit
  // of 1: the list keeps its size and the status gives the reason.
  f.TapPlanet(3);
  f.TapPlanet(2);
  EXPECT_EQ(f.room.client.localOrders.size(), 1u);
  EXPECT_EQ(f.session.orders.status, TooManyFleetsStatus);
  f.Tap(f.Centre(TurnButton));
  ASSERT_EQ(f.room.client.outgoing.size(), 1u);
  EXPECT_EQ(f.room.client.outgoing.front().rfind("TURN " + f.room.client.roomToken + " 1 1 1 0 2 ", 0), 0u);
  // The commit is queued but not answered, and that alone turns the button to its waiting state,
  // so the same turn cannot be committed twice.
  EXPECT_EQ(TurnButtonState(f.session).label, "Waiting");
  EXPECT_FALSE(TurnButtonState(f.session).enabled);
  EXPECT_EQ(BottomStatus(f.session).heading, "Waiting for other players");
}

TEST(OnlineMatch, ClearOrdersBringsTheServerBoardBack) {
  Fixture f(false);
  f.TapPlanet(0);
  f.TapPlanet(2);
  ASSERT_EQ(f.session.match.fleets.size(), 1u);
  f.Tap(f.Centre(ClearOrdersButton));
  EXPECT_TRUE(f.room.client.localOrders.empty());
  EXPECT_TRUE(f.session.match.fleets.empty());
  // The pending order had already taken its ships off the planet, so clearing must restore the
  // board as well as empty the list.
  EXPECT_EQ(f.session.match.planets[0].ships, 40);
}

TEST(OnlineMatch, KeysActOnlyWhereTheOnlineButtonsWould) {
  Fixture f(false);
  // The frame points at the fixture's own session and app, so key commands change the state that
  // is checked below.
  ScreenFrame frame{&f.session, &f.app, {}, {}};
  // Space is "Commit turn"; Escape does not leave the room's match.
  ApplyKeyCommand(frame, KeyCommand::TurnButton);
  ASSERT_EQ(f.room.client.outgoing.size(), 1u);
  EXPECT_EQ(f.room.client.outgoing.front().rfind("TURN ", 0), 0u);
  ApplyKeyCommand(frame, KeyCommand::TurnButton);  // "Waiting" takes no press
  EXPECT_EQ(f.room.client.outgoing.size(), 1u);
  ApplyKeyCommand(frame, KeyCommand::Back);
  EXPECT_EQ(f.session.screen, ScreenState::Match);
  EXPECT_EQ(f.room.client.phase, OnlinePhase::Room);
  // Escape steps back through the online pages.
  f.room.client.Leave();
  f.room.client.OpenMenu();
  f.room.client.OpenCodeEntry();
  ApplyKeyCommand(frame, KeyCommand::Back);
  EXPECT_EQ(f.room.client.phase, OnlinePhase::Menu);
  ApplyKeyCommand(frame, KeyCommand::Back);
  EXPECT_EQ(f.room.client.phase, OnlinePhase::None);
}

TEST(OnlineMatch, SpaceDoesNothingInARealTimeRoom) {
  Fixture f(true);
  ScreenFrame frame{&f.session, &f.app, {}, {}};
  ApplyKeyCommand(frame, KeyCommand::TurnButton);
  // The same key must neither pause the match locally, as the button does offline, nor queue a
  // command for the room.
  EXPECT_FALSE(f.session.paused);
  EXPECT_TRUE(f.room.client.outgoing.empty());
}

TEST(OnlineMatch, LeaveRoomLeavesFromTheMatchScreen) {
  Fixture f(true);
  f.Tap(f.Centre(RightButton));
  EXPECT_EQ(f.room.client.phase, OnlinePhase::None);
  EXPECT_EQ(f.room.client.outgoing.back().rfind("LEAVE ", 0), 0u);
  EXPECT_FALSE(OnlineRoomMatch(f.session));
}

TEST(OnlineMatch, ResolutionPlaysFromThePreviousBoardThenTheNewBoardIsAdopted) {
  Fixture f(false);
  Match previous = Board(MatchMode::TurnBased);
  // The launch exists only on the previous board, so playing that board forward shows the fleet
  // under way.
  ASSERT_TRUE(LaunchFleet(previous, 1, 0, 1, 20));
  Match after = Board(MatchMode::TurnBased, 20);
  // The result is written by hand. It need not match what the local ticks produce, because the
  // final comparison is with this board.
  after.planets[1].owner = 1;
  after.planets[1].ships = 10;
  OnlineUpdate update;
  update.board = after;
  update.previousBoard = previous;
  f.room.client.turnNumber = 2;
  ApplyOnlineUpdate(f.session, f.app, update);
  EXPECT_EQ(f.session.match.turnTicksLeft, TicksPerTurn);
  EXPECT_TRUE(TurnRunning(f.session));
  EXPECT_EQ(TurnButtonState(f.session).label, "Resolving");
  FrameHooks hooks;
  AddOnlineFrameHooks(f.session, hooks);
  // The new board is held back while the ticks of the turn play. The loop ends once it is
  // released, and the bound of 40 frames makes a board that stays held fail the next check instead
  // of looping forever.
  for (int i = 0; i < 40 && f.session.online.heldBoard; ++i) AdvanceFrame(f.session.match, 100, hooks);
  EXPECT_FALSE(f.session.online.heldBoard.has_value());
  EXPECT_EQ(f.session.match, after);
}

TEST(OnlineMatch, NewMatchNumberStartsTheScreenOverAndKeepOrdersReappliesThem) {
  Fixture f(false);
  // Leftovers of the old match, set so that the change of match number from 1 to 2 has something
  // to clear.
  f.session.victoryDismissed = true;
  f.session.inspected = {true, 2};
  f.room.client.matchNumber = 2;
  OnlineUpdate rematch;
  rematch.board = Board(MatchMode::TurnBased);
  ApplyOnlineUpdate(f.session, f.app, rematch);
  EXPECT_FALSE(f.session.victoryDismissed);
  EXPECT_FALSE(f.session.inspected.set);
  EXPECT_TRUE(f.session.viewResetPending);
  EXPECT_EQ(f.session.online.matchNumber, 2);
  // Source 0, destination 2, 5 ships. The incoming board has no fleets, so the one found
  // afterwards can only come from applying this order again.
  f.room.client.localOrders = {{0, 2, 5}};
  OnlineUpdate same;
  same.board = Board(MatchMode::TurnBased);
  same.keepOrders = true;
  ApplyOnlineUpdate(f.session, f.app, same);
  ASSERT_EQ(f.session.match.fleets.size(), 1u);
  EXPECT_EQ(f.session.match.fleets[0].ships, 5);
}

TEST(OnlineMatch, RealTimeLeadKeepsThePictureFromJumpingBack) {
  Fixture f(true);
  f.session.match.tick = 12;
  f.session.online.displayLead = 2.0;  // the picture stood at tick 14
  OnlineUpdate update;
  update.board = Board(MatchMode::RealTime, 11);
  update.continuing = true;
  ApplyOnlineUpdate(f.session, f.app, update);
  // The picture stood at 12 + 2 = 14 and the new board is at 11, so a lead of 3 keeps it at 14.
  EXPECT_DOUBLE_EQ(f.session.online.displayLead, 3.0);
  update.board = Board(MatchMode::RealTime, 30);
  ApplyOnlineUpdate(f.session, f.app, update);
  // A board at tick 30 is already past the picture at 14. The lead drops to 0 and does not go
  // negative, so the picture moves forward to the board.
  EXPECT_DOUBLE_EQ(f.session.online.displayLead, 0.0);
}

}  // namespace
}  // namespace varnstar
