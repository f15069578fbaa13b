// The Leaderboard screen drawn in a real window from what a client holds:
// which rows a page shows, the own row and bar in the accent colour, and the
// loading and failure states with their buttons. The frames are kept under
// the build's screen-output folder as leaderboard-NAME.png.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/screens/screen_harness.h"
#include "tests/storage/storage_fixture.h"
#include "ui/canvas.h"
#include "ui/screens/leaderboard.h"
#include "ui/screens/screen_widgets.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace varnstar {
namespace {

using testing::CaptureFrame;
using testing::Near;
using testing::PixelAt;

constexpr int64_t Now = 1'000'000'000'000;

const char* const Names[] = {"Ayla", "Corvin", ".", "Mira_7", "Tobias", "Quill", "Sable", "Ren",
                             "Kestrel", "Ivo", "Nadia", "Oskar", "Pell", "Juno"};

// `rows` rows from rank offset + 1; the own row at index `own`.
std::string BoardText(int rows, int offset, int own, int total) {
  std::string text = "BOARD " + std::to_string(total) + " " + std::to_string(offset) + "\n";
  text += own >= 0 ? "ME " + std::to_string(offset + own + 1) + " " + Names[own % 14] + " 7 " +
                         std::to_string(21 + own) + " 96 1\n"
                   : "ME 0\n";
  for (int i = 0; i < rows; ++i) {
    text += "ROW " + std::to_string(offset + i + 1) + " " + Names[i % 14] + " 7 " + std::to_string(21 + i) + " " +
            std::to_string(140 - 3 * i) + (i == own ? " 1\n" : " 0\n");
  }
  return text;
}

class LeaderboardScreen : public testing::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    ASSERT_TRUE(testing::OpenTestWindow(960, 540));
    camera_ = UpdateScreenCamera(960, 540);
  }
  void TearDown() override {
    if (frame_.data) UnloadImage(frame_);
    StorageTest::TearDown();
  }

  RequestStarter Starter() {
    return [this](const std::string&) {
      auto result = std::make_shared<RequestResult>();
      if (answer_) result->SetAnswer(*answer_);
      pending_ = result;
      return BackgroundRequest(result);
    };
  }
  // Selects the board and lets the client take the answer (none: it stays
  // loading).
  void Show(bool near, std::optional<std::string> answer) {
    answer_ = std::move(answer);
    client_.SelectBoard(3, 2, near);
    client_.Pump(Now, true);
    client_.Pump(Now, true);
  }

  void Draw(const std::string& name, Vector2 pointer = {0, 0}) {
    if (frame_.data) UnloadImage(frame_);
    frame_ = CaptureFrame(
        [&] {
          BeginMode2D(camera_);
          DrawStarfieldBand(0, 540);
          DimCanvas(0.87f);
          DrawLeaderboard(client_, pointer);
          EndMode2D();
        },
        Background);
    testing::SaveFrame(frame_, "leaderboard-" + name);
  }

  int Count(Rectangle r, Color colour, int tolerance = 40) const {
    int n = 0;
    for (float y = r.y; y < r.y + r.height; y += 1.0f)
      for (float x = r.x; x < r.x + r.width; x += 1.0f)
        if (Near(PixelAt(frame_, camera_, x, y), colour, tolerance)) ++n;
    return n;
  }
  // The band of list line `line` (0..5) across all columns.
  static Rectangle Line(int line) { return {160, 170.0f + 30.0f * static_cast<float>(line), 640, 18}; }
  // Where a button's label stands.
  static Rectangle Label(Rectangle button) { return {button.x + 8, button.y + 12, button.width - 16, 20}; }

  // As on a machine with no network, unless a test says otherwise.
  bool offline_ = true;
  LeaderboardClient client_{Starter(), [this] { return offline_; }};
  std::optional<std::string> answer_;
  std::shared_ptr<RequestResult> pending_;
  ScreenCamera camera_{};
  Image frame_{};
};

