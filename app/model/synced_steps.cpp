// SPDX-License-Identifier: GPL-3.0-or-later
// The sequencer's steps from a session (see synced_steps.h).
#include "app/model/synced_steps.h"

#include <algorithm>
#include <cmath>

#include "app/model/session_source.h"

SyncedFrame SyncedSteps::frame(SessionSource& source, int64_t frameNs, int64_t framePeriodNs,
                               int circles, int64_t leadNs) {
    SyncedFrame f;
    // Every step whose stamp would be past by the next frame begins now; with more than one
    // (a tempo above a sixteenth a frame, or a frame held back) the last one stays current.
    SessionStep step;
    while (source.next(frameNs, &step) && step.atNs - leadNs < frameNs + framePeriodNs) {
        source.take(step.index);
        const double bpm = source.tempoBpm();
        active_ = true;
        circle_ = sessionCircle(step.index, circles);
        onsetNs_ = step.atNs;
        endNs_ =
            step.atNs + (bpm > 0.0 ? std::llround(sixteenthNs(bpm)) : framePeriodNs * kStrikes);
        strikes_ = 0;
        f.begins = true;
        f.stepNs = endNs_ - onsetNs_;
    }
    f.circle = circle_;
    if (!active_) return f;
    const int64_t strikeNs = onsetNs_ + strikes_ * framePeriodNs;
    if (strikes_ < kStrikes && (strikes_ == 0 || strikeNs < endNs_)) {
        f.strikes = true;
        f.lit = true;
        f.noteNs = strikeNs - leadNs;
        lastNoteNs_ = std::max(lastNoteNs_, f.noteNs);
        ++strikes_;
    }
    return f;
}
