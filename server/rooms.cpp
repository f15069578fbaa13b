/*
 * Takes a request from its token to a room and back to an answer text: the registry finds or opens
 * the room, the room's own lock guards its state, and the timers are armed or cancelled to match
 * the result. Where the registry's lock and a room's lock are held together, the registry's is
 * taken first; passes over many rooms copy the list and release the registry before locking a
 * room. Maintain moves departed tokens and closed rooms out of the rooms, while CollectCheckpoints
 * and CheckpointsSaved work as a pair to store changed rooms. RestoreRooms and DropRooms add and
 * remove whole rooms outside the request path.
 */
#include "server/rooms.h"

#include <boost/asio/io_context.hpp>
#include <cstdio>
#include <stdexcept>

#include "maps/map_code.h"
#include "platform/random.h"
#include "protocol/messages.h"
#include "protocol/room_answer.h"
#include "server/room_checkpoint.h"
#include "server/server_core.h"

namespace varnstar {

namespace asio = boost::asio;

namespace {

// A failed draw throws instead of returning 0, which would pass for a real value; Handle turns the
// exception into an answer.
uint32_t DrawServerRandom() {
  uint32_t value = 0;
  if (!SystemRandomWords(&value, 1)) throw std::runtime_error("System random source unavailable");
  return value;
}

std::string Error(std::string_view code) { return WriteErrorAnswer(code); }

}  // namespace

RoomService::RoomService(asio::io_context& io, const ServerLimits& limits)
    : RoomService(std::vector<asio::io_context*>{&io}, limits) {}

// Limits given per minute become a rate per second with the whole minute's allowance as the burst:
// 6 rooms a minute is 0.1 a second with up to 6 at once. The ceiling on failed joins takes no key
// count because it is asked with one empty key for the whole server.
RoomService::RoomService(std::vector<asio::io_context*> ios, const ServerLimits& limits)
    : limits_(limits),
      tokenLimiter_(static_cast<double>(limits.requestsPerSecond), static_cast<double>(limits.requestBurst),
                    static_cast<std::size_t>(limits.maxTrackedKeys)),
      roomLimiter_(static_cast<double>(limits.roomsPerMinute) / 60.0, static_cast<double>(limits.roomsPerMinute),
                   static_cast<std::size_t>(limits.maxTrackedKeys)),
      failedJoinLimiter_(static_cast<double>(limits.failedJoinsPerMinute) / 60.0,
                         static_cast<double>(limits.failedJoinsPerMinute), static_cast<std::size_t>(limits.maxTrackedKeys)),
      failedJoinCeiling_(static_cast<double>(limits.failedJoinsPerSecond), static_cast<double>(limits.failedJoinsPerSecond)),
      registry_(static_cast<std::size_t>(limits.maxTrackedKeys)),
      timers_(std::move(ios), limits) {}

RoomService::~RoomService() { Stop(); }

void RoomService::Start() {
  timers_.StartHousekeeping([this](int64_t now) { Maintain(now); });
}

// The timers stop first, so a tick that is running cannot arm a new wait after its room's ticker
// is gone. A second call, such as the destructor's after an explicit Stop, finds no tickers left
// and changes nothing.
void RoomService::Stop() {
  timers_.Stop();
  std::vector<std::shared_ptr<Room>> rooms;
  {
    auto lock = registry_.Lock();
    rooms = registry_.All();
  }
  for (auto& room : rooms) {
    std::lock_guard lock(room->mutex);
    timers_.StopRoom(*room);
  }
}

std::size_t RoomService::OpenRooms() const {
  auto lock = registry_.Lock();
  return registry_.Count();
}

std::size_t RoomService::DepartedTokens() const {
  auto lock = registry_.Lock();
  return registry_.DepartedCount();
}

// Works in three steps so that no two locks overlap: copy the room list, bring each room up to
// date under its own lock while noting what left, then hand the notes to the registry. Calling the
// registry from inside the loop would take the locks in the opposite order to HandleCreate and
// could deadlock.
void RoomService::Maintain(int64_t now) {
  std::vector<std::shared_ptr<Room>> rooms;
  {
    auto lock = registry_.Lock();
    rooms = registry_.All();
  }
  struct Closed {
    std::string code;
    std::vector<std::pair<std::string, bool>> tokens;  // token, expired
  };
  std::vector<Closed> closed;
  // Tokens that left rooms still open move to the registry's bounded table.
  std::vector<std::pair<std::string, bool>> departed;
  for (auto& room : rooms) {
    std::lock_guard lock(room->mutex);
    RoomState& state = room->state;
    CatchUpRoom(state, now, limits_);
    timers_.Settle(*room);
    if (state.status != RoomStatus::Closed) {
      for (auto& [token, expired] : state.departed) departed.emplace_back(token, expired);
      state.departed.clear();
      continue;
    }
    // A closed room is retired with its seated and departed tokens together, so the tokens of its
    // departed list skip the separate list above.
    Closed entry{state.code, {}};
    for (const RoomSeat& seat : state.seats) entry.tokens.emplace_back(seat.token, seat.expired);
    for (const auto& [token, expired] : state.departed) entry.tokens.emplace_back(token, expired);
    closed.push_back(std::move(entry));
  }
  {
    auto lock = registry_.Lock();
    registry_.Depart(departed, now);
    for (const Closed& entry : closed) registry_.Retire(entry.code, entry.tokens, now);
    registry_.SweepDeparted(now, limits_.departedTokenMs);
  }
  // Codes of closed rooms wait here for the next CollectCheckpoints, which reports them as gone.
  if (!closed.empty()) {
    std::lock_guard lock(goneMutex_);
    for (Closed& entry : closed) goneCodes_.push_back(std::move(entry.code));
  }
  // Idle buckets only cost memory; a sweep now and then is enough.
  if (now - lastLimiterSweepMs_ >= 10'000) {
    lastLimiterSweepMs_ = now;
    tokenLimiter_.Sweep(now);
    roomLimiter_.Sweep(now);
    failedJoinLimiter_.Sweep(now);
  }
}

std::string RoomService::DrawRoomCode() {
  // Six digits, uniform: values from the top of the 32-bit range that would
  // favour the low codes are drawn again.
  constexpr uint32_t span = 1'000'000;
  // UINT32_MAX is 4294967295, so the limit is 4294000000, an exact multiple of the span. A draw of
  // 4294000123 is thrown away; kept, it would give code 000123 one more chance than code 999999
  // has.
  constexpr uint32_t limit = UINT32_MAX - (UINT32_MAX % span);
  for (;;) {
    uint32_t value = DrawServerRandom();
    if (value >= limit) continue;
    char text[8];
    // Leading zeros are kept, so a remainder of 42 becomes 000042; six digits and the terminator
    // fit the eight bytes.
    std::snprintf(text, sizeof text, "%06u", value % span);
    return text;
  }
}

std::optional<std::string> RoomService::ClaimedRoomCode() {
  // Claimed in the shared database before any lock is taken: a slow
  // database then holds up this request alone, never the rooms.
  if (!claimCode_) return std::nullopt;
  // A code in use here is skipped before the database is asked, and a refused claim simply leads
  // to another draw. The registry's lock is released before claimCode_ runs.
  for (;;) {
    std::string code = DrawRoomCode();
    {
      auto lock = registry_.Lock();
      if (registry_.RoomOfCode(code)) continue;
    }
    if (claimCode_(code)) return code;
  }
}

bool RoomService::KnowsToken(const std::string& token) const {
  auto lock = registry_.Lock();
  return registry_.KnowsToken(token);
}

// The shared pointer keeps the room alive once the registry's lock is released, so waiting for a
// busy room does not block lookups of other rooms.
std::optional<RoomService::SeatView> RoomService::SeatOf(const std::string& token) const {
  std::shared_ptr<Room> room;
  {
    auto lock = registry_.Lock();
    room = registry_.RoomOfToken(token);
    if (!room) return std::nullopt;
  }
  std::lock_guard lock(room->mutex);
  SeatView view{room->state.code, room->state.status == RoomStatus::Waiting, {}};
  for (const RoomSeat& seat : room->state.seats) view.tokens.push_back(seat.token);
  return view;
}

std::string RoomService::Handle(const RoomRequest& request, std::string_view address) {
  const int64_t now = SteadyMs();
  // A node that cannot show its lease is current may have lost its rooms to
  // another node: it answers for none rather than for a room twice.
  if (holds_ && !holds_(now)) return std::string(TryAgainAnswer);
  // Charged before the verb is looked at, so retries and requests that end in an error use up the
  // token's allowance too.
  if (!tokenLimiter_.Allow(request.id, now)) return Error(RateLimitError);
  try {
    switch (request.verb) {
      case RoomVerb::Create: return HandleCreate(request, address, now);
      case RoomVerb::Join: return HandleJoin(request, address, now);
      case RoomVerb::Quick: return HandleQuick(request, address, now);
      case RoomVerb::Hello:
      case RoomVerb::Bye: return Error(BadRequestError);
      default: return HandleInRoom(request, now);
    }
  } catch (const std::exception&) {
    // The random source failed; nothing was half done.
    return Error(UnavailableError);
  }
}

// Takes over the caller's registry lock in order to release it: HandleInRoom locks the registry
// again, and would block on itself if this one were still held.
std::string RoomService::AnswerBoundToken(const RoomRequest& request, int64_t now,
                                          RoomRegistry::Exclusive registryLock) {
  // A repeated CREATE, JOIN or QUICK of a token that already has its seat is
  // a client retry: it gets the room as it stands.
  registryLock.unlock();
  RoomRequest poll = request;
  poll.verb = RoomVerb::Poll;
  return HandleInRoom(poll, now);
}

// Has three results: an answer for a token that has departed, no answer with `room` set for a
// bound token, and no answer with `room` null for a new one. Callers must test both. The
// registry's lock must be held, since the departed entry is read through a pointer into the
// registry.
std::optional<std::string> RoomService::KnownToken(const std::string& token, std::shared_ptr<Room>& room) {
  if ((room = registry_.RoomOfToken(token))) return std::nullopt;
  if (const RoomRegistry::Departed* gone = registry_.DepartedToken(token)) {
    return Error(gone->expired ? ExpiredError : RoomUnavailableError);
  }
  return std::nullopt;
}

// The caller holds the registry's lock exclusively. That is why the seat can be added here without
// the room's lock: the room is already registered, but nobody can look it up until the caller lets
// go, and by then the caller has taken the room's lock and filled in the settings.
std::shared_ptr<Room> RoomService::OpenRoom(const RoomRequest& request, int64_t now,
                                            const std::optional<std::string>& claimed) {
  auto room = std::make_shared<Room>();
  if (claimed) {
    room->state.code = *claimed;
  } else {
    do room->state.code = DrawRoomCode();
    while (registry_.RoomOfCode(room->state.code));
  }
  registry_.Add(room, room->state.code);
  AddSeat(room, request, now);
  return room;
}

// Puts the token in the room's state and in the registry together; with only the first, the
// player's next request would not find the room. For a room others can already reach, the caller
// holds its lock as well as the registry's.
void RoomService::AddSeat(const std::shared_ptr<Room>& room, const RoomRequest& request, int64_t now) {
  AddRoomSeat(room->state, request.id, request.pilotName, now);
  registry_.Bind(request.id, room);
}

// Checks everything twice around the code claim, because the claim runs without the registry's
// lock. The first round refuses early, before a code is claimed for nothing; the second decides on
// what is true when the room is opened.
std::string RoomService::HandleCreate(const RoomRequest& request, std::string_view address, int64_t now) {
  const int32_t humans = RoomHumanSeats(request.settings, static_cast<int32_t>(limits_.maxHumanSeats));
  {
    auto lock = registry_.Lock();
    std::shared_ptr<Room> bound;
    if (std::optional<std::string> answer = KnownToken(request.id, bound)) return *answer;
    if (bound) return AnswerBoundToken(request, now, std::move(lock));
    if (humans < 2) return Error(BadRequestError);
    // Comes after the bound token check, so a client repeating its CREATE is not charged for a
    // second room.
    if (!roomLimiter_.Allow(address, now)) return Error(RateLimitError);
    if (static_cast<int64_t>(registry_.Count()) >= limits_.maxRooms) return Error(RoomUnavailableError);
  }
  const std::optional<std::string> claimed = ClaimedRoomCode();
  auto lock = registry_.Lock();
  // The same token may have been seated meanwhile, or the code taken here.
  std::shared_ptr<Room> bound;
  if (std::optional<std::string> answer = KnownToken(request.id, bound)) return *answer;
  if (bound) return AnswerBoundToken(request, now, std::move(lock));
  if (static_cast<int64_t>(registry_.Count()) >= limits_.maxRooms) return Error(RoomUnavailableError);
  if (claimed && registry_.RoomOfCode(*claimed)) return Error(UnavailableError);
  std::shared_ptr<Room> room = OpenRoom(request, now, claimed);
  std::lock_guard roomLock(room->mutex);
  RoomState& state = room->state;
  state.settings = request.settings;
  // A room with a map code is turn based even when live was asked for; live play is kept for rooms
  // without a given map.
  state.live = request.settings.live && request.settings.mapCode.empty();
  if (!request.settings.mapCode.empty()) state.givenMap = DecodeMapCode(request.settings.mapCode);
  state.humanSeats = humans;
  state.aiSeats = request.settings.aiSeats;
  return RoomAnswerText(state, 0, limits_);
}

std::string RoomService::HandleJoin(const RoomRequest& request, std::string_view address, int64_t now) {
  auto lock = registry_.Lock();
  std::shared_ptr<Room> bound;
  if (std::optional<std::string> answer = KnownToken(request.id, bound)) return *answer;
  if (bound) return AnswerBoundToken(request, now, std::move(lock));
  // Codes are only six digits: an address that has tried too many that no
  // room has, or the whole server while many addresses do, is stopped
  // before the lookup, so a right guess is refused too.
  if (!failedJoinLimiter_.Available(address, now) || !failedJoinCeiling_.Available({}, now)) {
    return Error(RateLimitError);
  }
  std::shared_ptr<Room> room = registry_.RoomOfCode(request.roomCode);
  if (!room) {
    // Only a code that no room has is charged. A full room or one already playing is refused below
    // without counting as a failed join.
    failedJoinLimiter_.Allow(address, now);
    failedJoinCeiling_.Allow({}, now);
    return Error(RoomUnavailableError);
  }
  std::lock_guard roomLock(room->mutex);
  RoomState& state = room->state;
  // Applies what time has already decided, so the status and seat count tested next are current
  // and not as old as the last housekeeping pass.
  if (state.status == RoomStatus::Waiting) CatchUpRoom(state, now, limits_);
  if (state.quick || state.status != RoomStatus::Waiting ||
      static_cast<int32_t>(state.seats.size()) >= state.humanSeats) {
    return Error(RoomUnavailableError);
  }
  AddSeat(room, request, now);
  // The new seat is the last one: with two seats after joining, the answer is built for index 1.
  return RoomAnswerText(state, static_cast<int32_t>(state.seats.size()) - 1, limits_);
}

// Either joins the room waiting in the queue for this mode and starts its match, or opens a room
// and puts it in the queue. The loop goes round again only after a code has been claimed without
// the lock, since another player may have started waiting in the meantime.
std::string RoomService::HandleQuick(const RoomRequest& request, std::string_view address, int64_t now) {
  std::optional<std::string> claimed;
  // Keeps a second round of the loop from charging the address again for the same request.
  bool counted = false;
  for (;;) {
    auto lock = registry_.Lock();
    std::shared_ptr<Room> bound;
    if (std::optional<std::string> answer = KnownToken(request.id, bound)) return *answer;
    if (bound) return AnswerBoundToken(request, now, std::move(lock));
    if (!counted && !roomLimiter_.Allow(address, now)) return Error(RateLimitError);
    counted = true;
    std::weak_ptr<Room>& slot = registry_.QuickWaiting(request.live);
    if (std::shared_ptr<Room> waiting = slot.lock()) {
      std::lock_guard roomLock(waiting->mutex);
      RoomState& state = waiting->state;
      if (state.status == RoomStatus::Waiting) CatchUpRoom(state, now, limits_);
      // The queue is emptied whether or not the room can be used: a usable one is about to fill,
      // and one that is no longer waiting with a single player present must not be offered again.
      slot.reset();
      if (state.status == RoomStatus::Waiting && PresentSeats(state) == 1) {
        AddSeat(waiting, request, now);
        if (!StartRoomMatch(state, now, DrawServerRandom)) {
          CloseRoom(state);
          return Error(UnavailableError);
        }
        timers_.ScheduleTick(waiting);
        return RoomAnswerText(state, static_cast<int32_t>(state.seats.size()) - 1, limits_);
      }
    }
    if (static_cast<int64_t>(registry_.Count()) >= limits_.maxRooms) return Error(RoomUnavailableError);
    // With claiming in use, the first round has no code and goes to fetch one; the next uses it,
    // unless a room here has taken that code since, in which case another is claimed. Without
    // claiming this is skipped and OpenRoom draws the code itself.
    if (claimCode_ && (!claimed || registry_.RoomOfCode(*claimed))) {
      // A code from the shared database first, without the lock; then the
      // queue is looked at again.
      lock.unlock();
      claimed = ClaimedRoomCode();
      continue;
    }
    std::shared_ptr<Room> room = OpenRoom(request, now, claimed);
    std::lock_guard roomLock(room->mutex);
    RoomState& state = room->state;
    state.quick = true;
    state.live = request.live;
    state.settings = RoomSettings{};  // the Custom Game defaults, without AI seats
    state.settings.live = request.live;
    state.humanSeats = 2;
    state.aiSeats = 0;
    // Set while the registry's lock is still held, so the next QUICK for the same mode finds this
    // room instead of opening another.
    slot = room;
    return RoomAnswerText(state, 0, limits_);
  }
}

std::string RoomService::HandleInRoom(const RoomRequest& request, int64_t now) {
  std::shared_ptr<Room> room;
  {
    // A shared lock is enough for a lookup, so requests for different rooms do not queue behind
    // each other. It is released before the room's lock is taken, which keeps one busy room from
    // holding up the registry.
    auto lock = registry_.Share();
    if (std::optional<std::string> answer = KnownToken(request.id, room)) return *answer;
    if (!room) return Error(RoomUnavailableError);
  }
  std::lock_guard lock(room->mutex);
  RoomOutcome outcome = ApplyRoomRequest(room->state, request, now, limits_, DrawServerRandom);
  // Also reached when a turn-based match starts; ScheduleTick then returns without arming
  // anything. Settle below covers the opposite case, a request that ended a live match.
  if (outcome.matchStarted) timers_.ScheduleTick(room);
  timers_.Settle(*room);
  return std::move(outcome.answer);
}

// Gathers what the store must change: rooms whose text differs from the last one saved, codes that
// are gone, and codes already saved and still held. Each batch has to be handed to
// CheckpointsSaved with its result, because the gone codes are taken off the list here.
RoomService::CheckpointBatch RoomService::CollectCheckpoints(int64_t nowMs) {
  CheckpointBatch batch;
  {
    std::lock_guard lock(goneMutex_);
    batch.gone.swap(goneCodes_);
  }
  std::vector<std::shared_ptr<Room>> rooms;
  {
    auto lock = registry_.Lock();
    rooms = registry_.All();
  }
  for (const std::shared_ptr<Room>& room : rooms) {
    std::lock_guard lock(room->mutex);
    // A closed room is about to be retired; its code is on the gone list then.
    if (room->state.status == RoomStatus::Closed) continue;
    if (!room->savedCheckpoint.empty()) batch.holding.push_back(room->state.code);
    // The comparison text is built without the time that the stored text is given, so the clock
    // moving on does not by itself make a room count as changed.
    std::string body = RoomCheckpointBody(room->state);
    if (body == room->savedCheckpoint) continue;
    batch.rooms.push_back({room->state.code, EncodeRoomCheckpoint(room->state, nowMs)});
    // Kept in step with `batch.rooms`: entry i of one belongs to entry i of the other, which
    // CheckpointsSaved relies on.
    batch.sources.push_back(room);
  }
  return batch;
}

void RoomService::CheckpointsSaved(const CheckpointBatch& batch, bool stored) {
  // After a failure only the gone codes need putting back. The rooms still carry their older saved
  // text, so the next collection finds them changed again.
  if (!stored) {
    std::lock_guard lock(goneMutex_);
    goneCodes_.insert(goneCodes_.end(), batch.gone.begin(), batch.gone.end());
    return;
  }
  for (std::size_t i = 0; i < batch.rooms.size(); ++i) {
    std::shared_ptr<Room> room = batch.sources[i].lock();
    if (!room) continue;
    const std::string& text = batch.rooms[i].body;
    std::lock_guard lock(room->mutex);
    // Records the text that was sent, not the room as it is now, so a change made while the store
    // was writing is picked up by the next collection.
    room->savedCheckpoint = RoomCheckpointBodyOf(text);
  }
}

// Holds the registry's lock throughout, so no request sees a room with only some of its tokens
// bound. A record that does not decode, or that clashes with a room or token already here, is
// counted in `skipped` and the rest go on.
std::vector<RoomService::SeatView> RoomService::RestoreRooms(const std::vector<RoomCheckpointRecord>& records,
                                                             int64_t nowMs, std::size_t& skipped) {
  std::vector<SeatView> restored;
  skipped = 0;
  auto lock = registry_.Lock();
  for (const RoomCheckpointRecord& record : records) {
    std::optional<RoomState> state = DecodeRoomCheckpoint(record.body, nowMs, limits_.tickMs);
    // The code inside the state must equal the record's own, and neither the code nor one of its
    // tokens may be known already; binding a known token again would take it from its present
    // room.
    bool free = state && state->code == record.code && !registry_.RoomOfCode(state->code);
    if (free) {
      for (const RoomSeat& seat : state->seats) free = free && !registry_.KnowsToken(seat.token);
      for (const auto& [token, expired] : state->departed) free = free && !registry_.KnowsToken(token);
    }
    if (!free) {
      ++skipped;
      continue;
    }
    auto room = std::make_shared<Room>();
    std::lock_guard roomLock(room->mutex);
    room->state = std::move(*state);
    // Marks the room as already stored, so the first collection lists it as held and writes it
    // again only if it has changed.
    room->savedCheckpoint = RoomCheckpointBodyOf(record.body);
    const RoomState& restoredState = room->state;
    registry_.Add(room, restoredState.code);
    for (const RoomSeat& seat : restoredState.seats) registry_.Bind(seat.token, room);
    // Departed tokens still belong to the room until Maintain moves them to the registry's table,
    // so they are bound like the seated ones.
    for (const auto& [token, expired] : restoredState.departed) registry_.Bind(token, room);
    if (restoredState.quick && restoredState.status == RoomStatus::Waiting) {
      registry_.QuickWaiting(restoredState.live) = room;
    }
    if (LiveTicking(restoredState)) timers_.ScheduleTick(room);
    SeatView view{restoredState.code, restoredState.status == RoomStatus::Waiting, {}};
    for (const RoomSeat& seat : restoredState.seats) view.tokens.push_back(seat.token);
    for (const auto& [token, expired] : restoredState.departed) view.tokens.push_back(token);
    restored.push_back(std::move(view));
  }
  return restored;
}

// Unlike Maintain, this removes rooms whatever their status. A code without a room is passed over,
// and both locks are held from the lookup to the close, so no request can be seated halfway
// through.
void RoomService::DropRooms(const std::vector<std::string>& codes) {
  for (const std::string& code : codes) {
    std::shared_ptr<Room> room;
    {
      auto lock = registry_.Lock();
      room = registry_.RoomOfCode(code);
      if (!room) continue;
      std::lock_guard roomLock(room->mutex);
      std::vector<std::string> tokens;
      for (const RoomSeat& seat : room->state.seats) tokens.push_back(seat.token);
      for (const auto& [token, expired] : room->state.departed) tokens.push_back(token);
      registry_.Remove(code, tokens);
      // The ticker is destroyed under the room's lock; a tick handler already queued then finds
      // the room no longer playing and does not arm a new one.
      timers_.StopRoom(*room);
      // Whatever still holds the room sees it closed and leaves it be.
      CloseRoom(room->state);
    }
  }
}

}  // namespace varnstar
