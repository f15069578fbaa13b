// Which sounds a match makes, and how the mixer caps them. Pure logic: no
// audio device is opened.

#include "ui/sound_cues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "sim/match.h"
#include "sim/orders.h"
#include "tests/ui/four_planet_map.h"
#include "ui/match_hud.h"

namespace varnstar {
namespace {

// Drops the volumes, for the played-through match where only the kinds of sound are checked.
std::vector<SoundEffect> Effects(const std::vector<SoundRequest>& requests) {
  std::vector<SoundEffect> effects;
  for (const SoundRequest& r : requests) effects.push_back(r.effect);
  return effects;
}

// The common starting point: planets 0 and 3 belong to the player (owner 1), planet 1 is neutral
// (0) and planet 2 belongs to rival 2. The fleets in the cases use these indices, and tick 10 is
// the launch tick of most of them.
SoundView Watching() {
  SoundView v;
  v.watching = true;
  v.tick = 10;
  v.owners = {1, 0, 2, 1};
  return v;
}

// Every fleet gets the same 5, so two fleets built from equal arguments are equal in every field
// and can only be told apart by counting them.
Fleet FleetOf(int32_t owner, uint64_t source, uint64_t destination, int64_t launch, int64_t arrival) {
  return Fleet{owner, source, destination, 5, launch, arrival};
}

// Each case starts from two identical views and edits only what differs between the frames. The
// expected list holds the volumes as well as the effects, so a sound at the wrong strength fails
// too.
TEST(MatchSounds, FromOneFrameToTheNext) {
  struct Case {
    std::string what;
    std::function<void(SoundView& before, SoundView& after)> change;
    std::vector<SoundRequest> sounds;
  };
  // The player's fleet flies between two of its own planets, 0 to 3, and is due at tick 14, so its
  // arrival is a reinforcement and not an attack.
  const Fleet mine = FleetOf(1, 0, 3, 10, 14);
  const Fleet theirs = FleetOf(2, 2, 1, 10, 14);
  const std::vector<Case> cases = {
      {"nothing changed", [](SoundView&, SoundView&) {}, {}},
      {"the player launched", [&](SoundView&, SoundView& a) { a.fleets = {mine}; }, {{SoundEffect::FleetLaunch, 1}}},
      {"two equal fleets launched at once",
       [&](SoundView& b, SoundView& a) {
         // One such fleet before and three after must give 3 - 1 = 2 launches. Asking only whether
         // an equal fleet was there before would give none.
         b.fleets = {mine};
         a.fleets = {mine, mine, mine};
       },
       {{SoundEffect::FleetLaunch, 1}, {SoundEffect::FleetLaunch, 1}}},
      {"a rival launched", [&](SoundView&, SoundView& a) { a.fleets = {theirs}; }, {}},
      {"the player's fleet landed at its own planet",
       [&](SoundView& b, SoundView& a) {
         // The fleet is gone and the clock has reached its arrival tick 14 without an impact,
         // which makes it a landing. In the next case the fleet also vanishes but the tick stays
         // at 10, so it never arrived.
         b.fleets = {mine};
         a.tick = 14;
       },
       {{SoundEffect::ReinforcementLanding, 1}}},
      {"a pending order was taken back before it flew",
       [&](SoundView& b, SoundView&) { b.fleets = {mine}; }, {}},
      {"a rival's fleet landed at its own planet",
       [&](SoundView& b, SoundView& a) {
         // Rival 2 reinforces its own planet 2; landings are heard for the player's fleets only.
         b.fleets = {FleetOf(2, 2, 2, 10, 12)};
         a.tick = 14;
       },
       {}},
      {"the player's attack was beaten off",
       [&](SoundView& b, SoundView& a) {
         // The fleet has vanished at its arrival tick here too, but planet 2 is a rival's and an
         // impact marks the attack as beaten off, so the sound is the loss of the fleet.
         b.fleets = {FleetOf(1, 0, 2, 10, 14)};
         a.tick = 14;
         a.impacts = {Impact{FleetOf(1, 0, 2, 10, 14), 2, true}};
         a.impactAges = {0.0};
       },
       {{SoundEffect::FleetDestroyed, 1}}},
      {"the player captured a planet: a capture, not a landing",
       [&](SoundView& b, SoundView& a) {
         // In the later view planet 1 already belongs to the player, so the vanished fleet looks
         // like one that reached its own planet. The impact has to win, or a reinforcement landing
         // would sound as well.
         b.fleets = {FleetOf(1, 0, 1, 10, 14)};
         a.tick = 14;
         a.owners = {1, 1, 2, 1};
         a.impacts = {Impact{FleetOf(1, 0, 1, 10, 14), 0, false}};
         a.impactAges = {0.0};
       },
       {{SoundEffect::Capture, 1}}},
      {"two rivals fought without the player: softer",
       [&](SoundView&, SoundView& a) {
         // Neither the fleet's owner (2) nor the planet's earlier owner (0) is the player, so the
         // request is made at half volume.
         a.impacts = {Impact{FleetOf(2, 2, 1, 3, 10), 0, false}};
         a.impactAges = {0.0};
       },
       {{SoundEffect::Capture, 0.5f}}},
      {"an effect already playing makes no new sound",
       [&](SoundView& b, SoundView& a) {
         // The same impact stands in both views and only its age has grown, from 0.1 to 0.2, so it
         // is not news.
         b.impacts = a.impacts = {Impact{FleetOf(1, 0, 2, 3, 10), 2, true}};
         b.impactAges = {0.1};
         a.impactAges = {0.2};
       },
       {}},
      {"an arrival seen long after it happened is silent",
       [&](SoundView&, SoundView& a) {
         // The impact is new to the later view but already 1.5 old, so being new is not enough:
         // its age counts as well.
         a.impacts = {Impact{FleetOf(1, 0, 2, 3, 10), 2, true}};
         a.impactAges = {1.5};
       },
       {}},
      {"the turn was committed", [](SoundView&, SoundView& a) { a.turnRunning = true; },
       {{SoundEffect::TurnCommitted, 1}}},
      {"the turn finished", [](SoundView& b, SoundView&) { b.turnRunning = true; }, {{SoundEffect::TurnResolved, 1}}},
      {"the last turn ended in victory: the fanfare, no turn bell",
       [](SoundView& b, SoundView& a) {
         // A running turn that stops would ring TurnResolved by itself; the result appearing in
         // the same frame replaces it.
         b.turnRunning = true;
         a.resultShown = true;
         a.victory = true;
       },
       {{SoundEffect::Victory, 1}}},
      {"defeat", [](SoundView&, SoundView& a) { a.resultShown = true; }, {{SoundEffect::Defeat, 1}}},
      {"a result already shown is not played again",
       [](SoundView& b, SoundView& a) { b.resultShown = a.resultShown = a.victory = true; }, {}},
      {"a new match in place of the old one",
       [&](SoundView& b, SoundView& a) {
         // The tick falling from 40 to 0 marks a different match. The views are then not compared
         // at all: the turn now running would otherwise count as just committed.
         b.fleets = {mine};
         b.tick = 40;
         a.tick = 0;
         a.turnRunning = true;
       },
       {}},
      {"back from the menus",
       [&](SoundView& b, SoundView& a) {
         // A default view means no match was being watched, so the fleet and the result found on
         // return are existing state, not events.
         b = SoundView{};
         a.fleets = {mine};
         a.resultShown = true;
       },
       {}},
      {"leaving for the menus", [&](SoundView&, SoundView& a) { a = SoundView{}; }, {}},
  };
  for (const Case& c : cases) {
    SoundView before = Watching(), after = Watching();
    c.change(before, after);
    EXPECT_EQ(MatchSounds(before, after), c.sounds) << c.what;
  }
}

// The real match rules, frame by frame: a launch, the fight, the result.
TEST(MatchSounds, ARealTimeMatchPlayedThrough) {
  MatchSession session;
  // The first view is taken before any frame has run, so the very first step already has something
  // to be compared with.
  BeginNewMatch(session, NewMatch(MatchMode::RealTime, test::FourPlanetMap(), Difficulty::Easy));
  session.present = true;
  session.screen = ScreenState::Match;
  std::vector<SoundEffect> heard;
  SoundView before = ViewForSound(session);
  auto frame = [&](int64_t ms) {
    FrameHooks hooks;
    // Arrivals go into the session's effects, so that the view built after the step can show the
    // impacts that happened inside it.
    hooks.arrivals = &session.effects;
    AdvanceFrame(session.match, ms, hooks);
    const SoundView after = ViewForSound(session);
    for (SoundEffect e : Effects(MatchSounds(before, after))) heard.push_back(e);
    // The later view becomes the earlier one of the next frame, so every change is compared
    // exactly once.
    before = after;
  };
  frame(16);
  // Everything from Sol (40 ships) at neutral Vega (10 ships).
  session.orders.selection.sources = {0};
  // Together with source 0 this sends the whole garrison, 40 ships against 10, enough for the
  // capture expected below.
  session.orders.selection.sendPercent = 100;
  DispatchSelection(session.orders, session.match, 1, false);
  frame(16);
  // An assertion that stops the test, because front() on an empty vector is undefined.
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front(), SoundEffect::FleetLaunch);
  // A minute of play: the rival answers, planets change hands.
  for (int i = 0; i < 1200; ++i) frame(50);
  EXPECT_NE(std::find(heard.begin(), heard.end(), SoundEffect::Capture), heard.end());
  // Launches and captures come once per fleet, never once per frame.
  EXPECT_LT(std::count(heard.begin(), heard.end(), SoundEffect::Capture), 20);
}

// Requests of 0.5, 1.0 and 0.2 for one effect merge into a single cue at the maximum, 1.0: neither
// their sum nor the last one asked for.
TEST(SoundMixer, OneVoicePerEffectAndFrameAtTheLoudestVolume) {
  SoundMixer mixer;
  const std::vector<SoundCue> cues =
      mixer.Mix({{SoundEffect::Capture, 0.5f}, {SoundEffect::Capture, 1.0f}, {SoundEffect::Capture, 0.2f}}, 0.0);
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].effect, SoundEffect::Capture);
  EXPECT_FLOAT_EQ(cues[0].volume, 1.0f);
}

