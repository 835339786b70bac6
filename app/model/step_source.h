// SPDX-License-Identifier: GPL-3.0-or-later
// Where the sequencer's step times come from. The frame is the unit of time, 60 a second, and
// the sequencer runs its tick in the frames' state steps; a step source says, frame by frame,
// how many ticks a frame runs and what time its notes belong to.
//
// The default source is the frame counter: one tick a frame, notes at the frame's due time, so
// a step lasts rate + 1 frames of 1/60 s. A source that follows someone else's time (a session's
// beat timeline: Ableton Link, MIDI clock in, JACK transport; they belong in app/session/) derives
// both from that timeline instead: 0 ticks to let the sequence wait for the session's beat, 2
// or more to catch it up, and the note time of the beat itself rather than of the frame. To
// plug one in: derive from StepSource, read the session's state captured by its own thread
// (never block the main thread on it), and hand it to setStepSource while synced; the frames
// ask it from their next state step on.
//
// The session sources of --sync (app/session/session.h) do not come through here: their timeline
// gives each sixteenth's index from the session's beat 0 and its onset at the output, not a
// count of frame ticks, and the step they sound is the session's, not the next of the frame
// counter's (session_source.h, synced_steps.h, sequencerSessionStep). The shell chooses
// between the two in one place, sequencerFrame in shell.cpp, every paced frame: the session's
// timeline while synced, this source otherwise; and one note clock, frameNoteTime, gives a
// synced strike's own stamp or this source's note time.
#pragma once

#include <cstdint>

class StepSource {
  public:
    virtual ~StepSource() = default;
    //! Sequencer ticks the frame due at dueNs (monotonic ns) runs. Main thread, once a frame.
    virtual int ticksFor(int64_t dueNs) = 0;
    //! The monotonic time the notes of the frame due at dueNs belong to; the output starts them
    //! that long after plus its own fixed latency. Main thread.
    virtual int64_t noteTimeNs(int64_t dueNs) const = 0;
};

//! The frame counter: one tick a frame, its notes at the frame's due time.
class FrameCounterSource final : public StepSource {
  public:
    int ticksFor(int64_t) override { return 1; }
    int64_t noteTimeNs(int64_t dueNs) const override { return dueNs; }
};

//! The source the frames follow: the frame counter unless setStepSource gave another.
StepSource& stepSource();
//! Follow source from the next frame on; nullptr goes back to the frame counter. The caller
//! keeps source alive while it is set. Main thread.
void setStepSource(StepSource* source);
