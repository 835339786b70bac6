// SPDX-License-Identifier: GPL-3.0-or-later
// Reshaping a preset as it is cut: moving what keys play onto other keys, and offsetting the
// preset's own generators (tuning, attenuation) for every zone it has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sf2/sf2_model.h"
#include "state/key_map.h"

namespace sf2 {

// A preset whose zones play, on each key of a key map, what the source plays on its source
// key: its instruments are the bank's, followed by the moved ones.
struct MovedPreset {
    Preset preset;
    std::vector<Instrument> instruments;  // the bank's instruments, then the moved ones
    std::vector<size_t> origin;           // for each of instruments, the bank's instrument
};

//! Move what `preset` of `headers` plays on each map key's source key onto the map key, for
//! every velocity: each preset zone and each instrument zone that plays the source key is
//! copied with its key range narrowed to the map key, its root key and key-following envelope
//! times shifted so that it sounds as it did on the source key. Keys the map leaves out play
//! nothing. Throws Unsupported when a zone cannot keep its sound on the new key (a modulator
//! that follows the key, a root key beyond 0..127), PresetMissing when a source key plays
//! nothing; `where` names the file and preset in the messages.
MovedPreset moveKeys(const Bank& headers, const Preset& preset, const KeyMap& map,
                     const std::string& where);

//! Add `amount` to the generator `oper` of every zone of `preset` that plays, as that zone
//! (or the preset's global zone, or zero) has it. Throws Unsupported beyond [lowest, highest].
void offsetPresetGenerator(Preset& preset, uint16_t oper, int amount, int lowest, int highest,
                           const std::string& where);

}  // namespace sf2
