// SPDX-License-Identifier: GPL-3.0-or-later
// The step sequencer's state step: one tick per frame on a model.
#pragma once

#include "app/model/model.h"

class SequencerListener;

//! The sequencer's state step on model: while running, sound and light the current circle and
//! count the step; while stopped, rest on circle 1 with every knob released. Tells listener
//! (may be null) what it plays.
void sequencerStep(Model model, bool running, SequencerListener* listener);
