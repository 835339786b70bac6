// SPDX-License-Identifier: GPL-3.0-or-later
// Offline rendering of a knob's synthesizer for the knob tests, which measure what it plays with
// the shared sound measures and load their grids with the shared sine-tone SoundFont.
#pragma once

#include <fluidsynth.h>

#include <vector>

#include "audio_measures.h"
#include "tone_fonts.h"

namespace tone {

//! Render frames of stereo output from synth; returns the left channel.
std::vector<float> render(fluid_synth_t* synth, int frames);

}  // namespace tone
