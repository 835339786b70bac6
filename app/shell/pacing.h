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
    //! How late the frame last waited for began: how far past its deadline the wait was called
    //! (0 when it waited, at the first frame and after a resynchronisation).
    int64_t lateNs() const { return late_; }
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
    int64_t late_ = 0;
    int resyncs_ = 0;
};

//! Which frames draw. Every frame runs its state; a frame that begins late (its predecessor
//! drew into a swap that waited for the display, or the machine was busy) leaves out its
//! drawing so that the next frames are on time again: late frames catch up on state, never on
//! pictures. A machine too slow for 60 pictures a second still shows every few frames one.
//!
//! Where swaps are seen to wait (a GPU with vertical sync that the program could not turn off,
//! or a compositor that forces it), a frame that draws can still begin a swap's wait late, up
//! to the display's period less a frame plus its drawing. Its notes are then placed one frame
//! further ahead, so that they still reach the output before their time. The lead changes only
//! on a frame in which nothing plays, so that it never moves a note of a running sequence.
class FrameGate {
  public:
    //! A frame that began more than this after its deadline leaves out its drawing.
    static constexpr int64_t kLateNs = 2'000'000;
    //! No more than this many frames in a row leave out their drawing.
    static constexpr int kMaxLeftOut = 3;
    //! A swap that took this long waited for the display.
    static constexpr int64_t kHeldSwapNs = 3'000'000;
    //! Notes are placed further ahead once at least this many swaps, and more than half of the
    //! recent ones, were held back: a software GL's copy to the window is slow now and then,
    //! a display that waits for its blank holds back most swaps.
    static constexpr int kHeldSwapsForLead = 3;
    //! The swaps counted: past this many, both counts are halved, so that they follow the
    //! display the window is on now.
    static constexpr int kSwapsCounted = 64;

    explicit FrameGate(int fps) : frameNs_(1'000'000'000 / fps) {}
    //! Whether the frame that began lateNs late draws.
    bool draws(int64_t lateNs);
    //! A drawn frame's swap took swapNs.
    void swapped(int64_t swapNs);
    //! Once a frame: whether anything plays (the sequencer runs). A frame in which nothing
    //! plays takes the lead the swaps seen so far call for.
    void playing(bool playing);
    //! How far beyond their frame's time notes are placed: 0, or a frame while swaps wait.
    int64_t noteLeadNs() const { return leadNs_; }

  private:
    int64_t frameNs_;
    int leftOut_ = 0;
    int heldSwaps_ = 0;
    int swaps_ = 0;
    int64_t leadNs_ = 0;
};

//! clock_nanosleep to an absolute CLOCK_MONOTONIC time, resumed after signals.
void sleepUntilMonotonic(int64_t ns);
