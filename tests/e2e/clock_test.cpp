// SPDX-License-Identifier: GPL-3.0-or-later
// The music keeps time whatever the window does: unmapped, covered by another client's window,
// on a display whose buffer swap waits for vertical sync, or during an export. Steps are timed
// from the server's recorded output with the pure-tone sounds: knob 0 of circles 1, 3 and 5
// pitched, so every note starts out of silence two steps after the one before, and a step is
// 21 frames of 1/60 s, 350 ms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "harness.h"
#include "headless_suite.h"
#include "wav_reader.h"

// Last: Xlib defines macros (None, Bool) that GoogleTest's headers use as names.
#include <X11/Xlib.h>

namespace {

using e2e::Gyrotone;
using e2e::Image;

constexpr double kStepMs = 21 * 1000.0 / 60;

class Clock : public e2e::HeadlessSuite<Clock> {
  protected:
    // The program on the tone sounds, with extra entries (a display that waits for vertical
    // sync), knob 0 of the odd circles pitched.
    std::unique_ptr<Gyrotone> start(const e2e::EnvVars& extra = {}) {
        e2e::EnvVars env = {{"GYROTONE_SOUND_DIR", e2e::testSoundsDir()}};
        env.insert(extra.begin(), extra.end());
        auto g = std::make_unique<Gyrotone>(*headless_, env);
        if (!g->waitForWindow()) return nullptr;
        for (int c : {1, 3, 5}) g->pressKnob(c, 0, 1);
        return g;
    }
};

// The steps a recording shows, in ms: half the time between onsets.
std::vector<double> stepsMs(const std::vector<float>& recording) {
    const std::vector<double> onsets = e2e::onsetsFromSilence(recording);
    std::vector<double> steps;
    for (size_t i = 1; i < onsets.size(); ++i) steps.push_back((onsets[i] - onsets[i - 1]) * 500);
    return steps;
}

std::string listed(const std::vector<double>& steps) {
    std::string s;
    for (double st : steps) s += std::to_string(st).substr(0, 6) + " ";
    return s;
}

// No step missing or doubled over playedMs of playing, every step within eachMs of 350 ms and
// their mean within meanMs of it.
void expectSteady(const std::vector<double>& steps, double playedMs, double eachMs, double meanMs) {
    SCOPED_TRACE("steps (ms): " + listed(steps));
    std::printf("steps (ms): %s\n", listed(steps).c_str());
    // The first note sounds in the first step; each onset after it is two steps on.
    const int expected = static_cast<int>(playedMs / kStepMs) / 2;
    EXPECT_GE(static_cast<int>(steps.size()), expected - 1) << "notes missing";
    if (steps.empty()) return;
    double sum = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_NEAR(steps[i], kStepMs, eachMs) << "steps " << 2 * i + 1 << " and " << 2 * i + 2;
        sum += steps[i];
    }
    EXPECT_NEAR(sum / steps.size(), kStepMs, meanMs) << "the mean step";
}

// What the frame trace shows over a span: frames run, drawn, left out for beginning late, and
// how late the latest began.
void printTrace(const Gyrotone& g, int64_t fromNs, int64_t toNs) {
    const e2e::TraceSummary t = e2e::summarize(g.frames(), fromNs, toNs);
    std::printf(
        "frames run: %d, drawn: %d, drawing left out: %d, hidden: %d, latest began "
        "%.2f ms late\n",
        t.run, t.drawn, t.leftOut, t.hidden, t.latestNs / 1e6);
}

bool isBackground(const uint8_t* p) { return p[0] < 30 && p[0] == p[1] && p[1] == p[2]; }

// The picture as a whole frame draws it, whichever circle the sequencer lights: the window's
// corners cleared to the program's dark grey (not what was on the screen before the window
// showed), every pitched knob labelled and every ring drawn where it crosses the downward axis.
void expectWholePicture(const Image& img) {
    ASSERT_TRUE(img.ok());
    int notBackground = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            for (const auto& [cx, cy] : {std::pair{x, y}, std::pair{img.width - 1 - x, y}})
                notBackground += !isBackground(img.at(cx, cy));
    EXPECT_EQ(notBackground, 0) << "the corners are not the program's background";
    for (int c : {1, 3, 5}) {
        double x = 0, y = 0;
        e2e::knobPosition(c, 0, &x, &y);
        int px = 0, py = 0;
        e2e::worldToPixel(x, y, img.width, img.height, &px, &py);
        EXPECT_GT(e2e::whiteIn(img, px - 22, py - 22, px + 22, py + 22), 15)
            << "the label of circle " << c;
    }
    for (int ring = 0; ring < 6; ++ring) {
        int px = 0, py = 0;
        e2e::worldToPixel(0.0, -(0.9 + 0.6 * ring), img.width, img.height, &px, &py);
        bool drawn = false;
        for (int dy = -2; dy <= 2; ++dy) drawn = drawn || !isBackground(img.at(px, py + dy));
        EXPECT_TRUE(drawn) << "ring " << ring + 1;
    }
}

