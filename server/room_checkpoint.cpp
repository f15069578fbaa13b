/*
 * Turns a RoomState into text and back. Writer appends the fields one after another without names
 * and Reader takes them in the same order, so a writing function and its reading partner must
 * change together. Reader throws Malformed at the first field that does not fit, and
 * DecodeRoomCheckpoint turns that into an empty result. Besides the syntax, the reading side
 * checks ranges and indexes that the room's code later relies on.
 */
#include "server/room_checkpoint.h"

#include <charconv>
#include <limits>
#include <stdexcept>
#include <utility>

#include "maps/map_code.h"

namespace varnstar {

namespace {

// The first word of every checkpoint; a new layout gets a new number, and
// a reader never guesses at an older one.
constexpr std::string_view CheckpointMagic = "VSROOM1";

// Numbers as decimal words, strings as "length:bytes", each followed by one
// space: names and map codes go through unchanged, whatever they contain.
class Writer {
 public:
  void Int(int64_t value) {
    text_.append(std::to_string(value)).push_back(' ');
  }
  void Uint(uint64_t value) {
    text_.append(std::to_string(value)).push_back(' ');
  }
  void Bool(bool value) { Int(value ? 1 : 0); }
  // The length counts bytes, so "ab c" becomes "4:ab c " and its inner space cannot be taken for a
  // separator.
  void Str(std::string_view value) {
    text_.append(std::to_string(value.size())).push_back(':');
    text_.append(value).push_back(' ');
  }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

// Thrown from anywhere in the reading code and caught only in DecodeRoomCheckpoint, so the read
// functions need no error results.
struct Malformed : std::runtime_error {
  Malformed() : std::runtime_error("Invalid room checkpoint") {}
};

class Reader {
 public:
  // Leaves pos_ on the save time, just past the magic word and its space.
  explicit Reader(std::string_view text) : text_(text) {
    if (text_.substr(0, CheckpointMagic.size()) != CheckpointMagic) throw Malformed();
    pos_ = CheckpointMagic.size();
    Expect(' ');
  }
  int64_t Int(int64_t low = std::numeric_limits<int64_t>::min(), int64_t high = std::numeric_limits<int64_t>::max()) {
    int64_t value = Number<int64_t>();
    if (value < low || value > high) throw Malformed();
    Expect(' ');
    return value;
  }
  uint64_t Uint() {
    uint64_t value = Number<uint64_t>();
    Expect(' ');
    return value;
  }
  // The bounds are themselves int32_t, so the cast cannot lose anything.
  int32_t Int32(int32_t low = std::numeric_limits<int32_t>::min(), int32_t high = std::numeric_limits<int32_t>::max()) {
    return static_cast<int32_t>(Int(low, high));
  }
  bool Bool() { return Int(0, 1) == 1; }
  std::string Str() {
    uint64_t size = Number<uint64_t>();
    Expect(':');
    // Compared this way round because pos_ + size could overflow for a huge size. Expect leaves
    // pos_ at most at the end of the text, so the subtraction cannot wrap.
    if (size > text_.size() - pos_) throw Malformed();
    std::string value(text_.substr(pos_, static_cast<std::size_t>(size)));
    pos_ += static_cast<std::size_t>(size);
    Expect(' ');
    return value;
  }
  // A count of records that each take at least `minBytes` of text: a
  // corrupt count cannot make the reader reserve more than the text holds.
  std::size_t Count(std::size_t minBytes) {
    // With 60 bytes left and records of at least 12, a count above 5 is refused. The bytes left
    // still include the count's own digits, which makes the bound slightly generous.
    return static_cast<std::size_t>(Int(0, static_cast<int64_t>((text_.size() - pos_) / minBytes)));
  }
  bool AtEnd() const { return pos_ == text_.size(); }

