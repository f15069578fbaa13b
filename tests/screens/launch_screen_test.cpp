// Launch requests through the real main loop under Xvfb: the map the game
// was started with, and a link that a second copy of the game (the real
// program) hands over while this one runs, both open on the Friends
// screen's shared-map page with that map.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/launch_request.h"
#include "app/main_loop.h"
#include "platform/child_process.h"
#include "raylib.h"
#include "rlgl.h"
#include "screen_harness.h"
#include "tests/storage/storage_fixture.h"
#include "ui/theme.h"

namespace varnstar {
namespace {

namespace fs = std::filesystem;

const std::string MapCode = "AV1-77-9-0-50-1-0-1";
// Inside "Start game", which sits this high only when a chosen map replaces
// the random map's settings.
// Inside "Play map" of the Friends screen's shared-map page.
constexpr float StartX = 274.0f;
constexpr float StartY = 349.0f;

class LaunchScreen : public testing::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    testing::SetEnv("XDG_RUNTIME_DIR", (root_ / "run").string());
  }

  static bool ShowsChosenMap(const MainLoopProbe& probe, const GalaxyMap& map) {
    const SocialClient* social = probe.app.social;
    return social != nullptr && social->page == FriendsPage::SharedMap && social->sharedMap == map;
  }

  // The pixel of the frame just drawn, before it is presented.
  static Color StartButtonPixel(const MainLoopProbe& probe, const char* name) {
    rlDrawRenderBatchActive();
    Image image = LoadImageFromScreen();
    const Color pixel = testing::PixelAt(image, probe.camera, StartX, StartY);
    testing::SaveFrame(image, name);
    UnloadImage(image);
    return pixel;
  }

 private:
  testing::EnvGuard runtimeGuard_{"XDG_RUNTIME_DIR"};
};

TEST_F(LaunchScreen, StartedWithAMapOpensItOnTheSharedMapPage) {
  const GalaxyMap map = *DecodeMapCode(MapCode);
  MainLoopOptions options;
  options.launch = LaunchRequest{map};
  bool shown = false;
  Color pixel{};
  options.afterDraw = [&](MainLoopProbe& probe) {
    shown = ShowsChosenMap(probe, map);
    pixel = StartButtonPixel(probe, "launch-started-with-map");
    probe.session.quit = true;
  };
  ASSERT_EQ(RunMainLoop(options), 0);
  EXPECT_TRUE(shown) << "the first frame is not the shared-map page with the map";
  EXPECT_TRUE(testing::Near(pixel, Accent)) << testing::Describe(pixel);
}

TEST_F(LaunchScreen, SecondCopyHandsItsLinkToTheRunningOne) {
  const GalaxyMap map = *DecodeMapCode(MapCode);
  const std::string game = (fs::path(VARNSTAR_BINARY_DIR) / "app" / "varnstar").string();
  MainLoopOptions options;
  std::string ending;
  std::string startError;
  bool before = true;
  Color menuPixel{};
  Color setupPixel{};
  std::optional<int64_t> openedAt;
  int64_t handedAt = -1;
  options.beforeInput = [&](MainLoopProbe& probe, std::vector<InputEvent>&) {
    probe.keepAwake = true;
    if (probe.frame != 3) return;
    // The receiver answers from its own thread, so this frame may wait for
    // the second copy to finish.
    ChildProcess second;
    startError = second.Start({game, "varnstar://map/" + MapCode});
    if (startError.empty()) {
      if (!second.Ended(10000)) second.Kill();
      ending = second.Ending();
    }
    handedAt = probe.frame;
  };
  options.afterDraw = [&](MainLoopProbe& probe) {
    if (probe.frame == 2) {
      before = ShowsChosenMap(probe, map);
      menuPixel = StartButtonPixel(probe, "launch-before-hand-off");
    }
    if (handedAt >= 0 && !openedAt && ShowsChosenMap(probe, map)) {
      openedAt = probe.frame;
      setupPixel = StartButtonPixel(probe, "launch-after-hand-off");
    }
    if (openedAt || probe.frame > 300) probe.session.quit = true;
  };
  ASSERT_EQ(RunMainLoop(options), 0);
  ASSERT_EQ(startError, "");
  EXPECT_EQ(ending, "exit status 0") << "the second copy did not hand over and end";
  EXPECT_FALSE(before);
  EXPECT_FALSE(testing::Near(menuPixel, Accent)) << testing::Describe(menuPixel);
  ASSERT_TRUE(openedAt.has_value()) << "the handed-over map never opened";
  EXPECT_LE(*openedAt - handedAt, 2) << "the request waited although the game was idle";
  EXPECT_TRUE(testing::Near(setupPixel, Accent)) << testing::Describe(setupPixel);
}

}  // namespace
}  // namespace varnstar
