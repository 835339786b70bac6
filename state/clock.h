// SPDX-License-Identifier: GPL-3.0-or-later
// The program's one clock for measuring time: frame pacing, the frame trace and the notes' times
// all read it.
#pragma once

#include <cstdint>

//! CLOCK_MONOTONIC in nanoseconds.
int64_t monotonicNow();
