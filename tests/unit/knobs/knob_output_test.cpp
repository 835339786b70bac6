// SPDX-License-Identifier: GPL-3.0-or-later
// The shared output mixes every knob's synthesizer, effects included, into one stereo stream:
// what it renders equals the sum of the same knobs rendered one by one.
#include "knobs/knob_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "knobs/knob_audio.h"
#include "knobs/sound_control_nobs.h"
#include "state/ray_sounds.h"

namespace {

namespace fs = std::filesystem;

const char* const kSounds = GYROTONE_TEST_SOUNDS_DIR;
constexpr int kFrames = 4096;

std::unique_ptr<SoundControlNobs> knobAt(int pitch) {
    auto knob = std::make_unique<SoundControlNobs>();
    knob->initSoundControl((fs::path(kSounds) / kRaySounds[5].file).c_str());
    knob->pitch = pitch;
    return knob;
}

// One knob's stereo block, rendered the way the library renders a synthesizer of its own:
// dry sound and effects mixed into one pair.
void renderAlone(fluid_synth_t* synth, std::vector<float>& l, std::vector<float>& r,
                 int frames = kFrames) {
    std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
    float* dry[2] = {left.data(), right.data()};
    float* fx[4] = {left.data(), right.data(), left.data(), right.data()};
    fluid_synth_process(synth, frames, 4, fx, 2, dry);
    for (int i = 0; i < frames; ++i) {
        l[i] += left[i];
        r[i] += right[i];
    }
}

TEST(KnobOutput, MixesEveryKnobIntoOneStream) {
    // Two identical sets of three knobs at different pitches, one set mixed by the output.
    std::vector<std::unique_ptr<SoundControlNobs>> mixed, alone;
    for (int pitch : {1, 3, 5}) {
        mixed.push_back(knobAt(pitch));
        alone.push_back(knobAt(pitch));
    }
    std::vector<fluid_synth_t*> synths;
    for (auto& k : mixed) synths.push_back(k->synth);
    SoundControlNobs broken;  // a knob whose synthesizer never came to be is left out
    synths.push_back(broken.synth);
    KnobOutput output(synths);
    for (auto& k : mixed) k->play();
    for (auto& k : alone) k->play();

    std::vector<float> left(kFrames, 7.0f), right(kFrames, 7.0f);  // stale data is overwritten
    output.mix(kFrames, left.data(), right.data(), 0);
    std::vector<float> sumL(kFrames, 0.0f), sumR(kFrames, 0.0f);
    for (auto& k : alone) renderAlone(k->synth, sumL, sumR);

    double energy = 0;
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_NEAR(left[i], sumL[i], 1e-5) << i;
        ASSERT_NEAR(right[i], sumR[i], 1e-5) << i;
        energy += left[i] * left[i];
    }
    EXPECT_GT(std::sqrt(energy / kFrames), 1e-2) << "the three notes sound";
    EXPECT_FALSE(output.running()) << "nothing opens an output before open()";
}

TEST(KnobOutput, ASynthesizerSleepsOnlyOnceItsEffectsTailHasDiedAway) {
    // The same note struck and released in a mixed knob and in one rendered on its own for four
    // seconds: wherever the output stopped rendering the knob, the knob had nothing left above
    // -100 dBFS to give.
    auto mixed = knobAt(3), alone = knobAt(3);
    KnobOutput output({mixed->synth});
    mixed->play();
    alone->play();
    std::vector<float> left(512), right(512), soloL(512), soloR(512);
    for (int block = 0; block < 44100 * 4 / 512; ++block) {
        if (block == 20) {
            mixed->playOff();
            alone->playOff();
        }
        output.mix(512, left.data(), right.data(), 0);
        std::fill(soloL.begin(), soloL.end(), 0.0f);
        std::fill(soloR.begin(), soloR.end(), 0.0f);
        renderAlone(alone->synth, soloL, soloR, 512);
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR(left[i], soloL[i], 2e-5) << "block " << block << " sample " << i;
    }
}

