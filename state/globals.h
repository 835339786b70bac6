// SPDX-License-Identifier: GPL-3.0-or-later
// The program's run-time state: every global, defined once in globals.cpp.
// Only the main thread touches these, except the capture samples (audio_input.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class SoundControlNobs;

extern uint32_t g_numberOfCircles;       // circles shown and sequenced, 1..6
extern int32_t g_numberOfSoundcontrols;  // knobs per circle, always 6
extern int32_t g_circleGlow;             // sequencer's current circle, 1-based, 1..6
extern int32_t g_sequenceRate;           // a step lasts g_sequenceRate + 1 frames; never below 2
extern int64_t g_width;                  // window width in pixels, as last reshaped
extern int64_t g_height;                 // window height in pixels, as last reshaped
extern unsigned int bufferFrames;        // audio frames per block: asked 512, then as granted
extern bool g_recordStatus;              // record mode on
extern bool g_sequenceStatus;            // sequencer running
extern bool g_radarStatus;               // radar sweep shown
extern float* g_buffer;                  // capture buffer the waveform draws (see audio_input.h)
extern std::size_t g_bufferSize;         // samples in the capture buffer
extern int32_t g_t;                      // frame counter: display calls since start
extern int32_t g_count;                  // frames elapsed in the current step

// Every knob of all six circles in grid order: knob k of circle c is element (c - 1) * 6 + k.
extern std::vector<SoundControlNobs*> soundControlNobs;

// Largest circle count the grid holds; g_numberOfCircles never leaves 1..kMaxCircles.
constexpr uint32_t kMaxCircles = 6;
