// What a played match sounds like, through the real main loop under Xvfb.
// This machine may have no audio device: the voices the mixer starts are
// read back from the loop whether or not a device plays them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/main_loop.h"
#include "app/menu_flow.h"
#include "sim/match.h"
#include "tests/screens/flow_script.h"
#include "tests/storage/storage_fixture.h"
#include "ui/match_hud.h"
#include "ui/screens/options_overlay.h"
#include "ui/screens/victory_screen.h"

namespace varnstar {
namespace {

class MatchSoundsFlow : public testing::StorageTest {
 protected:
  // The script's options, also collecting every voice started.
  MainLoopOptions Listening(Script& script) {
    MainLoopOptions options = script.Options();
    auto after = options.afterDraw;
    options.afterDraw = [this, after](MainLoopProbe& p) {
      if (p.sounds) {
        for (const SoundCue& cue : *p.sounds) heard_.push_back(cue.effect);
      }
      after(p);
    };
    return options;
  }
  int32_t Count(SoundEffect effect) const {
    return static_cast<int32_t>(std::count(heard_.begin(), heard_.end(), effect));
  }
  std::vector<SoundEffect> heard_;
};

TEST_F(MatchSoundsFlow, ALaunchATurnACaptureAndTheVictory) {
  Script* s = nullptr;
  std::vector<Step> steps = {
      {"the match", [](MainLoopProbe& p) { return OnMatch(p) && MayPlaceOrders(p.session); },
       [&](MainLoopProbe& p) { s->Click(PlanetAt(p, 0)); }},
      {"Sol selected", [](MainLoopProbe& p) { return !p.session.orders.selection.sources.empty(); },
       [&](MainLoopProbe& p) {
         EXPECT_TRUE(heard_.empty()) << "a tap on a planet is no button";
         s->Click(PlanetAt(p, 1));
       }},
      {"the attack placed", [](MainLoopProbe& p) { return !p.session.match.fleets.empty(); },
       [&](MainLoopProbe&) { s->Click(Centre(TurnButton)); }},
      {"the turn running", [](MainLoopProbe& p) { return TurnRunning(p.session); },
       [&](MainLoopProbe&) {
         EXPECT_EQ(Count(SoundEffect::FleetLaunch), 1);
         EXPECT_EQ(Count(SoundEffect::ButtonPress), 1);
         EXPECT_EQ(Count(SoundEffect::TurnCommitted), 1);
         // The button is disabled now: a press on it is silent.
         s->Click(Centre(TurnButton));
       }},
      // A press is heard on a button the player has seen, so the press
      // waits for a frame after the victory screen's first picture: on a
      // loaded machine one slow frame can carry the screen's clock past 0.1 s
      // before it was ever drawn.
      {"the victory screen", [](MainLoopProbe& p) { return VictoryOnScreen(p.session, p.app); }},
      {"the victory screen, shown a moment",
       [](MainLoopProbe& p) { return VictoryOnScreen(p.session, p.app) && p.session.victoryTime > 0.1; },
       [&](MainLoopProbe&) {
         EXPECT_EQ(Count(SoundEffect::ButtonPress), 1);
         s->Click(Centre(VictoryYay));
       }},
      {"dismissed", [](MainLoopProbe& p) { return p.session.victoryDismissed; }},
  };
  Script script(std::move(steps));
  s = &script;
  MainLoopOptions options = Listening(script);
  options.firstMap = EasyWin();
  Play(script, options);
  EXPECT_EQ(Count(SoundEffect::Capture), 1);
  EXPECT_EQ(Count(SoundEffect::Victory), 1);
  EXPECT_EQ(Count(SoundEffect::Defeat), 0);
  EXPECT_EQ(Count(SoundEffect::TurnResolved), 0) << "the last turn ends in the fanfare";
  EXPECT_EQ(Count(SoundEffect::ButtonPress), 2);
  // In the order they happened.
  const std::vector<SoundEffect> order = {SoundEffect::FleetLaunch, SoundEffect::TurnCommitted, SoundEffect::Capture,
                                          SoundEffect::Victory};
  auto at = heard_.begin();
  for (SoundEffect effect : order) {
    at = std::find(at, heard_.end(), effect);
    ASSERT_NE(at, heard_.end()) << static_cast<int>(effect) << " missing or out of order";
  }
}

TEST_F(MatchSoundsFlow, TheSoundSwitchSilencesEverything) {
  // The switch acts only where there is a device to switch: a null one,
  // which any machine has, plays nothing.
  setenv("ALSA_CONFIG_PATH", VARNSTAR_SOURCE_DIR "/tests/screens/null_alsa.conf", 1);
  setenv("PULSE_SERVER", "unix:/nonexistent/pulse", 1);
  Script* s = nullptr;
  size_t before = 0;
  std::vector<Step> steps = {
      {"the match, drawn", [](MainLoopProbe& p) { return p.frame > 2 && OnMatch(p) && MayPlaceOrders(p.session); },
       [&](MainLoopProbe&) { s->Click(Centre(OptionsButton)); }},
      {"Options", [](MainLoopProbe& p) { return p.app.optionsOpen; },
       [&](MainLoopProbe&) { s->Click(Centre(OptionsSoundRow)); }},
      {"sound off", [](MainLoopProbe& p) { return !p.app.display.sound; },
       [&](MainLoopProbe&) {
         before = heard_.size();
         s->Click(Centre(OptionsDoneButton(true)));
       }},
      {"back on the match", [](MainLoopProbe& p) { return !p.app.optionsOpen && OnMatch(p); },
       [&](MainLoopProbe& p) { s->Click(PlanetAt(p, 0)); }},
      {"Sol selected", [](MainLoopProbe& p) { return !p.session.orders.selection.sources.empty(); },
       [&](MainLoopProbe& p) { s->Click(PlanetAt(p, 1)); }},
      {"the attack placed", [](MainLoopProbe& p) { return !p.session.match.fleets.empty(); },
       [&](MainLoopProbe&) { s->Click(Centre(TurnButton)); }},
      {"the victory screen", [](MainLoopProbe& p) { return VictoryOnScreen(p.session, p.app); }},
  };
  Script script(std::move(steps));
  s = &script;
  MainLoopOptions options = Listening(script);
  options.firstMap = EasyWin();
  Play(script, options);
  EXPECT_GE(before, 1u) << "the presses before the switch were heard";
  EXPECT_EQ(heard_.size(), before) << "sound was off";
}

}  // namespace
}  // namespace varnstar
