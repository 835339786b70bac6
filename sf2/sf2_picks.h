// SPDX-License-Identifier: GPL-3.0-or-later
// Which preset of the General MIDI bank each of the instrument's sound files is cut from and how
// it is reshaped, and the parsers of what sf2cut takes on its command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sf2/sf2_extract.h"

namespace sf2 {

struct Pick {
    std::string fileName;  // a plain file name inside the output folder
    uint16_t bank = 0;
    uint16_t program = 0;
    Reshape reshape;  // keys moved, transposition and attenuation of the cut preset
};

// Bounds of a pick's numbers, a 14-bit MIDI bank select and a 7-bit program change, and of a key.
constexpr unsigned kHighestBank = 16383;
constexpr unsigned kHighestProgram = 127;
constexpr unsigned kHighestKey = 127;

//! The six sound files of the rays, each with the GM bank:preset (counted from 0) it comes from
//! and its key map, transposition and attenuation: the rays' table.
const std::vector<Pick>& defaultPicks();

//! Parse "name=bank:preset", such as "lead.sf2=0:29". On a malformed pick, returns false and
//! says why in `error`.
bool parsePick(const std::string& text, Pick& pick, std::string& error);

//! Parse "low-high", two MIDI keys from 0 to 127 with low <= high, such as "60-71". On a
//! malformed range, returns false and says why in `error`.
bool parseKeyRange(const std::string& text, KeyRange& keys, std::string& error);

//! Parse a key map, "to=from" pairs separated by commas or white space (parseKeyMap). On a
//! malformed map, returns false and says why in `error`.
bool parseKeyMapText(const std::string& text, KeyMap& map, std::string& error);

//! Parse a whole number from -highest to highest, such as "-24". On anything else, returns
//! false and says why in `error`, naming the number as `what`.
bool parseOffset(const std::string& text, int highest, const char* what, int& value,
                 std::string& error);

}  // namespace sf2
