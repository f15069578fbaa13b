#include "ui/sound_cues.h"

#include <algorithm>
#include <tuple>

#include "ui/hud_state.h"

namespace varnstar {

namespace {

// Arrival effects older than this when first seen (an online state that
// arrived late) play without a sound: the bang would not match the picture.
constexpr double FreshImpactSeconds = 0.5;
// Arrivals between two other seats matter less than the player's own.
constexpr float BystanderVolume = 0.5f;

auto FleetKey(const Fleet& f) {
  return std::tie(f.owner, f.source, f.destination, f.ships, f.launchTick, f.arrivalTick);
}

bool FleetLess(const Fleet& a, const Fleet& b) { return FleetKey(a) < FleetKey(b); }

// Fleets of `a` that `b` lacks, counting equal fleets one by one.
std::vector<Fleet> FleetsMissing(std::vector<Fleet> a, std::vector<Fleet> b) {
  std::sort(a.begin(), a.end(), FleetLess);
  std::sort(b.begin(), b.end(), FleetLess);
  std::vector<Fleet> missing;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(missing), FleetLess);
  return missing;
}

// When a frame asks for more than it may start, these win.
constexpr SoundEffect Priority[SoundEffectCount] = {
    SoundEffect::Victory,      SoundEffect::Defeat,        SoundEffect::Capture,
    SoundEffect::FleetDestroyed, SoundEffect::MessageArrived, SoundEffect::TurnResolved,
    SoundEffect::TurnCommitted, SoundEffect::FleetLaunch,   SoundEffect::ReinforcementLanding,
    SoundEffect::ButtonPress,
};

size_t Index(SoundEffect effect) { return static_cast<size_t>(effect); }

}  // namespace

SoundView ViewForSound(const MatchSession& session) {
  SoundView view;
  view.watching = session.present && session.screen == ScreenState::Match;
  if (!view.watching) return view;
  const Match& match = session.match;
  view.tick = match.tick;
  view.fleets = match.fleets;
  view.owners.reserve(match.planets.size());
  for (const Planet& planet : match.planets) view.owners.push_back(planet.owner);
  for (const ArrivalNotice& notice : session.effects) {
    view.impacts.push_back(notice.impact);
    view.impactAges.push_back(notice.age);
  }
  view.turnRunning = TurnRunning(session);
  view.resultShown = MatchOverOrLost(match) && session.effects.empty();
  view.victory = match.result.over && match.result.winner == 1;
  return view;
}

std::vector<SoundRequest> MatchSounds(const SoundView& before, const SoundView& after) {
  std::vector<SoundRequest> sounds;
  if (!before.watching || !after.watching) return sounds;
  // A new match (or another map) took the old one's place.
  if (after.tick < before.tick || after.owners.size() != before.owners.size()) return sounds;

  std::vector<Fleet> impactFleets;
  for (size_t i = 0; i < after.impacts.size(); ++i) {
    const Impact& impact = after.impacts[i];
    if (std::find(before.impacts.begin(), before.impacts.end(), impact) != before.impacts.end()) continue;
    impactFleets.push_back(impact.fleet);
    if (i < after.impactAges.size() && after.impactAges[i] > FreshImpactSeconds) continue;
    const bool mine = impact.fleet.owner == 1 || impact.defender == 1;
    sounds.push_back({impact.held ? SoundEffect::FleetDestroyed : SoundEffect::Capture, mine ? 1.0f : BystanderVolume});
  }

  for (const Fleet& fleet : FleetsMissing(after.fleets, before.fleets)) {
    if (fleet.owner == 1) sounds.push_back({SoundEffect::FleetLaunch, 1.0f});
  }
  for (const Fleet& fleet : FleetsMissing(before.fleets, after.fleets)) {
    // Gone because it arrived (not because its order was taken back), at a
    // planet of its own side, and not as a capture.
    if (fleet.owner != 1 || fleet.arrivalTick > after.tick) continue;
    if (fleet.destination >= after.owners.size() || after.owners[fleet.destination] != 1) continue;
    if (std::find(impactFleets.begin(), impactFleets.end(), fleet) != impactFleets.end()) continue;
    sounds.push_back({SoundEffect::ReinforcementLanding, 1.0f});
  }

  if (!before.turnRunning && after.turnRunning) sounds.push_back({SoundEffect::TurnCommitted, 1.0f});
  if (before.turnRunning && !after.turnRunning && !after.resultShown) {
    sounds.push_back({SoundEffect::TurnResolved, 1.0f});
  }
  if (!before.resultShown && after.resultShown) {
    sounds.push_back({after.victory ? SoundEffect::Victory : SoundEffect::Defeat, 1.0f});
  }
  return sounds;
}

