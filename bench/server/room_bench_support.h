#pragma once
// What the in-process room figures share: the server's own RoomService on
// threads of its own, with the per-client limits out of the way (every
// request comes from one address and a handful of tokens), and a way to
// hand it a request line.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/requests.h"
#include "server/rooms.h"

namespace varnstar {

class BenchRooms {
 public:
  BenchRooms() : work_(boost::asio::make_work_guard(io_)), rooms_(io_, Limits()) {
    rooms_.Start();
    const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned i = 0; i < cores; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~BenchRooms() {
    rooms_.Stop();
    work_.reset();
    io_.stop();
    for (std::thread& thread : threads_) thread.join();
  }
  BenchRooms(const BenchRooms&) = delete;
  BenchRooms& operator=(const BenchRooms&) = delete;

  static ServerLimits Limits() {
    ServerLimits limits;
    limits.maxRooms = 1'000'000;
    limits.roomsPerMinute = 1'000'000;
    limits.requestBurst = 1'000'000;
    limits.tokenIdleMs = 3'600'000;
    return limits;
  }

  RoomService& rooms() { return rooms_; }
  unsigned threadCount() const { return static_cast<unsigned>(threads_.size()); }

  // The answer to one request line; a line the protocol cannot read ends
  // the program, since the figures would mean nothing.
  std::string Send(const std::string& line) {
    std::optional<RoomRequest> request = ReadRoomRequest(line);
    if (!request) {
      std::fprintf(stderr, "bad line: %s\n", line.c_str());
      std::exit(1);
    }
    return rooms_.Handle(*request, "127.0.0.1");
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  RoomService rooms_;
  std::vector<std::thread> threads_;
};

}  // namespace varnstar