// Another client's window over the whole screen, a plain white one as a terminal or a browser
// would put there (Xvfb has no compositor: the program's window is then fully obscured).
class CoveringWindow {
  public:
    explicit CoveringWindow(const std::string& display) : x_(XOpenDisplay(display.c_str())) {
        if (x_ == nullptr) return;
        const int screen = DefaultScreen(x_);
        window_ = XCreateSimpleWindow(x_, RootWindow(x_, screen), 0, 0,
                                      static_cast<unsigned>(DisplayWidth(x_, screen)),
                                      static_cast<unsigned>(DisplayHeight(x_, screen)), 0,
                                      BlackPixel(x_, screen), WhitePixel(x_, screen));
        XMapRaised(x_, window_);
        XSync(x_, False);
    }
    ~CoveringWindow() {
        if (x_ == nullptr) return;
        XDestroyWindow(x_, window_);
        XSync(x_, False);
        XCloseDisplay(x_);
    }
    CoveringWindow(const CoveringWindow&) = delete;
    CoveringWindow& operator=(const CoveringWindow&) = delete;
    bool ok() const { return x_ != nullptr; }

  private:
    Display* x_ = nullptr;
    Window window_ = 0;
};

// Unmapped, as minimising or moving to another workspace does, for 5 s while playing: the steps
// go on at their time, and the window shows the whole picture again once mapped.
TEST_F(Clock, AnUnmappedWindowKeepsPlayingInTime) {
    auto g = start();
    ASSERT_TRUE(g) << "no window";
    e2e::Recorder rec(*headless_);
    g->key("s");
    const int64_t from = e2e::nowNs();
    e2e::sleepMs(1500);
    headless_->run({"xdotool", "windowunmap", "--sync", g->window()});
    e2e::sleepMs(5000);
    headless_->run({"xdotool", "windowmap", "--sync", g->window()});
    e2e::sleepMs(400);
    const Image shown = g->screenshot();
    e2e::sleepMs(1500);
    g->key("s");
    const int64_t to = e2e::nowNs();
    expectSteady(stepsMs(rec.stop()), (to - from) / 1e6, 3.0, 3.0);
    expectWholePicture(shown);
    e2e::sleepMs(1100);  // the trace is flushed once a second
    printTrace(*g, from, to);
    g->key("q");
    EXPECT_EQ(g->waitExit(), 0);
}

// Covered whole by another client's window for 5 s while playing: the same.
TEST_F(Clock, ACoveredWindowKeepsPlayingInTime) {
    auto g = start();
    ASSERT_TRUE(g) << "no window";
    e2e::Recorder rec(*headless_);
    g->key("s");
    const int64_t from = e2e::nowNs();
    e2e::sleepMs(1500);
    {
        CoveringWindow cover(headless_->display());
        ASSERT_TRUE(cover.ok());
        e2e::sleepMs(5000);
    }
    e2e::sleepMs(400);
    const Image shown = g->screenshot();
    e2e::sleepMs(1500);
    g->key("s");
    const int64_t to = e2e::nowNs();
    expectSteady(stepsMs(rec.stop()), (to - from) / 1e6, 3.0, 3.0);
    expectWholePicture(shown);
    e2e::sleepMs(1100);  // the trace is flushed once a second
    printTrace(*g, from, to);
    g->key("q");
    EXPECT_EQ(g->waitExit(), 0);
}

// On a display whose swap waits for a vertical blank at 50 Hz or 59.94 Hz (vertical sync forced
// on, whatever the program asks for), with the radar sweep on, which draws every frame: the
// tempo is the frames' 60 a second all the same, and every step keeps its time.
class VsyncClock : public Clock, public ::testing::WithParamInterface<double> {};

