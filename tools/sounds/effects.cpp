// The recipes of the game's sound effects. All are short and soft: they
// play over each other in a crowded real-time match, so none has a hard
// attack above the low-mids or a peak near full scale.

#include "tools/sounds/effects.h"

namespace varnstar::sounds {

namespace {

// Notes of the game's little motifs (Hz).
constexpr double C5 = 523.25, E5 = 659.26, G5 = 783.99, C6 = 1046.5, A4 = 440.0, G4 = 392.0, F4 = 349.23,
                 E4 = 329.63, B5 = 987.77, E6 = 1318.5;

// How the notes of a four-note line sound: `spacing` seconds apart, each
// ringing to the end of the track.
struct Note {
  double spacing, level, attack, decay, overtones;
};

// The last note is held: louder (`lastLevel`) and longer (`lastDecay`).
void Line(Track& t, const double (&notes)[4], const Note& note, double lastLevel, double lastDecay) {
  const double end = static_cast<double>(t.samples().size()) / static_cast<double>(SoundSampleRate);
  for (int i = 0; i < 4; ++i) {
    const double start = note.spacing * i;
    const bool last = i == 3;
    t.Tone(start, end - start, notes[i], notes[i], last ? lastLevel : note.level, note.attack,
           last ? lastDecay : note.decay, note.overtones);
  }
}

Track FleetLaunch() {
  // A soft rising whoosh with a faint tone inside it.
  Track t(0.34);
  t.Hiss(0.0, 0.34, 400.0, 2600.0, 1.0, 0.06, 0.10, 0x1A01);
  t.Tone(0.0, 0.30, 330.0, 620.0, 0.25, 0.04, 0.09);
  t.Finish(0.30, 0.06);
  return t;
}

Track Reinforcement() {
  // Docking: a low muted knock and a small two-note chime.
  Track t(0.30);
  t.Tone(0.0, 0.12, 180.0, 120.0, 0.6, 0.004, 0.035);
  t.Tone(0.02, 0.14, G5, G5, 0.35, 0.006, 0.05, 0.3);
  t.Tone(0.10, 0.20, C6, C6, 0.30, 0.006, 0.06, 0.3);
  t.Finish(0.26, 0.05);
  return t;
}

Track Capture() {
  // A short boom under a rising major arpeggio.
  Track t(0.72);
  t.Hiss(0.0, 0.40, 900.0, 150.0, 0.9, 0.005, 0.09, 0x1A03);
  t.Tone(0.0, 0.35, 110.0, 70.0, 0.7, 0.004, 0.10);
  t.Tone(0.08, 0.30, C5, C5, 0.35, 0.008, 0.09, 0.35);
  t.Tone(0.18, 0.30, E5, E5, 0.35, 0.008, 0.09, 0.35);
  t.Tone(0.28, 0.44, G5, G5, 0.40, 0.008, 0.14, 0.35);
  t.Finish(0.38, 0.10);
  return t;
}

Track FleetDestroyed() {
  // A muffled explosion: low-passed noise over a falling thump.
  Track t(0.60);
  t.Hiss(0.0, 0.60, 1400.0, 120.0, 1.0, 0.004, 0.13, 0x1A04);
  t.Tone(0.0, 0.45, 95.0, 45.0, 0.8, 0.003, 0.12);
  t.Hiss(0.07, 0.30, 700.0, 200.0, 0.5, 0.004, 0.07, 0x1A14);
  t.Finish(0.36, 0.10);
  return t;
}

Track TurnCommitted() {
  // Two quick rising tones: orders away.
  Track t(0.24);
  t.Tone(0.0, 0.10, A4, A4, 0.5, 0.004, 0.035, 0.2);
  t.Tone(0.08, 0.16, E5, E5, 0.5, 0.004, 0.05, 0.2);
  t.Finish(0.28, 0.05);
  return t;
}

Track TurnResolved() {
  // A small bell: the turn is done, orders are open again.
  Track t(0.40);
  t.Tone(0.0, 0.40, C6, C6, 0.5, 0.003, 0.11, 0.5);
  t.Tone(0.0, 0.40, G5, G5, 0.25, 0.003, 0.09, 0.2);
  t.Finish(0.26, 0.10);
  return t;
}

Track Victory() {
  // C E G C' rising, the last note held, over a warm low fifth.
  Track t(1.60);
  Line(t, {C5, E5, G5, C6}, Note{0.14, 0.38, 0.01, 0.16, 0.35}, 0.5, 0.45);
  t.Tone(0.0, 1.60, C5 / 4.0, C5 / 4.0, 0.30, 0.20, 0.50);
  t.Tone(0.0, 1.60, G4 / 2.0, G4 / 2.0, 0.22, 0.20, 0.50);
  t.Finish(0.42, 0.30);
  return t;
}

Track Defeat() {
  // A slow falling line over a dark low tone.
  Track t(1.60);
  Line(t, {A4, G4, F4, E4}, Note{0.26, 0.40, 0.03, 0.20, 0.25}, 0.40, 0.40);
  t.Tone(0.0, 1.60, A4 / 4.0, A4 / 4.0 * 0.97, 0.35, 0.25, 0.55);
  t.Finish(0.38, 0.30);
  return t;
}

Track ButtonPress() {
  // A tiny tick, felt more than heard.
  Track t(0.06);
  t.Tone(0.0, 0.06, 1500.0, 1100.0, 0.6, 0.001, 0.010);
  t.Hiss(0.0, 0.02, 5000.0, 2000.0, 0.3, 0.0005, 0.004, 0x1A09);
  t.Finish(0.22, 0.02);
  return t;
}

Track MessageArrived() {
  // Two bright notes falling a fourth: someone spoke.
  Track t(0.46);
  t.Tone(0.0, 0.22, E6, E6, 0.40, 0.004, 0.07, 0.3);
  t.Tone(0.12, 0.34, B5, B5, 0.45, 0.004, 0.10, 0.3);
  t.Finish(0.28, 0.08);
  return t;
}

}  // namespace

Track MakeEffect(SoundEffect effect) {
  switch (effect) {
    case SoundEffect::FleetLaunch: return FleetLaunch();
    case SoundEffect::ReinforcementLanding: return Reinforcement();
    case SoundEffect::Capture: return Capture();
    case SoundEffect::FleetDestroyed: return FleetDestroyed();
    case SoundEffect::TurnCommitted: return TurnCommitted();
    case SoundEffect::TurnResolved: return TurnResolved();
    case SoundEffect::Victory: return Victory();
    case SoundEffect::Defeat: return Defeat();
    case SoundEffect::ButtonPress: return ButtonPress();
    case SoundEffect::MessageArrived: return MessageArrived();
  }
  return Track(0.0);
}

}  // namespace varnstar::sounds
