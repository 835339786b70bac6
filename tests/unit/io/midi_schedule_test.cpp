// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI clock and the events of output periods, driven period by period as the JACK callback
// drives them: pulses six to a step of (rate + 1) frames of 1/60 s at every tempo, timed from the
// beats without drifting, and events on the frames where their times fall.
#include "app/io/midi_schedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kFps = 60;
constexpr double kRate = 48000.0;
constexpr int kPeriod = 256;

struct Written {
    int64_t frame;  // from the first period's first frame
    uint8_t status;
};

// Periods of kPeriod frames from t = 0 on a 48 kHz clock, through a schedule.
class Periods {
  public:
    explicit Periods(int64_t latencyNs = 0) : schedule_(queue_, kFps, latencyNs) {}
    void post(int64_t atNs, uint8_t status, MidiEvent::Kind kind = MidiEvent::message,
              int32_t rate = 0) {
        MidiEvent e;
        e.atNs = atNs;
        e.kind = kind;
        e.rate = rate;
        e.size = 1;
        e.bytes[0] = status;
        ASSERT_TRUE(queue_.push(e));
    }
    void beat(int64_t atNs, int32_t rate) { post(atNs, 0, MidiEvent::beat, rate); }
    // Run periods until the one holding untilNs is done.
    void runTo(int64_t untilNs) {
        while (periodStartNs() <= untilNs) {
            schedule_.period(periodStartNs(), kPeriod, kRate, write, this);
            ++periods_;
        }
    }
    std::vector<Written> out;
    std::vector<int64_t> pulses() const {
        std::vector<int64_t> frames;
        for (const Written& w : out)
            if (w.status == kMidiClock) frames.push_back(w.frame);
        return frames;
    }
    const MidiClock& clock() const { return schedule_.clock(); }
    void drop() { schedule_.drop(); }
    // Skip periods without running them, as a server that is gone does not.
    void skipTo(int64_t untilNs) {
        while (periodStartNs() <= untilNs) ++periods_;
    }

  private:
    int64_t periodStartNs() const { return std::llround(periods_ * kPeriod * 1e9 / kRate); }
    static void write(void* self, int frame, const uint8_t* bytes, int) {
        auto* p = static_cast<Periods*>(self);
        p->out.push_back({p->periods_ * kPeriod + frame, bytes[0]});
    }
    MidiQueue queue_;
    MidiSchedule schedule_;
    int64_t periods_ = 0;
};

// A step is (rate + 1) frames at 60 a second; a sixteenth of it has six pulses of 24 a quarter.
struct Tempo {
    int32_t rate;
    double pulseMs;
};
const Tempo kTempos[] = {
    {2, 3.0 / 60 / 6 * 1000},   {7, 8.0 / 60 / 6 * 1000},     {8, 9.0 / 60 / 6 * 1000},
    {20, 21.0 / 60 / 6 * 1000}, {21, 22.0 / 60 / 6 * 1000},   {59, 1000.0 / 6},
    {119, 2000.0 / 6},          {400, 401.0 / 60 / 6 * 1000},
};

TEST(MidiClock, PulsesSixToAStepAtEveryTempo) {
    for (const Tempo& t : kTempos) {
        SCOPED_TRACE("rate " + std::to_string(t.rate));
        EXPECT_NEAR(MidiClock::pulseNs(t.rate, kFps), t.pulseMs * 1e6, 1e-3);
        MidiClock clock(kFps);
        const int64_t t0 = 123456789;
        clock.beat(t0, t.rate);
        // Seven pulses: six of the step, and the first of a next step whose beat is late.
        for (int j = 0; j < 7; ++j) {
            ASSERT_TRUE(clock.running());
            EXPECT_NEAR(static_cast<double>(clock.next() - t0), j * t.pulseMs * 1e6, 0.5) << j;
            clock.pulsed();
        }
        clock.stop();
        EXPECT_FALSE(clock.running());
    }
}

// A thousand steps at each tempo, beat by beat as the frames post them (their times rounded to
// the nanosecond): six pulses between beats, and the last pulse where a thousand steps end.
TEST(MidiClock, KeepsTimeOverAThousandSteps) {
    for (const Tempo& t : kTempos) {
        SCOPED_TRACE("rate " + std::to_string(t.rate));
        MidiClock clock(kFps);
        const double stepNs = (t.rate + 1) * 1e9 / kFps;
        int64_t pulses = 0, lastNs = 0;
        for (int step = 0; step < 1000; ++step) {
            const int64_t beatNs = std::llround(step * stepNs);
            const int64_t nextBeatNs = std::llround((step + 1) * stepNs);
            clock.beat(beatNs, t.rate);
            while (clock.next() < nextBeatNs) {
                lastNs = clock.next();
                clock.pulsed();
                ++pulses;
            }
        }
        EXPECT_EQ(pulses, 6000);
        EXPECT_NEAR(static_cast<double>(lastNs), 1000 * stepNs - t.pulseMs * 1e6, 1.0);
    }
}

// In a session the step's length is the session's, not a whole number of frames: at 121 BPM a
// sixteenth is 123.967 ms, six pulses of 20.661 ms, as a MIDI clock at 121 BPM has them.
TEST(MidiClock, InASessionPulsesSixToTheSessionsStep) {
    for (const double bpm : {20.0, 121.0, 999.0}) {
        SCOPED_TRACE(std::to_string(bpm) + " BPM");
        const double pulseNs = 60e9 / bpm / 24;
        const auto stepNs = std::llround(pulseNs * 6);
        MidiClock clock(kFps);
        clock.beat(1000, 20, stepNs);  // the rate is the pattern's own, and not the step's
        for (int j = 0; j < 6; ++j) {
            EXPECT_NEAR(static_cast<double>(clock.next() - 1000), j * pulseNs, 1.0) << j;
            clock.pulsed();
        }
    }
}

