#include "platform/console.h"

namespace varnstar {

// POSIX streams never translate bytes.
void UseBinaryStandardStreams() {}

}  // namespace varnstar
