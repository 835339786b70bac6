// The step sequencer: one tick per frame, and the drawing of the instrument.
#pragma once

#include <cstdint>

#include "app/scene.h"

//! The sequencer's state step: while running, sound and light the current circle and count the
//! step; while stopped, rest on circle 1 with every knob released.
void sequencerStep(bool running);
//! The sequencer's state step in a session (--sync) for the frame due at frameNs: the step and
//! its notes' times come from the session, which also says whether it plays.
void sequencerSessionStep(int64_t frameNs);
//! The time the knobs' notes of this frame carry: the session's stamp during a synced strike,
//! else frameNs, the frame's own.
int64_t sequencerNoteTime(int64_t frameNs);
//! Draw circles, the record control as its state step left it, and the shown knobs; only reads.
void drawInstrument(const RecordPicture& record);
//! One frame of the sequencer: its state step, the record control's state step, then the
//! drawing of the instrument.
void sequenceControlFunc(bool running);
