/*
 * Draws from the operating system's random source and spells 16 drawn values as 32 hex digits; a
 * failed read throws before any digits are made.
 */
#include "platform/random.h"

#include <stdexcept>

namespace varnstar {

uint32_t NewMapSeed() { return SystemRandom32(); }

std::string HexIdFromWords(const std::array<uint32_t, 16>& words) {
  static constexpr char HexDigits[] = "0123456789abcdef";
  std::string id;
  id.reserve(2 * words.size());
  for (uint32_t value : words) {
    // Only the top byte counts: 0xA7000000 gives "a7".
    id.push_back(HexDigits[(value >> 28) & 0xF]);
    id.push_back(HexDigits[(value >> 24) & 0xF]);
  }
  return id;
}

std::string RandomHexId() {
  std::array<uint32_t, 16> words{};
  if (!SystemRandomWords(words.data(), words.size())) throw std::runtime_error("System random source unavailable");
  return HexIdFromWords(words);
}

}  // namespace varnstar
