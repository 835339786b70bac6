// SPDX-License-Identifier: GPL-3.0-or-later
// A small hand-made bank for the SoundFont tool tests: one preset to cut, one to leave behind,
// a stereo pair of which the preset's zones name only one side, and a sample whose stereo
// partner does not exist.
#pragma once

#include "sf2/sf2_model.h"

// Indices of the fixture, as a reader of the tests needs them.
constexpr uint16_t kFixtureBank = 8;
constexpr uint16_t kFixtureProgram = 5;
constexpr size_t kFixturePoints = 100;  // points per sample

//! The fixture bank. Samples: 0 "Unused" (mono, only the other preset plays it), 1 "Right"
//! (linked to 3), 2 "Broken" (left, linked to a sample that does not exist, loop past its end),
//! 3 "Left" (linked to 1). Instruments: 0 "Spare" plays 0; 1 "Stereo" has a global zone with a
//! modulator and plays 3; 2 "Cracked" plays 2. Presets: 0:0 "Other" plays instrument 0; 8:5
//! "Pick Me" has a global zone with a modulator and plays instruments 2 and 1, in that order.
sf2::Bank makeFixtureBank();
//! Point j of fixture sample i: distinct for every sample and point, so misplaced copies show.
int16_t fixturePoint(size_t sample, size_t point);
