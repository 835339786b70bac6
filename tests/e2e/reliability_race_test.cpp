// SPDX-License-Identifier: GPL-3.0-or-later
// A race run end to end, built only with ThreadSanitizer: the instrumented program plays the
// sequencer while record mode goes on and off, so that the capture buffer's hand-over from the
// audio thread and the knobs' note calls into the shared output run under the race detector for
// real. Its standard error must hold no report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "jack_fixture.h"
#include "reliability_fixture.h"

namespace {

using e2e::Gyrotone;
using e2e::Headless;

// Reports are collected rather than fatal, so that one run shows every race at once; the
// suppressions cover the uninstrumented sound libraries only.
const e2e::EnvVars kRaceEnv = {
    {"GYROTONE_SOUND_DIR", e2e::testSoundsDir()},
    {"TSAN_OPTIONS", std::string("halt_on_error=0 suppressions=") + GYROTONE_TSAN_SUPPRESSIONS},
    {"OMP_NUM_THREADS", "1"}};

TEST(RaceRun, SequencerAndRecordModeTogglingRaiseNoThreadSanitizerReport) {
    Headless headless;
    ASSERT_TRUE(headless.ok()) << "no private display or sound server";
    Gyrotone g(headless, kRaceEnv);
    ASSERT_TRUE(g.waitForWindow(120000)) << g.err();

    // A note on a knob of every circle, so that every step strikes and releases.
    for (int circle = 1; circle <= 6; ++circle) g.pressKnob(circle, circle - 1, circle);
    e2e::typeKeys(headless, g.window(), {"s"});
    e2e::sleepMs(2000);
    // Record mode stops the sequencer; "s" starts it again each time record mode ends.
    const std::vector<std::vector<std::string>> rounds = {
        {"r"}, {"r", "s"}, {"greater", "greater", "r"}, {"r", "s", "plus"}, {"r"}, {"r", "s"}};
    for (const auto& keys : rounds) {
        e2e::typeKeys(headless, g.window(), keys);
        e2e::sleepMs(1200);
    }
    const int frames = g.framesRun();
    e2e::typeKeys(headless, g.window(), {"q"});
    const int status = g.waitExit(30000);
    const std::string err = g.err();

    EXPECT_GT(frames, 300) << "the run drew too little to have raced";
    EXPECT_EQ(e2e::occurrences(err, "WARNING: ThreadSanitizer"), 0) << err.substr(0, 20000);
    EXPECT_EQ(status, 0) << err.substr(0, 2000);
}

// The audio thread's warnings reach the frame, and the frame closes the stream under it. The
// knobs' output thread of FluidSynth ends by itself when its server goes, and the output, kept
// for the life of the process, is never deleted to join it: the sanitizer's report of that
// finished thread at exit is left out here, its races are not.
TEST(RaceRun, TheSoundServerGoingAwayInRecordModeRaisesNoThreadSanitizerReport) {
    Headless headless;
    ASSERT_TRUE(headless.ok()) << "no private display or sound server";
    e2e::EnvVars env = kRaceEnv;
    env["TSAN_OPTIONS"] += " report_thread_leaks=0";
    Gyrotone g(headless, env);
    ASSERT_TRUE(g.waitForWindow(120000)) << g.err();
    g.pressKnob(1, 0, 1);
    e2e::typeKeys(headless, g.window(), {"s"});
    e2e::sleepMs(1000);
    e2e::typeKeys(headless, g.window(), {"r"});
    e2e::sleepMs(1000);
    headless.stopPulse();
    e2e::sleepMs(2000);
    e2e::typeKeys(headless, g.window(), {"r", "s"});
    e2e::sleepMs(1000);
    e2e::typeKeys(headless, g.window(), {"q"});
    const int status = g.waitExit(30000);
    const std::string err = g.err();
    EXPECT_EQ(e2e::occurrences(err, "WARNING: ThreadSanitizer"), 0) << err.substr(0, 20000);
    EXPECT_EQ(status, 0) << err.substr(0, 2000);
}

// With JACK: the process callback reading the ring that the knobs' renderer and its crew fill,
// and the queue of MIDI events the frames post, under the race detector, until the server dies.
// The renderer waits for a callback that no longer comes: its thread is left at exit.
TEST(RaceRun, JackAudioAndMidiOutRaiseNoThreadSanitizerReport) {
    Headless headless;
    ASSERT_TRUE(headless.ok()) << "no private display or sound server";
    e2e::JackServer jack(headless.dir());
    ASSERT_TRUE(jack.ok()) << jack.why();
    e2e::EnvVars env = kRaceEnv;
    env["JACK_DEFAULT_SERVER"] = jack.name();
    env["TSAN_OPTIONS"] += " report_thread_leaks=0";
    Gyrotone g(headless, {e2e::binaryPath(), "--audio", "jack", "--midi-out"},
               e2e::programEnv(headless, env));
    ASSERT_TRUE(g.waitForWindow(120000)) << g.err();
    for (int circle = 1; circle <= 6; ++circle) g.pressKnob(circle, circle - 1, circle);
    const std::vector<std::vector<std::string>> rounds = {
        {"s"}, {"greater", "greater"}, {"s"}, {"s", "underscore"}, {"r"}, {"r", "s"}};
    for (const auto& keys : rounds) {
        e2e::typeKeys(headless, g.window(), keys);
        e2e::sleepMs(1200);
    }
    jack.kill();
    e2e::sleepMs(1500);
    const int frames = g.framesRun();
    e2e::typeKeys(headless, g.window(), {"q"});
    const int status = g.waitExit(30000);
    const std::string err = g.err();
    EXPECT_GT(frames, 300) << "the run drew too little to have raced";
    EXPECT_EQ(e2e::occurrences(err, "WARNING: ThreadSanitizer"), 0) << err.substr(0, 20000);
    EXPECT_EQ(status, 0) << err.substr(0, 2000);
}

}  // namespace
