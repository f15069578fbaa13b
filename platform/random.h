#pragma once
// The operating system's non-deterministic random source, for identifiers and
// names that must not be guessable or repeat between runs, processes and
// machines (session ids, room tokens, room codes, temporary file names, the
// seed of a new map). Never drawn inside the match or the map generator,
// whose streams are seeded.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace varnstar {

// Fills `words` with values from the system random source. Returns false
// (and leaves the contents unspecified) only when the source cannot be read.
bool SystemRandomWords(uint32_t* words, std::size_t count);

// One 32-bit value straight from the operating system. Every call asks it
// afresh, so two processes forked from one another still draw different
// values (an engine seeded once would repeat itself in both).
uint32_t SystemRandom32();

// A fresh, unpredictable seed for a new random map. Not part of any map:
// only the value it yields is, and the map generator's own stream is seeded.
uint32_t NewMapSeed();

// 32 lowercase hex digits from the system random source: the top 4 bits and
// then the next 4 bits of each of 16 random 32-bit values (session ids, room
// tokens, pilot keys). Throws std::runtime_error when the system source
// cannot be read.
std::string RandomHexId();
// The same digits from given values, for callers that bring their own.
std::string HexIdFromWords(const std::array<uint32_t, 16>& words);

}  // namespace varnstar
