// SPDX-License-Identifier: GPL-3.0-or-later
// The WAV export's file (see wav_file.h).
#include "app/export/wav_file.h"

#include <algorithm>
#include <cmath>

#include "app/files/riff.h"

namespace {

constexpr uint16_t kPcmFormat = 1;
constexpr uint16_t kBitsPerSample = 16;
constexpr uint32_t kFormatChunkBytes = 16;

}  // namespace

// The RIFF size leaves out its own first 8 bytes: 44100 frames make 176400 data bytes and a RIFF
// size of 176436.
std::string wavHeader(uint64_t frames) {
    // Capped before the cast, so neither this size nor the RIFF size 36 above it can wrap in 32
    // bits.
    const auto dataBytes =
        static_cast<uint32_t>(std::min(frames, kWavMaxFrames) * kWavBytesPerFrame);
    std::string h;
    h += "RIFF";
    putRiff32(&h, static_cast<uint32_t>(kWavHeaderBytes - 8) + dataBytes);
    h += "WAVE";
    h += "fmt ";
    putRiff32(&h, kFormatChunkBytes);
    putRiff16(&h, kPcmFormat);
    putRiff16(&h, kWavChannels);
    putRiff32(&h, kWavSampleRate);
    putRiff32(&h, kWavSampleRate * kWavBytesPerFrame);  // bytes a second
    putRiff16(&h, kWavBytesPerFrame);                   // bytes a sample frame
    putRiff16(&h, kBitsPerSample);
    h += "data";
    putRiff32(&h, dataBytes);
    return h;
}

int16_t pcm16(float sample) {
    // std::clamp would let a NaN through, and std::lround has no defined result for one.
    if (std::isnan(sample)) return 0;
    const float clipped = std::clamp(sample, -1.0f, 1.0f);
    // Scaling by 32767 keeps both ends in range: -1 gives -32767, and 0.5 gives 16383.5, rounded
    // away from zero to 16384.
    return static_cast<int16_t>(std::lround(clipped * 32767.0f));
}

WavWriter::WavWriter(const std::string& path) : file_(path) {
    // The header's place, filled in by finish() once the length is known.
    file_.write(wavHeader(0).data(), kWavHeaderBytes);
}

void WavWriter::append(const float* left, const float* right, std::size_t n) {
    if (tooLong_ || !file_.ok()) return;
    // frames_ never passes the maximum, so the subtraction cannot wrap; a block that does not fit
    // is refused whole.
    if (n > kWavMaxFrames - frames_) {
        tooLong_ = true;
        return;
    }
    block_.clear();
    for (std::size_t i = 0; i < n; ++i) {
        putRiff16(&block_, static_cast<uint16_t>(pcm16(left[i])));
        putRiff16(&block_, static_cast<uint16_t>(pcm16(right[i])));
    }
    file_.write(block_.data(), block_.size());
    frames_ += n;
}

bool WavWriter::finish(std::string* error) {
    // Without a commit, the AtomicFile's destructor removes the temporary file.
    if (tooLong_) {
        *error = "cannot write a WAV file longer than 4 GB (about 6 hours 45 minutes)";
        return false;
    }
    const std::string header = wavHeader(frames_);
    // An earlier failed write makes this a no-op and commit() false, so one check at the end
    // covers them all.
    file_.writeAt(0, header.data(), header.size());
    if (file_.commit(FilePlacing::replace)) return true;
    *error = file_.error();
    return false;
}
