// SPDX-License-Identifier: GPL-3.0-or-later
// Small SoundFonts of looped sine tones for the tests, built as banks and written by the
// program's own SoundFont writer, so that loading them is quick and what they sound is known.
#pragma once

#include <array>
#include <string>

namespace tone {

//! Write a SoundFont with bank 0, preset 0: a sustained sine whose key 60 sounds 261.63 Hz.
//! Throws when the file cannot be written.
void writeToneFont(const std::string& path);

}  // namespace tone

//! The melodic programs of bank 0 that the tiny SoundFont carries.
constexpr std::array<int, 3> kTinyPrograms{0, 5, 127};

//! Write a SoundFont of a few kilobytes: one looped sine (middle C on key 60) behind the presets
//! kTinyPrograms of bank 0 and a drum kit (bank 128, program 0), so that every channel finds a
//! preset. False when the file cannot be written.
bool writeTinySoundFont(const std::string& path);
