/*
 * Feeds arbitrary bytes to the board reader and aborts if an accepted board breaks the row limits
 * or does not survive being written and read again.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocol/scores.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const varnstar::Board board = varnstar::ParseBoardAnswer(text);
  if (!board.valid) {
    if (!(board == varnstar::Board{})) std::abort();  // all or nothing
    return 0;
  }
  if (board.rows.size() > varnstar::MaxBoardRows) std::abort();
  // A total of 10 at offset 8 leaves room for 2 rows. The signed 64-bit comparison also catches an
  // offset beyond the total, even with no rows.
  if (static_cast<int64_t>(board.rows.size()) > static_cast<int64_t>(board.total) - board.offset) std::abort();
  if (!(varnstar::ParseBoardAnswer(varnstar::WriteBoardAnswer(board)) == board)) std::abort();
  return 0;
}
