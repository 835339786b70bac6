// SPDX-License-Identifier: GPL-3.0-or-later
// The music's time under the window's troubles (see clock_bench.h).
#include "clock_bench.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "audio_analysis.h"
#include "audio_measures.h"
#include "harness.h"
#include "step_timing.h"

namespace bench {

namespace {

using e2e::Gyrotone;
using e2e::Headless;

// Measures how evenly the program keeps its steps while the display or exports get in the way.
// Each run starts the program on its own headless display, records the sound between two presses
// of "s", and turns the gaps between onsets into step figures stored under a row prefix. The
// display runs add figures from the frame trace, and the export run adds a count of finished
// exports. All of them share the tempo and playing time set here.
constexpr int kTempoRate = 20;
constexpr int kSteps = 64;
// At rate 20 a step lasts 21/60 s = 350 ms, so 66 steps take 23100 ms. The two extra steps allow
// for the last onset: 33 onsets two steps apart leave 32 gaps, which cover 64 steps.
constexpr int kPlayMs = (kSteps + 2) * (kTempoRate + 1) * 1000 / 60;

void store(std::map<std::string, double>& f, const std::string& row, const StepTiming& t) {
    if (t.steps == 0) return;  // no onsets: the table says n/a
    f[row + "_mean_ms"] = t.meanMs;
    f[row + "_sd_ms"] = t.sdMs;
    f[row + "_worst_ms"] = t.worstMs;
    f[row + "_steps"] = t.steps;
}

// The sweep on, on a display at hz that forces vertical sync.
void vsyncRun(const std::string& toneDir, double hz, const std::string& row,
              std::map<std::string, double>& f) {
    Headless h;
    e2e::EnvVars extra = e2e::vsyncDisplay(hz);
    extra["GYROTONE_SOUND_DIR"] = toneDir;
    Gyrotone g(h, extra);
    if (!g.waitForWindow()) return;
    for (int c : {1, 3, 5}) g.pressKnob(c, 0, 1);
    g.key("a");
    // Recording begins before the key that starts playback, so the first note too rises out of
    // recorded silence and is found as an onset.
    e2e::Recorder rec(h);
    g.key("s");
    const int64_t from = e2e::nowNs();
    e2e::sleepMs(kPlayMs);
    g.key("s");
    const int64_t to = e2e::nowNs();
    store(f, row, stepTiming(measure::onsetsFromSilence(rec.stop(), e2e::kRate), kTempoRate));
    e2e::sleepMs(1100);  // the trace is flushed once a second
    const e2e::TraceSummary t = e2e::summarize(g.frames(), from, to);
    const double seconds = (to - from) / 1e9;
    f[row + "_fps_drawn"] = t.drawn / seconds;
    f[row + "_fps_left_out"] = t.leftOut / seconds;
    f[row + "_latest_ms"] = t.latestNs / 1e6;
    g.key("q");
    g.waitExit();
}

// Ctrl+E every 2.1 s while playing the pattern from its file.
void exportWhilePlayingRun(const std::string& toneDir, std::map<std::string, double>& f) {
    Headless h;
    const std::string file = h.dir() + "/odd.gyro";
    std::ofstream(file) << e2e::oddCirclesPattern();
    Gyrotone g(h, {e2e::binaryPath(), file}, e2e::programEnv(h, {{"GYROTONE_SOUND_DIR", toneDir}}));
    if (!g.waitForWindow()) return;
    e2e::Recorder rec(h);
    g.key("s");
    const int64_t end = e2e::nowNs() + int64_t{kPlayMs} * 1000000;
    // The margin of 2.5 s exceeds the 2.1 s sleep, so the last Ctrl+E falls at least about 0.4 s
    // before the planned end. Over 23.1 s this makes about ten exports.
    while (e2e::nowNs() + 2'500'000'000 < end) {
        e2e::sleepMs(2100);
        g.key("ctrl+e");
    }
    e2e::sleepMs(static_cast<int>(std::max<int64_t>(0, end - e2e::nowNs()) / 1000000));
    g.key("s");
    const std::vector<double> onsets = measure::onsetsFromSilence(rec.stop(), e2e::kRate);
    store(f, "export_play", stepTiming(onsets, kTempoRate));
    // The steps far off their time, for finding out why.
    for (size_t i = 1; i < onsets.size(); ++i) {
        // Onsets lie two steps apart, so seconds times 1000 / 2 give the mean of the pair: a gap
        // of 0.71 s is 355 ms and gets printed. The 350 below is the step at rate 20 and must
        // follow kTempoRate.
        const double stepMs = (onsets[i] - onsets[i - 1]) * 500;
        if (std::abs(stepMs - 350) > 2)
            std::fprintf(stderr, "    steps %zu and %zu: %.2f ms, at %.2f s\n", 2 * i - 1, 2 * i,
                         stepMs, onsets[i]);
    }
    const std::string err = g.err();
    if (!err.empty()) std::fprintf(stderr, "    the program said: %s", err.c_str());
    const std::string out = g.out();
    int exported = 0;
    for (size_t at = out.find("exported "); at != std::string::npos;
         at = out.find("exported ", at + 1))
        ++exported;
    f["export_play_exports"] = exported;
    g.key("q");
    g.waitExit();
}

}  // namespace

void clockRun(const std::string& toneDir, std::map<std::string, double>& f) {
    // Only the variable's presence counts; any value, even 0, skips the display runs.
    if (std::getenv("BENCH_SKIP_VSYNC") == nullptr) {
        std::fprintf(stderr, "  50 Hz display, sweep on\n");
        vsyncRun(toneDir, 50.0, "vsync50", f);
        std::fprintf(stderr, "  59.94 Hz display, sweep on\n");
        vsyncRun(toneDir, 59.94, "vsync5994", f);
    }
    std::fprintf(stderr, "  Ctrl+E while playing\n");
    exportWhilePlayingRun(toneDir, f);
}

}  // namespace bench
