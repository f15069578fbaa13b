/*
 * Records a match as snapshots at chosen ticks plus a list of fleet impacts, turns that recording
 * into line-based text and back, and plays it by position. The recording functions feed
 * RecordKeyframe, which keeps the snapshots in rising tick order. EncodeReplay writes header,
 * keyframes, impacts and an end mark; DecodeReplay checks that layout and sorts the impacts by
 * arrival. Playback goes through SeekReplay: ReplaySeek decodes the latest keyframe at or before
 * the wanted tick and simulates forward from it, then the notices on show are rebuilt from the
 * recorded impacts.
 */
#include "sim/replay.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/text_numbers.h"
#include "sim/match.h"
#include "sim/snapshot.h"

namespace varnstar {

namespace {

constexpr std::string_view Magic = "AVR1";
constexpr int64_t MaxReplayTick = std::numeric_limits<int32_t>::max();
constexpr int64_t RealTimeKeyframeTicks = 100;
constexpr int64_t SeekChunkTicks = 20;
// Playback runs at 10 ticks a second, so this looks back 2.8 seconds; SeekReplay then drops the
// notices whose own display time is over.
constexpr double RecentImpactTicks = 28.0;
constexpr double StepTicksTurnBased = 20.0;
constexpr double StepTicksRealTime = 50.0;

// Snapshot texts are at least a dozen bytes per fleet, so the length bounds
// the fleet count a keyframe may claim without trusting the text itself.
int64_t FleetLimitFor(std::string_view snapshot) {
  // A snapshot of 1200 bytes, for example, may claim at most 100 fleets.
  return std::min<int64_t>(static_cast<int64_t>(snapshot.size() / 12), MaxReplayTick);
}

Match DecodeKeyframe(std::string_view snapshot, MatchMode mode) {
  return DecodeSnapshot(snapshot, 1, mode, FleetLimitFor(snapshot));
}

// Splits off the line starting at `pos`: up to a line feed (dropped) or the
// end of the text. `next` receives where the following line starts and
// `ended` whether the line ran into the end of the text without a line feed.
std::string_view LineAt(std::string_view text, std::size_t pos, std::size_t& next, bool& ended) {
  // With `pos` at the very end of the text the result is an empty line with `ended` set, so
  // callers can tell it from an empty line closed by a line feed.
  const std::size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) {
    next = text.size();
    ended = true;
    return text.substr(pos);
  }
  next = end + 1;
  ended = false;
  return text.substr(pos, end - pos);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Line 4: "turnBased victory firstTick lastTick", read as numbers, with
// nothing at all after the last one (not even a carriage return).
bool DecodeNumbersLine(std::string_view line, ReplayHeader& header) {
  // The four scans share `line`, each going on where the last stopped, which is why it must be
  // empty afterwards. The header is written only once all the checks have passed.
  int64_t numbers[4];
  for (int64_t& number : numbers) {
    const std::optional<int64_t> value = ScanNumber<int64_t>(line);
    if (!value) return false;
    number = *value;
  }
  if (!line.empty()) return false;
  const auto [turnBased, victory, first, last] = numbers;
  if (turnBased != 0 && turnBased != 1) return false;
  if (victory != 0 && victory != 1) return false;
  if (first < 0 || last < first || last > MaxReplayTick) return false;
  header.turnBased = turnBased == 1;
  header.victory = victory == 1;
  header.firstTick = first;
  header.lastTick = last;
  return true;
}

}  // namespace

// The old keyframes must go first: RecordKeyframe ignores a match whose tick lies before the last
// keyframe, so a new match's opening state would otherwise be lost.
void ResetRecorder(ReplayRecorder& recorder, const Match& match) {
  recorder.mode = match.mode;
  recorder.keyframes.clear();
  recorder.impacts.clear();
  RecordKeyframe(recorder, match);
}

// Keeps keyframe ticks strictly rising, which DecodeReplay demands and ReplaySeek's search relies
// on. With the last keyframe at tick 100, a state at 80 is ignored, one at 100 replaces it and one
// at 120 is appended.
void RecordKeyframe(ReplayRecorder& recorder, const Match& match) {
  if (!recorder.keyframes.empty() && recorder.keyframes.back().tick > match.tick) return;
  recorder.mode = match.mode;
  std::string text = EncodeSnapshot(match);
  if (!recorder.keyframes.empty() && recorder.keyframes.back().tick == match.tick) {
    recorder.keyframes.back().snapshot = std::move(text);
  } else {
    recorder.keyframes.push_back(Keyframe{match.tick, std::move(text)});
  }
}

void RecorderOnTicks(ReplayRecorder& recorder, const Match& match, const std::vector<Impact>& impacts) {
  recorder.impacts.insert(recorder.impacts.end(), impacts.begin(), impacts.end());
  // A finished or lost match gets a keyframe at once in either mode. The last keyframe sets the
  // replay's last tick, and EncodeReplay leaves out impacts that arrive after it.
  if (!match.result.over && !match.defeated) {
    if (match.mode == MatchMode::TurnBased) return;  // the commits bring the keyframes
    // A launch cannot be simulated from an earlier keyframe, so it needs a keyframe of its own
    // tick. Only the last fleet in the list is looked at.
    const bool rivalLaunched = !match.fleets.empty() && match.fleets.back().launchTick == match.tick;
    if (match.tick % RealTimeKeyframeTicks != 0 && !rivalLaunched) return;
  }
  RecordKeyframe(recorder, match);
}

void RecordAdoptedState(ReplayRecorder& recorder, const Match* previous, const Match& adopted,
                        const std::vector<Impact>& reported) {
  if (previous != nullptr) {
    RecordKeyframe(recorder, *previous);
    // The impacts of the turn between the two states are found by playing that turn on a copy, as
    // `previous` must stay as it is.
    Match copy = *previous;
    BeginTurn(copy);
    std::vector<Impact> impacts;
    Advance(copy, static_cast<int64_t>(TicksPerTurn) * TickUnits, impacts);
    recorder.impacts.insert(recorder.impacts.end(), impacts.begin(), impacts.end());
  }
  RecordKeyframe(recorder, adopted);
  recorder.impacts.insert(recorder.impacts.end(), reported.begin(), reported.end());
}

bool IsValidReplayName(std::string_view name) {
  if (name.empty() || name.size() > MaxReplayNameBytes) return false;
  bool onlySpaces = true;
  for (char c : name) {
    // As a signed char, a byte of 128 or more would be negative and fail the test below; unsigned,
    // the bytes of UTF-8 letters pass. Line feeds are refused as control bytes, which keeps the
    // name on its one header line.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return false;
    if (c != ' ') onlySpaces = false;
  }
  return !onlySpaces;
}

std::optional<std::string> EncodeReplay(const ReplayRecorder& recorder, std::string_view name,
                                        std::string_view subtitle, bool victory) {
  if (recorder.keyframes.empty() || !IsValidReplayName(name)) return std::nullopt;
  if (subtitle.size() > MaxReplaySubtitleBytes || subtitle.find('\n') != std::string_view::npos) {
    return std::nullopt;
  }
  // Keyframes are in tick order, so the first and last of them bound the whole replay.
  const int64_t first = recorder.keyframes.front().tick;
  const int64_t last = recorder.keyframes.back().tick;
  if (first < 0 || last > MaxReplayTick) return std::nullopt;

  std::string text;
  std::size_t size = 64 + name.size() + subtitle.size();
  // The 3 extra bytes are "F " and the line feed.
  for (const Keyframe& keyframe : recorder.keyframes) size += keyframe.snapshot.size() + 3;
  text.reserve(size + recorder.impacts.size() * 48);
  text += Magic;
  text += '\n';
  text += name;
  text += '\n';
  text += subtitle;
  text += '\n';
  text += recorder.mode == MatchMode::TurnBased ? "1 " : "0 ";
  text += victory ? "1 " : "0 ";
  AppendNumber(text, first);
  text += ' ';
  AppendNumber(text, last);
  text += '\n';
  for (const Keyframe& keyframe : recorder.keyframes) {
    text += "F ";
    text += keyframe.snapshot;
    text += '\n';
  }
  for (const Impact& impact : recorder.impacts) {
    if (impact.fleet.arrivalTick > last) continue;
    text += "B ";
    text += EncodeImpact(impact);
    text += '\n';
  }
  text += "END\n";
  return text;
}

// Each of the four header lines must end in a line feed, so a text cut off inside the header is
// refused. `bodyStart` may be null and is set only on success, to the offset just after the fourth
// line.
std::optional<ReplayHeader> DecodeReplayHeader(std::string_view text, std::size_t* bodyStart) {
  ReplayHeader header;
  std::size_t pos = 0;
  std::size_t next = 0;
  bool ended = false;
  std::string_view line = LineAt(text, pos, next, ended);
  if (ended || line != Magic) return std::nullopt;

  pos = next;
  line = LineAt(text, pos, next, ended);
  if (ended || !IsValidReplayName(line)) return std::nullopt;
  header.name = std::string(line);

  pos = next;
  line = LineAt(text, pos, next, ended);
  if (ended || line.size() > MaxReplaySubtitleBytes) return std::nullopt;
  header.subtitle = std::string(line);

  pos = next;
  line = LineAt(text, pos, next, ended);
  if (ended || !DecodeNumbersLine(line, header)) return std::nullopt;
  if (bodyStart != nullptr) *bodyStart = next;
  return header;
}

// Gives a replay only if the whole text holds together; a broken rule or an exception from the
// decoders yields nullopt, never a partly filled result.
std::optional<LoadedReplay> DecodeReplay(std::string_view text) {
  try {
    LoadedReplay loaded;
    std::size_t pos = 0;
    auto header = DecodeReplayHeader(text, &pos);
    if (!header) return std::nullopt;
    loaded.header = std::move(*header);
    const MatchMode mode = loaded.header.turnBased ? MatchMode::TurnBased : MatchMode::RealTime;
    ReplayRecorder& recorder = loaded.recorder;
    recorder.mode = mode;

    std::optional<Match> latest;
    while (pos < text.size()) {
      std::size_t next = 0;
      bool ended = false;
      const std::string_view line = LineAt(text, pos, next, ended);
      if (StartsWith(line, "F ")) {
        const std::string_view snapshot = line.substr(2);
        Match match = DecodeKeyframe(snapshot, mode);
        if (match.tick > loaded.header.lastTick) return std::nullopt;
        if (latest) {
          if (match.tick <= latest->tick) return std::nullopt;
          if (match.planets.size() != latest->planets.size()) return std::nullopt;
        }
        recorder.keyframes.push_back(Keyframe{match.tick, std::string(snapshot)});
        latest = std::move(match);
      } else if (StartsWith(line, "B ")) {
        // An impact is decoded against the latest keyframe's match, so at least one keyframe must
        // come before it.
        if (!latest) return std::nullopt;
        // The line holds a single impact without a count, while DecodeImpacts reads a counted
        // list; the "1 " in front makes it a list of one.
        std::string counted = "1 ";
        counted += line.substr(2);
        std::vector<Impact> impacts = DecodeImpacts(counted, *latest, 1, -1);
        recorder.impacts.insert(recorder.impacts.end(), impacts.begin(), impacts.end());
      } else if (line == "END") {
        if (recorder.keyframes.empty()) return std::nullopt;
        if (recorder.keyframes.front().tick != loaded.header.firstTick) return std::nullopt;
        if (recorder.keyframes.back().tick != loaded.header.lastTick) return std::nullopt;
        // Nothing may follow the end line, though its own line feed may be missing.
        if (next != text.size()) return std::nullopt;
        // SeekReplay finds impacts by binary search on arrivalTick, so they must be sorted;
        // impacts of the same tick keep their order in the text.
        std::stable_sort(recorder.impacts.begin(), recorder.impacts.end(),
                         [](const Impact& a, const Impact& b) { return a.fleet.arrivalTick < b.fleet.arrivalTick; });
        return loaded;
      } else {
        return std::nullopt;
      }
      pos = next;
    }
    return std::nullopt;  // the file ended before "END"
  } catch (...) {
    return std::nullopt;
  }
}

void ReplaySeek(const ReplayRecorder& recorder, Match& match, int64_t& cachedKeyframe, int64_t target) {
  if (recorder.keyframes.empty()) return;
  target = std::clamp(target, recorder.keyframes.front().tick, recorder.keyframes.back().tick);
  // Finds the last keyframe at or before the target. With keyframes at 0, 100 and 200 and a target
  // of 150, `after` points to 200 and k is 1. The clamp above keeps k from falling below 0.
  const auto after = std::upper_bound(recorder.keyframes.begin(), recorder.keyframes.end(), target,
                                      [](int64_t tick, const Keyframe& keyframe) { return tick < keyframe.tick; });
  const auto k = static_cast<int64_t>(after - recorder.keyframes.begin()) - 1;

  // The match can only be simulated forward. From tick 120, a target of 150 under the same
  // keyframe goes on from where it is, while 110 decodes the keyframe again.
  if (k != cachedKeyframe || target < match.tick) {
    try {
      match = DecodeKeyframe(recorder.keyframes[static_cast<std::size_t>(k)].snapshot, recorder.mode);
    } catch (...) {
      return;  // a recording we made ourselves always decodes; keep what is shown
    }
    cachedKeyframe = k;
  }

  std::vector<Impact> discarded;
  while (match.tick < target && !match.result.over) {
    if (match.mode == MatchMode::TurnBased) BeginTurn(match);
    const int64_t before = match.tick;
    // Moves at most 20 ticks at a time: 30 missing ticks take a step of 20 and one of 10. The
    // impacts are dropped because the notices come from the recording.
    Advance(match, std::min(target - match.tick, SeekChunkTicks) * TickUnits, discarded);
    discarded.clear();
    if (match.tick == before) break;  // nothing can move this match any further
  }
}

ReplayPlayer StartPlayback(const ReplayHeader& header, ReplayRecorder recorder) {
  ReplayPlayer player;
  player.header = header;
  player.recorder = std::move(recorder);
  player.match = NewMatch(header.turnBased ? MatchMode::TurnBased : MatchMode::RealTime, {}, Difficulty::Medium);
  player.match.remote = true;
  // No keyframe has index -1, so the first seek is sure to decode one in place of the placeholder
  // match.
  player.cachedKeyframe = -1;
  player.speed = 1;
  // Set before the seek, which clears it again if the replay's first and last ticks are the same.
  player.playing = true;
  SeekReplay(player, static_cast<double>(header.firstTick));
  return player;
}

void SeekReplay(ReplayPlayer& player, double position) {
  const auto first = static_cast<double>(player.header.firstTick);
  const auto last = static_cast<double>(player.header.lastTick);
  // std::clamp would let NaN through, and converting that to an integer tick is undefined.
  if (std::isnan(position)) position = first;
  player.position = std::clamp(position, first, last);

  const auto tick = static_cast<int64_t>(std::floor(player.position));
  // Whole ticks are advanced below, so a fraction left from the previous position must not be
  // carried into them.
  player.match.tickFraction = 0;
  ReplaySeek(player.recorder, player.match, player.cachedKeyframe, tick);
  // The fraction lets DisplayTick place fleets between ticks while drawing.
  if (player.match.tick == tick) {
    // At position 12.25 the match stands at tick 12 and the fraction is a quarter of TickUnits.
    const double fraction = (player.position - static_cast<double>(tick)) * static_cast<double>(TickUnits);
    player.match.tickFraction = std::clamp<int64_t>(static_cast<int64_t>(fraction), 0, TickUnits - 1);
  }

  player.notices.clear();
  const std::vector<Impact>& impacts = player.recorder.impacts;
  const double from = player.position - RecentImpactTicks;
  auto it = std::lower_bound(impacts.begin(), impacts.end(), from, [](const Impact& impact, double t) {
    return static_cast<double>(impact.fleet.arrivalTick) < t;
  });
  for (; it != impacts.end() && static_cast<double>(it->fleet.arrivalTick) <= player.position; ++it) {
    // Ten ticks make a second: at position 130 an impact of tick 115 is 1.5 seconds old.
    const double age = (player.position - static_cast<double>(it->fleet.arrivalTick)) / 10.0;
    const double shown = it->held ? HeldNoticeSeconds : CaptureNoticeSeconds;
    if (age < shown) player.notices.push_back(ArrivalNotice{*it, age});
  }

  // The clamp returns `last` itself once the end is reached, so the exact comparison holds.
  if (player.position == last) player.playing = false;
}

void ReplayFrame(ReplayPlayer& player, double elapsedMs) {
  // Written as a negated range so that NaN is refused too; a frame of a second or more is skipped
  // rather than jumped over.
  if (!(elapsedMs >= 0.0 && elapsedMs < 1000.0)) return;
  if (player.playing) {
    // At speed 2, a frame of 50 ms moves the position by one tick.
    SeekReplay(player, player.position + elapsedMs * player.speed / 100.0);
  } else if (player.position >= static_cast<double>(player.header.lastTick)) {
    // At the end the position stands still, so the last notices must be aged by the clock. Paused
    // anywhere else, they stay frozen.
    AgeArrivals(player.notices, elapsedMs / 1000.0);
  }
}

void TogglePlay(ReplayPlayer& player) {
  // At the end playback has already stopped, so going back to the start and then toggling plays
  // the replay again.
  if (player.position >= static_cast<double>(player.header.lastTick)) {
    SeekReplay(player, static_cast<double>(player.header.firstTick));
  }
  player.playing = !player.playing;
}

void CycleSpeed(ReplayPlayer& player) {
  player.speed = player.speed == 1 ? 2 : player.speed == 2 ? 4 : 1;
}

namespace {

double StepTicks(const ReplayPlayer& player) {
  return player.header.turnBased ? StepTicksTurnBased : StepTicksRealTime;
}

}  // namespace

// Stepping pauses playback, and SeekReplay's clamp stops a step at the first tick; StepForward is
// held at the last tick likewise.
void StepBack(ReplayPlayer& player) {
  player.playing = false;
  SeekReplay(player, player.position - StepTicks(player));
}

void StepForward(ReplayPlayer& player) {
  player.playing = false;
  SeekReplay(player, player.position + StepTicks(player));
}

}  // namespace varnstar
