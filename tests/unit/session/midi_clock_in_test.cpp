// SPDX-License-Identifier: GPL-3.0-or-later
// Following a MIDI clock as the program does: the clock's messages arrive with their frames'
// times, and once a frame (60 a second) the main thread asks for the next step and takes it
// as soon as its notes must be posted to leave the output on time. The expected times are
// the generator's own pulses, never the follower's arithmetic.
#include "app/session/midi_clock_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kFrameNs = 1'000'000'000 / 60;
// How far ahead of its time a step is taken: the output's latency with JACK at 256 frames and
// 48 kHz (25 ms) and a frame, as the sequencer takes them.
constexpr int64_t kAheadNs = 25 * kMs + kFrameNs;

struct Message {
    int64_t atNs;
    std::vector<uint8_t> bytes;
};

// A clock source: messages in time order, each pulse's time kept as the truth.
struct Clock {
    std::vector<Message> messages;
    std::vector<int64_t> pulses;  // every pulse sent, in order
    int64_t now = 1'000 * kMs;
    std::mt19937 jitter{7};
    int64_t jitterNs = 0;

    void send(std::vector<uint8_t> bytes) { messages.push_back({now, std::move(bytes)}); }
    // n pulses at bpm from now on, now left after the last interval.
    void pulsesAt(double bpm, int n) {
        const double period = 60e9 / bpm / MidiClockIn::kPulsesPerQuarter;
        std::uniform_int_distribution<int64_t> off(-jitterNs, jitterNs);
        for (int i = 0; i < n; ++i) {
            const int64_t at = now + (jitterNs ? off(jitter) : 0);
            messages.push_back({at, {kMidiClock}});
            pulses.push_back(at);
            now += std::llround(period);
        }
    }
    void wait(int64_t ns) { now += ns; }
};

struct Taken {
    int64_t index;
    int64_t atNs;     // the follower's time for it
    int64_t takenNs;  // the frame it was taken in
};

// The main thread's side, frame by frame over the clock's messages.
std::vector<Taken> follow(const Clock& clock, MidiClockIn& in, int64_t untilNs) {
    std::vector<Taken> taken;
    std::size_t next = 0;
    for (int64_t frame = clock.messages.front().atNs; frame <= untilNs; frame += kFrameNs) {
        while (next < clock.messages.size() && clock.messages[next].atNs <= frame) {
            const Message& m = clock.messages[next++];
            in.message(m.bytes.data(), static_cast<int>(m.bytes.size()), m.atNs);
        }
        SessionStep step;
        while (in.next(frame, &step) && step.atNs - kAheadNs <= frame + kFrameNs) {
            taken.push_back({step.index, step.atNs, frame});
            in.take(step.index);
        }
    }
    return taken;
}

// The pulse of step index: the first after Start is pulse 0.
int64_t pulseOf(const Clock& clock, std::size_t firstPulse, int64_t index) {
    return clock.pulses[firstPulse + static_cast<std::size_t>(index) * 6];
}

TEST(MidiClockIn, StepsFallOnTheirPulsesFromTheThirdBeatOn) {
    for (const int64_t jitter : {int64_t{0}, kMs / 2}) {
        Clock clock;
        clock.jitterNs = jitter;
        clock.send({kMidiStart});
        clock.wait(5 * kMs);
        clock.pulsesAt(120.0, 24 * 16);
        MidiClockIn in;
        const std::vector<Taken> taken = follow(clock, in, clock.now);
        ASSERT_GE(taken.size(), 60u);
        double worst = 0.0;
        for (std::size_t i = 0; i < taken.size(); ++i) {
            EXPECT_EQ(taken[i].index, static_cast<int64_t>(i)) << "steps one by one from the first";
            // The first two beats learn the tempo; past the last pulse there is none to meet.
            if (taken[i].index < 8 || taken[i].index * 6 >= 24 * 16) continue;
            const int64_t pulse = pulseOf(clock, 0, taken[i].index);
            worst = std::max(worst, std::fabs(static_cast<double>(taken[i].atNs - pulse)));
            EXPECT_LE(taken[i].takenNs + kFrameNs, taken[i].atNs) << "taken in time to sound";
        }
        EXPECT_LT(worst, 3.0 * kMs) << "jitter " << jitter;
        EXPECT_NEAR(in.tempoBpm(), 120.0, 0.5);
    }
}

TEST(MidiClockIn, ATempoChangeIsFollowedWithinABeat) {
    Clock clock;
    clock.send({kMidiStart});
    clock.pulsesAt(120.0, 24 * 4);
    const std::size_t changed = clock.pulses.size();
    clock.pulsesAt(150.0, 24 * 4);
    MidiClockIn in;
    const std::vector<Taken> taken = follow(clock, in, clock.now);
    for (const Taken& t : taken) {
        const auto pulse = static_cast<std::size_t>(t.index) * 6;
        if (pulse < changed + 24 || pulse >= clock.pulses.size()) continue;
        EXPECT_NEAR(static_cast<double>(t.atNs), static_cast<double>(clock.pulses[pulse]),
                    3.0 * kMs)
            << "step " << t.index;
    }
    EXPECT_NEAR(in.tempoBpm(), 150.0, 0.5);
}

