// Scene drawing: circles, radar sweep, record button and the waveform view.
#pragma once

//! Draw the first circles rings; highlight the current one near the end of its step.
void circleGenerateFunc(int circles, int current);
//! Draw the radar sweep while on; hold its angle at 0 while off.
void radarFunc(bool on);
//! Draw the record button, or in record mode the stop square and the waveform.
void recordcontrolFunc(bool recording);
//! Draw count samples as a turning, colour-changing line strip.
void signalViewGenerateFunc(const float* samples, int count, float phase);
