#pragma once
// The operating system's own random source, for names and keys that must
// differ between runs, processes and machines.

#include <cstdint>

namespace varnstar {

// One 32-bit value straight from the operating system. Every call asks it
// afresh, so two processes forked from one another still draw different
// values (an engine seeded once would repeat itself in both).
uint32_t SystemRandom32();

}  // namespace varnstar
