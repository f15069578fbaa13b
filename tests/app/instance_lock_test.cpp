// One copy of the game per player and mode: the lock its entry takes.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "platform/handoff.h"
#include "tests/storage/storage_fixture.h"

namespace varnstar {
namespace {

class InstanceLock : public testing::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    std::filesystem::create_directories(root_ / "run");
    testing::SetEnv("XDG_RUNTIME_DIR", (root_ / "run").string());
  }

 private:
  testing::EnvGuard runtimeGuard_{"XDG_RUNTIME_DIR"};
};

// Names carry a number of this run so that runs of the suite side by side
// never meet in the mutex, which is per session on Windows. Short, so that
// the lock beside the socket still has a path a socket address can hold.
TEST_F(InstanceLock, TakenOncePerReceiverName) {
  const std::string tag = std::to_string(std::random_device{}() % 100000);
  const std::string normal = "Varnstar.MapReceiver.1." + tag, guest = "Varnstar.Workshop.Guest." + tag;
#ifndef _WIN32
  ASSERT_FALSE(HandOffEndpoint(normal).empty()) << "no lock can be made for a name that long";
#endif
  EXPECT_TRUE(TakeInstanceLock(normal)) << "the first copy";
  EXPECT_FALSE(TakeInstanceLock(normal)) << "a second copy of the same mode";
  EXPECT_FALSE(TakeInstanceLock(normal));
  EXPECT_TRUE(TakeInstanceLock(guest)) << "a workshop guest beside it";
}

}  // namespace
}  // namespace varnstar
