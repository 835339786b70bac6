// SPDX-License-Identifier: GPL-3.0-or-later
// The program's run-time state: every global, defined once in globals.cpp.
// Only the main thread touches these, except the capture samples (audio_input.h).
//
// The settings and the transport are two structs, the model's parts (app/model/model.h); the
// fixed names of the globals below are references into the program's own two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class SoundControlNobs;

//! How a pitched knob sounds through its step's beat window: struck again on every frame of
//! it, or struck once, on its first frame. Either way it is let go where the next step begins.
enum class StrikeMode { everyFrame, once };

//! What the user sets: the circles shown, the tempo's rate, the strike and the three switches.
struct Settings {
    uint32_t circles = 6;     // circles shown and sequenced, 1..6
    int32_t rate = 20;        // a step lasts rate + 1 frames; never below 2
    bool sequencing = false;  // sequencer running
    bool radar = false;       // radar sweep shown
    bool recording = false;   // record mode on

    // How the pitched knobs strike in their beat window; the pattern keeps it.
    StrikeMode strike = StrikeMode::everyFrame;
};

//! Where the sequencer stands.
struct Transport {
    int32_t circle = 1;  // current circle, 1-based, 1..6
    int32_t count = 0;   // frames elapsed in the current step
    int32_t frame = 0;   // frame counter: display calls since start

    // Whether the current circle was struck in this step: struck once, it is not struck again.
    bool struck = false;
};

//! The keyboard's focus: the knob the arrow keys stand on, which Return, space, Backspace and
//! Delete act on, and whether its ring is shown. Its circle is always one of those shown.
struct Focus {
    bool shown = false;
    int32_t circle = 1;  // 1-based, innermost first
    int32_t ray = 0;     // 0..5, counter-clockwise from the right
};

extern Settings g_settings;    // the program's settings
extern Transport g_transport;  // the program's transport
extern Focus g_focus;          // the program's keyboard focus

extern uint32_t& g_numberOfCircles;      // g_settings.circles
extern int32_t g_numberOfSoundcontrols;  // knobs per circle, always 6
extern int32_t& g_circleGlow;            // g_transport.circle
extern int32_t& g_sequenceRate;          // g_settings.rate
extern int64_t g_width;                  // window width in pixels, as last reshaped
extern int64_t g_height;                 // window height in pixels, as last reshaped
extern unsigned int bufferFrames;        // audio frames per block: asked 512, then as granted
extern bool& g_recordStatus;             // g_settings.recording
extern bool& g_sequenceStatus;           // g_settings.sequencing
extern bool& g_radarStatus;              // g_settings.radar
extern float* g_buffer;                  // capture buffer the waveform draws (see audio_input.h)
extern std::size_t g_bufferSize;         // samples in the capture buffer
extern int32_t& g_t;                     // g_transport.frame
extern int32_t& g_count;                 // g_transport.count

// Every knob of all six circles in grid order: knob k of circle c is element (c - 1) * 6 + k.
// The program's knob grid owns them (knobs/knob_grid.h); this is its list, in order.
extern std::vector<SoundControlNobs*> soundControlNobs;

// Largest circle count the grid holds; g_numberOfCircles never leaves 1..kMaxCircles.
constexpr uint32_t kMaxCircles = 6;
