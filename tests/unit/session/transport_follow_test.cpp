// SPDX-License-Identifier: GPL-3.0-or-later
// Following JACK transport from readings as the callback makes them, once a period: the beat
// from bar, beat and tick or from frames, the sixteenths' times, and starts and locates.
#include "app/session/transport_follow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kT0 = 10'000 * kMs;

TransportReading bbt(int32_t bar, int32_t beat, int32_t tick, double bpm, bool rolling = true) {
    TransportReading r;
    r.rolling = rolling;
    r.frameRate = 48000.0;
    r.atNs = kT0;
    r.bbt = true;
    r.bar = bar;
    r.beat = beat;
    r.tick = tick;
    r.ticksPerBeat = 1920.0;
    r.beatsPerBar = 4.0;
    r.bpm = bpm;
    return r;
}

// A reading's position against the step that comes next and when, worked out by hand.
TEST(TransportFollow, TheNextSixteenthFollowsFromThePosition) {
    struct Case {
        const char* what;
        TransportReading reading;
        int64_t index;   // the next step at or after the reading's time
        double afterMs;  // its time after the reading's
    };
    TransportReading frames;  // no master: frames at the program's own 90 BPM
    frames.rolling = true;
    frames.frameRate = 48000.0;
    frames.frame = 48000 * 10 + 12000;  // 10.25 s: 15.375 beats
    frames.atNs = kT0;
    const Case cases[] = {
        {"bar 1 beat 1", bbt(1, 1, 0, 120.0), 0, 0.0},
        {"bar 2 beat 3 half", bbt(2, 3, 960, 120.0), 26, 0.0},
        {"a tick past a sixteenth", bbt(2, 3, 961, 120.0), 27, 125.0 - 125.0 / 480.0},
        {"bar 3 at 60 BPM, an eighth in", bbt(3, 1, 960, 60.0), 34, 0.0},
        {"bar 3 at 60 BPM, a tick before", bbt(3, 1, 479, 60.0), 33, 1000.0 / 1920.0},
        {"frames at the own tempo", frames, 62, (62 / 4.0 - 15.375) * 60000.0 / 90.0},
    };
    for (const Case& c : cases) {
        TransportFollow follow(90.0);
        follow.read(c.reading);
        SessionStep step;
        ASSERT_TRUE(follow.next(kT0, &step)) << c.what;
        EXPECT_EQ(step.index, c.index) << c.what;
        EXPECT_NEAR(static_cast<double>(step.atNs - kT0) / kMs, c.afterMs, 0.001) << c.what;
    }
}

TEST(TransportFollow, StepsComeOneBySixteenthAtTheMastersTempo) {
    TransportFollow follow(90.0);
    follow.read(bbt(5, 1, 0, 150.0));
    EXPECT_DOUBLE_EQ(follow.tempoBpm(), 150.0);
    SessionStep first, second;
    ASSERT_TRUE(follow.next(kT0, &first));
    follow.take(first.index);
    ASSERT_TRUE(follow.next(kT0, &second));
    EXPECT_EQ(second.index, first.index + 1);
    EXPECT_NEAR(static_cast<double>(second.atNs - first.atNs) / kMs, 100.0, 0.001);
}

TEST(TransportFollow, StoppedItPlaysNothingAndAStartOrALocateBeginsAfresh) {
    TransportFollow follow(120.0);
    SessionStep step;
    EXPECT_FALSE(follow.next(kT0, &step)) << "nothing read yet";
    follow.read(bbt(1, 1, 0, 120.0, false));
    EXPECT_FALSE(follow.playing());
    EXPECT_FALSE(follow.next(kT0, &step));

    follow.read(bbt(9, 1, 0, 120.0));
    ASSERT_TRUE(follow.next(kT0, &step));
    EXPECT_EQ(step.index, 128);
    follow.take(step.index + 10);
    // The same place a period later is no jump: the steps taken stay taken.
    TransportReading later = bbt(9, 1, 256 * 1920 * 2 / 48000, 120.0);
    later.atNs = kT0 + 256 * 1'000'000'000LL / 48000;
    follow.read(later);
    ASSERT_TRUE(follow.next(later.atNs, &step));
    EXPECT_EQ(step.index, 139);
    // A locate back to bar 2: its steps play again.
    TransportReading back = bbt(2, 1, 0, 120.0);
    back.atNs = later.atNs + 6 * kMs;
    follow.read(back);
    ASSERT_TRUE(follow.next(back.atNs, &step));
    EXPECT_EQ(step.index, 16);
}

