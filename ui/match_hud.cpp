/*
 * Lays out and draws the match screen's controls over the galaxy: top bar, player line, send
 * control, arrivals and status. The layout functions return plain rectangles in canvas units, and
 * the drawing code asks them again on each call instead of storing the result. The floating
 * control is the exception: PlaceFloatingControl writes its rectangle into the session, and
 * ComputeControlLayout builds the parts from that corner. DrawMatchScreen takes one plan from the
 * session, hands it to both the scene and the control, and paints from back to front. The drawing
 * functions only read the session.
 */
#include "ui/match_hud.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "sim/match.h"
#include "ui/canvas.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace varnstar {

namespace {

constexpr float ControlHeight = 52.0f;
constexpr Color ResetRed{255, 103, 100, 255};

// Returns p itself when it lies inside, so the distance to the rectangle is then zero. Width and
// height must not be negative, as std::clamp needs ordered limits.
Vector2 NearestOnRect(Vector2 p, Rectangle r) {
  return {std::clamp(p.x, r.x, r.x + r.width), std::clamp(p.y, r.y, r.y + r.height)};
}

float DistanceSquared(Vector2 a, Vector2 b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// The comparison is strict: a circle that just touches the edge does not overlap.
bool RectOverlapsCircle(Rectangle r, Vector2 c, float radius) {
  return DistanceSquared(NearestOnRect(c, r), c) < radius * radius;
}

bool RectsOverlap(Rectangle a, Rectangle b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

// Turn-based play needs 48 more units for its extra buttons, and the slider gives up the rest; see
// `d` in ComputeControlLayout.
float FloatingControlWidth(const Match& match) { return match.mode == MatchMode::TurnBased ? 332.0f : 284.0f; }

ControlLayout ComputeControlLayout(const MatchSession& session, bool floating) {
  ControlLayout layout;
  layout.floating = floating;
  // The bottom bar has fixed places and leaves body and grip at their defaults. The slider and the
  // presets share one area, because DrawControl shows one or the other.
  if (!floating) {
    layout.sliderArea = {710, 478, 240, 48};
    layout.sliderY = 502;
    layout.presets[0] = {715, 480, 66, 46};
    layout.presets[1] = {791, 480, 66, 46};
    layout.presets[2] = {867, 480, 73, 46};
    layout.reset = {434, 479, 78, 46};
    layout.autoBox = {518, 479, 78, 46};
    layout.selectMore = {299, 479, 129, 46};
    layout.sendCaption = {608, 479, 94, 15};
    layout.amountBox = {608, 496, 94, 28};
    return layout;
  }
  const bool turnBased = session.match.mode == MatchMode::TurnBased;
  const float w = FloatingControlWidth(session.match);
  const float h = ControlHeight;
  const float x = session.control.rect.x, y = session.control.rect.y;
  // What remains for the slider after the 56-wide grip, the buttons and the gaps: 332 - 60 - 144 =
  // 128 in turn-based play, with three buttons, and 284 - 60 - 48 = 176 in real time, with one.
  const float d = turnBased ? w - 60.0f - 144.0f : w - 60.0f - 48.0f;
  layout.body = {x, y, w, h};
  layout.grip = {x, y, 56, h};
  layout.sliderArea = {x + 56, y + 4, d, h - 8};
  layout.sliderY = y + h / 2.0f;
  // Two gaps of 4 separate the three presets, so they fill the slider's width exactly: 3 * 40 + 8
  // = 128 in turn-based play.
  const float presetWidth = (d - 8.0f) / 3.0f;
  for (int i = 0; i < 3; ++i) {
    layout.presets[i] = {x + 56 + static_cast<float>(i) * (presetWidth + 4.0f), y + 4, presetWidth, h - 8};
  }
  layout.selectMore = {x + 56 + d + 4, y + 4, 44, 44};
  // In real time this rectangle starts at the body's right edge and autoBox lies beyond it.
  // DrawControl returns before drawing either in that mode.
  layout.reset = {x + 56 + d + 52, y + 4, 44, 44};
  layout.autoBox = {x + 56 + d + 100, y + 4, 44, 44};
  return layout;
}

// Chooses a spot for the control near the last selected source by scoring a set of candidate
// corners. Planet circles forbid a spot, while other overlaps only make it dearer. The size is set
// and placedByHand cleared even when there is no valid source; the position then stays as it was.
void PlaceFloatingControl(MatchSession& session, const MapView& view) {
  const auto& sources = session.orders.selection.sources;
  session.control.placedByHand = false;
  const float w = FloatingControlWidth(session.match);
  const float h = ControlHeight;
  session.control.rect.width = w;
  session.control.rect.height = h;
  if (sources.empty()) return;
  const int32_t last = sources.back();
  if (last < 0 || static_cast<size_t>(last) >= session.match.planets.size()) return;
  const Vector2 a = view.PlanetOnCanvas(session.match.planets[static_cast<size_t>(last)]);
  const Rectangle area = view.MapArea();
  // With the anchor planet scrolled out of the map area, the control parks in the top bar. Its y
  // of 6 is below 64, which is what makes DrawTopBar leave out the title there.
  if (!CheckCollisionPointRec(a, area)) {
    session.control.rect.x = 4;
    session.control.rect.y = 6;
    return;
  }
  const float m = view.zoom * PlanetTapReach;
  auto clampX = [&](float x) { return std::clamp(x, 6.0f, 954.0f - w); };
  // The lower limit 482 plus the height of 52 ends at 534, leaving the same margin of 6 at the
  // canvas edge as clampX keeps at the sides.
  auto clampY = [&](float y) { return std::clamp(y, 102.0f, 482.0f); };
  // The first entry of each list must stay the spot centred on the anchor: the scoring below
  // measures from it and falls back to it. The others are the edges of the allowed area.
  std::vector<float> xs{clampX(a.x - w / 2.0f), clampX(6.0f), clampX(954.0f - w)};
  std::vector<float> ys{clampY(a.y - 26.0f), clampY(102.0f), clampY(482.0f)};
  std::vector<Vector2> onScreen;
  for (const Planet& planet : session.match.planets) {
    const Vector2 p = view.PlanetOnCanvas(planet);
    // Planets outside the map area neither block the control nor offer spots.
    if (!CheckCollisionPointRec(p, area)) continue;
    // Recorded before the row test, because a planet that offers no spots must still be able to
    // refuse one.
    onScreen.push_back(p);
    // Planets beside the anchor's row offer the spots around themselves.
    if (std::fabs(p.y - a.y) > 2.0f * m + h + 60.0f) continue;
    // These spots clear the planet's circle by 2 units, and the refusal test below uses m + 1, so
    // rounding does not make a planet reject its own spots. Above, the 54 is the control's height
    // of 52 plus that gap of 2.
    xs.push_back(clampX(p.x - m - 2.0f - w));
    xs.push_back(clampX(p.x + m + 2.0f));
    ys.push_back(clampY(p.y - m - 54.0f));
    ys.push_back(clampY(p.y + m + 2.0f));
    // This pair clears the wider box tested below by one unit. The control ends at p.y - 48 where
    // the box starts at p.y - 47, or starts at p.y + 55 where the box ends at p.y + 54.
    ys.push_back(clampY(p.y - 100.0f));
    ys.push_back(clampY(p.y + 55.0f));
  }
  const float x0 = xs[0], y0 = ys[0];
  float bestCost = std::numeric_limits<float>::infinity();
  Vector2 best{x0, y0};
  // Each x is tried with each y, so a spot may mix the sides of two planets. Ten planets near the
  // row give 23 * 43 = 989 spots, each tested against the planets on screen; the row test above
  // keeps this number down.
  for (float y : ys) {
    for (float x : xs) {
      const Rectangle r{x, y, w, h};
      bool refused = false;
      // The gap to the anchor weighs fully and the shift from the centred spot at 0.15, both
      // squared. A spot shifted by 100 units with a gap of 30 costs 1500 + 900 = 2400.
      float cost = 0.15f * ((y - y0) * (y - y0) + (x - x0) * (x - x0)) + DistanceSquared(a, NearestOnRect(a, r));
      for (const Vector2& p : onScreen) {
        if (RectOverlapsCircle(r, p, m + 1.0f)) {
          refused = true;
          break;
        }
        // A soft penalty, as much as a gap of 50 units to the anchor costs, added once per planet.
        // On a crowded map the control may thus cover such a box rather than go far away.
        if (RectsOverlap(r, {p.x - 40.0f, p.y - 47.0f, 80.0f, 101.0f})) cost += 2500.0f;
      }
      // Equal cost keeps the earlier spot, so repeats produced by clamping change nothing. If all
      // spots are refused, `best` remains the centred one.
      if (refused || cost >= bestCost) continue;
      bestCost = cost;
      best = {x, y};
    }
  }
  session.control.rect.x = best.x;
  session.control.rect.y = best.y;
}

// Maps a pointer x to a percentage along the track, which is inset by 12 at both ends just as
// DrawControl draws it; the insets must agree. Positions beyond the ends give 0 or 100. The area
// must be wider than 24.
double SliderSendPercent(float x, const Rectangle& area, bool snap) {
  const double left = area.x + 12.0, span = area.width - 24.0;
  const double percent = std::clamp((x - left) / span, 0.0, 1.0) * 100.0;
  // Values that round to 90 or more jump to 100, so sending everything does not need an exact hit.
  // On the bottom bar's track of 216, 193 units give 89.35 and stay, while 194 give 89.81 and
  // become 100.
  if (snap && std::lround(percent) > 89) return 100.0;
  return percent;
}

std::vector<ArrivalGroup> IncomingGroups(const Match& match, int32_t planet, double now) {
  // The key merges fleets of one owner with the same remaining time: 5 and 7 ships become one
  // group of 12. The map's order, by time and then owner, carries over to the result, and
  // DrawArrivalsStrip relies on the first group being the soonest.
  std::map<std::pair<int64_t, int32_t>, int64_t> groups;
  for (const Fleet& fleet : match.fleets) {
    if (static_cast<int64_t>(fleet.destination) != planet) continue;
    groups[{RemainingTime(match, fleet.arrivalTick, now), fleet.owner}] += fleet.ships;
  }
  std::vector<ArrivalGroup> out;
  for (const auto& [key, ships] : groups) out.push_back({key.first, key.second, ships});
  return out;
}

// The panel grows upwards from a fixed bottom at 463, just above the bottom bar. Seven groups give
// 6 rows, 2 pages and a height of 82 + 174 + 54 = 310, so its top is at 153. No groups still count
// as one page. Rows follow the total and not the page, so the panel keeps its size while paging.
ArrivalsPanelLayout LayoutArrivalsPanel(size_t groups) {
  ArrivalsPanelLayout layout;
  layout.rows = static_cast<int32_t>(std::min<size_t>(6, groups));
  layout.pager = groups > 6;
  layout.pages = static_cast<int32_t>(std::max<size_t>(1, (groups + 5) / 6));
  const float height = 82.0f + 29.0f * static_cast<float>(layout.rows) + (layout.pager ? 54.0f : 0.0f);
  layout.rect = {12, 463 - height, 336, height};
  layout.close = {267, layout.rect.y + 4, 82, 44};
  layout.previous = {24, 411, 96, 44};
  layout.next = {240, 411, 96, 44};
  return layout;
}

// ---- drawing -----------------------------------------------------------------

namespace {

std::string TimeText(const Match& match, int64_t time) {
  if (match.mode == MatchMode::TurnBased) {
    if (time <= 1) return "Next turn";
    // The std::string return copies the text out of raylib's TextFormat buffer, which later calls
    // reuse.
    return TextFormat("In %d turns", static_cast<int>(time));
  }
  if (time <= 1) return "Now";
  return TextFormat("In %ds", static_cast<int>(time));
}

void DrawTopBar(const MatchContext& c, Vector2 pointer) {
  const MatchSession& s = *c.session;
  const Match& match = s.match;
  DrawRectangle(0, 0, 960, 64, ButtonFill);
  DrawLineEx({0, 64}, {960, 64}, 1.0f, ButtonHover);
  const bool floating = !c.display.bottomBar;
  // A control parked in the top bar would cover the title. The first conditions match those under
  // which DrawMatchScreen shows the floating control, so the title returns whenever the control is
  // hidden.
  const bool controlDocked = floating && ControlActive(s) && !c.covers.options && s.control.rect.y < 64.0f;
  if (!controlDocked) DrawLabel("Varnstar", 20, 18, 28, TextPrimary);
  DrawButton(OptionsButton, "Options", pointer, true);

  if (match.mode == MatchMode::TurnBased) {
    // Ticks count from zero and turns from one, so the first TicksPerTurn ticks read as turn 1.
    DrawLabel(TextFormat("Turn  %d", static_cast<int>(match.tick / TicksPerTurn + 1)), 474, 23, 20, TextSecondary);
  } else {
    // Ten ticks make a second: tick 754 is 75 seconds and reads 01:15.
    const int64_t seconds = match.tick / 10;
    DrawLabel(TextFormat("%s  %02d:%02d", s.paused ? "Paused" : "Real time", static_cast<int>(seconds / 60),
                         static_cast<int>(seconds % 60)),
              474, 23, 20, TextSecondary);
  }

  const bool over = MatchOverOrLost(match);
  const TurnButtonFace turn = TurnButtonState(s);
  if (!turn.label.empty()) DrawButton(TurnButton, turn.label.c_str(), pointer, turn.enabled);
  if (OnlineRoomMatch(s)) {
    DrawButton(RightButton, "Leave room", pointer, !over);
  } else {
    // After the end this button works only if the context allows it, whereas leaving a room is
    // possible only before the end.
    DrawButton(RightButton, "New game", pointer, !over || c.newGameWhenFinished);
  }
}

void DrawPlayerLine(const MatchContext& c, Vector2 pointer) {
  const MatchSession& s = *c.session;
  const Match& match = s.match;
  DrawLabel("You", 20, 80, 16, Accent);
  DrawLabel("Neutral", 66, 80, 16, OwnerColour(0));
  if (OnlineRoomMatch(s)) {
    const OnlineClient& client = *s.online.client;
    DrawLabel(TextFormat("Player %d", client.seat), 142, 80, 16, Accent);
    DrawLabel(TextFormat("Room %s", client.roomCode.c_str()), 282, 80, 16, TextSecondary);
    DrawLabel(OnlineRoomLine(s).c_str(), 480, 80, 16, Accent);
    if (ClearOrdersShown(s)) {
      DrawButton(ClearOrdersButton, "", pointer, true);
      DrawLabel("Clear orders", 857, 75, 20, TextPrimary, true);
    }
    // With the bottom bar, DrawMatchScreen puts the message at this same place itself, so drawing
    // it here too would print it twice.
    if (!c.display.bottomBar && !client.message.empty())
      DrawLabel(client.message.c_str(), 282, 102, 15, TextSecondary);
    return;
  }
  const char* difficulty = DifficultyName(match.difficulty);
  if (match.rivalCount <= 1) {
    DrawLabel(TextFormat("Rival AI (%s)", difficulty), 142, 80, 16, OwnerColour(2));
  } else {
    DrawLabel(TextFormat("Rivals (%s)", difficulty), 142, 80, 16, TextPrimary);
    for (int i = 1; i <= match.rivalCount; ++i) {
      const Vector2 centre{293.0f + 29.0f * static_cast<float>(i - 1), 87.0f};
      // Owner 0 is neutral and 1 is the player, so rival i has the colour of owner i + 1.
      DrawCircleV(centre, 11, OwnerColour(i + 1));
      const char* number = TextFormat("%d", i);
      DrawLabel(number, centre.x, centre.y - 7.0f, 14, Background, true);
    }
  }
  if (s.campaign) {
    DrawLabel(TextFormat("Universe %d  /  Level %d", s.universe, s.level), match.rivalCount <= 1 ? 310.0f : 440.0f, 80,
              16, TextSecondary);
  }
}

void DrawStatus(const MatchSession& s) {
  const StatusLines lines = BottomStatus(s);
  DrawLabel(lines.heading.c_str(), 20, 475, 24, TextPrimary);
  const float width = MeasureLabel(lines.message.c_str(), 16);
  // Shrinks a long message to about 570 units, as 9120 is 16 * 570. A width of 760 at size 16
  // gives size 12, and the y below moves down by 2 to keep the line centred.
  const float size = std::min(16.0f, std::floor(9120.0f / std::max(width, 1.0f)));
  DrawLabel(lines.message.c_str(), 20, 507 + (16 - size) / 2, size, TextSecondary);
}

// Shows one arrival time for the planet, in one line. Turn-based play always shows the next turn,
// even when nothing lands then; real time shows the soonest group. `planet` must be a valid index,
// as it is used unchecked.
void DrawArrivalsStrip(const MatchContext& c, Vector2 pointer, int32_t planet) {
  const MatchSession& s = *c.session;
  const Match& match = s.match;
  const double now = GalaxyNow(match, 0.0);
  const std::vector<ArrivalGroup> groups = IncomingGroups(match, planet, now);
  DrawButton(ArrivalsStrip, "", pointer, true);

  std::string title = "Arrivals";
  int64_t shown = -1;
  if (match.mode == MatchMode::TurnBased) {
    title = "Next turn";
    shown = 1;
  } else if (!groups.empty()) {
    shown = groups.front().time;
    title = shown <= 1 ? "Now" : TextFormat("In %ds", static_cast<int>(shown));
  }
  title += " at";
  DrawLabel(title.c_str(), 22, 478, 17, TextPrimary);
  const float nameLeft = 22 + MeasureLabel(title.c_str(), 17) + 5;
  const std::string& name = match.planets[static_cast<size_t>(planet)].name;
  if (nameLeft < 256) DrawFittedText(name.c_str(), {nameLeft, 478 + 8.5f - 11, 256 - nameLeft, 22}, 17, TextSecondary);

  // The chevron points up while the panel is closed (it opens upwards).
  const float cy = 486;
  if (s.arrivalsPanel.expanded) {
    DrawLineEx({266, cy - 3}, {272, cy + 3}, 2, Accent);
    DrawLineEx({272, cy + 3}, {278, cy - 3}, 2, Accent);
  } else {
    DrawLineEx({266, cy + 3}, {272, cy - 3}, 2, Accent);
    DrawLineEx({272, cy - 3}, {278, cy + 3}, 2, Accent);
  }

  // The pointers refer into `groups`, which must not change while they are in use.
  std::vector<const ArrivalGroup*> shownGroups;
  for (const ArrivalGroup& g : groups) {
    if (g.time == shown) shownGroups.push_back(&g);
  }
  if (shownGroups.empty()) {
    if (groups.empty()) {
      DrawLabel("No incoming ships", 24, 504, 18, TextSecondary);
    } else {
      // Reached only in turn-based play, since real time takes its shown time from an existing
      // group. That is why the text can speak of turns.
      DrawLabel(TextFormat("None / next in %d turns", static_cast<int>(groups.front().time)), 24, 504, 18,
                TextSecondary);
    }
    return;
  }
  float x = 24;
  for (size_t i = 0; i < shownGroups.size(); ++i) {
    const std::string entry =
        OwnerName(shownGroups[i]->owner, false) + " " + std::to_string(static_cast<long long>(shownGroups[i]->ships));
    const float w = MeasureLabel(entry.c_str(), 18);
    if (x + w > 279) {
      // The count includes the entry that did not fit: with five groups and the third too wide, it
      // reads +3.
      DrawLabel(TextFormat("+%d", static_cast<int>(shownGroups.size() - i)), x, 504, 18, TextSecondary);
      break;
    }
    DrawLabel(entry.c_str(), x, 504, 18, OwnerColour(shownGroups[i]->owner));
    x += w + 12;
  }
}

void DrawArrivalsPanel(const MatchContext& c, Vector2 pointer, int32_t planet) {
  const MatchSession& s = *c.session;
  const Match& match = s.match;
  const std::vector<ArrivalGroup> groups = IncomingGroups(match, planet, GalaxyNow(match, 0.0));
  const ArrivalsPanelLayout layout = LayoutArrivalsPanel(groups.size());
  const Rectangle r = layout.rect;
  DrawRectangleRec(r, ButtonFill);
  DrawRectangleLinesEx(r, 1, ButtonHover);
  const std::string title = "Arrivals / " + match.planets[static_cast<size_t>(planet)].name;
  DrawFittedText(title.c_str(), {17, r.y + 4, 220, 40}, 22, TextPrimary);
  DrawButton(layout.close, "Close", pointer, true);
  DrawLabel("Arrival", 24, r.y + 54, 15, TextSecondary);
  DrawLabel("Team", 165, r.y + 54, 15, TextSecondary);
  DrawFittedText("Ships", {240, r.y + 54, 96, 15}, 15, TextSecondary, true);
  DrawLineEx({24, r.y + 74}, {336, r.y + 74}, 1, ButtonHover);
  // The stored page can lie past the end once fleets have landed. With page 3 stored and 8 groups
  // left there are 2 pages, so page 2 is drawn, with groups 6 and 7 counted from zero. The session
  // keeps its value.
  const int32_t page = std::clamp(s.arrivalsPanel.page, 1, layout.pages);
  const size_t first = static_cast<size_t>(page - 1) * 6;
  for (size_t i = first; i < std::min(groups.size(), first + 6); ++i) {
    const float y = r.y + 81 + 29.0f * static_cast<float>(i - first);
    const ArrivalGroup& g = groups[i];
    DrawLabel(TimeText(match, g.time).c_str(), 24, y, 18, TextPrimary);
    DrawLabel(OwnerName(g.owner, false).c_str(), 165, y, 18, OwnerColour(g.owner));
    DrawFittedText(TextFormat("%lld", static_cast<long long>(g.ships)), {240, y, 96, 18}, 18, TextPrimary, true);
  }
  if (layout.pager) {
    DrawButton(layout.previous, "Previous", pointer, page > 1);
    DrawLabel(TextFormat("%d / %d", page, layout.pages), 180, 425, 18, TextSecondary, true);
    DrawButton(layout.next, "Next", pointer, page < layout.pages);
  }
}

void DrawPlusIcon(Rectangle r, Color colour) {
  const Vector2 c{r.x + r.width / 2, r.y + r.height / 2};
  DrawLineEx({c.x - 9, c.y}, {c.x + 9, c.y}, 3, colour);
  DrawLineEx({c.x, c.y - 9}, {c.x, c.y + 9}, 3, colour);
}

void DrawResetIcon(Rectangle r) {
  const Vector2 c{r.x + r.width / 2, r.y + r.height / 2};
  DrawLineEx({c.x - 7, c.y - 7}, {c.x + 7, c.y + 7}, 3, ResetRed);
  DrawLineEx({c.x - 7, c.y + 7}, {c.x + 7, c.y - 7}, 3, ResetRed);
}

void DrawAutoIcon(Rectangle r, Color colour) {
  const Vector2 c{r.x + r.width / 2, r.y + r.height / 2};
  DrawRing(c, 8, 11, 25, 308, 24, colour);
  // The arrow head sits at the open end of the ring, pointing along it.
  const float a = 308.0f * DEG2RAD;
  // 9.5 is the middle of the ring's band from 8 to 11. With y pointing down, growing angles run
  // clockwise on screen, and `along` points that way.
  const Vector2 tip{c.x + 9.5f * std::cos(a), c.y + 9.5f * std::sin(a)};
  const Vector2 along{-std::sin(a), std::cos(a)};
  const Vector2 out{std::cos(a), std::sin(a)};
  const Vector2 p1{tip.x + along.x * 5, tip.y + along.y * 5};
  const Vector2 p2{tip.x - out.x * 5, tip.y - out.y * 5};
  const Vector2 p3{tip.x + out.x * 5, tip.y + out.y * 5};
  // Either winding: the triangle is drawn both ways round.
  DrawTriangle(p1, p2, p3, colour);
  DrawTriangle(p1, p3, p2, colour);
}

// Draws the send control in either layout from the rectangles of ComputeControlLayout. The bottom
// bar shows it even with nothing to send, so a missing plan must be handled: the amount becomes a
// dash and the buttons at the end are left out.
void DrawControl(const MatchContext& c, Vector2 pointer, const std::optional<SendPlan>& plan) {
  const MatchSession& s = *c.session;
  const bool floating = !c.display.bottomBar;
  const ControlLayout layout = ComputeControlLayout(s, floating);
  const bool turnBased = s.match.mode == MatchMode::TurnBased;
  const bool active = ControlActive(s);

  if (floating) {
    const Rectangle body = layout.body;
    const std::optional<int32_t> focused = FocusedPlanet(s);
    if (focused) {
      const Planet& planet = s.match.planets[static_cast<size_t>(*focused)];
      const Vector2 centre = c.view->PlanetOnCanvas(planet);
      if (CheckCollisionPointRec(centre, c.view->MapArea())) {
        const Vector2 to = NearestOnRect(centre, body);
        const float dx = to.x - centre.x, dy = to.y - centre.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        // The line starts 9 units outside the disc, scaled as the planet is drawn: radius 20 at
        // zoom 1.5 and scale 1 gives 29 * 1.5 = 43.5.
        const float rim = (PlanetRadius(planet) + 9.0f) * c.view->zoom * c.view->PlanetScale();
        // Skips the line when the control reaches inside the rim, where it would point backwards;
        // this also avoids dividing by a zero length.
        if (length > rim) {
          const Vector2 from{centre.x + dx / length * rim, centre.y + dy / length * rim};
          DrawLineEx(from, to, 1.5f, ButtonHover);
        }
      }
    }
    DrawRectangleRec(body, ButtonFill);
    DrawRectangleLinesEx(body, 1, ButtonHover);
    const char* total = TextFormat("%lld", static_cast<long long>(plan ? plan->total : 0));
    const float width = MeasureLabel(total, 22);
    // Keeps the total within about 43 units so that it fits the grip: a width of 86 halves the
    // size to 11.
    const float size = std::min(22.0f, 22.0f * 43.0f / std::max(width, 1.0f));
    DrawLabel(total, body.x + 29, body.y + (body.height - 9 - size) / 2, size, TextPrimary, true);
    for (float dx : {23.0f, 29.0f, 35.0f}) DrawCircleV({body.x + dx, body.y + body.height - 9}, 1.6f, TextSecondary);
  } else {
    DrawFittedText("Send", layout.sendCaption, 15, TextSecondary);
    if (plan) {
      DrawFittedText(TextFormat("%lld", static_cast<long long>(plan->total)), layout.amountBox, 24, TextPrimary);
    } else {
      DrawFittedText("-", layout.amountBox, 24, TextSecondary);
    }
  }

  if (c.display.presetButtons) {
    for (int i = 0; i < 3; ++i) {
      const int32_t preset = PresetPercents[i];
      const bool selected = PresetSelected(preset, s, plan);
      const Rectangle r = layout.presets[i];
      if (floating) {
        DrawChoiceButton(r, "", selected, pointer, true);
        const Rectangle gauge{r.x + r.width / 2 - 14, r.y + r.height / 2 - 6, 28, 12};
        const Color colour = selected ? ButtonFill : Accent;
        DrawRectangleLinesEx(gauge, 1, colour);
        // The filled part is 24 wide at 100 percent, which leaves the gauge's inset of 2 at both
        // ends; 50 percent fills 12.
        DrawRectangleRec({gauge.x + 2, gauge.y + 2, static_cast<float>(preset) * 24.0f / 100.0f, 8}, colour);
      } else {
        DrawChoiceButton(r, TextFormat("%d%%", preset), selected, pointer, true);
      }
    }
  } else {
    const Rectangle a = layout.sliderArea;
    DrawSlider(a.x + 12, a.x + a.width - 12, layout.sliderY, static_cast<float>(ShownPercent(s, plan)), Accent,
               c.gestures->sliderDrag);
  }

  if (!plan || !active) return;
  const Selection& selection = s.orders.selection;
  // The check box returns the colour for its content, so the icon or label drawn on top matches
  // its state.
  const Color moreColour = DrawCheckBox(layout.selectMore, selection.selectMore, Hovered(layout.selectMore, pointer));
  if (floating) {
    DrawPlusIcon(layout.selectMore, moreColour);
  } else {
    DrawLabel("Select More", layout.selectMore.x + layout.selectMore.width / 2,
              layout.selectMore.y + (layout.selectMore.height - 20) / 2, 20, moreColour, true);
  }
  if (!turnBased) return;
  if (floating) {
    DrawButton(layout.reset, "", pointer, true);
    DrawResetIcon(layout.reset);
  } else {
    DrawButton(layout.reset, "Reset", pointer, true);
  }
  const Color autoColour = DrawCheckBox(layout.autoBox, selection.autoMode, Hovered(layout.autoBox, pointer));
  if (floating) {
    DrawAutoIcon(layout.autoBox, autoColour);
  } else {
    DrawLabel("Auto", layout.autoBox.x + layout.autoBox.width / 2, layout.autoBox.y + (layout.autoBox.height - 20) / 2,
              20, autoColour, true);
  }
}

}  // namespace

namespace {

// Over the top of the map in both layouts: the bottom bar's own status is
// hidden once the tapped planet is inspected, and the floating layout has none.
// Below where a notice of a waiting invitation goes.
void DrawOrdersRefused() {
  const char* text = "Orders reopen when the turn finishes.";
  const float width = MeasureLabel(text, 18) + 28;
  const Rectangle box{480 - width / 2, 142, width, 30};
  DrawRectangleRec(box, ButtonFill);
  DrawRectangleLinesEx(box, 1, Warning);
  DrawLabel(text, 480, box.y + 6, 18, Warning, true);
}

}  // namespace

// Paints the scene first and the controls over it. The top bar must come before the control, which
// may be parked on it, and the arrivals panel after the control.
void DrawMatchScreen(const MatchContext& c, Vector2 pointer, const ScreenCamera& camera) {
  const MatchSession& s = *c.session;
  const bool floating = !c.display.bottomBar;
  const std::optional<SendPlan> plan = CurrentPlan(s);
  const bool controlShown = !floating || (ControlActive(s) && !c.covers.options);

  GalaxyScene scene;
  scene.match = &s.match;
  scene.orders = &s.orders;
  scene.view = c.view;
  scene.inspected = &s.inspected;
  scene.pathFocus = &s.pathFocus;
  scene.effects = &s.effects;
  // Points into the local `plan`, which outlives the DrawGalaxy call. A hidden control also hides
  // its plan from the scene.
  scene.plan = controlShown && plan ? &*plan : nullptr;
  scene.hidePath = c.display.hidePath;
  scene.camera = camera;
  if (OnlineRoomMatch(s)) {
    scene.online = true;
    scene.namesSeat = s.online.namesSeat;
    scene.displayLead = s.online.displayLead;
  }
  DrawGalaxy(scene);

  DrawTopBar(c, pointer);
  DrawPlayerLine(c, pointer);

  // Set only with the bottom bar, a focused planet and a match still running, so the expanded
  // panel cannot appear in the floating layout or after the end.
  int32_t listedPlanet = -1;  // the focused planet whose arrivals the bottom bar lists
  if (!floating) {
    DrawRectangleRec({0, BottomBarTop, CanvasWidth, CanvasHeight - BottomBarTop}, ButtonFill);
    DrawLineEx({0, BottomBarTop}, {CanvasWidth, BottomBarTop}, 1, ButtonHover);
    const std::optional<int32_t> focused = FocusedPlanet(s);
    if (focused && !MatchOverOrLost(s.match)) {
      listedPlanet = *focused;
      if (OnlineRoomMatch(s)) {
        const OnlineClient& client = *s.online.client;
        const bool full = !client.live && static_cast<int32_t>(client.localOrders.size()) >= client.orderLimit;
        // The client's own message takes precedence over the order limit notice.
        const char* line = !client.message.empty() ? client.message.c_str()
                           : full                  ? "Order limit reached. Commit or clear your orders."
                                                   : "";
        DrawLabel(line, 282, 102, 15, TextSecondary);
      }
      DrawArrivalsStrip(c, pointer, listedPlanet);
    } else {
      DrawStatus(s);
    }
  }
  if (controlShown) DrawControl(c, pointer, plan);
  if (listedPlanet >= 0 && s.arrivalsPanel.expanded) DrawArrivalsPanel(c, pointer, listedPlanet);
  if (s.ordersRefused && TurnRunning(s) && !MatchOverOrLost(s.match)) DrawOrdersRefused();
}

}  // namespace varnstar
