// SPDX-License-Identifier: GPL-3.0-or-later
// Offline rendering of a knob's synthesizer (see tone_font.h).
#include "tone_font.h"

namespace tone {

std::vector<float> render(fluid_synth_t* synth, int frames) {
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
    fluid_synth_write_float(synth, frames, left.data(), 0, 1, right.data(), 0, 1);
    return left;
}

}  // namespace tone
