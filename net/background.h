#pragma once
// Running requests off the frame thread. A request's thread and the frame
// thread share exactly one object, the result; the frame thread only ever
// tests it without waiting, and takes it once.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace varnstar {

// What a request's thread leaves behind: the answer, or the failure.
class RequestResult {
 public:
  void SetAnswer(std::string answer);
  void SetFailure(std::exception_ptr failure);
  bool Ready() const;
  // Waits at most `limit` for the result; true once it is there.
  bool WaitFor(std::chrono::milliseconds limit) const;
  // The answer, or the failure raised again. Only once Ready().
  std::string Take();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable done_;
  bool ready_ = false;
  std::string answer_;
  std::exception_ptr failure_;
};

// The blocking exchange a background request runs (PostRequest in the game,
// a canned server in tests).
using PostFunction = std::function<std::string(const std::string& body)>;

// The game's PostRequest, with the settings of the moment.
PostFunction DefaultPost();

// Each call: nothing while the request runs, else its answer; a failed
// request raises its failure. After an answer or a failure it is discarded.
using AnswerPoll = std::function<std::optional<std::string>()>;

// Starts each request on a thread of its own that is detached at once; the
// thread keeps its share of the result, so it may outlive whoever started it.
class RequestLauncher {
 public:
  RequestLauncher();
  explicit RequestLauncher(PostFunction post);
  // Throws std::system_error when no thread can be started.
  AnswerPoll operator()(const std::string& body) const;

 private:
  PostFunction post_;
};

// A request running in the background for a client that keeps one in flight.
class BackgroundRequest {
 public:
  BackgroundRequest() = default;
  explicit BackgroundRequest(std::shared_ptr<RequestResult> result) : result_(std::move(result)) {}
  bool Running() const { return result_ != nullptr; }
  bool Ready() const { return result_ && result_->Ready(); }
  bool WaitFor(std::chrono::milliseconds limit) const { return !result_ || result_->WaitFor(limit); }
  // The answer or the raised failure; the request is gone afterwards.
  std::string Take();

 private:
  std::shared_ptr<RequestResult> result_;
};

// How a client starts its requests; tests hand in one that answers by hand.
using RequestStarter = std::function<BackgroundRequest(const std::string& body)>;

// Starts body through post on a detached thread.
BackgroundRequest StartBackgroundRequest(const std::string& body, const PostFunction& post);
RequestStarter BackgroundStarter(PostFunction post);

}  // namespace varnstar
