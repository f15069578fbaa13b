/*
 * Runs blocking post functions in the background and checks how their answers or failures come
 * back to the caller through a poll or a BackgroundRequest. Most tests hold the post at a gate,
 * look at the unfinished request, then open the gate and wait a limited time for the result. The
 * gate and other shared state are held by shared pointers, because the request may still use them
 * after the caller's scope has ended.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "net/background.h"
#include "net/transport.h"

namespace varnstar {
namespace {

using namespace std::chrono_literals;

// A post that waits for the test to release it.
struct Gate {
  std::promise<void> open;
  // Initialised from the promise above, so the order of the two fields matters.
  std::shared_future<void> opened = open.get_future().share();
};

// Tries for about five seconds (500 times 10 ms), then returns an empty answer so that a lost
// request fails the test instead of hanging it. An exception from the poll passes straight
// through.
template <typename Poll>
auto PollUntilDone(Poll& poll) {
  for (int i = 0; i < 500; ++i) {
    if (auto answer = poll()) return answer;
    std::this_thread::sleep_for(10ms);
  }
  return decltype(poll()){};
}

TEST(RequestLauncher, PollIsEmptyUntilTheAnswerArrives) {
  auto gate = std::make_shared<Gate>();
  RequestLauncher launch([gate](const std::string& body) {
    gate->opened.wait();
    return "answer to " + body;
  });
  AnswerPoll poll = launch("HELLO x");
  EXPECT_FALSE(poll().has_value());
  EXPECT_FALSE(poll().has_value());
  gate->open.set_value();
  EXPECT_EQ(PollUntilDone(poll), std::optional<std::string>("answer to HELLO x"));
}

TEST(RequestLauncher, FailureIsRaisedByThePoll) {
  RequestLauncher launch([](const std::string&) -> std::string { throw TransportError(ServerUnavailableMessage); });
  AnswerPoll poll = launch("HELLO x");
  try {
    PollUntilDone(poll);
    // Reached when the poll gives an answer and also when the time runs out.
    FAIL() << "the failure was not raised";
  } catch (const TransportError& error) {
    EXPECT_STREQ(error.what(), ServerUnavailableMessage);
  }
}

TEST(RequestLauncher, ThreadOutlivesItsCaller) {
  auto gate = std::make_shared<Gate>();
  auto finished = std::make_shared<std::promise<void>>();
  auto done = finished->get_future();
  {
    RequestLauncher launch([gate, finished](const std::string& body) {
      gate->opened.wait();
      finished->set_value();
      return body;
    });
    AnswerPoll poll = launch("BYE x");
  }  // launcher and poll are gone while the request still runs
  // Opened only after the block has ended, so the request is surely unfinished when launcher and
  // poll are destroyed. If either destructor waited for it, the test would hang at the brace.
  gate->open.set_value();
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

TEST(BackgroundRequest, ReadyIsAZeroWaitTestAndTakeEndsIt) {
  auto gate = std::make_shared<Gate>();
  BackgroundRequest request = StartBackgroundRequest("POLL t", [gate](const std::string&) {
    gate->opened.wait();
    return std::string("OK");
  });
  EXPECT_TRUE(request.Running());
  EXPECT_FALSE(request.Ready());
  EXPECT_FALSE(request.WaitFor(20ms));
  gate->open.set_value();
  // Waiting does not use up the answer: Ready stays true until Take fetches it.
  EXPECT_TRUE(request.WaitFor(5s));
  EXPECT_TRUE(request.Ready());
  EXPECT_EQ(request.Take(), "OK");
  EXPECT_FALSE(request.Running());
}

}  // namespace
}  // namespace varnstar
