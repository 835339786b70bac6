// SPDX-License-Identifier: GPL-3.0-or-later
// The WAV file read back by a reader of its own: the RIFF chunks walked by hand, the format's
// fields and the samples checked against what was written.
#include "app/export/wav_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "wav_reader.h"

namespace {

using wavread::le32;
using WavRead = wavread::Wav;
WavRead readWav(const std::string& bytes) { return wavread::parse(bytes); }

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(WavFile, IsStereoSixteenBitPcmAtFortyFourPointOneKilohertz) {
    const TempDir dir("gyrotone-wav");
    const std::string& folder = dir.path();
    // Lengths around the writer's own blocks, an odd count, and none at all.
    for (const std::size_t frames : {0u, 1u, 735u, 4097u}) {
        const std::string path = folder + "/out.wav";
        std::vector<float> left(frames), right(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] = static_cast<float>(i % 200) / 100.0f - 1.0f;
            right[i] = -left[i] * 0.5f;
        }
        WavWriter wav(path);
        // In two parts, as a render hands over its blocks.
        wav.append(left.data(), right.data(), frames / 3);
        wav.append(left.data() + frames / 3, right.data() + frames / 3, frames - frames / 3);
        std::string error;
        ASSERT_TRUE(wav.finish(&error)) << error;

        const WavRead w = readWav(readAll(path));
        ASSERT_EQ(w.fault, "") << frames;
        EXPECT_EQ(w.format, 1);
        EXPECT_EQ(w.channels, 2);
        EXPECT_EQ(w.rate, 44100u);
        EXPECT_EQ(w.bits, 16);
        EXPECT_EQ(w.blockAlign, 4);
        EXPECT_EQ(w.byteRate, 44100u * 4);
        ASSERT_EQ(w.samples.size(), frames * 2);
        for (std::size_t i = 0; i < frames; ++i) {
            ASSERT_NEAR(w.samples[2 * i], left[i] * 32767.0, 0.5) << i;
            ASSERT_NEAR(w.samples[2 * i + 1], right[i] * 32767.0, 0.5) << i;
        }
    }
}

TEST(WavFile, SamplesBeyondFullScaleAreClipped) {
    const struct {
        float in;
        int16_t out;
    } rows[] = {{0.0f, 0},       {1.0f, 32767},     {-1.0f, -32767},    {1.5f, 32767},
                {-7.0f, -32767}, {0.5f, 16384},     {-0.5f, -16384},    {1e-6f, 0},
                {NAN, 0},        {INFINITY, 32767}, {-INFINITY, -32767}};
    for (const auto& row : rows) EXPECT_EQ(pcm16(row.in), row.out) << row.in;
}

TEST(WavFile, TheHeaderCountsUpToTheLargestFileRiffCanHold) {
    const std::string h = wavHeader(kWavMaxFrames);
    EXPECT_EQ(h.size(), 44u);
    EXPECT_EQ(le32(h, 40), kWavMaxFrames * 4);
    EXPECT_LE(uint64_t{le32(h, 4)}, uint64_t{UINT32_MAX});
    EXPECT_EQ(uint64_t{le32(h, 4)}, 36 + kWavMaxFrames * 4);
    // One frame more would not fit the 32-bit size.
    EXPECT_GT(36 + (kWavMaxFrames + 1) * 4, uint64_t{UINT32_MAX});
}

TEST(WavFile, AFileThatCannotBeWrittenLeavesNothing) {
    const TempDir dir("gyrotone-wav");
    const std::string& folder = dir.path();
    std::ofstream(folder + "/plain") << "x";
    const std::string path = folder + "/plain/out.wav";
    WavWriter wav(path);
    const float s[2] = {0.1f, 0.2f};
    wav.append(s, s, 2);
    std::string error;
    EXPECT_FALSE(wav.finish(&error));
    EXPECT_EQ(error, "cannot write " + path + ": Not a directory");
}
