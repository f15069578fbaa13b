// rand_s is declared only when this is defined before the C library headers.
#define _CRT_RAND_S
#include <stdlib.h>

#include "platform/random.h"

#include <windows.h>
#include <bcrypt.h>

namespace varnstar {

bool SystemRandomWords(uint32_t* words, std::size_t count) {
  auto* bytes = reinterpret_cast<PUCHAR>(words);
  std::size_t left = count * sizeof(uint32_t);
  while (left > 0) {
    // BCryptGenRandom takes a ULONG length, so larger requests are split into pieces of at most
    // 0x10000000 bytes.
    ULONG chunk = left > 0x10000000u ? 0x10000000u : static_cast<ULONG>(left);
    // The system-preferred flag requires the null algorithm handle. Zero is success, and any other
    // status gives up at once.
    if (BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
    bytes += chunk;
    left -= chunk;
  }
  return true;
}

uint32_t SystemRandom32() {
  uint32_t value = 0;
  if (SystemRandomWords(&value, 1)) return value;
  unsigned int fallback = 0;
  // rand_s returns an error code; the number itself arrives through the pointer.
  if (rand_s(&fallback) != 0) fallback = 0;
  return static_cast<uint32_t>(fallback);
}

}  // namespace varnstar
