#pragma once
// One recipe per sound effect of the catalogue.

#include "tools/sounds/synth.h"
#include "ui/sound_catalogue.h"

namespace varnstar::sounds {

// The effect's whole track, as long as the catalogue says.
Track MakeEffect(SoundEffect effect);

}  // namespace varnstar::sounds
