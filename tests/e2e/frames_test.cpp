// SPDX-License-Identifier: GPL-3.0-or-later
// The frame loop draws only what changed: the program's frame trace says for every frame whether
// it drew the whole window, only the square around the pulsing record button, or nothing, and
// the screenshots show that what is on screen is right all the same: after a stretch of idle
// frames, a press, an exposure and a new window size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "harness.h"
#include "headless_suite.h"

namespace {

using e2e::Gyrotone;
using e2e::Image;
using e2e::TracedFrame;

class Frames : public e2e::HeadlessSuite<Frames> {
  protected:
    static void press(Gyrotone& g, int circle, int knob, int w = 1024, int h = 720) {
        double x = 0, y = 0;
        e2e::knobPosition(circle, knob, &x, &y);
        int px = 0, py = 0;
        e2e::worldToPixel(x, y, w, h, &px, &py);
        g.click(px, py);
    }
};

// The frames the program ran between two moments.
std::vector<TracedFrame> framesBetween(const Gyrotone& g, int64_t fromNs, int64_t toNs) {
    std::vector<TracedFrame> out;
    for (const TracedFrame& f : g.frames())
        if (f.ns >= fromNs && f.ns <= toNs) out.push_back(f);
    return out;
}

int countOf(const std::vector<TracedFrame>& frames, const std::string& drawing) {
    return static_cast<int>(std::count_if(
        frames.begin(), frames.end(), [&](const TracedFrame& f) { return f.drawing == drawing; }));
}

// Frame numbers count every frame run: no number is missing or repeated, drawn or not.
void expectEveryFrameCounted(const std::vector<TracedFrame>& frames) {
    for (std::size_t i = 1; i < frames.size(); ++i)
        ASSERT_EQ(frames[i].number, frames[i - 1].number + 1)
            << "after frame " << frames[i - 1].number;
}

// The trace is flushed once a second: wait until it holds a frame after the moment.
void waitForTraceAfter(const Gyrotone& g, int64_t ns) {
    for (int i = 0; i < 40; ++i) {
        const auto frames = g.frames();
        if (!frames.empty() && frames.back().ns > ns) return;
        e2e::sleepMs(100);
    }
}

bool isBackground(const uint8_t* p) { return p[0] < 30 && p[0] == p[1] && p[1] == p[2]; }

// The record button's pink-red: (1.0, 0.08, 0.4) in 8 bits.
bool isRecordColour(const uint8_t* p) {
    return std::abs(p[0] - 255) + std::abs(p[1] - 20) + std::abs(p[2] - 102) <= 9;
}

// The square around the window's centre that holds the record button (radius at most 0.32
// world units, at most 28 pixels at a height of 720) with room to spare.
bool nearCentre(const Image& img, int x, int y, int half = 40) {
    return std::abs(x - img.width / 2) < half && std::abs(y - img.height / 2) < half;
}

// Pixels that differ between two shots of the same size away from the centre square.
int differencesAwayFromCentre(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) return -1;
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (nearCentre(a, x, y)) continue;
            const uint8_t *p = a.at(x, y), *q = b.at(x, y);
            n += p[0] != q[0] || p[1] != q[1] || p[2] != q[2];
        }
    return n;
}

int recordColoured(const Image& img) {
    int n = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (nearCentre(img, x, y)) n += isRecordColour(img.at(x, y));
    return n;
}

// The record button as a whole frame draws it: record-coloured out to 0.27 world units from the
// centre (its radius swings from 0.28 to 0.32), the background from 0.34 out to 0.45, well
// inside the first ring's knobs.
void expectRecordButton(const Image& img) {
    int cx = 0, cy = 0, ex = 0, ey = 0;
    e2e::worldToPixel(0.0, 0.0, img.width, img.height, &cx, &cy);
    e2e::worldToPixel(1.0, 0.0, img.width, img.height, &ex, &ey);
    const double unit = ex - cx;  // pixels per world unit
    int wrongInside = 0, wrongOutside = 0;
    const int reach = static_cast<int>(0.45 * unit);
    for (int y = cy - reach; y <= cy + reach; ++y)
        for (int x = cx - reach; x <= cx + reach; ++x) {
            const double r = std::hypot(x - cx, y - cy) / unit;
            if (r < 0.27) wrongInside += !isRecordColour(img.at(x, y));
            if (r > 0.34 && r < 0.45) wrongOutside += !isBackground(img.at(x, y));
        }
    EXPECT_EQ(wrongInside, 0) << "the disc has holes";
    EXPECT_EQ(wrongOutside, 0) << "the disc spills over its background";
}