TEST(SoundMixer, VoicesStartQuieterTheMoreAlreadySound) {
  SoundMixer mixer;
  const std::vector<SoundCue> first = mixer.Mix({{SoundEffect::Capture, 1.0f}}, 0.0);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_FLOAT_EQ(first[0].volume, 1.0f) << "alone at full volume";
  // Victory is asked for last but comes back first, since cues are ordered by importance. The
  // capture begun at 0.0 still sounds at 0.1 and counts towards the crowd.
  const std::vector<SoundCue> crowd = mixer.Mix({{SoundEffect::FleetDestroyed, 1.0f},
                                                 {SoundEffect::FleetLaunch, 1.0f},
                                                 {SoundEffect::Victory, 1.0f}},
                                                0.1);
  ASSERT_EQ(crowd.size(), 3u);
  EXPECT_FLOAT_EQ(crowd[0].volume, 1.0f) << "the victory keeps its volume";
  EXPECT_FLOAT_EQ(crowd[1].volume, CrowdGain(2));  // the capture and the victory sound already
  // The capture, the victory and the destroyed fleet are sounding by now, hence three.
  EXPECT_FLOAT_EQ(crowd[2].volume, CrowdGain(3));
  EXPECT_LT(CrowdGain(3), CrowdGain(2));
  // Once everything has faded the next voice is at full volume again.
  EXPECT_FLOAT_EQ(mixer.Mix({{SoundEffect::Capture, 0.5f}}, 10.0)[0].volume, 0.5f);
}

