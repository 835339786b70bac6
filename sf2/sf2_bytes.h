// SPDX-License-Identifier: GPL-3.0-or-later
// Little-endian words in byte buffers, as RIFF stores them, independent of the host's byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sf2 {

//! The 16-bit little-endian word at `p`.
inline uint16_t getU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
//! The 32-bit little-endian word at `p`.
inline uint32_t getU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
//! A fixed-width text field up to its first NUL.
inline std::string getText(const uint8_t* p, size_t width) {
    size_t length = 0;
    while (length < width && p[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(p), length);
}

//! Append a 16-bit little-endian word.
inline void putU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xff));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
//! Append a 32-bit little-endian word.
inline void putU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
//! Append a text field of exactly `width` bytes, cut or padded with NULs.
inline void putText(std::vector<uint8_t>& out, const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i)
        out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}
//! Overwrite the 32-bit little-endian word at `at`.
inline void patchU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace sf2
