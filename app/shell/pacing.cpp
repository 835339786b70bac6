// SPDX-License-Identifier: GPL-3.0-or-later
// Frame pacing against absolute deadlines, so that no drift accumulates over a long run.
#include "app/shell/pacing.h"

#include <cerrno>
#include <ctime>
#include <utility>

namespace {
constexpr int64_t kNanosPerSecond = 1000000000;
}

FramePacer::FramePacer(int fps, Clock clock, SleepUntil sleepUntil, int maxLate)
    : fps_(fps), clock_(std::move(clock)), sleepUntil_(std::move(sleepUntil)), maxLate_(maxLate) {}

// Deadline of frame n, computed from t0 each time so that rounding never piles up.
int64_t FramePacer::deadline(int64_t n) const { return t0_ + n * kNanosPerSecond / fps_; }

void FramePacer::waitForNextFrame() {
    const int64_t now = clock_();
    if (!started_) {
        started_ = true;
        t0_ = now;
        index_ = 0;
        late_ = 0;
        return;
    }
    ++index_;
    const int64_t due = deadline(index_);
    // Far behind (a stalled window, a suspended process): start afresh from now instead of
    // drawing a burst of frames, which would play the missed steps of the sequence at once.
    if (now > due + maxLate_ * kNanosPerSecond / fps_) {
        t0_ = now;
        index_ = 0;
        late_ = 0;
        ++resyncs_;
        return;
    }
    late_ = now > due ? now - due : 0;
    if (now < due) sleepUntil_(due);
}

bool FrameGate::draws(int64_t lateNs) {
    if (lateNs > kLateNs && leftOut_ < kMaxLeftOut) {
        ++leftOut_;
        return false;
    }
    leftOut_ = 0;
    return true;
}

void FrameGate::swapped(int64_t swapNs) {
    ++swaps_;
    if (swapNs >= kHeldSwapNs) ++heldSwaps_;
    if (swaps_ > kSwapsCounted) {
        swaps_ /= 2;
        heldSwaps_ /= 2;
    }
}

void FrameGate::playing(bool playing) {
    if (playing) return;
    const bool held = heldSwaps_ >= kHeldSwapsForLead && 2 * heldSwaps_ > swaps_;
    leadNs_ = held ? frameNs_ : 0;
}

void sleepUntilMonotonic(int64_t ns) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / kNanosPerSecond);
    ts.tv_nsec = static_cast<long>(ns % kNanosPerSecond);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}
