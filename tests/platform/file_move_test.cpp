// Moving a finished file into place while somebody else has the old one open.
// A reader that opened it without delete sharing (any plain C++ stream on
// Windows, another program, a virus scanner) makes Windows refuse the
// replacing rename until it lets go; the move rides that out for a while,
// but never waits for ever.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "platform/files.h"

namespace varnstar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class MoveIntoPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device device;
    dir_ = fs::temp_directory_path() / ("varnstar-move-" + std::to_string(device()));
    fs::create_directories(dir_);
    Write(target(), "old");
    Write(temporary(), "new");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  static void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path target() const { return dir_ / "map.avmap"; }
  fs::path temporary() const { return dir_ / "map.avmap.1.tmp"; }

  // Holds the target open with a plain stream for `hold`, from another thread.
  std::thread HoldTarget(std::chrono::milliseconds hold) {
    std::promise<void> opened;
    std::future<void> isOpen = opened.get_future();
    std::thread holder([this, hold, opened = std::move(opened)]() mutable {
      std::ifstream in(target(), std::ios::binary);
      opened.set_value();
      std::this_thread::sleep_for(hold);
    });
    isOpen.wait();
    return holder;
  }

  fs::path dir_;
};

TEST_F(MoveIntoPlaceTest, AReaderThatLetsGoSoonDoesNotFailTheMove) {
  std::thread holder = HoldTarget(200ms);
  const bool moved = MoveIntoPlace(temporary(), target());
  holder.join();
  EXPECT_TRUE(moved);
  EXPECT_EQ(Read(target()), "new");
  EXPECT_FALSE(fs::exists(temporary()));
}

TEST_F(MoveIntoPlaceTest, AReaderThatStaysFailsTheMoveWithinSeconds) {
  const auto start = std::chrono::steady_clock::now();
  std::thread holder = HoldTarget(4s);
  const bool moved = MoveIntoPlace(temporary(), target());
  const auto took = std::chrono::steady_clock::now() - start;
  holder.join();
#ifdef _WIN32
  EXPECT_FALSE(moved);
  EXPECT_EQ(Read(target()), "old") << "the held file is left as it was";
  EXPECT_EQ(Read(temporary()), "new") << "the caller still has its temporary file";
#else
  EXPECT_TRUE(moved) << "a POSIX rename never waits for readers";
#endif
  EXPECT_LT(took, 3s) << "the move waited for the holder";
}

}  // namespace
}  // namespace varnstar