TEST(KnobOutput, SilentKnobsGiveSilence) {
    auto a = knobAt(0), b = knobAt(2);
    KnobOutput output({a->synth, b->synth});
    a->play();  // pitch 0: nothing struck
    std::vector<float> left(kFrames, 1.0f), right(kFrames, 1.0f);
    output.mix(kFrames, left.data(), right.data(), 0);
    for (int i = 0; i < kFrames; ++i) {
        // The effects units' idle noise floor, far below anything audible.
        ASSERT_NEAR(left[i], 0.0f, 1e-6);
        ASSERT_NEAR(right[i], 0.0f, 1e-6);
    }
}

// ---------------------------------------------------------------------------------------------
// Timestamped notes: a note starts at its time plus the output's fixed latency, on the output's
// sample clock, whatever block it falls into and however the audio thread's wake-ups jitter.

constexpr int kPeriod = 512;
constexpr int64_t kSecondNs = 1000000000;

int64_t blockTime(int k) { return kSecondNs + int64_t{k} * kPeriod * kSecondNs / 44100; }

// Renders blocks at the given wake-up times and returns the index of the first audible sample.
long firstSound(KnobOutput& out, int blocks, const std::vector<int64_t>& wakeups) {
    std::vector<float> left(kPeriod), right(kPeriod);
    for (int k = 0; k < blocks; ++k) {
        out.mix(kPeriod, left.data(), right.data(), wakeups[k]);
        for (int i = 0; i < kPeriod; ++i)
            if (std::abs(left[i]) > 1e-4f) return long{k} * kPeriod + i;
    }
    return -1;
}

struct TimingRow {
    const char* what;
    double dueAfterStartS;  // note time after the first wake-up
    double jitterMs;        // each wake-up late by up to this much
};

// The delay a note is given is what the output's buffer holds ahead of the sound: all but the
// period being played, read from the buffer's own figures, plus a wake-up margin of a few ms.
// A delay shorter than that would start notes late whenever the buffer runs full.
TEST(KnobOutputTiming, TheNoteDelayIsWhatTheBufferHoldsAhead) {
    auto knob = knobAt(1);
    KnobOutput out({knob->synth});
    const double aheadNs =
        (kKnobAudio.periods - 1) * kKnobAudio.periodSize * 1e9 / kKnobAudio.sampleRate;
    EXPECT_GE(static_cast<double>(out.latencyNs()), aheadNs);
    EXPECT_LE(static_cast<double>(out.latencyNs()), aheadNs + 5e6);
}

TEST(KnobOutputTiming, ANoteStartsAtItsTimePlusTheLatency) {
    const TimingRow rows[] = {
        {"inside the first blocks", 0.030, 0.0},
        {"many blocks later", 0.700, 0.0},
        {"wake-ups late by up to 3 ms", 0.700, 3.0},
    };
    for (const TimingRow& row : rows) {
        SCOPED_TRACE(row.what);
        auto knob = knobAt(6);
        KnobOutput out({knob->synth});
        const int blocks = 120;
        std::vector<int64_t> wakeups;
        unsigned seed = 7;
        for (int k = 0; k < blocks; ++k) {
            seed = seed * 1103515245u + 12345u;
            const double late = row.jitterMs * ((seed >> 8) % 1000) / 1000.0;
            wakeups.push_back(blockTime(k) + static_cast<int64_t>(late * 1e6));
        }
        const int64_t due = blockTime(0) + static_cast<int64_t>(row.dueAfterStartS * 1e9);
        ASSERT_TRUE(out.post(knob->synth, 69, 90, due));
        const long at = firstSound(out, blocks, wakeups);
        const double expected = (row.dueAfterStartS * 1e9 + out.latencyNs()) * 44100 / 1e9;
        // The synthesizer starts notes on its 64-frame blocks, and the attack takes a few
        // samples to rise above the threshold; a wake-up's lateness moves the sample clock by a
        // hundredth of it at most.
        EXPECT_NEAR(at, expected, 80 + row.jitterMs * 44.1 * 0.1) << at;
        EXPECT_EQ(out.lateNotes(), 0u);
    }
}