TEST(SoundMixer, ACrowdedFrameStartsTheMostImportantFour) {
  SoundMixer mixer;
  std::vector<SoundRequest> everything;
  // Asks for each effect once, from the highest enum value down. The index is signed, so the loop
  // can pass zero and end.
  for (int32_t i = SoundEffectCount - 1; i >= 0; --i) everything.push_back({static_cast<SoundEffect>(i), 1.0f});
  const std::vector<SoundCue> cues = mixer.Mix(everything, 0.0);
  ASSERT_EQ(static_cast<int32_t>(cues.size()), MaxCuesPerFrame);
  EXPECT_EQ(cues[0].effect, SoundEffect::Victory);
  EXPECT_EQ(cues[1].effect, SoundEffect::Defeat);
  EXPECT_EQ(cues[2].effect, SoundEffect::Capture);
  EXPECT_EQ(cues[3].effect, SoundEffect::FleetDestroyed);
}

TEST(SoundMixer, VoicesPerEffectAreCappedUntilOneEnds) {
  SoundMixer mixer;
  // The length is read from the effect's own entry, so the timing below follows a change of the
  // sound.
  const double length = EntryOf(SoundEffect::FleetDestroyed).seconds;
  int started = 0;
  double now = 0.0;
  // A destroyed fleet every 100 ms: more than the effect's voices can take.
  for (; now < length * 0.9; now += 0.1) {
    // One request gives one cue or none, so the sizes add up to the number of voices started. The
    // loop stops at nine tenths of the length, before the first voice can end and make room for
    // another.
    started += static_cast<int>(mixer.Mix({{SoundEffect::FleetDestroyed, 1.0f}}, now).size());
    EXPECT_LE(mixer.Playing(SoundEffect::FleetDestroyed, now), MaxVoicesPerEffect) << now;
  }
  EXPECT_EQ(started, MaxVoicesPerEffect);
  // Once the first voice has ended there is room again.
  EXPECT_EQ(mixer.Mix({{SoundEffect::FleetDestroyed, 1.0f}}, length * 1.1 + 0.01).size(), 1u);
  // Other effects were never held back by it.
  EXPECT_EQ(mixer.Mix({{SoundEffect::FleetLaunch, 1.0f}}, length * 1.1 + 0.02).size(), 1u);
}

