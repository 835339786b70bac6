// SPDX-License-Identifier: GPL-3.0-or-later
// A one-sample bank that plays a recorded take as a sampler does: the take at its own pitch on
// the root key, each key above it transposed by a semitone, once through and no loop.
#pragma once

#include <cstdint>
#include <vector>

#include "sf2/sf2_model.h"

namespace sf2 {

// The key that plays a take at its own pitch: Do, the first note of the knobs' scale.
constexpr uint8_t kTakeRootKey = 60;

//! The take bank: points (16-bit, mono) at rate as one unlooped sample, one instrument over all
//! keys rooted at kTakeRootKey, preset 0:0. Throws Unsupported when the take has no point or more
//! points than a sample header can address.
Bank makeTakeBank(const std::vector<int16_t>& points, uint32_t rate);

}  // namespace sf2
