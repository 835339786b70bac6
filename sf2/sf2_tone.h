// SPDX-License-Identifier: GPL-3.0-or-later
// A test SoundFont whose only preset, 0:0, plays a pure sine tone at the pitch of the MIDI key,
// so that recorded output can be checked for the notes it should hold.
#pragma once

#include "sf2/sf2_model.h"

namespace sf2 {

// The tone's sample: 22 whole cycles in 2205 points at 44100 Hz is exactly 440 Hz, the pitch of
// key 69, and a loop of whole cycles joins without a seam.
constexpr uint32_t kToneRate = 44100;
constexpr uint32_t kToneLoopPoints = 2205;
constexpr uint32_t kToneLoopCycles = 22;
constexpr uint8_t kToneRootKey = 69;
constexpr double kToneAttackSeconds = 0.005;
constexpr double kToneReleaseSeconds = 0.05;

//! The sine-tone bank: one looped sample, one instrument over all keys, preset 0:0 "Sine Tone".
Bank makeToneBank();

}  // namespace sf2
