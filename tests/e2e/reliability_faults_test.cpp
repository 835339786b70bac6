// SPDX-License-Identifier: GPL-3.0-or-later
// Faults end to end: the sound server going away under the running program, "q" at any moment
// of a run, and the window closed by the window manager or destroyed from outside. Whatever
// happens, the program keeps drawing and answering until it is told to end, and then ends with
// status 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "harness.h"
#include "headless_suite.h"
#include "reliability_fixture.h"

namespace {

using e2e::Gyrotone;
using e2e::Headless;

// Frames a second, as the program paces them.
constexpr int kFramesPerSecond = 60;
// Without the server the program only draws and waits, which costs no more than drawing and
// playing did with it; a thread that spins on a failed stream takes a whole core. The same
// program with the server, measured just before, is the baseline: twice it, and a twentieth of
// a core for a quiet baseline, is far from both.
constexpr double kBaselineRatio = 2.0;
constexpr double kBaselineFloorCores = 0.05;

// CPU of the process in cores over ms, and of its busiest thread (named in *busiest).
struct Cpu {
    double process, thread;
};
Cpu measureCpu(pid_t pid, int ms, std::string* busiest) {
    const double start = e2e::cpuSeconds(pid);
    const double thread = e2e::busiestThreadCores(pid, ms, busiest);
    return {(e2e::cpuSeconds(pid) - start) * 1000.0 / ms, thread};
}

class Faults : public e2e::HeadlessSuite<Faults> {};

// ---------------------------------------------------------------------------------------------
// [SECTION] The sound server goes away

TEST_F(Faults, WhenTheSoundServerGoesAwayTheProgramKeepsDrawingAnsweringAndIdle) {
    Gyrotone g(*headless_, {{"GYROTONE_SOUND_DIR", e2e::testSoundsDir()}});
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    g.pressKnob(1, 0, 1);
    e2e::typeKeys(*headless_, g.window(), {"s"});
    std::string busiest;
    const Cpu with = measureCpu(g.pid(), 2000, &busiest);
    std::printf("with the server: busiest thread %s at %.2f cores, process %.2f cores\n",
                busiest.c_str(), with.thread, with.process);

    headless_->stopPulse();
    e2e::sleepMs(1000);  // the knobs' output and the capture stream find the server gone
    const int framesBefore = g.framesRun();
    const Cpu without = measureCpu(g.pid(), 3000, &busiest);
    std::printf("without the server: busiest thread %s at %.2f cores, process %.2f cores\n",
                busiest.c_str(), without.thread, without.process);
    EXPECT_LT(without.thread, kBaselineRatio * with.thread + kBaselineFloorCores)
        << "thread " << busiest << " spins";
    EXPECT_LT(without.process, kBaselineRatio * with.process + kBaselineFloorCores);
    // Three seconds of frames, give or take a busy machine: the frame loop goes on.
    EXPECT_GT(g.framesRun() - framesBefore, kFramesPerSecond);

    // Keys still take effect: "r" shows the stop square, "r" again takes it away.
    const e2e::Image idle = g.screenshot();
    e2e::typeKeys(*headless_, g.window(), {"r"});
    e2e::sleepMs(300);
    const e2e::Image recording = g.screenshot();
    e2e::typeKeys(*headless_, g.window(), {"r"});
    e2e::sleepMs(300);
    const e2e::Image back = g.screenshot();
    ASSERT_TRUE(idle.ok() && recording.ok() && back.ok());
    EXPECT_LT(e2e::stopSquarePixels(idle), 5);
    EXPECT_GT(e2e::stopSquarePixels(recording), 20);
    EXPECT_LT(e2e::stopSquarePixels(back), 5);

    // The failure is told in a few lines, not once per failed block.
    const std::string err = g.err();
    EXPECT_LT(e2e::occurrences(err, "\n"), 20) << err.substr(0, 2000);

    e2e::typeKeys(*headless_, g.window(), {"q"});
    EXPECT_EQ(g.waitExit(10000), 0) << err.substr(0, 2000);
    ASSERT_TRUE(headless_->startPulse()) << "for the tests after this one";
}

// ---------------------------------------------------------------------------------------------
// [SECTION] "q" at any moment

enum class Moment { startUp, sequencer, recording };

struct QuitCase {
    Moment moment;
    const char* name;
    int runs;
    int stepMs;  // each run waits one more step before "q", so the runs spread over the moment
};

// 20 runs in all: the last frames of start-up, a playing sequencer, record mode.
const QuitCase kQuitCases[] = {
    {Moment::startUp, "RightAsTheWindowAppears", 7, 40},
    {Moment::sequencer, "WhileTheSequencerPlays", 7, 97},
    {Moment::recording, "InRecordMode", 6, 113},
};

void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class QuitAtAnyMoment : public Faults, public ::testing::WithParamInterface<QuitCase> {
  protected:
    // Start the program and bring it to the moment; the window's id, empty if it never came.
    static std::string reach(Gyrotone& g, Moment moment) {
        if (moment == Moment::startUp) {
            // Not waiting for frames: the window is mapped while the knobs are still starting.
            for (int i = 0; i < 300 && g.running(); ++i) {
                int st = 0;
                const std::string id = headless_->run(
                    {"xdotool", "search", "--onlyvisible", "--name", "^Orbilant$"}, &st, 5000);
                if (st == 0 && !id.empty()) return id.substr(0, id.find('\n'));
                e2e::sleepMs(20);
            }
            return "";
        }
        if (!g.waitForWindow()) return "";
        g.pressKnob(1, 0, 1);
        e2e::typeKeys(*headless_, g.window(),
                      moment == Moment::sequencer ? std::vector<std::string>{"s"}
                                                  : std::vector<std::string>{"s", "r"});
        return g.window();
    }
};

TEST_P(QuitAtAnyMoment, EndsWithStatusZeroEveryTime) {
    const QuitCase& c = GetParam();
    for (int run = 0; run < c.runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Gyrotone g(*headless_, {{"GYROTONE_SOUND_DIR", e2e::testSoundsDir()}});
        const std::string window = reach(g, c.moment);
        ASSERT_FALSE(window.empty()) << g.err();
        e2e::sleepMs(run * c.stepMs);
        e2e::typeKeys(*headless_, window, {"q"});
        EXPECT_EQ(g.waitExit(10000), 0) << g.err();
        std::printf("run %d: quit after %d frames\n", run, g.framesRun());
    }
}

INSTANTIATE_TEST_SUITE_P(TwentyRuns, QuitAtAnyMoment, ::testing::ValuesIn(kQuitCases),
                         [](const ::testing::TestParamInfo<QuitCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// [SECTION] The window goes away from outside: the window manager's close message, or the
// window destroyed outright (xdotool windowclose calls XDestroyWindow, which GLUT does not report)

// What a crash, an X error or a complaint of GLUT leaves on standard error.
const char* const kCrashMarks[] = {
    "X Error",  "BadWindow",    "BadDrawable", "X connection",     "XIO",
    "freeglut", "Segmentation", "Aborted",     "terminate called", "Sanitizer",
};

class CloseTheWindow : public QuitAtAnyMoment {
  protected:
    using Close = bool (*)(const std::string& window);

    // Bring the program to the moment, close the window there, and expect the end that "q" gives.
    void expectACleanEndAfter(Close close) {
        const QuitCase& c = GetParam();
        Gyrotone g(*headless_, {{"GYROTONE_SOUND_DIR", e2e::testSoundsDir()}});
        const std::string window = reach(g, c.moment);
        ASSERT_FALSE(window.empty()) << g.err();
        e2e::sleepMs(c.stepMs);
        ASSERT_TRUE(close(window));
        EXPECT_EQ(g.waitExit(10000), 0) << g.err();
        const std::string err = g.err();
        for (const char* mark : kCrashMarks)
            EXPECT_EQ(err.find(mark), std::string::npos) << mark << " in:\n" << err.substr(0, 2000);
    }

    static bool sendCloseMessage(const std::string& window) {
        return e2e::sendCloseMessage(headless_->display(), window);
    }
    static bool destroyWindow(const std::string& window) {
        int status = -1;
        headless_->run({"xdotool", "windowclose", window}, &status, 5000);
        return status == 0;
    }
};

TEST_P(CloseTheWindow, EndsWithStatusZero) { expectACleanEndAfter(sendCloseMessage); }

TEST_P(CloseTheWindow, DestroyedFromOutsideEndsWithStatusZero) {
    expectACleanEndAfter(destroyWindow);
}

INSTANTIATE_TEST_SUITE_P(AtEachMoment, CloseTheWindow, ::testing::ValuesIn(kQuitCases),
                         [](const ::testing::TestParamInfo<QuitCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
