#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace varnstar {

uint32_t SystemRandom32() {
  uint32_t value = 0;
  for (;;) {
    const ssize_t got = getrandom(&value, sizeof value, 0);
    if (got == static_cast<ssize_t>(sizeof value)) return value;
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  // A kernel without getrandom: the library's device reads the same source.
  std::random_device device;
  return static_cast<uint32_t>(device());
}

}  // namespace varnstar
