// SPDX-License-Identifier: GPL-3.0-or-later
// The sequencer's time facts: frames a second (from the clock), and the beat window of a step,
// which the live sequencer, the export's timeline and MIDI out all count by.
#pragma once

#include <algorithm>
#include <cstdint>

#include "state/clock.h"  // kFramesPerSecond

// The beat window is the last seven frames before the count reaches the rate: the counts with
// rate - 8 < count < rate. Signed on purpose: at a rate of 7 or less the lower bound falls
// below 0 and the window starts with the step.
inline constexpr int32_t kBeatWindowReach = 8;

//! Whether the step's frame count lies in the beat window at rate.
constexpr bool inBeatWindow(int32_t count, int32_t rate) {
    return count < rate && count > rate - kBeatWindowReach;
}
//! First value of the step's frame count in the beat window at rate: where a step's notes begin.
constexpr int32_t beatWindowFirst(int32_t rate) {
    return std::max<int32_t>(0, rate - kBeatWindowReach + 1);
}
//! Last value of the step's frame count in the beat window at rate.
constexpr int32_t beatWindowLast(int32_t rate) { return rate - 1; }
