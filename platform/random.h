#pragma once
// The operating system's non-deterministic random source, for identifiers
// that must not be guessable (session ids, room tokens, room codes). Never
// used by the match or the map generator, whose randomness is seeded.

#include <cstddef>
#include <cstdint>

namespace varnstar {

// Fills `words` with values from the system random source. Returns false
// (and leaves the contents unspecified) only when the source cannot be read.
bool SystemRandomWords(uint32_t* words, std::size_t count);

}  // namespace varnstar
