#include "server/checkpoint_writer.h"

#include <chrono>
#include <cstdio>

#include "server/forwarding.h"
#include "server/room_timers.h"

namespace varnstar {

namespace {

class StoreSink final : public CheckpointSink {
 public:
  explicit StoreSink(Store& store) : store_(store) {}
  std::optional<std::vector<std::string>> Save(const RoomService::CheckpointBatch& batch) override {
    if (!store_.SaveRoomCheckpoints(batch.rooms, batch.gone)) return std::nullopt;
    return std::vector<std::string>{};
  }

 private:
  Store& store_;
};

class ClusterSink final : public CheckpointSink {
 public:
  ClusterSink(RoomDirectory& directory, int64_t leaseMs) : directory_(directory), leaseMs_(leaseMs) {}
  std::optional<std::vector<std::string>> Save(const RoomService::CheckpointBatch& batch) override {
    return directory_.SaveHeldCheckpoints(batch.rooms, batch.gone, batch.holding);
  }
  std::vector<RoomCheckpointRecord> Adopt() override {
    // A few hundred rooms a pass: a node that takes over a large one does
    // so over a few seconds rather than in one long transaction.
    return directory_.AdoptOrphans(leaseMs_, 256).value_or(std::vector<RoomCheckpointRecord>{});
  }
  bool Adopted(const RoomService::SeatView& room) override {
    try {
      directory_.RecordAdoptedRoom(room.code, room.tokens);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

 private:
  RoomDirectory& directory_;
  int64_t leaseMs_;
};

}  // namespace

std::unique_ptr<CheckpointSink> StoreCheckpoints(Store& store) { return std::make_unique<StoreSink>(store); }

std::unique_ptr<CheckpointSink> ClusterCheckpoints(RoomDirectory& directory, int64_t leaseMs) {
  return std::make_unique<ClusterSink>(directory, leaseMs);
}

CheckpointWriter::CheckpointWriter(RoomService& rooms, std::unique_ptr<CheckpointSink> sink, int64_t intervalMs)
    : roomService_(rooms), sink_(std::move(sink)), intervalMs_(intervalMs), lastStoredMs_(SteadyMs()) {}

CheckpointWriter::~CheckpointWriter() { Stop(); }

void CheckpointWriter::Start() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { Run(); });
}

void CheckpointWriter::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return;
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  WriteNow();
}

bool CheckpointWriter::WriteNow() {
  std::lock_guard pass(passMutex_);
  const int64_t now = SteadyMs();
  RoomService::CheckpointBatch batch = roomService_.CollectCheckpoints(now);
  // An empty batch still goes out: in a cluster it renews the lease.
  std::optional<std::vector<std::string>> lost = sink_->Save(batch);
  roomService_.CheckpointsSaved(batch, lost.has_value());
  if (!lost) return false;
  if (!batch.Empty()) {
    batches_.fetch_add(1, std::memory_order_relaxed);
    rooms_.fetch_add(batch.rooms.size(), std::memory_order_relaxed);
  }
  if (!lost->empty()) {
    std::fprintf(stderr, "varnstar-server: %zu rooms were taken over by another node; letting them go\n", lost->size());
    roomService_.DropRooms(*lost);
  }
  // Only now, with every room another node took gone from here, may this
  // node answer again after a stall.
  lastStoredMs_.store(now);
  std::vector<RoomCheckpointRecord> orphans = sink_->Adopt();
  if (!orphans.empty()) {
    std::size_t skipped = 0;
    std::vector<RoomService::SeatView> taken = roomService_.RestoreRooms(orphans, SteadyMs(), skipped);
    std::fprintf(stderr, "varnstar-server: took over %zu rooms of nodes whose lease ran out (%zu unreadable)\n",
                 taken.size(), skipped);
    for (RoomService::SeatView& room : taken) unrecorded_.push_back(std::move(room));
  }
  // Until its code and tokens lead here, a taken room is reached only by
  // requests that happen to arrive here; the record is tried again each pass.
  std::erase_if(unrecorded_, [this](const RoomService::SeatView& room) { return sink_->Adopted(room); });
  return true;
}

void CheckpointWriter::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, std::chrono::milliseconds(intervalMs_), [this] { return stopping_; });
    if (stopping_) break;
    lock.unlock();
    WriteNow();
    lock.lock();
  }
}

}  // namespace varnstar