// Stop, Continue and the song position, each against the steps that follow.
TEST(MidiClockIn, TransportMessagesSetTheSteps) {
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> between;  // sent after two beats of play
        bool plays;                                 // steps come after them
        int64_t firstIndex;                         // the first step after them
    };
    const Case cases[] = {
        {"Stop", {{kMidiStop}}, false, 0},
        {"Stop, Continue", {{kMidiStop}, {kMidiContinue}}, true, 8},
        {"Stop, Start", {{kMidiStop}, {kMidiStart}}, true, 0},
        {"Stop, SPP 37, Continue",
         {{kMidiStop}, {kMidiSongPosition, 37, 0}, {kMidiContinue}},
         true,
         37},
        {"Stop, SPP 130 (two bytes), Continue",
         {{kMidiStop}, {kMidiSongPosition, 130 & 0x7f, 130 >> 7}, {kMidiContinue}},
         true,
         130},
        {"a malformed SPP is ignored",
         {{kMidiStop}, {kMidiSongPosition, 0x85, 0}, {kMidiContinue}},
         true,
         8},
    };
    for (const Case& c : cases) {
        Clock clock;
        clock.send({kMidiStart});
        clock.pulsesAt(120.0, 48);
        const int64_t cut = clock.now;
        for (const auto& bytes : c.between) clock.send(bytes);
        clock.pulsesAt(120.0, 48);
        MidiClockIn in;
        const std::vector<Taken> taken = follow(clock, in, clock.now);
        std::vector<Taken> after;
        for (const Taken& t : taken)
            if (t.takenNs >= cut) after.push_back(t);
        if (!c.plays) {
            EXPECT_TRUE(after.empty()) << c.what;
            EXPECT_FALSE(in.playing(clock.now)) << c.what;
            continue;
        }
        ASSERT_FALSE(after.empty()) << c.what;
        EXPECT_EQ(after.front().index, c.firstIndex) << c.what;
        // That step falls on the first pulse after the message.
        EXPECT_NEAR(static_cast<double>(after.front().atNs), static_cast<double>(clock.pulses[48]),
                    3.0 * kMs)
            << c.what;
    }
}

TEST(MidiClockIn, WithoutPulsesForHalfASecondItHoldsUntilTheyComeBack) {
    Clock clock;
    clock.send({kMidiStart});
    clock.pulsesAt(120.0, 48);
    const int64_t lastPulse = clock.pulses.back();
    clock.wait(2000 * kMs);
    const std::size_t back = clock.pulses.size();
    clock.pulsesAt(120.0, 48);
    MidiClockIn in;
    const std::vector<Taken> taken = follow(clock, in, clock.now);
    for (const Taken& t : taken) {
        const bool inGap = t.atNs > lastPulse + MidiClockIn::kHoldNs && t.atNs < clock.pulses[back];
        EXPECT_FALSE(inGap) << "step " << t.index << " sounds in the silence";
    }
    MidiClockIn before;
    for (const Message& m : clock.messages)
        if (m.atNs <= lastPulse)
            before.message(m.bytes.data(), static_cast<int>(m.bytes.size()), m.atNs);
    EXPECT_TRUE(before.playing(lastPulse + MidiClockIn::kHoldNs - kMs));
    EXPECT_FALSE(before.playing(lastPulse + MidiClockIn::kHoldNs + kMs));
    // After the gap the steps go on from the song position, on the pulses that came back.
    const auto resumed = std::find_if(taken.begin(), taken.end(), [&](const Taken& t) {
        return t.takenNs >= clock.pulses[back];
    });
    ASSERT_NE(resumed, taken.end());
    EXPECT_EQ(resumed->index, 8);
    EXPECT_GE(resumed->atNs, clock.pulses[back]);
}

TEST(MidiClockIn, PulsesWithoutStartGiveTheTempoAndPlayNothing) {
    Clock clock;
    clock.pulsesAt(100.0, 96);
    MidiClockIn in;
    EXPECT_TRUE(follow(clock, in, clock.now).empty());
    EXPECT_NEAR(in.tempoBpm(), 100.0, 0.5);
    // A Start between two pulses: the first step is the next pulse, predicted from the tempo
    // heard before.
    clock.now -= std::llround(60e9 / 100.0 / 24.0 / 2.0);
    clock.send({kMidiStart});
    const std::size_t first = clock.pulses.size();
    clock.now += std::llround(60e9 / 100.0 / 24.0 / 2.0);
    clock.pulsesAt(100.0, 24);
    MidiClockIn again;
    const std::vector<Taken> taken = follow(clock, again, clock.now);
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.front().index, 0);
    // (A Start comes too little ahead of its pulse for the notes to be on time: they are late.)
    EXPECT_NEAR(static_cast<double>(taken.front().atNs), static_cast<double>(clock.pulses[first]),
                1.0 * kMs);
}

// A clock that jumps between 30 and 300 BPM every few pulses: steps go up one at a time, none
// is taken twice or far from its pulse, and each tempo is followed within a beat.
TEST(MidiClockIn, AClockJumpingBetween30And300BpmIsFollowed) {
    Clock clock;
    clock.send({kMidiStart});
    std::mt19937 pick(3);
    std::uniform_real_distribution<double> bpm(30.0, 300.0);
    std::uniform_int_distribution<int> run(1, 30);
    while (clock.pulses.size() < 2000) clock.pulsesAt(bpm(pick), run(pick));
    MidiClockIn in;
    const std::vector<Taken> taken = follow(clock, in, clock.now);
    ASSERT_GT(taken.size(), 100u);
    for (std::size_t i = 1; i < taken.size(); ++i) {
        EXPECT_GT(taken[i].index, taken[i - 1].index);
        const auto pulse = static_cast<std::size_t>(taken[i].index) * 6;
        if (pulse >= clock.pulses.size()) continue;
        // At most the step's own length (at the slowest tempo, 500 ms) from its pulse.
        EXPECT_LT(std::fabs(static_cast<double>(taken[i].atNs - clock.pulses[pulse])), 500.0 * kMs);
    }
}

}  // namespace
