// SPDX-License-Identifier: GPL-3.0-or-later
// Playing end to end: one stream on the server for all the knobs, a press that shows a knob's
// label, and the sequencer's notes as recorded from the server, in circle order, at the pressed
// pitches, one step every 21 frames.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "audio_analysis.h"
#include "harness.h"
#include "headless_suite.h"

namespace {

using e2e::Gyrotone;
using e2e::Headless;

// The scale the knobs step through, by pitch index 1..7.
const int kScale[] = {0, 60, 62, 64, 65, 67, 69, 71};

class Play : public e2e::HeadlessSuite<Play> {
  protected:
};

using e2e::whiteIn;

// PulseAudio mixes at most 32 streams into a sink and leaves out the rest without a word, so
// the knobs share one stream; the sequencer test below hears the last knob of the grid.
TEST_F(Play, AllKnobsPlayThroughOneStreamOnTheServer) {
    Gyrotone g(*headless_);
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    EXPECT_EQ(e2e::knobStreams(*headless_), 1)
        << headless_->run({"pactl", "list", "short", "sink-inputs"});
    EXPECT_LE(headless_->sinkInputs(), 2) << "the knobs' stream and the capture stream's output";
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0);
}

TEST_F(Play, APressOnAKnobShowsItsLabel) {
    Gyrotone g(*headless_);
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    int px = 0, py = 0;
    e2e::worldToPixel(0.9, 0.0, 1024, 720, &px, &py);
    const auto before = g.screenshot();
    ASSERT_TRUE(before.ok());
    EXPECT_EQ(whiteIn(before, px - 22, py - 22, px + 22, py + 22), 0);
    g.click(px, py);
    e2e::sleepMs(200);
    const auto after = g.screenshot();
    ASSERT_TRUE(after.ok());
    // "Do" in white over the red disc.
    EXPECT_GT(whiteIn(after, px - 22, py - 22, px + 22, py + 22), 15);
    // Its neighbour on the next circle stays unlabelled: a press changes one knob.
    e2e::worldToPixel(1.5, 0.0, 1024, 720, &px, &py);
    EXPECT_EQ(whiteIn(after, px - 22, py - 22, px + 22, py + 22), 0);
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0);
}

// Circle c (1..6) gets pitch c on the knob of ray c - 1, so every step has a note of its own,
// every ray sounds once per pass, and the last knob of the grid (circle 6, ray 5) is heard.
TEST_F(Play, TheSequencerSoundsTheCirclesInOrderOneStepEvery21Frames) {
    Gyrotone g(*headless_, {{"GYROTONE_SOUND_DIR", e2e::testSoundsDir()}});
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    for (int c = 1; c <= 6; ++c) g.pressKnob(c, c - 1, c);
    e2e::Recorder rec(*headless_);
    g.key("s");
    e2e::sleepMs(5200);  // two passes of six 350 ms steps, and the first beat's 13 frames
    g.key("s");
    e2e::sleepMs(1200);
    const std::vector<float> samples = rec.stop();
    ASSERT_GT(samples.size(), 44100u * 5);

    // Each note is struck again in every frame of its beat window, which smears its spectrum
    // for the window's 117 ms; segments shorter than that are taken as part of the one before.
    const std::vector<int> notes(kScale + 1, kScale + 7);
    const auto segments =
        e2e::soundingSegments(e2e::noteSegments(samples, notes, 0.05, 0.002, 0.15));
    std::string seen;
    for (const auto& seg : segments)
        seen += std::to_string(seg.note) + "@" + std::to_string(seg.startS) + " ";
    SCOPED_TRACE(seen);
    ASSERT_GE(segments.size(), 12u) << "two passes of six notes";
    // In order of the circles, wrapping from circle 6 to circle 1.
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(segments[i].note, kScale[1 + i % 6]) << "step " << i;
    // Where each note takes over from the one before, found at the two notes' own frequencies.
    std::vector<double> onsets;
    for (size_t i = 1; i < 12; ++i) {
        const double at = e2e::handOver(samples, segments[i - 1].note, segments[i].note,
                                        segments[i].startS - 0.2, segments[i].startS + 0.15);
        ASSERT_GT(at, 0.0) << "step " << i;
        onsets.push_back(at);
    }
    // A new note about every 350 ms. A hand-over is found where the new note's tone outweighs
    // the old one's; each note is struck again in every frame of its beat window, which moves
    // that moment by up to about 25 ms from step to step. Three frames still tell a step that is
    // missing or doubled; the next test times the steps from silence, to the millisecond.
    std::vector<double> steps;
    std::string stepList;
    for (size_t i = 1; i < onsets.size(); ++i) {
        steps.push_back(onsets[i] - onsets[i - 1]);
        stepList += std::to_string(static_cast<int>(steps.back() * 1000 + 0.5)) + " ";
    }
    std::printf("steps between hand-overs: %sms\n", stepList.c_str());
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_NEAR(steps[i], 0.350, 3.0 / 60) << "step " << i;
    // "s" again silences everything: the recording's last second is quiet.
    const size_t tail = samples.size() - 44100 * 6 / 10;
    EXPECT_LT(e2e::rms(samples, tail, 44100 / 2), 0.003);
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0);
}

// The steps timed from the recording: only knob 0 of the odd circles is pitched, so every note
// starts out of silence two steps after the one before. A step is (rate + 1) = 21 frames of
// 1/60 s; the benchmark finds single steps within 2 ms of that (docs/performance.md), and a frame
// more or less, 17 ms, is what this exists to catch.
TEST_F(Play, EveryStepLasts21FramesToTheMillisecond) {
    Gyrotone g(*headless_, {{"GYROTONE_SOUND_DIR", e2e::testSoundsDir()}});
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    for (int c : {1, 3, 5}) g.pressKnob(c, 0, 1);
    e2e::Recorder rec(*headless_);
    g.key("s");
    e2e::sleepMs(7600);  // three passes of six steps, and the first beat
    g.key("s");
    const std::vector<double> onsets = e2e::onsetsFromSilence(rec.stop());
    ASSERT_GE(onsets.size(), 8u) << "three passes of three notes";
    constexpr double kStepS = 21.0 / 60;
    constexpr double kToleranceS = 0.005;
    std::string stepList;
    double sum = 0;
    for (size_t i = 1; i < onsets.size(); ++i) {
        const double step = (onsets[i] - onsets[i - 1]) / 2;
        stepList += std::to_string(step * 1000).substr(0, 5) + " ";
        EXPECT_NEAR(step, kStepS, kToleranceS) << "steps " << 2 * i - 1 << " and " << 2 * i;
        sum += step;
    }
    std::printf("steps from silence: %sms\n", stepList.c_str());
    EXPECT_NEAR(sum / (onsets.size() - 1), kStepS, 0.001) << "the mean step";
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0);
}

}  // namespace
