#include "platform/console.h"

#include <unistd.h>

namespace varnstar {

// POSIX streams never translate bytes.
void UseBinaryStandardStreams() {}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

// A POSIX program simply inherits its terminal.
void AttachToStartingConsole() {}

}  // namespace varnstar
