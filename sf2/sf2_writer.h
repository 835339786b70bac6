// SPDX-License-Identifier: GPL-3.0-or-later
// Writes an in-memory bank as a SoundFont 2 file, replacing the file in one step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sf2/sf2_model.h"

namespace sf2 {

//! The bank as the bytes of a SoundFont 2 file, terminal records included. Throws Unsupported
//! when the bank has more zones, generators or modulators than 16-bit indices can address.
std::vector<uint8_t> encodeBank(const Bank& bank);

//! Write `bytes` to a temporary file beside `path`, then rename it to `path`, so that `path`
//! only ever names a complete file. The file is readable by all. Throws WriteFailed.
void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace sf2
