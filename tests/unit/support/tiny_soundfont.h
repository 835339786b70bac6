// A SoundFont of a few kilobytes for the synthesizer tests: one looped sine tone behind the
// presets kTinyPrograms of bank 0 and a drum kit (bank 128, program 0), so that loading it is
// quick and every channel finds a preset.
#pragma once

#include <array>
#include <string>

//! The melodic programs of bank 0 that the SoundFont carries.
constexpr std::array<int, 3> kTinyPrograms{0, 5, 127};

//! Write the SoundFont to path; false when the file cannot be written.
bool writeTinySoundFont(const std::string& path);
