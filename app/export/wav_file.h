// SPDX-License-Identifier: GPL-3.0-or-later
// The WAV export's file: 44.1 kHz stereo 16-bit PCM in a RIFF file, written whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/files/atomic_file.h"

inline constexpr int kWavSampleRate = 44100;
inline constexpr int kWavChannels = 2;
inline constexpr int kWavBytesPerFrame = kWavChannels * 2;
inline constexpr std::size_t kWavHeaderBytes = 44;
// The RIFF size field counts 32 bits: the most sample frames a WAV file can hold.
inline constexpr uint64_t kWavMaxFrames = (UINT32_MAX - (kWavHeaderBytes - 8)) / kWavBytesPerFrame;

//! The 44-byte header of a WAV file holding frames sample frames (at most kWavMaxFrames).
std::string wavHeader(uint64_t frames);
//! A float sample (full scale -1..1, clipped beyond) as a 16-bit sample, rounded to nearest.
int16_t pcm16(float sample);

class WavWriter {
  public:
    //! Start the file at path, by way of a temporary file beside it.
    explicit WavWriter(const std::string& path);
    //! Append n sample frames of left and right.
    void append(const float* left, const float* right, std::size_t n);
    //! Write the header for the frames appended and give the file its name; false with the
    //! reason in *error, and then no file at path was touched.
    bool finish(std::string* error);
    //! Sample frames appended so far.
    uint64_t frames() const { return frames_; }

  private:
    AtomicFile file_;
    uint64_t frames_ = 0;
    bool tooLong_ = false;
    std::string block_;
};
