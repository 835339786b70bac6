// SPDX-License-Identifier: GPL-3.0-or-later
// The capture callback and the hand-over of its blocks to the frame: what the waveform reads
// after each block, the silent output, odd block sizes, mono and many-channel inputs, and the
// callback racing the frame on two real threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <ostream>
#include <thread>
#include <vector>

#include "app/io/audio_input.h"
#include "state/globals.h"

namespace {

constexpr double kTwoPi = 6.28318530717958;
constexpr float kUntouched = -7.0f;  // marks output samples the callback should not reach

// One callback on a block whose samples are given; returns the output block, which is one frame
// longer than the callback may write so an overrun shows.
std::vector<float> runCallback(std::vector<float> input, unsigned int frames) {
    std::vector<float> output(2 * (frames + 1), kUntouched);
    EXPECT_EQ(callme(output.data(), input.data(), frames, 0.0, 0, nullptr), 0);
    return output;
}

// An input block whose every sample is `value`: `frames` frames of `channels` channels.
std::vector<float> steadyBlock(unsigned int frames, unsigned int channels, float value) {
    return std::vector<float>(std::size_t{frames} * channels, value);
}

// An input block counting up from 1, so each sample tells where it came from.
std::vector<float> countingBlock(unsigned int frames, unsigned int channels) {
    std::vector<float> block(std::size_t{frames} * channels);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i + 1);
    return block;
}

void expectSilentOutput(const std::vector<float>& output, unsigned int frames) {
    for (std::size_t i = 0; i < 2 * std::size_t{frames}; ++i)
        ASSERT_EQ(output[i], 0.0f) << "output sample " << i;
    for (std::size_t i = 2 * std::size_t{frames}; i < output.size(); ++i)
        ASSERT_EQ(output[i], kUntouched) << "written past the block at " << i;
}

}  // namespace

TEST(CaptureBuffer, ReadsSilenceBeforeTheFirstCallback) {
    // Loud blocks first, so that storage handed out again after them is not zero by chance.
    audioInputPrepare(512, 2);
    for (int i = 0; i < 4; ++i) {
        runCallback(steadyBlock(512, 2, 9.0f), 512);
        captureAcquire();
    }
    audioInputPrepare(512, 2);
    EXPECT_EQ(g_bufferSize, 512u);
    for (int frame = 0; frame < 3; ++frame) {
        const float* samples = captureAcquire();
        ASSERT_EQ(samples, g_buffer);
        for (std::size_t i = 0; i < g_bufferSize; ++i) ASSERT_EQ(samples[i], 0.0f) << i;
    }
}

TEST(CaptureBuffer, LeftOnlyToneLandsOnEvenSamplesAndOutputIsSilent) {
    constexpr unsigned int kFrames = 512;
    audioInputPrepare(kFrames, 2);
    std::vector<float> input(2 * kFrames, 0.0f);
    for (unsigned int k = 0; k < kFrames; ++k)
        input[2 * k] = static_cast<float>(0.5 * std::sin(kTwoPi * 441.0 * k / 44100.0 + 0.3));

    const std::vector<float> output = runCallback(input, kFrames);
    const float* samples = captureAcquire();

    for (std::size_t k = 0; k < g_bufferSize / 2; ++k) {
        ASSERT_EQ(samples[2 * k], input[2 * k]) << "left channel of frame " << k;
        ASSERT_EQ(samples[2 * k + 1], 0.0f) << "right channel of frame " << k;
    }
    float loudest = 0.0f;
    for (std::size_t i = 0; i < g_bufferSize; i += 2) loudest = std::max(loudest, samples[i]);
    EXPECT_GT(loudest, 0.4f);  // the tone is there, not a buffer of zeros
    expectSilentOutput(output, kFrames);
}

// Each row: the size the library granted, the frames a callback is handed, the input's channels
// and how many leading samples the buffer must take from the block (the rest read 0.0).
struct BlockCase {
    std::size_t granted;
    unsigned int frames;
    unsigned int channels;
    std::size_t copied;
};

void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << "granted " << c.granted << ", " << c.frames << " frames of " << c.channels
        << " channel(s), " << c.copied << " copied";
}

class CaptureBlocks : public testing::TestWithParam<BlockCase> {};

