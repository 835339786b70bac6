// SPDX-License-Identifier: GPL-3.0-or-later
// Frame pacing against an injected clock: deadlines are absolute, late frames catch up without
// moving later deadlines, and a loop that falls far behind starts afresh instead of bursting.
#include "app/shell/pacing.h"

#include <gtest/gtest.h>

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

TEST(FramePacer, RealClockSleepsUntilTheDeadline) {
    const int64_t due = monotonicNow() + 2000000;
    sleepUntilMonotonic(due);
    EXPECT_GE(monotonicNow(), due);
}

}  // namespace
