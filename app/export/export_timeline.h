// SPDX-License-Identifier: GPL-3.0-or-later
// The export's timeline: the notes the live sequencer plays for a pattern, frame by frame, as
// a list. The WAV render and the MIDI file both follow it, so an export sounds as the window
// does: a step is (rate + 1) frames of 1/60 s, and the notes of a circle sound in the beat
// window of its step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/files/pattern.h"
#include "app/model/beat.h"

inline constexpr int kExportDefaultPasses = 2;  // passes through the shown circles
inline constexpr int kExportMaxPasses = 64;
inline constexpr int64_t kExportReleaseFrames = 2 * kFramesPerSecond;  // 2 s of release

struct TimelineEvent {
    int64_t frame;  // frame of the sequencer's clock, from 0 at the start
    int64_t step;   // step whose beat window sent it; the final release has the steps' count
    int knob;       // grid index of the knob
    int key;        // MIDI key
    bool on;        // note-on, else note-off
    int velocity;   // kNoteVelocity for a note-on, 0 for a note-off
};

struct Timeline {
    std::vector<TimelineEvent> events;  // in the order the sequencer sends them
    int64_t steps = 0;                  // steps played: passes times the circles shown
    int64_t stepFrames = 0;             // frames a step: rate + 1
    int64_t endFrame = 0;               // the frame after the last step: every note let go
    int64_t frames = 0;                 // the whole export: endFrame and the release
};

// One note of the MIDI export: a pitched knob held through one step.
struct HeldNote {
    int knob;
    int key;
    int velocity;
    int64_t startFrame;  // the first frame of the step's beat window
    int64_t endFrame;    // where the sequencer lets the step's last strike go
};

//! First and last value of the step's frame count in the beat window at rate: the seven frames
//! before the count reaches the rate, or every frame before it at a rate of 7 or less.
void beatWindow(int32_t rate, int32_t* first, int32_t* last);
//! The notes the sequencer plays for p over passes passes (1..kExportMaxPasses), started from
//! rest on circle 1, struck as p.strike says, and stopped, every note let go, after the last step.
Timeline exportTimeline(const Pattern& p, int passes);
//! The timeline as one held note per pitched knob per step, in the order of their start.
std::vector<HeldNote> heldNotes(const Timeline& t);
//! Sample of the output at which frame starts, at sampleRate (a whole number of samples a frame).
int64_t frameToSample(int64_t frame, int sampleRate);