TEST(KnobOutputTiming, StepsKeepTheirSpacingToTheSynthesizersBlock) {
    // Eight notes 350 ms apart, as the sequencer's default steps, each posted about a block
    // ahead of its start, each released 150 ms later: every start keeps the spacing of the time
    // stamps, not of the 512-frame blocks they land in.
    auto a = knobAt(1), b = knobAt(5);
    KnobOutput out({a->synth, b->synth});
    fluid_synth_t* synths[] = {a->synth, b->synth};
    const int notes[] = {60, 67};
    const int64_t first = blockTime(0) + 50000000;
    std::vector<float> left(kPeriod), right(kPeriod);
    std::vector<long> onsets;
    int posted = 0;
    bool quiet = true;
    int silentRun = 0;
    for (int k = 0; k < 44100 * 3 / kPeriod; ++k) {
        const int64_t due = first + int64_t{posted} * 350000000;
        if (posted < 8 && blockTime(k) >= due - 12000000) {
            out.post(synths[posted % 2], notes[posted % 2], 90, due);
            out.post(synths[posted % 2], notes[posted % 2], 0, due + 150000000);
            ++posted;
        }
        out.mix(kPeriod, left.data(), right.data(), blockTime(k));
        for (int i = 0; i < kPeriod; ++i) {
            const bool loud = std::abs(left[i]) > 1e-4f;
            if (loud && quiet) onsets.push_back(long{k} * kPeriod + i);
            if (loud) quiet = false;
            // Quiet again only after a stretch of silence, not at a zero crossing.
            silentRun = loud ? 0 : silentRun + 1;
            if (silentRun > 441) quiet = true;
        }
    }
    ASSERT_EQ(onsets.size(), 8u);
    for (size_t k = 0; k < onsets.size(); ++k) {
        const double expected = (50000000.0 + k * 350000000.0 + out.latencyNs()) * 44100 / 1e9;
        EXPECT_NEAR(onsets[k], expected, 80) << "step " << k;
    }
    EXPECT_EQ(out.lateNotes(), 0u);
}

TEST(KnobOutputTiming, ANoteWhoseTimeHasPassedStartsAtOnceAndIsCounted) {
    auto knob = knobAt(3);
    KnobOutput out({knob->synth});
    std::vector<float> left(kPeriod), right(kPeriod);
    out.mix(kPeriod, left.data(), right.data(), blockTime(0));
    out.mix(kPeriod, left.data(), right.data(), blockTime(1));
    ASSERT_TRUE(out.post(knob->synth, 64, 90, blockTime(0) - 200000000));
    out.mix(kPeriod, left.data(), right.data(), blockTime(2));
    EXPECT_EQ(out.lateNotes(), 1u);
    double energy = 0;
    for (float v : left) energy += v * v;
    EXPECT_GT(energy, 0.0) << "sounding in the very block that took it";
}

TEST(KnobOutputTiming, AFullQueueRefusesInsteadOfOverwriting) {
    auto knob = knobAt(1);
    KnobOutput out({knob->synth});
    int accepted = 0;
    while (out.post(knob->synth, 60, 90, blockTime(100)) && accepted < 100000) ++accepted;
    EXPECT_EQ(accepted, 4096);
}

TEST(KnobOutputTiming, AnIdleSynthesizerIsSkippedAfterItsTailAndWokenByANote) {
    auto knob = knobAt(2);
    KnobOutput out({knob->synth});
    std::vector<float> left(kPeriod), right(kPeriod);
    int k = 0;
    // Six seconds without a note: the synthesizer is left out of the mix...
    for (; k < 44100 * 6 / kPeriod; ++k) out.mix(kPeriod, left.data(), right.data(), blockTime(k));
    // ... until a note reaches it, which sounds at its time as ever.
    const int64_t due = blockTime(k) + 10000000;
    out.post(knob->synth, 62, 90, due);
    std::vector<int64_t> wakeups;
    for (int j = 0; j < 20; ++j) wakeups.push_back(blockTime(k + j));
    const long at = firstSound(out, 20, wakeups);
    EXPECT_NEAR(at, (10000000.0 + out.latencyNs()) * 44100 / 1e9, 64);
}

