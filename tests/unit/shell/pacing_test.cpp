// SPDX-License-Identifier: GPL-3.0-or-later
// Frame pacing against an injected clock: deadlines are absolute, late frames catch up without
// moving later deadlines, and a loop that falls far behind starts afresh instead of bursting.
#include "app/shell/pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int64_t kSecond = 1000000000;

// A clock that only moves when the pacer sleeps or the test spends time in a frame.
struct FakeTime {
    int64_t now = 5 * kSecond;
    std::vector<int64_t> sleeps;  // deadlines the pacer slept until
    FramePacer pacer{60, [this] { return now; },
                     [this](int64_t until) {
                         sleeps.push_back(until);
                         now = until;
                     }};
};

TEST(FramePacer, FirstFrameStartsAtOnceAndSetsTheOrigin) {
    FakeTime t;
    t.pacer.waitForNextFrame();
    EXPECT_TRUE(t.sleeps.empty());
    EXPECT_EQ(t.now, 5 * kSecond);
}

TEST(FramePacer, DeadlinesAreAbsoluteSoNoDriftAccumulates) {
    FakeTime t;
    t.pacer.waitForNextFrame();
    const int64_t t0 = t.now;
    for (int n = 1; n <= 3600; ++n) {
        t.now += 3 * 1000000;  // each frame spends 3 ms drawing
        t.pacer.waitForNextFrame();
    }
    ASSERT_EQ(t.sleeps.size(), 3600u);
    // Frame n starts at t0 + n/60 s exactly (to the nanosecond of integer division), also after
    // a minute: a relative sleep of 16.666 ms would be off by 40 us a second.
    const std::pair<int, int64_t> rows[] = {{1, t0 + 16666666},
                                            {2, t0 + 33333333},
                                            {3, t0 + 50000000},
                                            {60, t0 + kSecond},
                                            {3600, t0 + 60 * kSecond}};
    for (const auto& [n, due] : rows) EXPECT_EQ(t.sleeps[n - 1], due) << "frame " << n;
}

TEST(FramePacer, ALateFrameCatchesUpWithoutShiftingLaterDeadlines) {
    FakeTime t;
    t.pacer.waitForNextFrame();
    const int64_t t0 = t.now;
    t.now += 40 * 1000000;  // frame 0 took 40 ms: frames 1 and 2 are overdue
    t.pacer.waitForNextFrame();
    t.pacer.waitForNextFrame();
    EXPECT_TRUE(t.sleeps.empty()) << "overdue frames start at once";
    t.pacer.waitForNextFrame();
    ASSERT_EQ(t.sleeps.size(), 1u);
    EXPECT_EQ(t.sleeps[0], t0 + 50000000) << "frame 3 keeps its place on the grid";
    EXPECT_EQ(t.pacer.resyncs(), 0);
}

TEST(FramePacer, FallingFarBehindResynchronisesInsteadOfBursting) {
    FakeTime t;
    t.pacer.waitForNextFrame();
    t.now += 2 * kSecond;  // the process was stopped for two seconds
    t.pacer.waitForNextFrame();
    EXPECT_EQ(t.pacer.resyncs(), 1);
    const int64_t resumed = t.now;
    t.pacer.waitForNextFrame();
    ASSERT_EQ(t.sleeps.size(), 1u) << "the next frame waits a full period, not zero";
    EXPECT_EQ(t.sleeps[0], resumed + 16666666);
}

TEST(FramePacer, TheResyncBoundSitsAtMaxLateFrames) {
    // Frame 1 is due 16666666 ns after t0; four frames late (4 s / 60) is still caught up, one
    // nanosecond past that the pacer starts afresh.
    const int64_t due = 16666666;
    const int64_t bound = due + 4 * kSecond / 60;
    for (const auto& [nowNs, resync] :
         {std::pair<int64_t, int>{bound, 0}, std::pair<int64_t, int>{bound + 1, 1}}) {
        FakeTime t;
        t.pacer.waitForNextFrame();
        t.now += nowNs;
        t.pacer.waitForNextFrame();
        EXPECT_EQ(t.pacer.resyncs(), resync) << nowNs;
    }
}

