// SPDX-License-Identifier: GPL-3.0-or-later
// The sequencer's steps from a session, frame by frame: over a JACK transport follower rolling
// at a tempo, each sixteenth begins once, in order, on its circle, stamped so that with the lead
// it leaves the output at beat n / 4 exactly, and struck again in the frames after it within
// the step. The expected times are the tempo's own arithmetic: t0 + n x 15 / BPM seconds.
#include "app/model/synced_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "app/model/session_source.h"
#include "app/session/transport_follow.h"

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kFrameNs = 1'000'000'000 / 60;
constexpr int64_t kLeadNs = 25 * kMs;
constexpr int64_t kT0 = 5'000 * kMs;

// The transport follower as a session source: rolling from bar 1 at kT0.
class Rolling final : public SessionSource {
  public:
    explicit Rolling(double bpm) : follow_(bpm) {
        TransportReading r;
        r.rolling = true;
        r.frameRate = 48000.0;
        r.atNs = kT0;
        r.bbt = true;
        r.bpm = bpm;
        follow_.read(r);
    }
    void poll(int64_t) override {}
    bool playing(int64_t) const override { return follow_.playing(); }
    bool next(int64_t fromNs, SessionStep* out) const override { return follow_.next(fromNs, out); }
    void take(int64_t index) override { follow_.take(index); }
    double tempoBpm() const override { return follow_.tempoBpm(); }
    std::string name() const override { return "test"; }
    std::string startStop() override { return ""; }
    bool nudgeTempo(int) override { return false; }

  private:
    TransportFollow follow_;
};

struct Struck {
    int64_t frameNs;
    SyncedFrame f;
};

std::vector<Struck> run(double bpm, int circles, int64_t seconds) {
    Rolling source(bpm);
    SyncedSteps steps;
    std::vector<Struck> out;
    // The frames begin a little before the transport's first step, as a running program's do.
    for (int64_t frame = kT0 - 3 * kFrameNs; frame < kT0 + seconds * 1000 * kMs; frame += kFrameNs)
        out.push_back({frame, steps.frame(source, frame, kFrameNs, circles, kLeadNs)});
    return out;
}

TEST(SyncedSteps, EachSixteenthBeginsOnceOnItsCircleAndLeavesTheOutputOnItsBeat) {
    for (const double bpm : {120.0, 97.0, 300.0, 999.0}) {
        const std::vector<Struck> frames = run(bpm, 4, 3);
        const double sixteenth = 15e9 / bpm;
        int64_t expected = 0;
        for (const Struck& s : frames) {
            if (!s.f.begins) continue;
            // The frame strikes the last step that began in it; with more than one in a frame
            // (999 BPM) the earlier ones begin there too and are counted by their index.
            const int64_t index = std::llround((s.f.noteNs + kLeadNs - kT0) / sixteenth);
            EXPECT_GE(index, expected) << bpm;
            expected = index + 1;
            EXPECT_NEAR(static_cast<double>(s.f.noteNs + kLeadNs - kT0), index * sixteenth, 1.0)
                << bpm << " BPM, step " << index;
            EXPECT_EQ(s.f.circle, static_cast<int>(index % 4) + 1) << bpm;
            // Not late, and no more than a frame early.
            EXPECT_LE(s.frameNs, s.f.noteNs) << bpm << " step " << index;
            EXPECT_LT(s.f.noteNs - s.frameNs, kFrameNs + (bpm > 900 ? kFrameNs : 0)) << bpm;
        }
        // Steps begin up to the lead and a frame ahead of their onsets.
        EXPECT_NEAR(static_cast<double>(expected), (3e9 + kLeadNs + kFrameNs) / sixteenth, 1.0)
            << bpm;
    }
}

// Re-strikes a frame apart from the onset, while the step lasts, at most the beat window's 7.
// A step takes over in the frame it begins, so a step that lasts 4.5 frames is struck in 4 or 5.
TEST(SyncedSteps, TheStepIsStruckAgainInTheFramesAfterItsOnsetWithinTheStep) {
    struct Case {
        double bpm;
        int fewest, most;  // strikes of a step
    };
    const Case cases[] = {{120.0, 7, 7}, {200.0, 4, 5}, {300.0, 3, 3}, {60.0, 7, 7}};
    for (const Case& c : cases) {
        const std::vector<Struck> frames = run(c.bpm, 3, 2);
        std::vector<int> strikesPerStep;
        int64_t lastStamp = 0;
        for (const Struck& s : frames) {
            if (s.f.begins) strikesPerStep.push_back(0);
            if (!s.f.strikes) continue;
            ASSERT_FALSE(strikesPerStep.empty());
            ++strikesPerStep.back();
            EXPECT_TRUE(s.f.lit);
            EXPECT_GT(s.f.noteNs, lastStamp) << "stamps only grow";
            if (!s.f.begins) {
                EXPECT_EQ(s.f.noteNs - lastStamp, kFrameNs) << c.bpm;
            }
            lastStamp = s.f.noteNs;
        }
        ASSERT_GT(strikesPerStep.size(), 2u);
        strikesPerStep.pop_back();  // the last step may run past the end of the run
        for (const int n : strikesPerStep) {
            EXPECT_GE(n, c.fewest) << c.bpm;
            EXPECT_LE(n, c.most) << c.bpm;
        }
    }
}

}  // namespace
