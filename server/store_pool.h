#pragma once
// The store's own threads. Whatever may wait on a database runs here, never
// on a network thread: a handler posts the work and answers once it is done,
// so a slow or stalled database delays only the requests that need it. The
// queue is bounded (a full one refuses work at once), and a request that
// outlives its deadline is answered without the work's result.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace varnstar {

class StorePool {
 public:
  StorePool(int threads, std::size_t queueLimit);
  ~StorePool();
  StorePool(const StorePool&) = delete;
  StorePool& operator=(const StorePool&) = delete;

  // Queues `work` for the next free thread; false at once when the queue
  // holds its limit or the pool has stopped.
  bool Post(std::function<void()> work);

  // Runs `work` here and hands its result to `done` on `executor`. `done`
  // runs exactly once there: with the result; with nothing at once when the
  // queue is full; or with nothing when `timeout` passes first (the late
  // result is then dropped, so the work must leave nothing half done).
  template <class T>
  void Run(boost::asio::any_io_executor executor, std::chrono::milliseconds timeout, std::function<T()> work,
           std::function<void(std::optional<T>)> done);

  // Takes no more work, lets the threads finish what is queued and joins
  // them. Call before the store goes.
  void Stop();

  std::size_t Queued() const;

 private:
  void Work();

  std::size_t queueLimit_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

template <class T>
void StorePool::Run(boost::asio::any_io_executor executor, std::chrono::milliseconds timeout, std::function<T()> work,
                    std::function<void(std::optional<T>)> done) {
  // Lives until both the work and the deadline are through; `done` is only
  // ever touched on the executor, whose thread runs one handler at a time.
  struct Pending {
    Pending(boost::asio::any_io_executor executor, std::function<void(std::optional<T>)> done)
        : timer(executor), done(std::move(done)) {}
    boost::asio::steady_timer timer;
    std::function<void(std::optional<T>)> done;
    void Finish(std::optional<T> result) {
      if (!done) return;
      auto call = std::move(done);
      done = nullptr;
      timer.cancel();
      call(std::move(result));
    }
  };
  auto pending = std::make_shared<Pending>(executor, std::move(done));
  pending->timer.expires_after(timeout);
  pending->timer.async_wait([pending](const boost::system::error_code& ec) {
    if (!ec) pending->Finish(std::nullopt);
  });
  bool queued = Post([pending, executor, work = std::move(work)]() mutable {
    std::optional<T> result;
    try {
      result = work();
    } catch (const std::exception&) {
      // A store that throws answers like one that does not answer.
    }
    boost::asio::post(executor, [pending, result = std::move(result)]() mutable { pending->Finish(std::move(result)); });
  });
  if (!queued) boost::asio::post(executor, [pending] { pending->Finish(std::nullopt); });
}

}  // namespace varnstar
