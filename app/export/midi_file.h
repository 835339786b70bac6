// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI export: a Standard MIDI File of type 1, a conductor track with the tempo and then one
// track per ray, each on its channel with its program, holding the ray's knobs' notes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/export/export_timeline.h"

// 120 quarters a minute at 1500 ticks a quarter: a tick is 1/3000 s, so every frame boundary
// (50 ticks) and every millisecond (3 ticks) falls on a whole tick, and note times are exact.
inline constexpr uint32_t kMidiTempo = 500000;   // microseconds a quarter
inline constexpr uint16_t kMidiDivision = 1500;  // ticks a quarter
inline constexpr int64_t kMidiTicksPerFrame = 50;
inline constexpr int kMidiDrumChannel = 9;  // channel 10 as people count

struct MidiTrack {
    std::string name;
    int channel;  // 0..15
    int program;  // 0..127, the General MIDI program (or kit, on the drum channel)
};

struct MidiNote {
    int track;  // index into the tracks
    int key;
    int velocity;
    int64_t startFrame;
    int64_t endFrame;
};

//! The six rays' tracks from the rays' table: each ray's General MIDI program and channel (the
//! kits on the drum channel).
std::vector<MidiTrack> rayTracks();
//! The bytes of a type 1 file: the conductor track, then tracks with their name and program at
//! the start, the notes, and every track ending at endFrame.
std::string midiFileBytes(const std::vector<MidiTrack>& tracks, const std::vector<MidiNote>& notes,
                          int64_t endFrame);
//! The notes of the timeline on the tracks of their rays (knob k of every circle on track k % 6),
//! each as the note its ray sounds for the knob's key.
std::vector<MidiNote> rayNotes(const Timeline& t);
//! Write the MIDI export of t to path with tracks (one per ray), whole or not at all; false
//! with the reason in *error.
bool writeMidiExport(const std::string& path, const Timeline& t,
                     const std::vector<MidiTrack>& tracks, std::string* error);
