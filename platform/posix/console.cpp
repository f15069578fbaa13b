#include "platform/console.h"

namespace varnstar {

// POSIX streams never translate bytes.
void UseBinaryStandardStreams() {}

// A POSIX program simply inherits its terminal.
void AttachToStartingConsole() {}

}  // namespace varnstar
