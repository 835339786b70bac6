// SPDX-License-Identifier: GPL-3.0-or-later
// The take's ring behind the capture callback: what record mode keeps (the input mixed to mono,
// the last 20 s in order), nothing while it is off, and a callback on a real thread racing the
// stop and the copy.
#include "app/io/take_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/io/audio_input.h"

namespace {

constexpr unsigned int kFrames = 512;
constexpr uint32_t kRate = 44100;  // the input's rate: the ring holds 20 s of it

// A stereo block whose left sample of frame i is start + i and whose right one is its negative
// plus 2, so that each mono sample is 1 and a frame's place shows in its left sample.
std::vector<float> stereoBlock(float start) {
    std::vector<float> block(2 * kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) {
        block[2 * i] = start + static_cast<float>(i);
        block[2 * i + 1] = 2.0f - block[2 * i];
    }
    return block;
}

void feed(const std::vector<float>& block) {
    std::vector<float> out(2 * kFrames);
    callme(out.data(), const_cast<float*>(block.data()), kFrames, 0.0, 0, nullptr);
}

class TakeRecorder : public ::testing::Test {
  protected:
    void SetUp() override { audioInputPrepare(kFrames, 2); }
};

TEST_F(TakeRecorder, KeepsTheInputMixedToMonoOnlyWhileRecordModeIsOn) {
    feed(stereoBlock(0.0f));  // before record mode: not kept
    ASSERT_TRUE(takeRecorderStart());
    for (int b = 0; b < 3; ++b) feed(stereoBlock(0.0f));
    ASSERT_TRUE(takeRecorderStop());
    feed(stereoBlock(0.0f));  // after it: not kept
    EXPECT_EQ(takeRecorderBlocks(), 3u);
    const std::vector<float> take = takeRecorderCopy();
    ASSERT_EQ(take.size(), 3u * kFrames);
    for (std::size_t i = 0; i < take.size(); ++i) ASSERT_FLOAT_EQ(take[i], 1.0f) << i;
    EXPECT_FALSE(takeRecorderStop()) << "no second take of one recording";
}

TEST_F(TakeRecorder, KeepsTheLastTwentySecondsInOrder) {
    ASSERT_TRUE(takeRecorderStart());
    // 60 s of blocks, each frame's mono sample its own number.
    const std::size_t blocks = 60 * kRate / kFrames;
    std::vector<float> block(2 * kFrames);
    for (std::size_t b = 0; b < blocks; ++b) {
        for (std::size_t i = 0; i < kFrames; ++i)
            block[2 * i] = block[2 * i + 1] = static_cast<float>(b * kFrames + i);
        feed(block);
    }
    ASSERT_TRUE(takeRecorderStop());
    const std::vector<float> take = takeRecorderCopy();
    ASSERT_EQ(take.size(), 20u * kRate);
    const double last = static_cast<double>(blocks * kFrames - 1);
    EXPECT_EQ(take.back(), static_cast<float>(last));
    for (std::size_t i = 1; i < take.size(); ++i)
        ASSERT_EQ(take[i], take[i - 1] + 1.0f) << "out of order at " << i;
}

TEST_F(TakeRecorder, ANewTakeWaitsUntilTheLastOneIsCopiedOut) {
    ASSERT_TRUE(takeRecorderStart());
    feed(stereoBlock(0.0f));
    ASSERT_TRUE(takeRecorderStop());
    EXPECT_FALSE(takeRecorderStart()) << "the ring would be overwritten before it is copied";
    EXPECT_EQ(takeRecorderCopy().size(), kFrames);
    EXPECT_TRUE(takeRecorderStart());
    ASSERT_TRUE(takeRecorderStop());
    EXPECT_TRUE(takeRecorderCopy().empty()) << "the new take starts empty";
}

// A callback thread feeding without pause while the main thread stops and copies: every kept
// sample is whole (the thread sanitizer build also sees the hand-over).
TEST_F(TakeRecorder, TheCopyNeverReadsABlockBeingWritten) {
    std::atomic<bool> run{true};
    std::thread callback([&] {
        const std::vector<float> block = stereoBlock(0.0f);
        while (run.load()) feed(block);
    });
    for (int round = 0; round < 20; ++round) {
        while (!takeRecorderStart()) std::this_thread::yield();
        while (takeRecorderBlocks() < 4) std::this_thread::yield();
        ASSERT_TRUE(takeRecorderStop());
        const std::vector<float> take = takeRecorderCopy();
        ASSERT_GE(take.size(), 4u * kFrames);
        for (const float v : take) ASSERT_FLOAT_EQ(v, 1.0f);
    }
    run.store(false);
    callback.join();
}

}  // namespace
