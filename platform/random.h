#pragma once
// The operating system's non-deterministic random source, for identifiers and
// names that must not be guessable or repeat between runs, processes and
// machines (session ids, room tokens, room codes, temporary file names).
// Never used by the match or the map generator, whose randomness is seeded.

#include <cstddef>
#include <cstdint>

namespace varnstar {

// Fills `words` with values from the system random source. Returns false
// (and leaves the contents unspecified) only when the source cannot be read.
bool SystemRandomWords(uint32_t* words, std::size_t count);

// One 32-bit value straight from the operating system. Every call asks it
// afresh, so two processes forked from one another still draw different
// values (an engine seeded once would repeat itself in both).
uint32_t SystemRandom32();

}  // namespace varnstar
