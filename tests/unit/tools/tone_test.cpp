// SPDX-License-Identifier: GPL-3.0-or-later
// The sine-tone test bank: every knob key sounds at its equal-tempered pitch, starts without a
// click, holds while the key is down and is gone soon after it is released.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "offline_synth.h"
#include "sf2/sf2_reader.h"
#include "sf2/sf2_tone.h"
#include "sf2/sf2_writer.h"
#include "state/ray_sounds.h"
#include "test_files.h"

namespace {
constexpr double kCentsTolerance = 3.0;
constexpr double kHoldSeconds = 0.5;
// The note is measured from here on, past the attack.
constexpr double kSteadyFrom = 0.1;
// After a release of 50 ms, this long after note-off must be silence.
constexpr double kSilentAfter = 0.15;
constexpr double kSilenceRms = 1e-5;

double equalTempered(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

class ToneTest : public ::testing::Test {
  protected:
    OfflineSynth synth;
    int id = FLUID_FAILED;

    void SetUp() override {
        id = synth.load(std::string(GYROTONE_TEST_SOUNDS_DIR) + "/" + kRaySounds[0].file);
        ASSERT_NE(id, FLUID_FAILED);
        ASSERT_TRUE(synth.selectFirstPreset(id));
    }
};

TEST_F(ToneTest, EveryTestSoundFileHoldsTheToneBank) {
    const std::vector<uint8_t> tone = sf2::encodeBank(sf2::makeToneBank());
    for (const RaySound& ray : kRaySounds) {
        EXPECT_EQ(readFileBytes(std::string(GYROTONE_TEST_SOUNDS_DIR) + "/" + ray.file), tone)
            << ray.file;
    }
    fluid_preset_t* preset = fluid_sfont_get_preset(synth.font(id), 0, 0);
    ASSERT_NE(preset, nullptr);
    EXPECT_STREQ(fluid_preset_get_name(preset), "Sine Tone");
}

// A loop of whole cycles joins without a seam: the points around its end repeat those around its
// start, so a player crossing the loop point finds the sine running on unbroken.
TEST_F(ToneTest, LoopJoinsWithoutASeam) {
    const sf2::Sf2File file(std::string(GYROTONE_TEST_SOUNDS_DIR) + "/" + kRaySounds[0].file);
    ASSERT_EQ(file.headers().samples.size(), 1u);
    const sf2::SampleHeader& sample = file.headers().samples[0];
    constexpr uint32_t kAround = 8;
    ASSERT_GE(sample.startLoop, sample.start + kAround);
    ASSERT_LE(sample.endLoop + kAround, sample.end);
    EXPECT_EQ(file.readPoints(sample.endLoop - kAround, 2 * kAround),
              file.readPoints(sample.startLoop - kAround, 2 * kAround));
    EXPECT_EQ(sample.originalPitch, 69);
    EXPECT_EQ(sample.pitchCorrection, 0);
}

TEST_F(ToneTest, EachKnobKeySoundsAtItsPitchAndStopsAfterRelease) {
    for (int key = 60; key <= 71; ++key) {
        SCOPED_TRACE("key " + std::to_string(key));
        synth.noteOn(key, 100);
        const std::vector<float> held = synth.render(kHoldSeconds);
        synth.noteOff(key);
        const std::vector<float> released = synth.render(kSilentAfter + 0.1);

        const double hz = fundamentalHz(held, at(kSteadyFrom), held.size());
        ASSERT_GT(hz, 0.0);
        EXPECT_NEAR(1200.0 * std::log2(hz / equalTempered(key)), 0.0, kCentsTolerance)
            << hz << " Hz";
        // Held: as loud at the end of the hold as just after the attack.
        const double early = rms(held, at(kSteadyFrom), at(kSteadyFrom + 0.1));
        const double late = rms(held, at(kHoldSeconds - 0.1), held.size());
        EXPECT_GT(early, 1e-2);
        EXPECT_NEAR(late / early, 1.0, 0.05);
        EXPECT_LT(rms(released, at(kSilentAfter), released.size()), kSilenceRms);
    }
}

// A note that jumped straight to full level, or stopped dead, would click: the 5 ms attack keeps
// the first 3 ms well below the held level (without it the first peak is at full level), and
// the 50 ms release still carries a quarter of the level 5 ms after note-off (without it, 2%).
TEST_F(ToneTest, NoteFadesInAndOutWithoutAClick) {
    synth.noteOn(69, 100);
    const std::vector<float> held = synth.render(kHoldSeconds);
    synth.noteOff(69);
    const std::vector<float> released = synth.render(0.05);

    const double heldPeak = peak(held, at(kSteadyFrom), held.size());
    EXPECT_LT(peak(held, 0, at(0.003)), 0.75 * heldPeak);
    EXPECT_GT(peak(held, 0, at(0.003)), 0.1 * heldPeak);
    const double heldRms = rms(held, at(kHoldSeconds - 0.1), held.size());
    EXPECT_GT(rms(released, at(0.005), at(0.010)), 0.1 * heldRms);
}

}  // namespace
