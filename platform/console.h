#pragma once
// Standard streams: console programs whose output is compared byte for byte
// across platforms, and the game, which has no console of its own.

namespace varnstar {

// Standard input, output and error carry bytes as they are: no CR LF
// translation and no end of input at a Ctrl-Z byte (Windows text mode does
// both).
void UseBinaryStandardStreams();

// Whether standard error is a terminal (a progress line that rewrites itself
// belongs there, not in a log or a pipe).
bool StandardErrorIsTerminal();

// The game is a windowed program on Windows, so starting it from the Start
// menu opens no console beside it. Started from a console, it writes its
// standard output and error lines there all the same; output already
// redirected to a file or a pipe stays where it goes.
void AttachToStartingConsole();

}  // namespace varnstar
