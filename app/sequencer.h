// SPDX-License-Identifier: GPL-3.0-or-later
// The step sequencer: one tick per frame, and the drawing of the instrument.
#pragma once

#include "app/scene.h"

//! The sequencer's state step: while running, sound and light the current circle and count the
//! step; while stopped, rest on circle 1 with every knob released.
void sequencerStep(bool running);
//! Draw circles, the record control as its state step left it, and the shown knobs; only reads.
void drawInstrument(const RecordPicture& record);
//! One frame of the sequencer: its state step, the record control's state step, then the
//! drawing of the instrument.
void sequenceControlFunc(bool running);
