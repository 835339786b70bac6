// The step sequencer: one tick per frame, and the drawing of the instrument.
#pragma once

//! One frame of the sequencer: sound and light the current circle, then draw circles, record
//! control and the shown knobs.
void sequenceControlFunc(bool running);