// Idle, the picture holds still but for the record button's pulse: no frame draws the whole
// window again, every frame still runs and counts, and the pulse still shows. The sequencer
// started after the idle stretch keeps its tempo of 21 frames a step: the counters it runs on
// went on through the frames that drew nothing.
TEST_F(Frames, AnIdleWindowIsNotDrawnAgainYetItsCountersRunOn) {
    Gyrotone g(*headless_, {{"GYROTONE_SOUND_DIR", e2e::testSoundsDir()}});
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    for (int c : {1, 3, 5}) press(g, c, 0);
    e2e::sleepMs(500);
    const Image settled = g.screenshot();
    ASSERT_TRUE(settled.ok());
    const int64_t from = e2e::nowNs();
    std::vector<int> pulse;
    for (int i = 0; i < 4; ++i) {
        e2e::sleepMs(830);  // about 50 frames, a quarter of the pulse's period
        pulse.push_back(recordColoured(g.screenshot()));
    }
    const int64_t to = e2e::nowNs();
    waitForTraceAfter(g, to);
    const std::vector<TracedFrame> idle = framesBetween(g, from, to);
    ASSERT_GT(idle.size(), 60u) << "the frame loop stopped";
    expectEveryFrameCounted(idle);
    EXPECT_EQ(countOf(idle, "whole"), 0) << "an unchanged picture was drawn again";
    std::printf("idle frames: %zu, of which %d drew the button's square, %d nothing\n", idle.size(),
                countOf(idle, "button"), countOf(idle, "skipped"));
    // Only the pulse moved, and it did.
    EXPECT_EQ(differencesAwayFromCentre(settled, g.screenshot()), 0);
    EXPECT_GT(std::set<int>(pulse.begin(), pulse.end()).size(), 1u) << "the pulse stood still";

    e2e::Recorder rec(*headless_);
    g.key("s");
    e2e::sleepMs(5200);  // two passes of six steps, and the first beat
    g.key("s");
    const std::vector<double> onsets = e2e::onsetsFromSilence(rec.stop());
    ASSERT_GE(onsets.size(), 5u) << "two passes of three notes";
    // A note every second step of 21 frames of 1/60 s.
    const double meanStep = (onsets.back() - onsets.front()) / (onsets.size() - 1) / 2;
    EXPECT_NEAR(meanStep, 21.0 / 60, 0.002);
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0);
}

// A press changes a knob's label, and the next frame draws the whole window with it.
TEST_F(Frames, APressOnAKnobDrawsTheWholeWindow) {
    Gyrotone g(*headless_);
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    e2e::sleepMs(500);
    const int64_t before = e2e::nowNs();
    press(g, 1, 0);
    const int64_t after = e2e::nowNs();
    e2e::sleepMs(300);
    waitForTraceAfter(g, e2e::nowNs());
    EXPECT_EQ(countOf(framesBetween(g, before - 400000000, before), "whole"), 0);
    EXPECT_GE(countOf(framesBetween(g, before, after + 200000000), "whole"), 1);
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0);
}

// A window unmapped and mapped again has lost its pixels: the next frame draws it all, and the
// shot after shows the same picture as before, pulse aside.
TEST_F(Frames, AnExposedWindowIsDrawnWhole) {
    Gyrotone g(*headless_);
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    press(g, 2, 3);
    e2e::sleepMs(500);
    const Image before = g.screenshot();
    ASSERT_TRUE(before.ok());
    const int64_t unmapped = e2e::nowNs();
    headless_->run({"xdotool", "windowunmap", "--sync", g.window()});
    e2e::sleepMs(300);
    headless_->run({"xdotool", "windowmap", "--sync", g.window()});
    e2e::sleepMs(500);
    const Image after = g.screenshot();
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(differencesAwayFromCentre(before, after), 0);
    expectRecordButton(after);
    waitForTraceAfter(g, e2e::nowNs());
    EXPECT_GE(countOf(framesBetween(g, unmapped, e2e::nowNs()), "whole"), 1);
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0);
}

// A new size draws the whole window at once, laid out for that size: the rings cross the
// positive x axis where the camera puts them in the new window.
TEST_F(Frames, ANewWindowSizeIsDrawnWholeForThatSize) {
    Gyrotone g(*headless_);
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    e2e::sleepMs(500);
    headless_->run({"xdotool", "windowsize", "--sync", g.window(), "800", "600"});
    e2e::sleepMs(500);
    const Image img = g.screenshot();
    ASSERT_EQ(img.width, 800);
    ASSERT_EQ(img.height, 600);
    for (int ring = 0; ring < 6; ++ring) {
        int px = 0, py = 0;
        e2e::worldToPixel(0.9 + 0.6 * ring, 0.0, 800, 600, &px, &py);
        // The ring's line is five pixels wide; one of the pixels across it is drawn.
        bool drawn = false;
        for (int dx = -2; dx <= 2; ++dx) drawn = drawn || !isBackground(img.at(px + dx, py));
        EXPECT_TRUE(drawn) << "ring " << ring + 1 << " at pixel " << px;
    }
    expectRecordButton(img);
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0);
}

// The radar sweep and record mode change the picture every frame: every frame draws it whole,
// but for one that began late (more than 2 ms after it was due, on a busy machine), which leaves
// out its drawing. How many begin late is the machine's; that each late one was late, and each
// on time one drawn whole, is the program's.
TEST_F(Frames, TheSweepAndRecordModeDrawEveryFrameWhole) {
    Gyrotone g(*headless_);
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    for (const char* key : {"a", "r"}) {
        g.key(key);
        e2e::sleepMs(300);
        const int64_t from = e2e::nowNs();
        e2e::sleepMs(2000);
        const int64_t to = e2e::nowNs();
        waitForTraceAfter(g, to);
        const std::vector<TracedFrame> frames = framesBetween(g, from, to);
        ASSERT_GT(frames.size(), 60u) << key;
        expectEveryFrameCounted(frames);
        EXPECT_EQ(countOf(frames, "whole") + countOf(frames, "late"),
                  static_cast<int>(frames.size()))
            << key;
        for (const TracedFrame& f : frames) {
            const bool beganLate = f.ns - f.dueNs > 2'000'000;
            if (f.drawing == "late") {
                EXPECT_TRUE(beganLate) << key << ": frame " << f.number;
            } else if (!beganLate) {
                EXPECT_EQ(f.drawing, "whole") << key << ": frame " << f.number;
            }
        }
        g.key(key);
    }
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0);
}

}  // namespace
