#include "maps/map_random.h"

namespace varnstar {

uint32_t NewMapSeed() {
  // One engine per thread, so no lock is needed; the operating system's
  // random source is asked once per thread, on first use.
  thread_local std::mt19937 engine{static_cast<uint32_t>(std::random_device{}())};
  return static_cast<uint32_t>(engine());
}

}  // namespace varnstar
