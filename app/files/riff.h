// SPDX-License-Identifier: GPL-3.0-or-later
// RIFF's numbers, as WAV files hold them: little-endian whatever the machine. The export's WAV
// writer and the take files' writer and reader share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

//! Append v to s as two little-endian bytes.
inline void putRiff16(std::string* s, uint16_t v) {
    s->push_back(static_cast<char>(v & 0xff));
    s->push_back(static_cast<char>(v >> 8));
}

//! Append v to s as four little-endian bytes.
inline void putRiff32(std::string* s, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        s->push_back(static_cast<char>((v >> shift) & 0xff));
}

//! The two little-endian bytes of s at `at` (which the caller has checked are there).
inline uint32_t getRiff16(const std::string& s, std::size_t at) {
    return static_cast<uint8_t>(s[at]) | uint32_t{static_cast<uint8_t>(s[at + 1])} << 8;
}

//! The four little-endian bytes of s at `at`.
inline uint32_t getRiff32(const std::string& s, std::size_t at) {
    return getRiff16(s, at) | getRiff16(s, at + 2) << 16;
}