 private:
  template <typename T>
  T Number() {
    T value{};
    const char* first = text_.data() + pos_;
    const char* last = text_.data() + text_.size();
    if (first < last && *first == '+') throw Malformed();
    // from_chars skips no leading spaces, takes a minus sign only for signed types and reports
    // overflow in ec, so a value too large for T is refused rather than wrapped.
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end == first) throw Malformed();
    pos_ = static_cast<std::size_t>(end - text_.data());
    return value;
  }
  void Expect(char separator) {
    if (pos_ >= text_.size() || text_[pos_] != separator) throw Malformed();
    ++pos_;
  }

  // A view of the caller's text, which must outlive the Reader; Str copies out of it.
  std::string_view text_;
  std::size_t pos_ = 0;
};

void WriteOrders(Writer& out, const std::vector<Order>& orders) {
  out.Uint(orders.size());
  for (const Order& order : orders) {
    out.Int(order.source);
    out.Int(order.destination);
    out.Int(order.ships);
  }
}

std::vector<Order> ReadOrders(Reader& in) {
  // Three numbers of at least one digit and a space each make 6 bytes.
  std::vector<Order> orders(in.Count(6));
  for (Order& order : orders) {
    order.source = in.Int32();
    order.destination = in.Int32();
    order.ships = in.Int32();
  }
  return orders;
}

void WriteFleet(Writer& out, const Fleet& fleet) {
  out.Int(fleet.owner);
  out.Uint(fleet.source);
  out.Uint(fleet.destination);
  out.Int(fleet.ships);
  out.Int(fleet.launchTick);
  out.Int(fleet.arrivalTick);
}

// Leaves the upper bound of source and destination unchecked, as it knows no planet list;
// ReadMatch compares them with its planets.
Fleet ReadFleet(Reader& in) {
  Fleet fleet;
  fleet.owner = in.Int32(1, MaxSeat);
  fleet.source = in.Uint();
  fleet.destination = in.Uint();
  fleet.ships = in.Int32(0);
  fleet.launchTick = in.Int(0);
  // The launch tick is the lower bound: a fleet cannot arrive before it was launched.
  fleet.arrivalTick = in.Int(fleet.launchTick);
  return fleet;
}

void WriteMatch(Writer& out, const Match& match) {
  out.Int(static_cast<int32_t>(match.mode));
  out.Int(static_cast<int32_t>(match.difficulty));
  out.Bool(match.remote);
  out.Int(match.rivalCount);
  out.Bool(match.defeated);
  out.Int(match.tick);
  out.Int(match.turnTicksLeft);
  out.Int(match.tickFraction);
  out.Int(match.result.winner);
  out.Bool(match.result.over);
  out.Uint(match.planets.size());
  for (const Planet& planet : match.planets) {
    out.Str(planet.name);
    out.Int(planet.x);
    out.Int(planet.y);
    out.Int(planet.owner);
    out.Int(planet.ships);
    out.Int(planet.production);
  }
  out.Uint(match.fleets.size());
  for (const Fleet& fleet : match.fleets) WriteFleet(out, fleet);
}

Match ReadMatch(Reader& in) {
  Match match;
  // The range is checked before the cast, so a number outside it is refused instead of becoming an
  // enum value that the code does not expect.
  match.mode = static_cast<MatchMode>(in.Int32(0, 1));
  match.difficulty = static_cast<Difficulty>(in.Int32(0, 3));
  match.remote = in.Bool();
  match.rivalCount = in.Int32(0, MaxSeat);
  match.defeated = in.Bool();
  match.tick = in.Int(0);
  match.turnTicksLeft = in.Int32(0, TicksPerTurn);
  match.tickFraction = in.Int(0);
  match.result.winner = in.Int32(0, MaxSeat);
  match.result.over = in.Bool();
  match.planets.resize(in.Count(12));
  if (match.planets.size() > MaxPlanets) throw Malformed();
  for (Planet& planet : match.planets) {
    planet.name = in.Str();
    planet.x = in.Int32();
    planet.y = in.Int32();
    planet.owner = in.Int32(0, MaxSeat);
    planet.ships = in.Int32(0);
    planet.production = in.Int32(0);
  }
  // Six numbers of at least two bytes each make 12.
  match.fleets.resize(in.Count(12));
  for (Fleet& fleet : match.fleets) {
    fleet = ReadFleet(in);
    // Both are indexes into match.planets, which is why the planets are read first.
    if (fleet.source >= match.planets.size() || fleet.destination >= match.planets.size()) throw Malformed();
  }
  return match;
}

}  // namespace

std::string EncodeRoomCheckpoint(const RoomState& room, int64_t nowMs) {
  std::string text(CheckpointMagic);
  text.push_back(' ');
  text.append(std::to_string(nowMs)).push_back(' ');
  return text.append(RoomCheckpointBody(room));
}

// The search starts past the space that ends the magic word: in "VSROOM1 1234 body" that space is
// at 7, the search begins at 8 and stops at the space after 1234. A text cut off before that
// second space gives an empty view. The result points into `text` and lives no longer than it.
std::string_view RoomCheckpointBodyOf(std::string_view text) {
  if (text.substr(0, CheckpointMagic.size()) != CheckpointMagic) return {};
  std::size_t space = text.find(' ', CheckpointMagic.size() + 1);
  return space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
}

// Leaves out what decoding sets anew or derives: heardMs, liveStartMs and the map decoded from
// mapCode.
std::string RoomCheckpointBody(const RoomState& room) {
  Writer out;
  out.Str(room.code);
  out.Bool(room.quick);
  out.Bool(room.live);
  const RoomSettings& settings = room.settings;
  out.Str(settings.mapCode);
  out.Int(settings.planets);
  out.Int(settings.crowns);
  out.Int(settings.density);
  out.Int(settings.aiSeats);
  out.Int(settings.difficulty);
  out.Bool(settings.live);
  out.Int(room.humanSeats);
  out.Int(room.aiSeats);
  out.Uint(room.seats.size());
  for (const RoomSeat& seat : room.seats) {
    out.Str(seat.token);
    out.Str(seat.name);
    out.Bool(seat.present);
    out.Bool(seat.expired);
    out.Bool(seat.committed);
    WriteOrders(out, seat.orders);
    out.Int(seat.lastCommitMatch);
    out.Int(seat.lastCommitTurn);
    WriteOrders(out, seat.lastCommitOrders);
    out.Bool(seat.voted);
    out.Int(seat.lastLaunchId);
    out.Bool(seat.lastLaunchAccepted);
    out.Uint(seat.impactCursor);
  }
  out.Uint(room.departed.size());
  for (const auto& [token, expired] : room.departed) {
    out.Str(token);
    out.Bool(expired);
  }
  out.Int(static_cast<int32_t>(room.status));
  out.Int(room.matchNumber);
  out.Int(room.turnNumber);
  WriteMatch(out, room.match);
  out.Int(room.matchHumans);
  out.Str(room.previousBoard);
  out.Int(room.turnStartMs);
  out.Int(room.finishedMs);
  out.Int(room.ticksRun);
  out.Uint(room.impactEnd);
  out.Uint(room.impactLog.size());
  for (const Impact& impact : room.impactLog) {
    WriteFleet(out, impact.fleet);
    out.Int(impact.defender);
    out.Bool(impact.held);
  }
  return out.Take();
}

// The room is built locally and returned only when complete, so a failure halfway leaves nothing
// behind. Exceptions other than Malformed, such as a failed allocation, pass through to the
// caller.
std::optional<RoomState> DecodeRoomCheckpoint(std::string_view text, int64_t nowMs, int64_t tickMs) {
  try {
    Reader in(text);
    const int64_t savedMs = in.Int();
    RoomState room;
    room.code = in.Str();
    room.quick = in.Bool();
    room.live = in.Bool();
    RoomSettings& settings = room.settings;
    settings.mapCode = in.Str();
    settings.planets = in.Int32();
    settings.crowns = in.Int32();
    settings.density = in.Int32();
    settings.aiSeats = in.Int32(0, MaxSeat);
    settings.difficulty = in.Int32(0, 3);
    settings.live = in.Bool();
    if (!settings.mapCode.empty()) {
      // A map code that does not decode fails the whole room: without givenMap, StartRoomMatch
      // would generate a galaxy instead of using the room's map.
      room.givenMap = DecodeMapCode(settings.mapCode);
      if (!room.givenMap) return std::nullopt;
    }
    room.humanSeats = in.Int32(0, MaxSeat);
    room.aiSeats = in.Int32(0, MaxSeat);
    room.seats.resize(in.Count(30));
    for (RoomSeat& seat : room.seats) {
      seat.token = in.Str();
      seat.name = in.Str();
      seat.present = in.Bool();
      seat.expired = in.Bool();
      // The players were cut off through no fault of theirs: each gets a
      // whole idle time to come back.
      seat.heardMs = nowMs;
      seat.committed = in.Bool();
      seat.orders = ReadOrders(in);
      seat.lastCommitMatch = in.Int32(0);
      seat.lastCommitTurn = in.Int32(0);
      seat.lastCommitOrders = ReadOrders(in);
      seat.voted = in.Bool();
      seat.lastLaunchId = in.Int32();
      seat.lastLaunchAccepted = in.Bool();
      seat.impactCursor = in.Uint();
    }
    room.departed.clear();
    // An empty token takes 3 bytes ("0: ") and the flag 2, which makes 5.
    for (std::size_t i = 0, count = in.Count(5); i < count; ++i) {
      std::string token = in.Str();
      room.departed[std::move(token)] = in.Bool();
    }
    room.status = static_cast<RoomStatus>(in.Int32(0, 3));
    room.matchNumber = in.Int32(0);
    room.turnNumber = in.Int32(0);
    room.match = ReadMatch(in);
    // The match code uses seat numbers up to matchHumans to index seats, so it may not exceed
    // their count.
    room.matchHumans = in.Int32(0, static_cast<int32_t>(room.seats.size()));
    room.previousBoard = in.Str();
    // The time between the save and the restart did not pass for the room.
    room.turnStartMs = nowMs - (savedMs - in.Int());
    // Moved like turnStartMs: finished at 3000, saved at 5000 and read at 100000 gives 98000, so
    // 2000 ms still count as passed.
    room.finishedMs = nowMs - (savedMs - in.Int());
    // Needed before liveStartMs, which is derived from it. With 50 ticks of 100 ms the start lies
    // 5000 ms before nowMs, so RunLiveTicks finds 50 ticks due and none left to run.
    room.ticksRun = in.Int(0);
    // The live clock restarts at the tick the checkpoint reached.
    room.liveStartMs = nowMs - room.ticksRun * tickMs;
    room.impactEnd = in.Uint();
    std::size_t impacts = in.Count(16);
    // The log holds the last impacts counted by impactEnd. A longer log would make the unsigned
    // subtraction in ImpactsFor wrap.
    if (impacts > room.impactEnd) return std::nullopt;
    for (std::size_t i = 0; i < impacts; ++i) {
      Impact impact;
      impact.fleet = ReadFleet(in);
      impact.defender = in.Int32(0, MaxSeat);
      impact.held = in.Bool();
      room.impactLog.push_back(impact);
    }
    // A cursor past impactEnd would wrap the same way when ImpactsFor counts the impacts still to
    // send.
    for (const RoomSeat& seat : room.seats) {
      if (seat.impactCursor > room.impactEnd) return std::nullopt;
    }
    // Text left over means that the fields did not line up with the layout, even if each one
    // parsed.
    if (!in.AtEnd()) return std::nullopt;
    return room;
  } catch (const Malformed&) {
    return std::nullopt;
  }
}

}  // namespace varnstar