TEST_P(CaptureBlocks, FillTheBufferExactly) {
    const BlockCase c = GetParam();
    audioInputPrepare(c.granted, c.channels);
    ASSERT_EQ(g_bufferSize, c.granted);
    // Earlier loud blocks fill every block of the buffer, so a sample left stale would show.
    for (int i = 0; i < 4; ++i) {
        runCallback(steadyBlock(c.granted, c.channels, 9.0f), static_cast<unsigned int>(c.granted));
        captureAcquire();
    }

    const std::vector<float> output = runCallback(countingBlock(c.frames, c.channels), c.frames);
    const float* samples = captureAcquire();

    for (std::size_t i = 0; i < c.granted; ++i) {
        // Slot i holds channel i % 2 of frame i / 2; a mono frame's one sample stands in both
        // slots of that frame, and channels past the second are left out.
        const std::size_t channel = c.channels == 1 ? 0 : i % 2;
        const float copy = static_cast<float>((i / 2) * c.channels + channel + 1);
        ASSERT_EQ(samples[i], i < c.copied ? copy : 0.0f) << "sample " << i;
    }
    expectSilentOutput(output, c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CaptureBlocks,
    testing::Values(BlockCase{512, 512, 2, 512},     // the size asked for
                    BlockCase{256, 256, 2, 256},     // a smaller grant
                    BlockCase{1024, 1024, 2, 1024},  // a larger grant
                    BlockCase{256, 512, 2, 256},     // more frames than the buffer holds
                    BlockCase{512, 100, 2, 100},     // fewer frames than the buffer holds
                    BlockCase{512, 0, 2, 0},         // an empty block
                    BlockCase{512, 512, 1, 512},     // mono input
                    BlockCase{512, 100, 1, 100},     // mono input, fewer frames
                    BlockCase{256, 512, 1, 256},     // mono input, more frames
                    BlockCase{512, 512, 4, 512},     // a four-channel interface
                    BlockCase{512, 100, 6, 100},     // a six-channel input, fewer frames
                    BlockCase{256, 512, 4, 256}));   // four channels, more frames

TEST(CaptureBuffer, AcquiredBlockHoldsUntilTheNextAcquireWhichTakesTheNewest) {
    constexpr unsigned int kFrames = 256;
    audioInputPrepare(kFrames, 2);
    runCallback(steadyBlock(kFrames, 2, 1.0f), kFrames);
    const float* held = captureAcquire();
    ASSERT_EQ(held[0], 1.0f);

    for (int value = 2; value <= 6; ++value)
        runCallback(steadyBlock(kFrames, 2, static_cast<float>(value)), kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) ASSERT_EQ(held[i], 1.0f) << "held block changed";

    const float* newest = captureAcquire();
    for (std::size_t i = 0; i < kFrames; ++i) ASSERT_EQ(newest[i], 6.0f) << i;
    EXPECT_EQ(newest, g_buffer);
    // No callback since: the frame keeps drawing the same block.
    EXPECT_EQ(captureAcquire(), newest);
}

// The real callback on its own thread against the frame acquiring blocks: every block the frame
// sees must be whole (all samples from one callback), and blocks never go back in time.
TEST(CaptureBuffer, FrameNeverSeesATornBlockWhileTheCallbackRuns) {
    constexpr unsigned int kFrames = 512;
    constexpr int kMinBlocks = 20000;
    constexpr int kMinSeen = 200;
    audioInputPrepare(kFrames, 2);

    std::atomic<int> seen{0};
    std::atomic<int> written{0};
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> output(2 * kFrames);
        std::vector<float> input(2 * kFrames);
        // Go on until the frame has had a fair look, however the threads are scheduled.
        for (int n = 1; n <= kMinBlocks || seen.load() < kMinSeen; ++n) {
            std::fill(input.begin(), input.end(), static_cast<float>(n));
            callme(output.data(), input.data(), kFrames, 0.0, 0, nullptr);
            written.store(n);
        }
        done.store(true);
    });

    float last = 0.0f;
    int torn = 0;
    int backwards = 0;
    while (!done.load()) {
        const float* samples = captureAcquire();
        const float first = samples[0];
        for (std::size_t i = 1; i < g_bufferSize; ++i) {
            if (samples[i] != first) {
                ++torn;
                break;
            }
        }
        if (first < last) ++backwards;
        if (first > last) seen.fetch_add(1);
        last = first;
    }
    audio.join();

    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    const float* final = captureAcquire();
    EXPECT_EQ(final[0], static_cast<float>(written.load()));
    EXPECT_EQ(final[g_bufferSize - 1], static_cast<float>(written.load()));
}
