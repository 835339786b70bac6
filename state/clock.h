// SPDX-License-Identifier: GPL-3.0-or-later
// The program's one clock for measuring time: frame pacing, the frame trace and the notes' times
// all read it.
#pragma once

#include <cstdint>

// The frame is the program's unit of time: the pacer draws 60 a second, the export renders 60,
// and a step lasts rate + 1 of them.
inline constexpr int kFramesPerSecond = 60;
//! A frame's length in nanoseconds.
inline constexpr int64_t kFrameNs = 1'000'000'000 / kFramesPerSecond;

//! CLOCK_MONOTONIC in nanoseconds.
int64_t monotonicNow();
