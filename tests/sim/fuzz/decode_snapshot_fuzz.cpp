// The first byte picks the reader's seat, the mode and the fleet limit; the
// rest is the snapshot text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/snapshot.h"

using namespace varnstar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  const int32_t seat = control % 61;  // 0 and 60 are invalid on purpose
  const MatchMode mode = (control & 0x40) != 0 ? MatchMode::TurnBased : MatchMode::RealTime;
  const int64_t limit = (control & 0x80) != 0 ? static_cast<int64_t>(size) : -1;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  Match first;
  try {
    first = DecodeSnapshot(text, seat, mode, limit);
  } catch (const DecodeError&) {
    return 0;
  }

  // Seats are already mapped, so the second reading is as seat 1.
  const std::string encoded = EncodeSnapshot(first);
  Match second;
  try {
    second = DecodeSnapshot(encoded, 1, mode, static_cast<int64_t>(first.fleets.size()));
  } catch (const DecodeError& e) {
    std::fprintf(stderr, "re-decoding failed: %s\n%s\n", e.what(), encoded.c_str());
    std::abort();
  }
  if (!(second == first)) {
    std::fprintf(stderr, "round trip changed the match\n%s\n", encoded.c_str());
    std::abort();
  }
  if (EncodeSnapshot(second) != encoded) {
    std::fprintf(stderr, "encoding is not stable\n%s\n", encoded.c_str());
    std::abort();
  }
  return 0;
}