// A beat that comes a moment after the pulse it meets has been sent (rounding, or a frame drawn
// late) goes on from that pulse instead of sending a second one.
TEST(MidiClock, ABeatJustAfterItsPulseSendsNoSecondOne) {
    const double pulseNs = MidiClock::pulseNs(20, kFps);
    for (const int64_t lateNs :
         {int64_t{1}, int64_t{1000}, int64_t{2000000}, static_cast<int64_t>(pulseNs / 3)}) {
        SCOPED_TRACE(lateNs);
        MidiClock clock(kFps);
        clock.beat(0, 20);
        for (int j = 0; j < 7; ++j) clock.pulsed();  // the seventh is the next step's first
        const int64_t sixth = std::llround(6 * pulseNs);
        clock.beat(sixth + lateNs, 20);
        EXPECT_NEAR(static_cast<double>(clock.next()), sixth + lateNs + pulseNs, 1.0);
    }
}

// The schedule over periods of 256 frames at 48 kHz: Start, beats 21 frames of 1/60 s apart and
// Stop, as the sequencer posts them. Every pulse lands on the frame nearest its ideal time, six a
// step, the first with the first beat; none after Stop.
TEST(MidiSchedule, PutsThePulsesOnTheFramesOfTheirTimes) {
    Periods p;
    const double stepNs = 21e9 / 60;
    const int64_t startNs = 10000000;
    p.post(startNs, kMidiStart);
    for (int step = 0; step < 20; ++step) p.beat(startNs + std::llround(step * stepNs), 20);
    const int64_t stopNs = startNs + std::llround(20 * stepNs);
    p.post(stopNs, kMidiStop);
    p.runTo(stopNs + 1000000000);

    const std::vector<int64_t> pulses = p.pulses();
    ASSERT_EQ(pulses.size(), 120u);
    for (size_t i = 0; i < pulses.size(); ++i) {
        const double ideal = (startNs + i * stepNs / 6) * kRate / 1e9;
        EXPECT_EQ(pulses[i], std::llround(ideal)) << i;
    }
    ASSERT_FALSE(p.out.empty());
    EXPECT_EQ(p.out.front().status, kMidiStart);
    EXPECT_EQ(p.out[1].status, kMidiClock) << "the first pulse on the first beat";
    EXPECT_EQ(p.out[1].frame, p.out.front().frame);
    EXPECT_EQ(p.out.back().status, kMidiStop);
    EXPECT_FALSE(p.clock().running());
}

// Events sound latency after their time, each on its frame; one whose time has passed goes on
// the period's first frame, and one that falls in a later period waits for it.
TEST(MidiSchedule, PlacesEventsOnTheirFramesAfterTheLatency) {
    const int64_t latencyNs = 20000000;  // 960 frames
    Periods p(latencyNs);
    const auto ns = [](double frames) { return std::llround(frames * 1e9 / kRate); };
    struct Row {
        double atFrame;  // the event's time, in frames of the 48 kHz clock
        int64_t frame;   // where it goes: the frame nearest its time plus 960 frames
    };
    const Row rows[] = {{-2000.0, 0},  {0.0, 960},    {40.4, 1000},  {40.6, 1001},
                        {295.0, 1255}, {296.0, 1256}, {1000.0, 1960}};
    for (const Row& r : rows) p.post(ns(r.atFrame), 0x90);
    p.runTo(ns(3000));
    ASSERT_EQ(p.out.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(p.out[i].frame, rows[i].frame) << i;
}

// The server is gone for seconds and comes back: what was queued for it is let go, the clock
// sends no pulse for the time it was away (not a burst of them on the return), and pulses come
// again from the next beat on, on their frames.
TEST(MidiSchedule, AfterADropNothingStaleIsSentAndTheClockWaitsForTheNextBeat) {
    Periods p;
    const double stepNs = 21e9 / 60;
    p.post(0, kMidiStart);
    p.beat(0, 20);
    p.runTo(std::llround(2 * stepNs));
    ASSERT_TRUE(p.clock().running());
    const std::size_t sentBefore = p.out.size();
    const std::size_t pulsesBefore = p.pulses().size();
    // Queued just before the server went away, and never sent.
    p.beat(std::llround(3 * stepNs), 20);
    p.post(std::llround(3 * stepNs), 0x90);
    p.drop();
    EXPECT_FALSE(p.clock().running());
    const int64_t backNs = 3000000000;
    p.skipTo(backNs);
    p.runTo(backNs + std::llround(stepNs / 2));
    EXPECT_EQ(p.out.size(), sentBefore) << "sent on the return: stale events or pulses";
    const int64_t beatNs = backNs + std::llround(stepNs);
    p.beat(beatNs, 20);
    p.runTo(beatNs + std::llround(stepNs));
    const std::vector<int64_t> pulses = p.pulses();
    const std::vector<int64_t> after(pulses.begin() + static_cast<std::ptrdiff_t>(pulsesBefore),
                                     pulses.end());
    ASSERT_GE(after.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(after[i], std::llround((beatNs + i * stepNs / 6) * kRate / 1e9)) << i;
}

}  // namespace
