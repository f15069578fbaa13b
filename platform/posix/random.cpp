#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace varnstar {

bool SystemRandomWords(uint32_t* words, std::size_t count) {
  auto* bytes = reinterpret_cast<unsigned char*>(words);
  std::size_t left = count * sizeof(uint32_t);
  while (left > 0) {
    // getrandom may return fewer bytes than asked or be interrupted; keep
    // asking until the buffer is full.
    ssize_t got = getrandom(bytes, left, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += got;
    left -= static_cast<std::size_t>(got);
  }
  return true;
}

uint32_t SystemRandom32() {
  uint32_t value = 0;
  if (SystemRandomWords(&value, 1)) return value;
  // A kernel without getrandom: the library's device reads the same source.
  std::random_device device;
  return static_cast<uint32_t>(device());
}

}  // namespace varnstar
