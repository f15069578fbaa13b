/*
 * Draws the ranking table and turns pointer events into calls on the LeaderboardClient, which
 * holds the board, the page and the near or top choice. Drawing changes neither the client nor the
 * screen state, and both drawing and input go through ValidBoard, so a missing and an invalid
 * board are treated alike. What a press on the bar under the list does depends on that result, and
 * the drawing follows the same conditions. A press on the list is only remembered; its release
 * decides between a page step and a tap. The digest functions at the end feed the drawn values to
 * the picture digest.
 */
#include "ui/screens/leaderboard.h"

#include <algorithm>
#include <cmath>

#include "core/types.h"
#include "ui/screens/screen_widgets.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace varnstar {

namespace {

// Text starts 6 units below the top of its 30 unit band: the list begins at y 164, so row 0 covers
// 164 to 194 and is written at 170. Release finds the tapped row from the list's top and
// RowHeight, so these must move together with LeaderboardList.
constexpr float RowTop = 170.0f;
constexpr float RowHeight = 30.0f;

// Null when there is no board or it is marked invalid. The result is a pointer, not a copy, so
// fetch it again after a client call that may replace the board.
const Board* ValidBoard(const LeaderboardClient& client) {
  const std::optional<Board>& board = client.board();
  return board && board->valid ? &*board : nullptr;
}

int32_t RowCount(const Board& board) { return static_cast<int32_t>(board.rows.size()); }

// Strictly more rows are needed than the pages so far can hold: with six to a page, 12 rows on
// page 1 give false and 13 give true.
bool MorePages(const LeaderboardClient& client) {
  const Board* board = ValidBoard(client);
  return board != nullptr && RowCount(*board) > (client.page() + 1) * LeaderboardPageRows;
}

// A row's five columns; `pilot` stands in the Pilot column.
void DrawEntry(const BoardRow& row, const char* pilot, float top, Color colour) {
  DrawLabel(TextFormat("#%d", row.rank), 170, top, 17, colour);
  DrawLabel(pilot, 286, top, 17, colour);
  DrawLabel(TextFormat("%d", row.level), 528, top, 17, colour, true);
  // The cast makes the argument match %lld on platforms where a 64-bit integer is a plain long.
  DrawLabel(TextFormat("%lld", static_cast<long long>(row.turns)), 637, top, 16, colour, true);
  DrawLabel(TextFormat("%lld", static_cast<long long>(row.ships)), 749, top, 16, colour, true);
}

void DrawRows(const LeaderboardClient& client, const Board& board) {
  const int32_t first = client.page() * LeaderboardPageRows;
  const int32_t end = std::min(RowCount(board), first + LeaderboardPageRows);
  for (int32_t i = first; i < end; ++i) {
    const BoardRow& row = board.rows[static_cast<std::size_t>(i)];
    DrawEntry(row, row.name.c_str(), RowTop + static_cast<float>(i - first) * RowHeight,
              row.me ? Accent : TextPrimary);
  }
  if (client.stale()) {
    // The board kept from the last answer: said plainly, in the place of
    // the places line, so nobody takes it for today's standings.
    const std::string mark = "Not current. " + client.message();
    DrawLabel(mark.c_str(), 480, 349, 16, ErrorText, true);
    if (board.rows.empty()) DrawLabel("Be the first to clear a level.", 480, 224, 20, TextSecondary, true);
  } else if (board.rows.empty()) {
    DrawLabel("Be the first to clear a level.", 480, 224, 20, TextSecondary, true);
  } else {
    // Row indexes count within the held rows, and offset shifts them to places on the whole board.
    // With offset 40 and 12 rows, page 1 has first 6 and end 12 and reads "Places 47 - 52".
    DrawLabel(TextFormat("Places %d - %d of %d", first + board.offset + 1, end + board.offset, board.total), 480, 349,
              16, TextSecondary, true);
  }
}

void DrawOwnBar(const LeaderboardClient& client, const Board& board, Vector2 pointer) {
  const bool ranked = board.ownRank > 0;
  // Noted as a button only when ranked, the same condition under which Press reacts to the bar
  // while a board is shown.
  if (ranked) NoteDrawnButton(LeaderboardOwnBar);
  DrawRectangleRec(LeaderboardOwnBar, ranked && Hovered(LeaderboardOwnBar, pointer) ? ButtonHover : ButtonFill);
  DrawRectangleLinesEx(LeaderboardOwnBar, 1.0f, ButtonHover);
  if (!ranked) {
    DrawLabel("Your rank: clear a level to qualify", 480, 389.5f, 20, TextSecondary, true);
    return;
  }
  DrawEntry(board.own, client.near() ? "Your rank" : "Your rank / Nearby", 389, Accent);
}

}  // namespace

