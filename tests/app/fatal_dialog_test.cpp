// The posix fatal dialog runs a desktop helper and waits for it; the wait
// must end even when the child can no longer be waited for.

#include "platform/fatal_dialog.h"

#include <gtest/gtest.h>

#ifndef _WIN32

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tests/storage/storage_fixture.h"

namespace varnstar {
namespace {

namespace fs = std::filesystem;

TEST(FatalDialog, TheWaitEndsWhenTheChildCannotBeWaitedFor) {
  std::random_device device;
  const fs::path bin = fs::temp_directory_path() / ("varnstar-dialog-" + std::to_string(device()));
  fs::create_directories(bin);
  // A stand-in for the desktop's dialog program that answers at once.
  {
    std::ofstream script(bin / "zenity");
    script << "#!/bin/sh\nexit 0\n";
  }
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  const auto result = testing::FinishesWithin(10, [&bin] {
    // With SIGCHLD ignored the system reaps the helper itself, and every
    // wait for it fails with ECHILD.
    signal(SIGCHLD, SIG_IGN);
    setenv("PATH", bin.c_str(), 1);
    setenv("DISPLAY", ":97", 1);
    unsetenv("VARNSTAR_NO_DIALOG");
    ShowErrorDialog("Varnstar", "The game could not open its window.");
    return 0;
  });
  fs::remove_all(bin);
  EXPECT_EQ(result, std::optional<int>(0)) << "nothing: the wait never ended";
}

}  // namespace
}  // namespace varnstar

#endif  // _WIN32