float CrowdGain(int32_t sounding) { return 1.0f / (1.0f + 0.25f * static_cast<float>(std::max(sounding, 0))); }

float VoicePitch(SoundEffect effect, uint32_t n) {
  if (effect == SoundEffect::Victory || effect == SoundEffect::Defeat) return 1.0f;
  uint32_t h = static_cast<uint32_t>(Index(effect)) * 0x9E3779B9u + n * 0x85EBCA6Bu + 0x2545F491u;
  h ^= h >> 16;
  h *= 0x21F0AAADu;
  h ^= h >> 15;
  const float fraction = static_cast<float>(h & 0xFFFFu) / 65535.0f;  // 0 … 1
  const float span = effect == SoundEffect::ButtonPress ? 0.02f : 0.06f;
  return 1.0f + span * (2.0f * fraction - 1.0f);
}

int32_t SoundMixer::Playing(SoundEffect effect, double nowSeconds) const {
  const std::vector<double>& ends = voiceEnds_[Index(effect)];
  return static_cast<int32_t>(std::count_if(ends.begin(), ends.end(), [&](double end) { return end > nowSeconds; }));
}

std::vector<SoundCue> SoundMixer::Mix(const std::vector<SoundRequest>& requests, double nowSeconds) {
  std::array<float, SoundEffectCount> wanted;
  wanted.fill(-1.0f);
  for (const SoundRequest& request : requests) {
    float& volume = wanted[Index(request.effect)];
    volume = std::max(volume, std::clamp(request.volume, 0.0f, 1.0f));
  }
  // Voices already sounding make new ones quieter, so a crowded frame
  // stays a murmur instead of adding up to noise.
  int32_t sounding = 0;
  for (int32_t i = 0; i < SoundEffectCount; ++i) sounding += Playing(static_cast<SoundEffect>(i), nowSeconds);
  std::vector<SoundCue> cues;
  for (SoundEffect effect : Priority) {
    const size_t i = Index(effect);
    if (wanted[i] < 0.0f) continue;
    if (static_cast<int32_t>(cues.size()) >= MaxCuesPerFrame) break;
    std::vector<double>& ends = voiceEnds_[i];
    ends.erase(std::remove_if(ends.begin(), ends.end(), [&](double end) { return end <= nowSeconds; }), ends.end());
    if (static_cast<int32_t>(ends.size()) >= MaxVoicesPerEffect) continue;
    if (started_[i] && nowSeconds - lastStart_[i] < RetriggerSeconds) continue;
    const float pitch = VoicePitch(effect, played_[i]++);
    // A voice played faster ends sooner.
    ends.push_back(nowSeconds + SoundEntries[i].seconds / static_cast<double>(pitch));
    lastStart_[i] = nowSeconds;
    started_[i] = true;
    const bool motif = effect == SoundEffect::Victory || effect == SoundEffect::Defeat;
    const float gain = motif ? 1.0f : CrowdGain(sounding);
    cues.push_back({effect, wanted[i] * gain, pitch});
    ++sounding;
  }
  return cues;
}

}  // namespace varnstar
