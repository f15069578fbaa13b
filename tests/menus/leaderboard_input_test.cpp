// The Leaderboard screen's presses, wheel turns and swipes, against a
// client whose server answers every board request at once with a set text.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/storage/storage_fixture.h"
#include "ui/screens/leaderboard.h"

namespace varnstar {
namespace {

constexpr int64_t Now = 1'000'000'000'000;

Vector2 Inside(Rectangle r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

// `rows` rows from rank offset + 1 of a board of `total`; the own row at
// index `own` (none when negative).
std::string BoardText(int rows, int offset, int own, int total) {
  std::string text = "BOARD " + std::to_string(total) + " " + std::to_string(offset) + "\n";
  text += own >= 0 ? "ME " + std::to_string(offset + own + 1) + " Me 2 9 4 1\n" : "ME 0\n";
  for (int i = 0; i < rows; ++i) {
    text += "ROW " + std::to_string(offset + i + 1) + " p 2 " + std::to_string(9 + i) + " 4 " +
            (i == own ? "1" : "0") + "\n";
  }
  return text;
}

class LeaderboardInput : public testing::StorageTest {
 protected:
  // The server: every request is answered with `answer` on the spot.
  RequestStarter Starter() {
    return [this](const std::string& body) {
      sent.push_back(body);
      auto result = std::make_shared<RequestResult>();
      result->SetAnswer(answer);
      return BackgroundRequest(result);
    };
  }
  void Open(bool near) {
    client.SelectBoard(2, 3, near);
    client.Pump(Now, true);  // the request
    client.Pump(Now, true);  // its answer
  }
  LeaderboardAction Press(Vector2 point) {
    return HandleLeaderboardInput(client, state, PointerKind::Press, point, 0.0f);
  }
  void Swipe(float fromY, float toY) {
    HandleLeaderboardInput(client, state, PointerKind::Press, {480, fromY}, 0.0f);
    HandleLeaderboardInput(client, state, PointerKind::Release, {480, toY}, 0.0f);
  }
  std::string View() { return sent.empty() ? "" : sent.back().substr(sent.back().rfind(' ') + 1); }

  std::vector<std::string> sent;
  std::string answer;
  LeaderboardClient client{Starter()};
  LeaderboardScreenState state;
};

TEST_F(LeaderboardInput, ButtonsPageAndSwitchViews) {
  answer = BoardText(14, 0, 8, 40);
  Open(false);
  ASSERT_TRUE(client.board());
  EXPECT_EQ(Press(Inside(LeaderboardNext)), LeaderboardAction::None);
  EXPECT_EQ(client.page(), 1);
  Press(Inside(LeaderboardNext));
  Press(Inside(LeaderboardNext));
  EXPECT_EQ(client.page(), 2);  // 14 rows: the last page
  Press(Inside(LeaderboardPrevious));
  EXPECT_EQ(client.page(), 1);
  // "Top 100" does nothing in the Top 100 view.
  const std::size_t requests = sent.size();
  Press(Inside(LeaderboardTop));
  EXPECT_EQ(sent.size(), requests);
  // The own-rank bar switches to Near you, which opens on the own row's page.
  Press(Inside(LeaderboardOwnBar));
  EXPECT_TRUE(client.near());
  EXPECT_FALSE(client.board()) << "the view changed: loading";
  client.Pump(Now, true);
  client.Pump(Now, true);
  EXPECT_EQ(View(), "NEAR");
  EXPECT_EQ(client.page(), 1);  // index 8
  Press(Inside(LeaderboardTop));
  EXPECT_FALSE(client.near());
  EXPECT_EQ(Press(Inside(LeaderboardBack)), LeaderboardAction::Back);
}

TEST_F(LeaderboardInput, TheBarIsOnlyAButtonWhenRankedOrAfterAFailure) {
  answer = BoardText(3, 0, -1, 3);  // not ranked
  Open(false);
  const std::size_t requests = sent.size();
  Press(Inside(LeaderboardOwnBar));
  EXPECT_FALSE(client.near());
  EXPECT_EQ(sent.size(), requests);

  // While loading, neither the bar nor "Next" does anything (a view never
  // fetched before, so no board of its own can stand in).
  client.SelectBoard(3, 3, false);
  Press(Inside(LeaderboardOwnBar));
  Press(Inside(LeaderboardNext));
  EXPECT_EQ(client.page(), 0);
  EXPECT_EQ(client.selectionCount(), 2);

  // A failure: the bar is "Try again", which asks for the same view again.
  answer = "nonsense";
  client.Pump(Now, true);
  client.Pump(Now, true);
  EXPECT_EQ(client.message(), LeaderboardUnexpectedMessage);
  answer = BoardText(3, 0, -1, 3);
  Press(Inside(LeaderboardOwnBar));
  EXPECT_EQ(client.message(), "");
  EXPECT_FALSE(client.board()) << "\"Loading rankings...\" until the answer";
  client.Pump(Now, true);
  client.Pump(Now, true);
  EXPECT_TRUE(client.board());
  EXPECT_EQ(View(), "TOP");

  // A failure where a board of this view was fetched before: that board
  // stays, and the bar stays the own-rank bar (unranked: no button).
  answer = "nonsense";
  client.SelectBoard(3, 3, false);
  client.Pump(Now, true);
  client.Pump(Now, true);
  ASSERT_TRUE(client.stale());
  const std::size_t asked = sent.size();
  Press(Inside(LeaderboardOwnBar));
  EXPECT_EQ(sent.size(), asked);
  EXPECT_TRUE(client.board());
}

TEST_F(LeaderboardInput, SwipesAndWheelPageTapsOnTheOwnRowOpenNearYou) {
  answer = BoardText(14, 0, 8, 40);
  Open(false);
  Swipe(300, 274);  // 26 units up: the next page
  EXPECT_EQ(client.page(), 1);
  Swipe(200, 226);  // down: back
  EXPECT_EQ(client.page(), 0);
  Swipe(300, 275);  // exactly 25: a tap on the row at y 275 (index 3), not its own
  EXPECT_EQ(client.page(), 0);
  EXPECT_FALSE(client.near());

  HandleLeaderboardInput(client, state, PointerKind::Wheel, Inside(LeaderboardList), -1.0f);
  EXPECT_EQ(client.page(), 1);
  HandleLeaderboardInput(client, state, PointerKind::Wheel, Inside(LeaderboardList), 1.0f);
  EXPECT_EQ(client.page(), 0);
  HandleLeaderboardInput(client, state, PointerKind::Wheel, Inside(LeaderboardBack), -1.0f);
  EXPECT_EQ(client.page(), 0) << "the wheel pages only over the list";

  // The own row (index 8) is on page 1, third line: y 164 + 2 * 30 + 10.
  Press(Inside(LeaderboardNext));
  Swipe(234, 234);
  EXPECT_TRUE(client.near());
}

}  // namespace
}  // namespace varnstar
