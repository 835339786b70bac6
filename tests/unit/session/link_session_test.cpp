// SPDX-License-Identifier: GPL-3.0-or-later
// A Link session alone (not on the network): its tempo is the program's own, requests are
// committed by the audio thread when it runs and by the main thread when it does not (on JACK
// at the time JACK gives the period), and a playing session's sixteenths come from beat 0, a
// sixteenth of its tempo apart.
#include "app/session/link_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

#include "state/clock.h"

namespace {

constexpr int64_t kMs = 1'000'000;

// Link hands what the audio thread commits to its own thread, which applies it a moment later:
// poll until the session shows it, for two seconds at most.
template <typename Done>
bool pollUntil(LinkSession& link, Done done) {
    const int64_t until = monotonicNow() + 2000 * kMs;
    for (;;) {
        link.poll(monotonicNow());
        if (done()) return true;
        if (monotonicNow() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(LinkSession, AloneItRunsAtTheOwnTempoAndStandsUntilStarted) {
    LinkSession link(97.5);
    link.poll(monotonicNow());
    EXPECT_DOUBLE_EQ(link.tempoBpm(), 97.5);
    EXPECT_FALSE(link.playing());
    EXPECT_EQ(link.peers(), 0u);
    SessionStep step;
    EXPECT_FALSE(link.next(monotonicNow(), &step));
}

TEST(LinkSession, AStartedSessionPlaysItsSixteenthsFromBeatZero) {
    LinkSession link(120.0);
    const int64_t asked = monotonicNow();
    link.requestStartStop();
    link.poll(asked);  // no audio callback runs: the main thread commits
    ASSERT_TRUE(link.playing());
    SessionStep first;
    ASSERT_TRUE(link.next(asked, &first));
    // Alone, beat 0 is the start.
    EXPECT_EQ(first.index, 0);
    EXPECT_NEAR(static_cast<double>(first.atNs - asked) / kMs, 0.0, 1.0);
    EXPECT_NEAR(link.beatAt(first.atNs), 0.0, 1e-6);
    int64_t at = first.atNs;
    for (int64_t i = 1; i <= 8; ++i) {
        link.take(i - 1);
        SessionStep step;
        ASSERT_TRUE(link.next(at, &step));
        EXPECT_EQ(step.index, i);
        EXPECT_NEAR(static_cast<double>(step.atNs - at) / kMs, 125.0, 0.01);
        at = step.atNs;
    }
    // A step is never one already taken, nor one before fromNs.
    SessionStep later;
    ASSERT_TRUE(link.next(at + 1000 * kMs, &later));
    EXPECT_EQ(later.index, 16);
    link.requestStartStop();
    link.poll(monotonicNow());
    EXPECT_FALSE(link.playing());
    EXPECT_FALSE(link.next(monotonicNow(), &later));
}

TEST(LinkSession, TheAudioThreadCommitsWhileItRuns) {
    LinkSession link(120.0);
    double samples = 0.0;
    auto period = [&] {
        link.audioPeriod(samples, 5 * kMs);
        samples += 256.0;
    };
    period();
    link.requestTempo(121.0);
    link.poll(monotonicNow());
    // The callback ran a moment ago: the request waits for its next period.
    EXPECT_DOUBLE_EQ(link.tempoBpm(), 120.0);
    period();
    EXPECT_TRUE(pollUntil(link, [&] { return std::fabs(link.tempoBpm() - 121.0) < 1e-9; }))
        << link.tempoBpm();
    // Link keeps a tempo within its range.
    link.requestTempo(5000.0);
    period();
    EXPECT_TRUE(pollUntil(link, [&] { return std::fabs(link.tempoBpm() - 999.0) < 1e-9; }))
        << link.tempoBpm();
    EXPECT_FALSE(link.enabled()) << "never asked onto the network";
}

// On JACK the callback runs a while after its period began (the server's own wake-up, then the
// clients before it): a start it commits is placed at the period's time that JACK gives, where
// the period's first frame is heard after the output's latency, not at the moment the callback
// happens to run. Alone, Link puts the beat requested at that time on it.
// A start asked for ahead begins that long after the period is heard: beat 0 is there.
TEST(LinkSession, AStartOnJackBeginsWhereThePeriodIsHeardAndTheAskedTimeAfter) {
    for (const int64_t aheadNs : {int64_t{0}, 45 * kMs}) {
        SCOPED_TRACE(aheadNs / kMs);
        LinkSession link(120.0);
        link.requestStartStop(aheadNs);
        const int64_t firstNs = monotonicNow() - 1 * kMs;  // the period began a millisecond ago
        const int64_t latencyNs = 10'666'667;              // two periods of 256 frames at 48 kHz
        link.audioPeriodAt(firstNs, latencyNs);
        ASSERT_TRUE(pollUntil(link, [&] { return link.playing(); }));
        SessionStep first;
        ASSERT_TRUE(link.next(firstNs, &first));
        EXPECT_EQ(first.index, 0);
        EXPECT_NEAR(static_cast<double>(first.atNs - (firstNs + latencyNs + aheadNs)) / kMs, 0.0,
                    0.1);
        EXPECT_NEAR(link.beatAt(first.atNs), 0.0, 1e-6);
    }
}

}  // namespace
