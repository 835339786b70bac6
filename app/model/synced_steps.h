// SPDX-License-Identifier: GPL-3.0-or-later
// The sequencer's steps when a session gives them: once a frame, which step begins, the time
// its notes are stamped with so that they leave the output when the session says, and the
// re-strikes that follow in the frames after that onset, within the step.
//
// A note stamped t leaves the output at t plus the lead (the knobs' output latency and the
// server's playback latency), so a step due at the output at T is struck, with the stamp
// T - lead, in the last frame that still comes before T - lead. Pure logic on the frame's time;
// the sequencer does the striking.
#pragma once

#include <cstdint>

#include "app/model/session_step.h"

class SessionSource;

//! What one frame does.
struct SyncedFrame {
    bool begins = false;   // a step begins: strike its circle (and tell MIDI out its beat)
    bool strikes = false;  // strike the circle: at the step's start or again within it
    bool lit = false;      // the circle is lit: from its first strike to its last
    int circle = 1;        // the current circle, 1 to circles
    int64_t noteNs = 0;    // the stamp of this frame's strike
    int64_t stepNs = 0;    // the length of the step that began, for MIDI out's clock
};

class SyncedSteps {
  public:
    //! Strikes in a step, the first included: the beat window of the frame sequencer.
    static constexpr int kStrikes = 7;

    //! The frame due at frameNs, frames frameNs apart, circles shown, notes' lead leadNs.
    SyncedFrame frame(SessionSource& source, int64_t frameNs, int64_t framePeriodNs, int circles,
                      int64_t leadNs);
    //! The session stopped or the sequencer let go: the next step begins afresh.
    void reset() { active_ = false; }
    //! The latest stamp given: a release after it lets go of every note struck.
    int64_t lastNoteNs() const { return lastNoteNs_; }

  private:
    bool active_ = false;
    int circle_ = 1;
    int64_t onsetNs_ = 0;  // the current step at the output
    int64_t endNs_ = 0;    // the next step's onset as foreseen when it began
    int strikes_ = 0;      // strikes of the current step so far
    int64_t lastNoteNs_ = 0;
};
