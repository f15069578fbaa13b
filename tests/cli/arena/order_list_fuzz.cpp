// An outside bot's answer line is read as an order list: whatever it reads
// must survive a round trip through the game's own order list writer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "sim/snapshot.h"
#include "tools/arena/outside_bot.h"

using namespace varnstar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::optional<std::vector<Order>> orders = DecodeOrderList(line);
  if (!orders) return 0;
  const std::string written = EncodeOrders(*orders);
  const std::optional<std::vector<Order>> again = DecodeOrderList(written);
  if (!again || *again != *orders) {
    std::fprintf(stderr, "round trip changed the orders\n%s\n", written.c_str());
    std::abort();
  }
  return 0;
}
