// SPDX-License-Identifier: GPL-3.0-or-later
// The sound of each ray, from the one table state/ray_sounds.def: what the sound build cuts,
// and what the MIDI side sends so that a General MIDI synthesizer plays what the knobs play.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state/key_map.h"

struct RaySound {
    const char* file;       // sound file name in the sound folder
    uint16_t sourceBank;    // General MIDI bank it is cut from
    uint16_t sourcePreset;  // preset of that bank, from 0
    const char* sound;      // name of that preset
    const char* keyMap;     // "to=from ..." source keys moved onto the knobs' keys, or ""
    int transpose;          // semitones the cut preset sounds from the written key
    int attenuation;        // centibels the cut preset is attenuated by, for the balance
    int gmProgram;          // General MIDI program, from 0 (in the percussion bank for kits)
    int midiChannel;        // MIDI channel 1..16, as players count them (10: percussion)
    int fineTune;           // cents the cut preset is tuned by besides its transposition
};

// Ray k of every circle plays kRaySounds[k].
inline constexpr RaySound kRaySounds[] = {
#define GYROTONE_RAY(file, bank, preset, sound, keyMap, transpose, attenuation, program, channel, \
                     fineTune)                                                                    \
    {file, bank, preset, sound, keyMap, transpose, attenuation, program, channel, fineTune},
#include "state/ray_sounds.def"
#undef GYROTONE_RAY
};

inline constexpr std::size_t kRayCount = sizeof kRaySounds / sizeof kRaySounds[0];
static_assert(kRayCount == 6, "the instrument has six rays, each with its sound");

namespace ray_sounds_detail {

// The rays' key maps, parsed once when the program is compiled: a malformed map in the table
// fails the build here rather than the sound build or a MIDI file later.
constexpr KeyMap keyMapOf(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') ++length;
    KeyMap map;
    if (parseKeyMap(std::string_view(text, length), map) != nullptr) throw "malformed key map";
    return map;
}

constexpr std::array<KeyMap, kRayCount> keyMaps() {
    std::array<KeyMap, kRayCount> maps{};
    for (std::size_t k = 0; k < kRayCount; ++k) maps[k] = keyMapOf(kRaySounds[k].keyMap);
    return maps;
}

}  // namespace ray_sounds_detail

// Ray k's key map, parsed from its column of the table.
inline constexpr std::array<KeyMap, kRayCount> kRayKeyMaps = ray_sounds_detail::keyMaps();

//! The key ray `ray` sounds when the key `writtenKey` is played, as a General MIDI note on the
//! ray's channel: through the ray's key map, or shifted by its transposition; -1 when that key
//! sounds nothing on the ray, or the ray does not exist.
constexpr int soundingNote(std::size_t ray, int writtenKey) {
    if (ray >= kRayCount || writtenKey < 0 || writtenKey >= kMidiKeys) return -1;
    const KeyMap& map = kRayKeyMaps[ray];
    if (!map.empty()) return map.from[static_cast<std::size_t>(writtenKey)];
    const int sounding = writtenKey + kRaySounds[ray].transpose;
    return (sounding < 0 || sounding >= kMidiKeys) ? -1 : sounding;
}
