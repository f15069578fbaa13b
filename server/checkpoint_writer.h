#pragma once
// Writes the rooms' checkpoints to the store on a thread of its own, so a
// slow store never holds up a request or a tick: once an interval it
// collects the rooms that changed and hands them to the store as one batch
// (a thousand live matches are one transaction a second, not a thousand).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "server/rooms.h"
#include "server/store.h"

namespace varnstar {

class CheckpointWriter {
 public:
  CheckpointWriter(RoomService& rooms, Store& store, int64_t intervalMs);
  // Writes once more, so a clean stop loses nothing, then ends the thread.
  ~CheckpointWriter();
  CheckpointWriter(const CheckpointWriter&) = delete;
  CheckpointWriter& operator=(const CheckpointWriter&) = delete;

  void Start();
  void Stop();

  // One collection and save, as the thread makes them; true when there was
  // nothing to write or the store kept it.
  bool WriteNow();

  struct Counts {
    uint64_t batches = 0;  // store transactions
    uint64_t rooms = 0;    // checkpoint rows written
    uint64_t failures = 0;
  };
  Counts counts() const { return {batches_.load(), rooms_.load(), failures_.load()}; }

 private:
  void Run();

  RoomService& roomService_;
  Store& store_;
  int64_t intervalMs_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
  std::atomic<uint64_t> batches_{0};
  std::atomic<uint64_t> rooms_{0};
  std::atomic<uint64_t> failures_{0};
};

}  // namespace varnstar