TEST_F(LeaderboardScreen, ThirdPageShowsTheLastTwoRowsWithTheOwnOneInAccent) {
  Show(false, BoardText(14, 20, 13, 57));
  client_.StepPage(2);
  ASSERT_EQ(client_.page(), 2);
  Draw("top-last-page");
  EXPECT_GT(Count(Line(0), TextPrimary), 20) << "the 13th row";
  EXPECT_EQ(Count(Line(0), Accent, 30), 0);
  EXPECT_GT(Count(Line(1), Accent, 30), 20) << "the 14th row is the player's";
  for (int line = 2; line < 6; ++line) EXPECT_EQ(Count(Line(line), TextPrimary), 0) << line;
  // "Places 33 - 34 of 57" under the rows; the bar carries the own entry.
  EXPECT_GT(Count({380, 349, 200, 16}, TextSecondary), 20);
  EXPECT_GT(Count({170, 389, 620, 18}, Accent, 30), 40);
  EXPECT_GT(Count(Label(LeaderboardPrevious), TextPrimary), 10) << "Previous enabled";
  EXPECT_EQ(Count(Label(LeaderboardNext), TextPrimary), 0) << "Next disabled on the last page";
  EXPECT_EQ(Count(Label(LeaderboardTop), TextPrimary), 0) << "Top 100 disabled in Top 100";
}

TEST_F(LeaderboardScreen, ScreenshotsOfTheFirstPagesOfBothViews) {
  Show(false, BoardText(14, 0, 8, 57));
  Draw("top", Vector2{480, 399});  // the pointer over the bar lights it
  EXPECT_GT(Count(Line(0), TextPrimary), 20);
  EXPECT_GT(Count({170, 378, 40, 6}, ButtonHover, 8), 100) << "the bar's hover face";
  EXPECT_GT(Count(Label(LeaderboardNext), TextPrimary), 10);

  Show(true, BoardText(14, 20, 8, 57));
  ASSERT_EQ(client_.page(), 1);
  Draw("near");
  EXPECT_GT(Count(Line(2), Accent, 30), 20) << "index 8 is the third line of page 1";
  EXPECT_GT(Count(Label(LeaderboardTop), TextPrimary), 10) << "Top 100 enabled in Near you";
}

TEST_F(LeaderboardScreen, LoadingAndUnavailableStates) {
  Show(false, std::nullopt);
  Draw("loading");
  EXPECT_GT(Count({380, 225, 200, 19}, TextSecondary), 30) << "Loading rankings...";
  EXPECT_EQ(Count(Label(LeaderboardOwnBar), TextPrimary), 0) << "no Try again while loading";
  EXPECT_EQ(Count(Label(LeaderboardPrevious), TextPrimary), 0);
  EXPECT_EQ(Count(Label(LeaderboardNext), TextPrimary), 0);
  EXPECT_GT(Count(Label(LeaderboardBack), TextPrimary), 10);

  pending_->SetAnswer("");  // the request failed
  client_.Pump(Now, true);
  ASSERT_EQ(client_.message(), LeaderboardUnavailableMessage);
  Draw("unavailable");
  EXPECT_GT(Count({300, 225, 360, 19}, TextSecondary), 60);
  EXPECT_GT(Count(Label(LeaderboardOwnBar), TextPrimary), 20) << "Try again";

  Show(false, BoardText(0, 0, -1, 0));
  Draw("empty");
  EXPECT_GT(Count({330, 224, 300, 20}, TextSecondary), 30) << "Be the first to clear a level.";
  EXPECT_GT(Count({250, 389, 460, 20}, TextSecondary), 30) << "Your rank: clear a level to qualify";
}

TEST_F(LeaderboardScreen, ABoardFromEarlierStaysOnScreenMarkedNotCurrent) {
  offline_ = false;
  Show(false, BoardText(14, 0, 8, 57));
  Draw("current");
  EXPECT_EQ(Count({162, 349, 636, 16}, ErrorText, 30), 0);
  Show(false, "");  // the server went down since
  ASSERT_TRUE(client_.stale());
  Draw("not-current");
  EXPECT_GT(Count(Line(0), TextPrimary), 20) << "the rows fetched earlier still show";
  EXPECT_GT(Count({170, 389, 620, 18}, Accent, 30), 40) << "and the own entry";
  EXPECT_GT(Count({162, 349, 636, 16}, ErrorText, 30), 60) << "marked as not current, in the warning colour";
  EXPECT_EQ(Count({300, 225, 360, 19}, TextSecondary, 8), 0) << "no failure text over the rows";
  EXPECT_EQ(Count(Label(LeaderboardOwnBar), TextPrimary), 0) << "the bar is not a Try again button";
}

}  // namespace
}  // namespace varnstar
