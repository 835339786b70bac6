// SPDX-License-Identifier: GPL-3.0-or-later
// A WAV reader of the tests' own: the RIFF chunks walked by hand, independent of the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wavread {

struct Wav {
    uint16_t format = 0, channels = 0, bits = 0, blockAlign = 0;
    uint32_t rate = 0, byteRate = 0;
    std::vector<int16_t> samples;  // interleaved
    std::string fault;             // empty when the file is well formed
};

inline uint32_t le32(const std::string& s, std::size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s.at(at + i));
    return v;
}

inline uint16_t le16(const std::string& s, std::size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s.at(at)) |
                                 (static_cast<unsigned char>(s.at(at + 1)) << 8));
}

//! Parse the bytes of a WAV file as a player does: RIFF, WAVE, then its chunks.
inline Wav parse(const std::string& bytes) {
    Wav w;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 4, "WAVE")) {
        w.fault = "no RIFF WAVE";
        return w;
    }
    if (le32(bytes, 4) != bytes.size() - 8) w.fault = "RIFF size is not the file's size - 8";
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const uint32_t size = le32(bytes, at + 4);
        const std::size_t body = at + 8;
        if (body + size > bytes.size()) {
            w.fault = "chunk " + id + " runs past the end";
            return w;
        }
        if (id == "fmt ") {
            w.format = le16(bytes, body);
            w.channels = le16(bytes, body + 2);
            w.rate = le32(bytes, body + 4);
            w.byteRate = le32(bytes, body + 8);
            w.blockAlign = le16(bytes, body + 12);
            w.bits = le16(bytes, body + 14);
        } else if (id == "data") {
            for (std::size_t i = 0; i + 1 < size; i += 2)
                w.samples.push_back(static_cast<int16_t>(le16(bytes, body + i)));
        }
        at = body + size + (size & 1);
    }
    return w;
}

}  // namespace wavread
