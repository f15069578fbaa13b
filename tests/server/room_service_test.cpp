// The room rules that need limits too large to reach over HTTP in a test,
// run in-process on the same RoomService the program uses.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <thread>

#include "maps/galaxy.h"
#include "platform/random.h"
#include "protocol/handshake.h"
#include "protocol/room_answer.h"
#include "server/rooms.h"
#include "sim/match.h"
#include "sim/snapshot.h"

namespace varnstar {
namespace {

// Checks the seat and difficulty rules as plain functions, then plays real-time matches on a
// RoomService with very small limits. LiveRoom turns text lines into requests, hands them to
// Handle and parses the answers, so the protocol is exercised without a socket. Open has to run
// before Launch or a POLL, because it creates the service, the two tokens and the target planet
// that the launches use.
TEST(RoomSeats, HumanSeatsFromTheMapAndTheAiSeats) {
  struct Case {
    RoomSettings settings;
    int32_t humans;
  };
  // Seven planets seat six, and one AI seat leaves 5. With a third value of 5 the same seven
  // planets seat only 2. Sixty planets would leave far more than 8 even after five AI seats, so
  // the 8 passed to RoomHumanSeats caps the result. In the last two rows the planet count is 0
  // because the map text decides.
  const Case cases[] = {
      {{"", 7, 0, 50, 1, 1, false}, 5},
      {{"", 7, 0, 50, 0, 1, false}, 6},
      {{"", 3, 0, 50, 0, 1, false}, 2},
      {{"", 3, 1, 50, 0, 1, false}, 2},
      {{"", 3, 1, 50, 1, 1, false}, 1},
      {{"", 7, 5, 50, 0, 1, false}, 2},
      {{"", 60, 0, 50, 5, 1, true}, 8},
      {{"AV1-42-7-2-50-1-0-1", 0, 0, 0, 1, 1, false}, 4},
      {{"AA1.0.1.Duel.Sol,0,0,1,100,3.Lyra,100,0,0,1,1.Antares,200,0,2,1,1", 0, 0, 0, 0, 1, false}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(RoomSettingsText(c.settings));
    EXPECT_EQ(RoomHumanSeats(c.settings, 8), c.humans);
  }
}

TEST(RoomSeats, VeryHardOnlyWhereALocalMatchOffersIt) {
  std::vector<Planet> seven = GenerateGalaxy(42, 7, 0, 50, 2);
  std::vector<Planet> crowned = GenerateGalaxy(42, 9, 3, 50, 2);
  std::vector<Planet> large = GenerateGalaxy(42, 16, 0, 50, 2);
  struct Case {
    int32_t difficulty;
    MatchMode mode;
    int32_t ai;
    const std::vector<Planet>* planets;
    Difficulty expected;
  };
  // Only the first row keeps VeryHard. The next four each swap one argument, the mode, the number
  // of AI seats or the board, and fall back to Hard. The last two show that lower levels pass
  // through unchanged.
  const Case cases[] = {
      {3, MatchMode::TurnBased, 1, &seven, Difficulty::VeryHard},
      {3, MatchMode::RealTime, 1, &seven, Difficulty::Hard},
      {3, MatchMode::TurnBased, 2, &seven, Difficulty::Hard},
      {3, MatchMode::TurnBased, 1, &crowned, Difficulty::Hard},
      {3, MatchMode::TurnBased, 1, &large, Difficulty::Hard},
      {2, MatchMode::TurnBased, 1, &seven, Difficulty::Hard},
      {0, MatchMode::RealTime, 3, &large, Difficulty::Easy},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoomDifficulty(c.difficulty, c.mode, c.ai, *c.planets), c.expected);
  }
}

class LiveRoom : public ::testing::Test {
 protected:
  void Open(ServerLimits limits) {
    service_ = std::make_unique<RoomService>(io_, limits);
    a_ = RandomHexId();
    b_ = RandomHexId();
    ASSERT_EQ(Send("QUICK " + a_ + " live").status, "waiting");
    RoomAnswer paired = Send("QUICK " + b_ + " live");
    ASSERT_EQ(paired.status, "playing");
    // The answer belongs to the second player but is decoded as seat 1. That does no harm here,
    // since the board serves only to compare travel times.
    board_ = DecodeSnapshot(paired.board, 1, MatchMode::RealTime, -1);
    near_ = 1;
    // Planet 0 is the first player's world and the last planet the second player's, so the search
    // covers those in between. The nearest one makes fleets land soon; on a tie the lower index
    // stays.
    for (std::size_t i = 1; i + 1 < board_.planets.size(); ++i) {
      if (TravelTicks(board_.planets[0], board_.planets[i]) <
          TravelTicks(board_.planets[0], board_.planets[static_cast<std::size_t>(near_)])) {
        near_ = static_cast<int32_t>(i);
      }
    }
  }
  RoomAnswer Send(const std::string& line) {
    std::optional<RoomRequest> request = ReadRoomRequest(line);
    EXPECT_TRUE(request) << line;
    return ParseRoomAnswer(service_->Handle(*request, "127.0.0.1"), true, "waiting");
  }
  // Sends from planet 0, the first player's own world, to near_ in match 1. Each launch needs a
  // new id, because a repeated id is taken as a retry and not applied again.
  RoomAnswer Launch(int32_t id, int32_t ships) {
    return Send("LAUNCH " + a_ + " 1 " + std::to_string(id) + " 0 " + std::to_string(near_) + " " +
                std::to_string(ships));
  }

