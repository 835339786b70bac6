// SPDX-License-Identifier: GPL-3.0-or-later
// Frame pacing: the frame is the program's clock, so frames must come at a steady rate.
// Frame n is due at t0 + n / fps on a monotonic clock; a loop that falls far behind starts afresh.
#pragma once

#include <cstdint>
#include <functional>

#include "state/clock.h"  // monotonicNow, the clock the program paces its frames by

class FramePacer {
  public:
    using Clock = std::function<int64_t()>;           // monotonic nanoseconds
    using SleepUntil = std::function<void(int64_t)>;  // block until that monotonic time

    //! A pacer at fps frames a second that resynchronises once more than maxLate frames behind.
    FramePacer(int fps, Clock clock, SleepUntil sleepUntil, int maxLate = 4);
    //! Block until the next frame is due. The first call returns at once and sets t0.
    void waitForNextFrame();
    //! When the frame last waited for was due (monotonic ns): the time its notes belong to.
    int64_t frameTime() const { return deadline(index_); }
    //! Number of times the pacer gave up on its deadlines and started afresh.
    int resyncs() const { return resyncs_; }

  private:
    int64_t deadline(int64_t n) const;

    int fps_;
    Clock clock_;
    SleepUntil sleepUntil_;
    int maxLate_;
    bool started_ = false;
    int64_t t0_ = 0;
    int64_t index_ = 0;
    int resyncs_ = 0;
};

//! clock_nanosleep to an absolute CLOCK_MONOTONIC time, resumed after signals.
void sleepUntilMonotonic(int64_t ns);
