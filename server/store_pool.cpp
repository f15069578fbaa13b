/*
 * Runs posted closures on worker threads that share one mutex-guarded deque and sleep on a
 * condition variable. Work starts in posting order but runs outside the lock, so a slow item holds
 * up neither Post nor the other workers.
 */
#include "server/store_pool.h"

namespace varnstar {

StorePool::StorePool(int threads, std::size_t queueLimit) : queueLimit_(queueLimit) {
  for (int i = 0; i < std::max(threads, 1); ++i) threads_.emplace_back([this] { Work(); });
}

StorePool::~StorePool() { Stop(); }

bool StorePool::Post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= queueLimit_) return false;
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
  return true;
}

void StorePool::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

std::size_t StorePool::Queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void StorePool::Work() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // The wait ended with nothing queued, so stopping_ is set; checking the queue instead of the
      // flag lets the backlog drain first.
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

}  // namespace varnstar