TEST(KnobOutputTiming, HelperThreadsChangeNothingInTheMix) {
    // Twelve knobs striking and releasing notes at scattered times: the output rendered by the
    // audio thread alone and with helpers gives the same samples, to the bit.
    auto renderWith = [](int helpers) {
        std::vector<std::unique_ptr<SoundControlNobs>> knobs;
        std::vector<fluid_synth_t*> synths;
        for (int k = 0; k < 12; ++k) {
            knobs.push_back(knobAt(1 + k % 7));
            synths.push_back(knobs.back()->synth);
        }
        KnobOutput out(synths, helpers);
        for (int k = 0; k < 12; ++k) {
            const int64_t due = blockTime(k * 3) + k * 1700000;
            out.post(synths[k], 60 + k, 90, due);
            out.post(synths[k], 60 + k, 0, due + 90000000 + k * 3000000);
        }
        std::vector<float> mix, left(kPeriod), right(kPeriod);
        for (int k = 0; k < 100; ++k) {
            out.mix(kPeriod, left.data(), right.data(), blockTime(k));
            mix.insert(mix.end(), left.begin(), left.end());
            mix.insert(mix.end(), right.begin(), right.end());
        }
        return mix;
    };
    const std::vector<float> alone = renderWith(0);
    double energy = 0;
    for (float v : alone) energy += double{v} * v;
    ASSERT_GT(energy, 1.0) << "the notes sound";
    for (int helpers : {1, 2}) {
        const std::vector<float> shared = renderWith(helpers);
        ASSERT_EQ(shared.size(), alone.size());
        for (std::size_t i = 0; i < alone.size(); ++i)
            ASSERT_EQ(shared[i], alone[i]) << helpers << " helpers, sample " << i;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Resting: the output's stream may pause only when nothing is left to play, and a note after a
// rest starts at its time plus the latency as ever.

TEST(KnobOutputRest, ItRestsOnlyOnceTheReleasedNoteHasDiedAway) {
    // The same note struck and released in the output and in a knob rendered on its own: from
    // the block on which the output may rest, the knob alone has nothing above -100 dBFS left to
    // give, so a rest cuts no release and no reverb tail; before, it still sounded.
    auto mixed = knobAt(3), alone = knobAt(3);
    KnobOutput output({mixed->synth});
    mixed->play();
    alone->play();
    std::vector<float> left(512), right(512), soloL(512, 0.0f), soloR(512, 0.0f);
    int restsAt = -1;
    float loudestAfter = 0.0f, lastBefore = 0.0f;
    for (int block = 0; block < 44100 * 6 / 512; ++block) {
        if (block == 20) {
            mixed->playOff();
            alone->playOff();
        }
        output.mix(512, left.data(), right.data(), 0);
        std::fill(soloL.begin(), soloL.end(), 0.0f);
        std::fill(soloR.begin(), soloR.end(), 0.0f);
        renderAlone(alone->synth, soloL, soloR, 512);
        float peak = 0.0f;
        for (int i = 0; i < 512; ++i)
            peak = std::max({peak, std::abs(soloL[i]), std::abs(soloR[i])});
        if (restsAt < 0 && output.quiet()) restsAt = block;
        if (restsAt >= 0) loudestAfter = std::max(loudestAfter, peak);
        if (restsAt < 0) lastBefore = peak;
    }
    ASSERT_GT(restsAt, 20) << "rests while the note is held";
    EXPECT_LT(loudestAfter, 1e-5f)
        << "rests at block " << restsAt << " with the tail still sounding";
    EXPECT_GT(lastBefore, 0.0f) << "the block before the rest still had sound";
}

TEST(KnobOutputRest, KeptAwakeOrWithANoteWaitingItDoesNotRest) {
    auto knob = knobAt(1);
    KnobOutput out({knob->synth});
    std::vector<float> left(kPeriod), right(kPeriod);
    out.mix(kPeriod, left.data(), right.data(), blockTime(0));
    EXPECT_TRUE(out.quiet()) << "nothing struck";
    out.keepAwake(true);
    EXPECT_FALSE(out.quiet()) << "the sequencer runs";
    out.keepAwake(false);
    EXPECT_TRUE(out.quiet());
    // A note due in a second waits in the queue: no rest before it has sounded and died away.
    out.post(knob->synth, 60, 90, blockTime(1) + kSecondNs);
    EXPECT_FALSE(out.quiet()) << "a note waits";
    out.mix(kPeriod, left.data(), right.data(), blockTime(1));
    EXPECT_FALSE(out.quiet()) << "a note waits";
}

TEST(KnobOutputRest, AfterARestANoteStartsAtItsTimePlusTheLatency) {
    // Steady blocks, then a rest of 50 ms (shorter than a stall that would reset the clock by
    // itself) and the stream resumed: a note due 10 ms after the first block of the resumed
    // stream starts 10 ms + the latency into it, not where the old clock would put it.
    auto knob = knobAt(1);
    KnobOutput out({knob->synth});
    std::vector<float> left(kPeriod), right(kPeriod);
    for (int k = 0; k < 50; ++k) out.mix(kPeriod, left.data(), right.data(), blockTime(k));
    KnobStream::Source& stream = out;
    stream.resumed();
    const int64_t resumedAt = blockTime(50) + 50000000;
    out.post(knob->synth, 62, 90, resumedAt + 10000000);
    std::vector<int64_t> wakeups;
    for (int j = 0; j < 20; ++j) wakeups.push_back(resumedAt + blockTime(j) - blockTime(0));
    const long at = firstSound(out, 20, wakeups);
    EXPECT_NEAR(at, (10000000.0 + out.latencyNs()) * 44100 / 1e9, 64);
}

// ---------------------------------------------------------------------------------------------
// The stream down while its server is gone: silence() stands in for the blocks not rendered.

// A note sounding when the server goes away ends there; the notes the frames post meanwhile,
// six frames of the most a frame posts for each tenth of a second the stream waits, are let go
// and the queue never fills; when the stream is back nothing stale sounds, and the first note
// after the return starts at its time plus the latency, on a sample clock started afresh.
TEST(KnobOutputDown, NothingStaleSoundsWhenTheStreamIsBack) {
    auto knob = knobAt(1);
    KnobOutput out({knob->synth});
    std::vector<float> left(kPeriod), right(kPeriod);
    ASSERT_TRUE(out.post(knob->synth, 60, 90, blockTime(0)));
    double before = 0;
    for (int k = 0; k < 40; ++k) {
        out.mix(kPeriod, left.data(), right.data(), blockTime(k));
        for (float v : left) before = std::max(before, static_cast<double>(std::abs(v)));
    }
    ASSERT_GT(before, 1e-2) << "the held note sounds before the stream goes down";

    // Five seconds down, let go of ten times a second.
    const int64_t down = blockTime(40);
    int accepted = 0, offered = 0;
    for (int tick = 0; tick < 50; ++tick) {
        const int64_t now = down + int64_t{tick} * 100000000;
        for (int i = 0; i < 6 * 72; ++i, ++offered)
            accepted += out.post(knob->synth, 60 + i % 12, i % 2 == 0 ? 90 : 0, now) ? 1 : 0;
        out.silence(now);
    }
    EXPECT_EQ(accepted, offered) << "the queue filled while the stream was down";
    // A note due just after the return, and one still in the queue from the last tick's time.
    const int64_t back = down + 5 * kSecondNs + 50000000;
    ASSERT_TRUE(out.post(knob->synth, 64, 90, back + 10000000));
    KnobStream::Source& stream = out;
    stream.resumed();
    std::vector<int64_t> wakeups;
    for (int j = 0; j < 20; ++j) wakeups.push_back(back + blockTime(j) - blockTime(0));
    const long at = firstSound(out, 20, wakeups);
    EXPECT_NEAR(at, (10000000.0 + out.latencyNs()) * 44100 / 1e9, 64)
        << "the first sound after the return is the new note, at its time";
    EXPECT_EQ(out.lateNotes(), 0u) << "no stale note came out late";
}
