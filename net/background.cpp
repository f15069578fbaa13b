/*
 * Each request runs on a detached thread that writes its outcome into a shared RequestResult,
 * while the caller holds a BackgroundRequest or a poll over the same object. The outcome is set
 * under the mutex before ready_ is seen as true. An exception from the exchange travels the same
 * way and is raised again by Take() on the calling thread.
 */
#include "net/background.h"

#include <thread>
#include <utility>

#include "net/transport.h"

namespace varnstar {

void RequestResult::SetAnswer(std::string answer) {
  {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
    ready_ = true;
  }
  done_.notify_all();
}

void RequestResult::SetFailure(std::exception_ptr failure) {
  {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
    ready_ = true;
  }
  done_.notify_all();
}

bool RequestResult::Ready() const {
  std::lock_guard lock(mutex_);
  return ready_;
}

bool RequestResult::WaitFor(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The predicate is tested before sleeping and after each wake-up, so a result already there
  // returns at once and a spurious wake-up does not count.
  return done_.wait_for(lock, limit, [this] { return ready_; });
}

std::string RequestResult::Take() {
  std::lock_guard lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
  return std::move(answer_);
}

PostFunction DefaultPost() {
  return [](const std::string& body) { return PostRequest(body); };
}

BackgroundRequest StartBackgroundRequest(const std::string& body, const PostFunction& post) {
  auto result = std::make_shared<RequestResult>();
  // Body and post are captured by copy because the caller's references may end before the thread
  // does.
  std::thread([result, body, post] {
    try {
      result->SetAnswer(post(body));
    } catch (...) {
      result->SetFailure(std::current_exception());
    }
  }).detach();
  return BackgroundRequest(result);
}

RequestStarter BackgroundStarter(PostFunction post) {
  return [post = std::move(post)](const std::string& body) { return StartBackgroundRequest(body, post); };
}

std::string BackgroundRequest::Take() {
  // Emptied first, so the request is gone even when the failure is raised. Needs a request still
  // held: the pointer is not tested.
  auto result = std::move(result_);
  result_.reset();
  return result->Take();
}

RequestLauncher::RequestLauncher() : post_(DefaultPost()) {}
RequestLauncher::RequestLauncher(PostFunction post) : post_(std::move(post)) {}

AnswerPoll RequestLauncher::operator()(const std::string& body) const {
  auto request = std::make_shared<BackgroundRequest>(StartBackgroundRequest(body, post_));
  return [request]() -> std::optional<std::string> {
    // Once taken, the request is empty and Ready() is false, so later polls return nothing.
    if (!request->Ready()) return std::nullopt;
    return request->Take();
  };
}

}  // namespace varnstar