void DrawLeaderboard(const LeaderboardClient& client, Vector2 pointer) {
  DrawPanel(LeaderboardPanel);
  DrawLabel("Leaderboard", 480, 61, 32, TextPrimary, true);
  DrawLabel(TextFormat("Universe %d  /  %s  /  %s", client.universe(),
                       DifficultyName(static_cast<Difficulty>(client.difficulty())),
                       client.near() ? "Near you" : "Top 100"),
            480, 105, 19, Accent, true);
  DrawLabel("Rank", 170, 140, 16, TextSecondary);
  DrawLabel("Pilot", 286, 140, 16, TextSecondary);
  DrawLabel("Level", 528, 140, 16, TextSecondary, true);
  DrawLabel("Turns", 637, 140, 16, TextSecondary, true);
  DrawLabel("Ships", 749, 140, 16, TextSecondary, true);

  const Board* board = ValidBoard(client);
  if (board != nullptr) {
    DrawRows(client, *board);
    DrawOwnBar(client, *board, pointer);
  } else {
    const std::string& message = client.message();
    DrawLabel(message.empty() ? LoadingRankingsText : message.c_str(), 480, 225, 19, TextSecondary, true);
    // Takes the place of the own rank bar, which needs a board. Press retries under the same
    // condition: no board, but a message.
    if (!message.empty()) DrawButton(LeaderboardOwnBar, "Try again", pointer);
  }

  DrawButton(LeaderboardPrevious, "Previous", pointer, board != nullptr && client.page() > 0);
  DrawButton(LeaderboardTop, "Top 100", pointer, client.near());
  DrawButton(LeaderboardBack, "Back", pointer);
  DrawButton(LeaderboardNext, "Next", pointer, MorePages(client));
}

namespace {

LeaderboardAction Press(LeaderboardClient& client, LeaderboardScreenState& state, Vector2 point) {
  const int32_t universe = client.universe();
  const int32_t difficulty = client.difficulty();
  const Board* board = ValidBoard(client);
  if (Pressed(LeaderboardBack, point)) {
    state.swiping = false;
    return LeaderboardAction::Back;
  }
  if (Pressed(LeaderboardTop, point)) {
    if (client.near()) client.SelectBoard(universe, difficulty, false);
  } else if (Pressed(LeaderboardOwnBar, point)) {
    if (board == nullptr && !client.message().empty()) {
      // Keeps the present near or top choice, so a retry asks for the same view again.
      client.SelectBoard(universe, difficulty, client.near());  // "Try again"
    } else if (board != nullptr && board->ownRank > 0) {
      client.SelectBoard(universe, difficulty, true);
    }
  } else if (Pressed(LeaderboardPrevious, point)) {
    client.StepPage(-1);
  } else if (Pressed(LeaderboardNext, point)) {
    client.StepPage(1);
  } else if (Pressed(LeaderboardList, point)) {
    state.swiping = true;
    state.swipeStartY = point.y;
  }
  return LeaderboardAction::None;
}

// Ends the gesture begun by a press on the list; without one it does nothing, so releases after
// button presses are ignored.
void Release(LeaderboardClient& client, LeaderboardScreenState& state, Vector2 point) {
  if (!state.swiping) return;
  state.swiping = false;
  const float moved = point.y - state.swipeStartY;
  // A move of exactly 25 units still counts as a tap. A press at y 300 released at 260 gives -40
  // and steps to the next page.
  if (std::fabs(moved) > LeaderboardSwipeUnits) {
    client.StepPage(moved < 0 ? 1 : -1);  // up shows the rows below
    return;
  }
  const Board* board = ValidBoard(client);
  // Only the top view reacts to a tap. A release above the list would give a negative row, hence
  // the last test.
  if (client.near() || board == nullptr || point.y < LeaderboardList.y) return;
  // On page 1 with six rows to a page, a tap at y 230 gives floor(66 / 30) = 2, so index 8.
  const int32_t index =
      client.page() * LeaderboardPageRows + static_cast<int32_t>(std::floor((point.y - LeaderboardList.y) / RowHeight));
  // The bound comes first because a short last page leaves bands with no row behind them.
  if (index < RowCount(*board) && board->rows[static_cast<std::size_t>(index)].me) {
    client.SelectBoard(client.universe(), client.difficulty(), true);
  }
}

}  // namespace

LeaderboardAction HandleLeaderboardInput(LeaderboardClient& client, LeaderboardScreenState& state, PointerKind kind,
                                         Vector2 point, float wheel) {
  switch (kind) {
    case PointerKind::Press: return Press(client, state, point);
    case PointerKind::Release: Release(client, state, point); break;
    // Forgets the press, so a later release neither pages nor taps.
    case PointerKind::Cancel: state.swiping = false; break;
    case PointerKind::Wheel:
      if (Pressed(LeaderboardList, point) && wheel != 0.0f) client.StepPage(wheel < 0.0f ? 1 : -1);
      break;
    default: break;
  }
  return LeaderboardAction::None;
}

void DigestFields(StateDigest& d, const BoardRow& row) {
  // The binding must name every field, so adding one to the struct stops the build here until the
  // digest is looked at again.
  const auto& [rank, name, level, turns, ships, me] = row;
  d.Add(rank, name, level, turns, ships, me);
}

void DigestFields(StateDigest& d, const Board& board) {
  const auto& [valid, total, offset, ownRank, own, rows] = board;
  d.Add(valid, total, offset, ownRank, own, rows);
}

// Reads accessors instead of binding fields, so the compiler won't notice an omission: a newly
// drawn client value must be added by hand.
void DigestFields(StateDigest& d, const LeaderboardClient& client) {
  // What the screen draws; the upload queue shows nowhere.
  d.Add(client.near(), client.page(), client.message(), client.board(), client.stale(), client.universe(),
        client.difficulty());
}

void DigestFields(StateDigest& d, const LeaderboardScreenState& state) {
  const auto& [swiping, swipeStartY] = state;
  d.Add(swiping, swipeStartY);
}

void DigestFields(StateDigest& d, const LeaderboardView& view) {
  const auto& [client, screen] = view;
  d.Add(client, screen);
}

}  // namespace varnstar
