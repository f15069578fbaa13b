#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/room_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace varnstar;
  if (size < 1) return 0;
  // The first byte picks the client's side: a Quick Match or a private room.
  const bool quick = (data[0] & 1) != 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  RoomAnswer first;
  try {
    first = ParseRoomAnswer(text, quick, "connecting");
  } catch (const RoomAnswerError&) {
    return 0;
  }
  RoomAnswer second;
  try {
    second = ParseRoomAnswer(WriteRoomAnswer(first), quick, "connecting");
  } catch (const RoomAnswerError&) {
    __builtin_trap();  // what the reader took, the writer must write readably
  }
  if (!(second == first)) __builtin_trap();
  return 0;
}
