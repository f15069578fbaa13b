// Any bytes as a replay file: the reader either refuses them or returns a
// recording that writes back to a file it reads the same way again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "sim/replay.h"

using namespace varnstar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto header = DecodeReplayHeader(text);
  const auto loaded = DecodeReplay(text);
  if (!loaded) return 0;
  if (!header || !(*header == loaded->header)) {
    std::fprintf(stderr, "the file loads but its header alone does not read the same\n");
    std::abort();
  }
  const auto written =
      EncodeReplay(loaded->recorder, loaded->header.name, loaded->header.subtitle, loaded->header.victory);
  if (!written) {
    std::fprintf(stderr, "a loaded replay cannot be written back\n");
    std::abort();
  }
  const auto again = DecodeReplay(*written);
  if (!again || !(again->recorder == loaded->recorder) || !(again->header == loaded->header)) {
    std::fprintf(stderr, "writing and reading changed the replay\n%s\n", written->c_str());
    std::abort();
  }
  return 0;
}