  boost::asio::io_context io_;  // never run: the requests move the clock
  // Declared after io_ and so destroyed before it, because the service is built on that
  // io_context.
  std::unique_ptr<RoomService> service_;
  std::string a_, b_;
  Match board_;
  int32_t near_ = 1;
};

TEST_F(LiveRoom, LaunchesBeyondTheFleetCapAreRefused) {
  ServerLimits limits;
  limits.maxLiveFleets = 3;
  Open(limits);
  for (int32_t id = 1; id <= 3; ++id) EXPECT_TRUE(Launch(id, 1).ackAccepted) << id;
  // The refusal is an ordinary answer that acknowledges id 4 as not accepted, and its board still
  // shows the three earlier fleets.
  RoomAnswer refused = Launch(4, 1);
  EXPECT_EQ(refused.ackId, 4);
  EXPECT_FALSE(refused.ackAccepted);
  EXPECT_EQ(DecodeSnapshot(refused.board, 1, MatchMode::RealTime, -1).fleets.size(), 3u);
}

TEST_F(LiveRoom, AnswersCarryOnlyTheNewestImpacts) {
  ServerLimits limits;
  limits.maxImpactsPerAnswer = 2;
  Open(limits);
  for (int32_t id = 1; id <= 3; ++id) ASSERT_TRUE(Launch(id, 1).ackAccepted);
  Match sent = DecodeSnapshot(Send("POLL " + a_).board, 1, MatchMode::RealTime, -1);
  ASSERT_EQ(sent.fleets.size(), 3u);
  int64_t lastArrival = 0;
  for (const Fleet& fleet : sent.fleets) lastArrival = std::max(lastArrival, fleet.arrivalTick);
  // A tick lasts 100 ms. With 20 ticks left until the last landing this waits 2000 + 300 ms, the
  // 300 being a margin.
  std::this_thread::sleep_for(std::chrono::milliseconds((lastArrival - sent.tick) * 100 + 300));
  for (const std::string& token : {a_, b_}) {
    RoomAnswer answer = Send("POLL " + token);
    Match now = DecodeSnapshot(answer.board, 1, MatchMode::RealTime, -1);
    // No fleet left means that all three have landed, so the 2 impacts counted below come from the
    // limit and not from a late arrival.
    ASSERT_TRUE(now.fleets.empty());
    std::vector<Impact> impacts = DecodeImpacts(answer.lastLine, now, 1, -1);
    EXPECT_EQ(impacts.size(), 2u) << answer.lastLine;
    // Reported once: the next answer has none.
    EXPECT_EQ(Send("POLL " + token).lastLine, "0");
  }
}

}  // namespace
}  // namespace varnstar
