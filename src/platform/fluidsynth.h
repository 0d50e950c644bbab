// Starting FluidSynth for the user, as ./run.sh does (scripts/sound.sh):
// `fluidsynth -a DRIVER -m alsa_seq -g 0.6 SOUNDFONT`, found on PATH and
// started without a shell, and stopped when the program ends.
#pragma once

#include <memory>

#include "synth_launcher.h"

std::unique_ptr<SynthLauncher> make_fluidsynth_launcher();