TEST_P(VsyncClock, TheSweepOnAVsyncDisplayKeepsTheTempo) {
    auto g = start(e2e::vsyncDisplay(GetParam()));
    ASSERT_TRUE(g) << "no window";
    g->key("a");
    e2e::Recorder rec(*headless_);
    g->key("s");
    const int64_t from = e2e::nowNs();
    e2e::sleepMs(static_cast<int>(26 * kStepMs));
    g->key("s");
    const int64_t to = e2e::nowNs();
    expectSteady(stepsMs(rec.stop()), (to - from) / 1e6, 3.0, 1.0);
    e2e::sleepMs(1100);  // the trace is flushed once a second
    printTrace(*g, from, to);
    g->key("q");
    EXPECT_EQ(g->waitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Displays, VsyncClock, ::testing::Values(50.0, 59.94),
                         [](const ::testing::TestParamInfo<double>& p) {
                             return p.param == 50.0 ? std::string("At50Hz")
                                                    : std::string("At59_94Hz");
                         });

// A WAV export of that pattern is whole: well formed, 44.1 kHz stereo, two passes of six
// 21-frame steps and 2 s of release, 735 samples a frame.
// A whole export of two passes through six circles at `rate`: steps of rate + 1 frames, then
// 120 frames of release, 735 stereo samples a frame.
void expectWholeExport(const std::string& path, int rate = 20) {
    const wavread::Wav w = wavread::parse(e2e::readFile(path));
    EXPECT_EQ(w.fault, "") << path;
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_EQ(w.samples.size(), size_t(2 * 6 * (rate + 1) + 120) * 735 * 2) << path;
}

// Wait up to 30 s until standard output holds line n times.
bool waitForLines(const Gyrotone& g, const std::string& line, int n) {
    for (int i = 0; i < 600; ++i) {
        const std::string out = g.out();
        int seen = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1))
            ++seen;
        if (seen >= n) return true;
        e2e::sleepMs(50);
    }
    return false;
}

// Two Ctrl+E exports while playing: each file whole, and no step off its time.
TEST_F(Clock, ExportsWhilePlayingKeepTheSteps) {
    const std::string file = headless_->dir() + "/clock.gyro";
    std::ofstream(file) << e2e::oddCirclesPattern();
    Gyrotone g(*headless_, {e2e::binaryPath(), file},
               e2e::programEnv(*headless_, {{"GYROTONE_SOUND_DIR", e2e::testSoundsDir()}}));
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    const std::string wav = headless_->dir() + "/clock.wav";
    e2e::Recorder rec(*headless_);
    g.key("s");
    const int64_t from = e2e::nowNs();
    for (int n = 1; n <= 2; ++n) {
        e2e::sleepMs(1500);
        g.key("ctrl+e");
        ASSERT_TRUE(waitForLines(g, "exported " + wav + "\n", n)) << g.out() << g.err();
        expectWholeExport(wav);
    }
    e2e::sleepMs(2500);
    g.key("s");
    expectSteady(stepsMs(rec.stop()), (e2e::nowNs() - from) / 1e6, 3.0, 3.0);
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0);
}

// A second Ctrl+E while the first export renders is refused with a line that says so: one file
// is never written by two exports at once, and the export's file is whole. The knobs' own
// sounds, which take the export a tenth of a second or more, and the two presses 30 ms apart.
// The second Ctrl+E comes 30 ms after the first. The export must outlast that on any machine: a
// few silent knobs render in milliseconds, so every knob is pitched, at a slow tempo (26 s of
// music with 36 voices ringing).
TEST_F(Clock, ACtrlEDuringAnExportIsRefused) {
    const std::string file = headless_->dir() + "/twice.gyro";
    const int rate = 120;
    std::string pattern = "gyrotone-pattern 1\ncircles 6\nrate " + std::to_string(rate) + "\n";
    for (int c = 0; c < 6; ++c) pattern += "Do Re Me Fa So La\n";
    std::ofstream(file) << pattern;
    Gyrotone g(*headless_, {e2e::binaryPath(), file}, e2e::programEnv(*headless_));
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    g.key("s");
    e2e::sleepMs(500);
    headless_->run({"xdotool", "key", "--delay", "30", "ctrl+e", "ctrl+e"});
    const std::string wav = headless_->dir() + "/twice.wav";
    ASSERT_TRUE(waitForLines(g, "exported " + wav + "\n", 1)) << g.out() << g.err();
    e2e::sleepMs(1000);
    const std::string out = g.out();
    EXPECT_NE(out.find("still exporting " + wav + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("exported " + wav), out.rfind("exported " + wav)) << "one export: " << out;
    EXPECT_LT(out.find("still exporting " + wav), out.find("exported " + wav)) << out;
    expectWholeExport(wav, rate);
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0);
}

}  // namespace