// Half the gap after the first press nothing starts; at twice the gap, counted from that same
// first press, the effect sounds again.
TEST(SoundMixer, TheSameEffectDoesNotRestartWithinItsRetriggerGap) {
  SoundMixer mixer;
  EXPECT_EQ(mixer.Mix({{SoundEffect::ButtonPress, 1.0f}}, 1.0).size(), 1u);
  EXPECT_TRUE(mixer.Mix({{SoundEffect::ButtonPress, 1.0f}}, 1.0 + RetriggerSeconds / 2).empty());
  EXPECT_EQ(mixer.Mix({{SoundEffect::ButtonPress, 1.0f}}, 1.0 + RetriggerSeconds * 2).size(), 1u);
}

// Two mixers receive the same calls and must agree on every pitch exactly, so the variation can
// depend only on what was played and not on a random source seeded anew for each run.
TEST(SoundMixer, PitchVariesGentlyAndTheSameWayEveryRun) {
  SoundMixer first, second;
  std::vector<float> pitches;
  for (int i = 0; i < 12; ++i) {
    // The frames are a full second apart, and the size checks below confirm that both effects
    // start in each of them. Victory ranks first, so index 1 is the capture whose pitch varies.
    const double now = i * 1.0;
    const std::vector<SoundCue> a = first.Mix({{SoundEffect::Capture, 1.0f}, {SoundEffect::Victory, 1.0f}}, now);
    const std::vector<SoundCue> b = second.Mix({{SoundEffect::Capture, 1.0f}, {SoundEffect::Victory, 1.0f}}, now);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(a[1].pitch, b[1].pitch);
    EXPECT_EQ(a[0].pitch, 1.0f) << "the victory motif keeps its key";
    EXPECT_GE(a[1].pitch, 0.94f);
    EXPECT_LE(a[1].pitch, 1.06f);
    pitches.push_back(a[1].pitch);
  }
  // Sorting must come first, because std::unique removes only neighbouring duplicates. More than 6
  // left means at least seven different pitches among the twelve.
  std::sort(pitches.begin(), pitches.end());
  EXPECT_GT(std::unique(pitches.begin(), pitches.end()) - pitches.begin(), 6) << "the pitch hardly varies";
  for (uint32_t n = 0; n < 200; ++n) {
    // The button press stays within two percent of its pitch, a narrower band than the six percent
    // allowed for the capture above; the extra 0.0001 leaves room for float rounding.
    EXPECT_NEAR(VoicePitch(SoundEffect::ButtonPress, n), 1.0f, 0.0201f);
  }
}

}  // namespace
}  // namespace varnstar
