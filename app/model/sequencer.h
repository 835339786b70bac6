// SPDX-License-Identifier: GPL-3.0-or-later
// The step sequencer's state step: one tick per frame on a model.
#pragma once

#include <cstdint>

#include "app/model/model.h"

class SequencerListener;
class SessionSource;
class SyncedSteps;

//! The sequencer's state step on model: while running, sound and light the current circle and
//! count the step; while stopped, rest on circle 1 with every knob released. Tells listener
//! (may be null) what it plays.
void sequencerStep(Model model, bool running, SequencerListener* listener);
//! The sequencer's state step in a session (--sync) for the frame due at frameNs: the session
//! says whether it plays, which step sounds and when. A step is struck with the stamp that
//! makes it leave the output on its sixteenth, leadNs after the stamp, and struck again in the
//! frames after within the step; stopped, every knob is let go after the last note struck.
void sequencerSessionStep(Model model, SessionSource& source, SyncedSteps& steps, int64_t frameNs,
                          int64_t leadNs, SequencerListener* listener);
//! The stamp of the strike being made by sequencerSessionStep, or 0 outside one: the time the
//! knobs' and MIDI's notes carry instead of the frame's.
int64_t sequencerSessionStamp();
