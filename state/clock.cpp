// SPDX-License-Identifier: GPL-3.0-or-later
// The monotonic clock (see clock.h).
#include "state/clock.h"

#include <ctime>

int64_t monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
