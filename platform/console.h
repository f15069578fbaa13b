#pragma once
// Console programs whose output is compared byte for byte across platforms.

namespace varnstar {

// Standard input, output and error carry bytes as they are: no CR LF
// translation and no end of input at a Ctrl-Z byte (Windows text mode does
// both).
void UseBinaryStandardStreams();

// Whether standard error is a terminal (a progress line that rewrites itself
// belongs there, not in a log or a pipe).
bool StandardErrorIsTerminal();

}  // namespace varnstar
