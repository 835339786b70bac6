// SPDX-License-Identifier: GPL-3.0-or-later
// A key map: which key of a source preset sounds on each key of a cut one, written as text such
// as "60=36 62=38" (the rays' table) or "60=36,62=38" (a command line). The SoundFont cutter
// moves zones by it, and the MIDI side reads the same map to send the sounding key.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

constexpr int kMidiKeys = 128;
constexpr int8_t kUnmapped = -1;

// For each key of the cut preset, the source key that sounds on it; kUnmapped where nothing
// does. A map without any key is no map at all: every key plays as in the source.
struct KeyMap {
    std::array<int8_t, kMidiKeys> from{};
    int keys = 0;  // how many keys are mapped

    constexpr KeyMap() {
        for (int8_t& key : from) key = kUnmapped;
    }
    //! Whether the map moves no key (the preset is cut as it is).
    constexpr bool empty() const { return keys == 0; }
};

namespace key_map_detail {

constexpr bool isSeparator(char c) { return c == ',' || c == ' ' || c == '\t' || c == '\n'; }

// A key from 0 to 127 at text[at...], digits only; -1 when there is none.
constexpr int readKey(std::string_view text, std::size_t& at) {
    int key = 0, digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
        key = key * 10 + (text[at] - '0');
        ++at;
        ++digits;
    }
    return (digits == 0 || key >= kMidiKeys) ? -1 : key;
}

}  // namespace key_map_detail

//! Parse "to=from" pairs of MIDI keys 0..127, separated by commas or white space, into `map`.
//! Returns null on success, otherwise why the text is no key map; `map` is then unchanged.
constexpr const char* parseKeyMap(std::string_view text, KeyMap& map) {
    using namespace key_map_detail;
    KeyMap parsed;
    std::size_t at = 0;
    while (true) {
        while (at < text.size() && isSeparator(text[at])) ++at;
        if (at == text.size()) break;
        const int to = readKey(text, at);
        if (to < 0 || at == text.size() || text[at] != '=')
            return "a key map is pairs to=from of keys 0 to 127, such as 60=36,62=38";
        ++at;
        const int from = readKey(text, at);
        if (from < 0 || (at < text.size() && !isSeparator(text[at])))
            return "a key map is pairs to=from of keys 0 to 127, such as 60=36,62=38";
        if (parsed.from[static_cast<std::size_t>(to)] != kUnmapped)
            return "a key map names one of its keys twice";
        parsed.from[static_cast<std::size_t>(to)] = static_cast<int8_t>(from);
        ++parsed.keys;
    }
    map = parsed;
    return nullptr;
}
