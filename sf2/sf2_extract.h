// Cutting one preset out of a SoundFont bank into a bank of its own, with just the instruments
// and samples that preset plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sf2/sf2_model.h"
#include "sf2/sf2_reader.h"

namespace sf2 {

// The MIDI keys a cut is for, both ends included; every key by default.
struct KeyRange {
    uint8_t low = 0;
    uint8_t high = 127;
};

// A cut-out bank and where its parts came from in the source bank.
struct Cut {
    Bank bank;
    std::vector<size_t> sourceInstruments;  // source index of each of bank.instruments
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
//! Throws PresetMissing, Corrupt, Unsupported or Unreadable.
Cut cutPreset(const Sf2File& source, uint16_t bank, uint16_t program, KeyRange keys = {});

}  // namespace sf2
