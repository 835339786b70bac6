// SPDX-License-Identifier: GPL-3.0-or-later
// Cutting one preset out of a SoundFont bank into a bank of its own, with just the instruments
// and samples that preset plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sf2/sf2_model.h"
#include "sf2/sf2_reader.h"
#include "state/key_map.h"

namespace sf2 {

// The MIDI keys a cut is for, both ends included; every key by default.
struct KeyRange {
    uint8_t low = 0;
    uint8_t high = 127;
};

// How a cut preset differs from its source: keys moved, tuning and loudness offset.
struct Reshape {
    KeyMap keyMap;        // empty: every key plays what it plays in the source
    int transpose = 0;    // semitones, by the preset's coarse tuning
    int attenuation = 0;  // centibels of initial attenuation added to the preset
    int fineTune = 0;     // cents, by the preset's fine tuning
};

// Bounds of the preset's offsets: the coarse tuning and the attenuation a SoundFont can hold.
constexpr int kMostTranspose = 120;
constexpr int kMostFineTune = 99;
constexpr int kMostAttenuation = 1440;

// A cut-out bank and where its parts came from in the source bank.
struct Cut {
    Bank bank;
    std::vector<size_t> sourceInstruments;  // source index of each of bank.instruments (the
                                            // instrument a moved one was copied from)
    std::vector<size_t> sourceSamples;      // source index of each of bank.samples
};

//! Index of the first preset at bank:program in `headers`, or -1 when there is none.
long findPreset(const Bank& headers, uint16_t bank, uint16_t program);

//! Cut the preset bank:program out of `source` as the only preset of a new bank, at bank 0,
//! preset 0, under its own name, keeping its zones, generators and modulators. Instrument and
//! sample indices are renumbered; a stereo sample brings its partner along, or turns mono when
//! the partner is missing. Each sample's points are copied with their loop kept in place and
//! are followed by 46 zero points. With a narrower key range, preset and instrument zones whose
//! own key range misses it are left out, and with them what only they play; global zones stay.
//! A reshape moves keys first (moveKeys: the key range then counts the keys moved to), then
//! offsets every zone of the cut preset by its transposition and attenuation.
//! Throws PresetMissing, Corrupt, Unsupported or Unreadable.
Cut cutPreset(const Sf2File& source, uint16_t bank, uint16_t program, KeyRange keys = {},
              const Reshape& reshape = {});

}  // namespace sf2
