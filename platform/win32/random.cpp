// rand_s is declared only when this is defined before the C library headers.
#define _CRT_RAND_S
#include <stdlib.h>

#include "platform/random.h"

namespace varnstar {

uint32_t SystemRandom32() {
  unsigned int value = 0;
  if (rand_s(&value) != 0) value = 0;
  return static_cast<uint32_t>(value);
}

}  // namespace varnstar