// The transport waits at bar 3 for its slow-sync clients; a period is 512 frames at 48 kHz.
TransportReading waitingAtBar3(int64_t atNs) {
    TransportReading r = bbt(3, 1, 0, 120.0, false);
    r.starting = true;
    r.frame = 192000;
    r.periodFrames = 512;
    r.atNs = atNs;
    return r;
}

constexpr int64_t kPeriodNs = 512 * 1'000'000'000LL / 48000;  // 10.67 ms

// A roll is planned for the first period its notes can reach, and its first step, the beat it
// starts from, sounds there and only there: the readings that still wait before that period
// leave the plan standing, and the roll that comes when planned takes it over.
TEST(TransportFollow, ARollIsPlannedForAPeriodTheNotesReachAndItsFirstBeatSoundsThere) {
    TransportFollow follow(120.0);
    follow.read(waitingAtBar3(kT0));
    EXPECT_FALSE(follow.playing());
    int64_t frame = 0, rollAtNs = 0;
    ASSERT_TRUE(follow.planRoll(kT0 + 50 * kMs, &frame, &rollAtNs));
    EXPECT_EQ(frame, 192000);
    EXPECT_NEAR(static_cast<double>(rollAtNs - kT0), 5 * 512e9 / 48000, 10.0) << "5 periods: 53 ms";
    EXPECT_FALSE(follow.planRoll(kT0 + 50 * kMs, &frame, &rollAtNs)) << "one plan a start";

    SessionStep step;
    ASSERT_TRUE(follow.playing());
    ASSERT_TRUE(follow.next(kT0, &step)) << "a frame before the roll";
    EXPECT_EQ(step.index, 32) << "nothing before the beat it starts from";
    EXPECT_EQ(step.atNs, rollAtNs);
    follow.take(step.index);

    follow.read(waitingAtBar3(kT0 + 4 * kPeriodNs));
    EXPECT_TRUE(follow.playing()) << "still waiting before the planned period";
    TransportReading rolls = waitingAtBar3(rollAtNs);
    rolls.starting = false;
    rolls.rolling = true;
    follow.read(rolls);
    ASSERT_TRUE(follow.next(rollAtNs, &step));
    EXPECT_EQ(step.index, 33) << "the first beat is not played twice";
}

// Another slow client holds the transport past the planned period: the follower stands, makes
// no second plan for the same start, and follows the roll when it comes.
TEST(TransportFollow, ARollThatDoesNotComeWhenPlannedIsFollowedWhenItComes) {
    TransportFollow follow(120.0);
    follow.read(waitingAtBar3(kT0));
    int64_t frame = 0, rollAtNs = 0;
    ASSERT_TRUE(follow.planRoll(kT0 + 50 * kMs, &frame, &rollAtNs));
    follow.read(waitingAtBar3(rollAtNs));
    EXPECT_FALSE(follow.playing());
    EXPECT_FALSE(follow.planRoll(rollAtNs + 50 * kMs, &frame, &rollAtNs));
    TransportReading rolls = waitingAtBar3(rollAtNs + 20 * kPeriodNs);
    rolls.starting = false;
    rolls.rolling = true;
    follow.read(rolls);
    SessionStep step;
    ASSERT_TRUE(follow.next(rolls.atNs, &step));
    EXPECT_EQ(step.index, 32);
    EXPECT_EQ(step.atNs, rolls.atNs);
}

}  // namespace
