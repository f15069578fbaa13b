// The first byte picks the reader's seat and the since tick; the rest is the
// impact list, read against a fixed five-planet board at tick 400.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sim/match.h"
#include "sim/snapshot.h"

using namespace varnstar;

namespace {

// Built on the first call and reused for later inputs; being const, it stays the same for both
// decodes of an input.
const Match& Board() {
  static const Match board = [] {
    Match m = NewMatch(MatchMode::RealTime,
                       {Planet{"A", 0, 0, 1, 5, 1}, Planet{"B", 50, 0, 2, 5, 1}, Planet{"C", 0, 50, 3, 5, 1},
                        Planet{"D", 50, 50, 0, 5, 1}, Planet{"E", 90, 90, 4, 5, 1}},
                       Difficulty::Medium);
    m.tick = 400;
    return m;
  }();
  return board;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  // Gives 0 to 60, so the rejected seats at both ends are tried too.
  const int32_t seat = control % 61;
  // The low seven bits feed both values: 0x85 gives seat 133 % 61 = 11 and since 5 * 4 = 20. The
  // largest since is 508, past the board's tick 400, so filtering out everything is also covered.
  const int64_t since = (control & 0x80) != 0 ? int64_t{control & 0x7f} * 4 : -1;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<Impact> impacts;
  try {
    impacts = DecodeImpacts(text, Board(), seat, since);
  } catch (const DecodeError&) {
    return 0;
  }

  std::string encoded = std::to_string(impacts.size());
  for (const Impact& impact : impacts) {
    if (impact.fleet.arrivalTick <= since) {
      std::fprintf(stderr, "kept an impact from before the since tick\n");
      std::abort();
    }
    encoded += ' ';
    encoded += EncodeImpact(impact);
  }
  std::vector<Impact> again;
  try {
    // Owners and defenders were already mapped and old impacts dropped, so seat 1 and -1 leave the
    // list unchanged. Accepted input must decode again, so an error here aborts.
    again = DecodeImpacts(encoded, Board(), 1, -1);
  } catch (const DecodeError& e) {
    std::fprintf(stderr, "re-decoding failed: %s\n%s\n", e.what(), encoded.c_str());
    std::abort();
  }
  if (again != impacts) {
    std::fprintf(stderr, "round trip changed the impacts\n%s\n", encoded.c_str());
    std::abort();
  }
  return 0;
}
