// The sound of each ray, from the one table state/ray_sounds.def.
#pragma once

#include <cstddef>
#include <cstdint>

struct RaySound {
    const char* file;       // sound file name in the sound folder
    uint16_t sourceBank;    // General MIDI bank it is cut from
    uint16_t sourcePreset;  // preset of that bank, from 0
    const char* sound;      // name of that preset
};

// Ray k of every circle plays kRaySounds[k].
inline constexpr RaySound kRaySounds[] = {
#define GYROTONE_RAY(file, bank, preset, sound) {file, bank, preset, sound},
#include "state/ray_sounds.def"
#undef GYROTONE_RAY
};

inline constexpr std::size_t kRayCount = sizeof kRaySounds / sizeof kRaySounds[0];
static_assert(kRayCount == 6, "the instrument has six rays, each with its sound");
