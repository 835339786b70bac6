// SPDX-License-Identifier: GPL-3.0-or-later
// What the pattern and export tests build their cases from.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "app/files/pattern.h"

//! A pattern of `circles` circles at `rate` whose knobs (grid order) have the given pitches;
//! every other knob is silent.
inline Pattern pattern(uint32_t circles, int32_t rate,
                       const std::vector<std::pair<int, int>>& pitches) {
    Pattern p;
    p.circles = circles;
    p.rate = rate;
    for (const auto& [knob, pitch] : pitches) p.pitch[static_cast<std::size_t>(knob)] = pitch;
    return p;
}

//! The pattern p struck once a step instead of on every frame of its beat window.
inline Pattern struckOnce(Pattern p) {
    p.strike = StrikeMode::once;
    return p;
}
