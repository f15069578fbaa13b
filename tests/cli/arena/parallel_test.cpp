// The tournament's thread pool: every game once, and progress reports that
// stay few, in order and one at a time however fast the games finish.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tools/arena/arena_tournament.h"

namespace varnstar {
namespace {

TEST(RunInParallel, ReportsProgressThrottledInOrderAndAlwaysTheEnd) {
  struct Case {
    int32_t count, jobs;
    std::chrono::microseconds workTime;
  };
  // Instant work (the old pool reported each of these), and work slow enough
  // that several reports must come out along the way.
  for (const Case c : {Case{20000, 8, {}}, Case{1, 4, {}}, Case{7, 1, {}}, Case{160, 4, std::chrono::microseconds(10000)}}) {
    SCOPED_TRACE(testing::Message() << c.count << " calls on " << c.jobs << " threads");
    std::vector<std::atomic<int32_t>> runs(static_cast<std::size_t>(c.count));
    std::vector<int32_t> heard;
    std::atomic<int32_t> inside{0};
    bool overlapped = false;
    const auto start = std::chrono::steady_clock::now();
    RunInParallel(
        c.count, c.jobs,
        [&](int32_t index) {
          runs[static_cast<std::size_t>(index)].fetch_add(1);
          if (c.workTime.count() > 0) std::this_thread::sleep_for(c.workTime);
        },
        [&](int32_t done) {
          if (inside.fetch_add(1) != 0) overlapped = true;
          heard.push_back(done);
          inside.fetch_sub(1);
        });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    for (const std::atomic<int32_t>& r : runs) ASSERT_EQ(r.load(), 1);
    EXPECT_FALSE(overlapped);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), c.count);
    for (std::size_t i = 1; i < heard.size(); ++i) EXPECT_LT(heard[i - 1], heard[i]);
    // One report at the start, one each quarter second, and the final one.
    const auto quarters = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 250;
    EXPECT_LE(static_cast<int64_t>(heard.size()), quarters + 2) << "took " << quarters << " quarter seconds";
    if (c.workTime.count() > 0) {
      EXPECT_GE(heard.size(), 2u);
    }
  }
}

TEST(RunInParallel, AFailingCallStopsThePoolAndIsRethrown) {
  std::atomic<int32_t> calls{0};
  std::vector<int32_t> heard;
  EXPECT_THROW(RunInParallel(
                   1000, 4,
                   [&](int32_t index) {
                     calls.fetch_add(1);
                     if (index == 10) throw std::runtime_error("broken game");
                     // Games take time; instant ones could all be handed out
                     // before the failing thread gets to stop the pool.
                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                   },
                   [&](int32_t done) { heard.push_back(done); }),
               std::runtime_error);
  EXPECT_LT(calls.load(), 1000);
  for (const int32_t done : heard) EXPECT_LT(done, 1000);
}

}  // namespace
}  // namespace varnstar
