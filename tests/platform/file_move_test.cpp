// Moving a finished file into place, deleting or touching a marker, while
// somebody else has the file open. A reader that opened it without delete
// sharing (any plain C++ stream on Windows, another program, a virus
// scanner) makes Windows refuse the replacing rename and the delete until it
// lets go, and one that shares nothing refuses even an open; each write
// rides that out for a few seconds, but never waits for ever.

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

#ifdef _WIN32
#include <windows.h>
#endif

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

  // Holds the target open from another thread for `hold`: with a plain
  // stream, or (Windows) sharing nothing at all, as some scanners do.
  std::thread HoldTarget(std::chrono::milliseconds hold, bool exclusive = false) {
    std::promise<void> opened;
    std::future<void> isOpen = opened.get_future();
    std::thread holder([this, hold, exclusive, opened = std::move(opened)]() mutable {
#ifdef _WIN32
      if (exclusive) {
        HANDLE file = CreateFileW(target().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        opened.set_value();
        std::this_thread::sleep_for(hold);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        return;
      }
#endif
      std::ifstream in(target(), std::ios::binary);
      opened.set_value();
      std::this_thread::sleep_for(hold);
    });
    isOpen.wait();
    return holder;
  }

  fs::path dir_;
};

// Longer than a second: a save used to give up after 1.2 s. A POSIX write
// never waits for a reader, so there the hold only has to overlap it.
#ifdef _WIN32
constexpr auto ShortHold = 2500ms;
#else
constexpr auto ShortHold = 200ms;
#endif

TEST_F(MoveIntoPlaceTest, AReaderThatLetsGoSoonDoesNotFailTheMove) {
  std::thread holder = HoldTarget(ShortHold);
  const bool moved = MoveIntoPlace(temporary(), target());
  holder.join();
  EXPECT_TRUE(moved);
  EXPECT_EQ(Read(target()), "new");
  EXPECT_FALSE(fs::exists(temporary()));
}

TEST_F(MoveIntoPlaceTest, MarkersWaitForAHolderThatLetsGoSoon) {
  {
    std::thread holder = HoldTarget(ShortHold);
    const bool removed = RemoveRegularFile(target());
    holder.join();
    EXPECT_TRUE(removed);
    EXPECT_FALSE(fs::exists(target()));
    EXPECT_TRUE(RemoveRegularFile(target())) << "a missing file counts as deleted";
  }
  Write(target(), "kept");
  {
    std::thread holder = HoldTarget(ShortHold, true);
    const bool touched = TouchRegularFile(target());
    holder.join();
    EXPECT_TRUE(touched);
    EXPECT_EQ(Read(target()), "kept");
  }
}

TEST_F(MoveIntoPlaceTest, AReaderThatStaysFailsTheWritesWithinSeconds) {
  const auto start = std::chrono::steady_clock::now();
#ifdef _WIN32
  std::thread holder = HoldTarget(std::chrono::milliseconds(HeldFileWaitMs) + 3s);
#else
  std::thread holder = HoldTarget(100ms);  // a reader does not stop a POSIX write
#endif
  // Both at once, so the suite waits out the bound only once.
  auto move = std::async(std::launch::async, [&] { return MoveIntoPlace(temporary(), target()); });
  const bool removed = RemoveRegularFile(target());
  const bool moved = move.get();
  const auto took = std::chrono::steady_clock::now() - start;
  holder.join();
#ifdef _WIN32
  EXPECT_FALSE(moved);
  EXPECT_FALSE(removed);
  EXPECT_EQ(Read(target()), "old") << "the held file is left as it was";
  EXPECT_EQ(Read(temporary()), "new") << "the caller still has its temporary file";
  EXPECT_GE(took, std::chrono::milliseconds(HeldFileWaitMs) - 1s) << "the writes gave up early";
#else
  EXPECT_TRUE(moved) << "POSIX never waits for readers";
  EXPECT_TRUE(removed);
#endif
  EXPECT_LT(took, std::chrono::milliseconds(HeldFileWaitMs) + 2s) << "the writes waited for the holder";
}

}  // namespace
}  // namespace varnstar
