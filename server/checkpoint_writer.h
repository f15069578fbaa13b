#pragma once
// Writes the rooms' checkpoints on a thread of its own, so a slow store
// never holds up a request or a tick: once an interval it collects the
// rooms that changed and hands them over as one batch (a thousand live
// matches are one transaction a second, not a thousand). In a cluster the
// same pass renews the node's lease, lets go of rooms another node took
// over, and takes up the rooms of nodes whose lease ran out.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/rooms.h"
#include "server/store.h"

namespace varnstar {

class RoomDirectory;

// Where the checkpoints go.
class CheckpointSink {
 public:
  virtual ~CheckpointSink() = default;
  // Keeps the batch: the codes of rooms another node holds now (this node
  // must let them go), or nothing when the store failed.
  virtual std::optional<std::vector<std::string>> Save(const RoomService::CheckpointBatch& batch) = 0;
  // Rooms that dead nodes left, now this node's to take up.
  virtual std::vector<RoomCheckpointRecord> Adopt() { return {}; }
  // A room taken up here; false when that could not be recorded.
  virtual bool Adopted(const RoomService::SeatView&) { return true; }
};

// The store's own table (SQLite).
std::unique_ptr<CheckpointSink> StoreCheckpoints(Store& store);
// The cluster's database: the rooms under this node's lease, and the rooms
// of nodes whose lease is older than `leaseMs`.
std::unique_ptr<CheckpointSink> ClusterCheckpoints(RoomDirectory& directory, int64_t leaseMs);

class CheckpointWriter {
 public:
  CheckpointWriter(RoomService& rooms, std::unique_ptr<CheckpointSink> sink, int64_t intervalMs);
  // Writes once more, so a clean stop loses nothing, then ends the thread.
  ~CheckpointWriter();
  CheckpointWriter(const CheckpointWriter&) = delete;
  CheckpointWriter& operator=(const CheckpointWriter&) = delete;

  void Start();
  void Stop();

  // One pass, as the thread makes them; true when there was nothing to
  // write or the store kept it.
  bool WriteNow();

  // When the store last kept a batch (steady milliseconds): in a cluster,
  // the last moment this node's lease is known to have been renewed.
  int64_t lastStoredMs() const { return lastStoredMs_.load(); }

  struct Counts {
    uint64_t batches = 0;  // store transactions
    uint64_t rooms = 0;    // checkpoint rows written
  };
  Counts counts() const { return {batches_.load(), rooms_.load()}; }

 private:
  void Run();

  RoomService& roomService_;
  std::unique_ptr<CheckpointSink> sink_;
  int64_t intervalMs_;
  std::vector<RoomService::SeatView> unrecorded_;  // taken up here, not yet in the directory
  std::mutex passMutex_;  // one pass at a time: the thread's and a caller's
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
  std::atomic<int64_t> lastStoredMs_;
  std::atomic<uint64_t> batches_{0};
  std::atomic<uint64_t> rooms_{0};
};

}  // namespace varnstar
