#include "server/checkpoint_writer.h"

#include <chrono>

#include "server/room_timers.h"

namespace varnstar {

CheckpointWriter::CheckpointWriter(RoomService& rooms, Store& store, int64_t intervalMs)
    : roomService_(rooms), store_(store), intervalMs_(intervalMs) {}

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
  RoomService::CheckpointBatch batch = roomService_.CollectCheckpoints(SteadyMs());
  if (batch.Empty()) return true;
  bool stored = store_.SaveRoomCheckpoints(batch.rooms, batch.gone);
  roomService_.CheckpointsSaved(batch, stored);
  if (stored) {
    batches_.fetch_add(1, std::memory_order_relaxed);
    rooms_.fetch_add(batch.rooms.size(), std::memory_order_relaxed);
  } else {
    failures_.fetch_add(1, std::memory_order_relaxed);
  }
  return stored;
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
