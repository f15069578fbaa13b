#include "platform/console.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace varnstar {

void UseBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  // Messages too end in a bare line feed, as on every other platform.
  _setmode(_fileno(stderr), _O_BINARY);
}

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace varnstar