// How late each frame began: 0 for one that waited, the overrun for one that did not, and 0
// again after a resynchronisation (the frame starts a fresh grid).
TEST(FramePacer, LatenessIsHowFarPastItsDeadlineAFrameBegan) {
    FakeTime t;
    t.pacer.waitForNextFrame();
    EXPECT_EQ(t.pacer.lateNs(), 0) << "the first frame";
    const int64_t t0 = t.now, ms = 1000000;
    // When each next frame's wait is called, from t0; frames are due at t0 + n / 60 s.
    const std::pair<int64_t, int64_t> rows[] = {
        {3 * ms, 0},                  // frame 1 (due 16.67 ms) waits
        {33333333 + 5 * ms, 5 * ms},  // frame 2 begins 5 ms late
        {50000001, 1},                // frame 3 one nanosecond late
        {66666665, 0},                // frame 4 one nanosecond early: it waits
        {3 * kSecond, 0},             // far behind: a fresh start
    };
    for (const auto& [at, late] : rows) {
        t.now = t0 + at;
        t.pacer.waitForNextFrame();
        EXPECT_EQ(t.pacer.lateNs(), late) << "called at t0 + " << at << " ns";
    }
    EXPECT_EQ(t.pacer.resyncs(), 1);
}

// A frame that began late leaves out its drawing, up to three in a row; the boundary lies at
// 2 ms.
TEST(FrameGate, LateFramesLeaveOutTheirDrawingButNeverMoreThanThreeInARow) {
    FrameGate gate(60);
    const int64_t bound = FrameGate::kLateNs;
    EXPECT_TRUE(gate.draws(0));
    EXPECT_TRUE(gate.draws(bound)) << "2 ms late still draws";
    EXPECT_FALSE(gate.draws(bound + 1));
    EXPECT_TRUE(gate.draws(0)) << "an on-time frame draws again";
    // A machine on which every frame begins late still shows every fourth.
    std::string drawn;
    for (int i = 0; i < 8; ++i) drawn += gate.draws(20'000'000) ? 'D' : '-';
    EXPECT_EQ(drawn, "---D---D");
}

// Swaps that wait for the display place notes a frame ahead, from the first frame in which
// nothing plays; a running sequence keeps the lead it had. A swap that is slow now and then (a
// software GL's copy to the window) sets no lead; a window moved to a display that no longer
// holds swaps back loses it again.
TEST(FrameGate, SwapsThatWaitPlaceNotesAFrameAheadOnceNothingPlays) {
    const int64_t held = FrameGate::kHeldSwapNs, quick = FrameGate::kHeldSwapNs - 1;
    FrameGate gate(60);
    for (int i = 0; i < 2; ++i) gate.swapped(held);
    gate.playing(false);
    EXPECT_EQ(gate.noteLeadNs(), 0) << "two held swaps are not yet a display";
    gate.swapped(held);
    gate.playing(true);
    EXPECT_EQ(gate.noteLeadNs(), 0) << "the sequence plays on as it began";
    gate.playing(false);
    EXPECT_EQ(gate.noteLeadNs(), 16666666) << "three of three";
    for (int i = 0; i < 200; ++i) gate.swapped(quick);
    gate.playing(false);
    EXPECT_EQ(gate.noteLeadNs(), 0) << "the swaps no longer wait";

    FrameGate software(60);
    for (int i = 0; i < 300; ++i) software.swapped(i % 20 == 0 ? held : quick);
    software.playing(false);
    EXPECT_EQ(software.noteLeadNs(), 0) << "one swap in twenty slow";
}

// On a display that shows a swap at the next 50 Hz blank, with the frame's drawing taking
// 4 ms: the frames keep their 60 a second, some leave out their drawing, and none begins later
// than the lead and the output's margin allow.
TEST(FrameGate, AFiftyHertzDisplayKeepsTheFramesOnTime) {
    FakeTime t;
    FrameGate gate(60);
    const int64_t blank = kSecond / 50, ms = 1000000;
    int drawn = 0;
    int64_t latest = 0;
    t.pacer.waitForNextFrame();
    const int64_t t0 = t.now;
    for (int frame = 1; frame <= 600; ++frame) {
        if (gate.draws(t.pacer.lateNs())) {
            ++drawn;
            t.now += 4 * ms;
            const int64_t before = t.now;
            t.now = (t.now / blank + 1) * blank;  // the swap returns at the next blank
            gate.swapped(t.now - before);
        }
        gate.playing(false);
        t.pacer.waitForNextFrame();
        latest = std::max(latest, t.pacer.lateNs());
    }
    EXPECT_EQ(t.pacer.resyncs(), 0);
    EXPECT_EQ(t.pacer.frameTime(), t0 + 10 * kSecond) << "600 frames in 10 s";
    EXPECT_GT(drawn, 400) << "most frames still draw";
    EXPECT_LT(drawn, 520) << "a 50 Hz display shows at most 50 pictures a second";
    EXPECT_LE(latest, FrameGate::kLateNs + 4 * ms + blank - kSecond / 60 + 1);
    EXPECT_EQ(gate.noteLeadNs(), kSecond / 60);
}

TEST(FramePacer, RealClockSleepsUntilTheDeadline) {
    const int64_t due = monotonicNow() + 2000000;
    sleepUntilMonotonic(due);
    EXPECT_GE(monotonicNow(), due);
}

}  // namespace
