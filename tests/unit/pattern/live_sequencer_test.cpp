// SPDX-License-Identifier: GPL-3.0-or-later
// The export against the live program: the real sequencer tick runs frame by frame over a grid
// of the knobs' own synthesizers, whose voices show every strike and release it makes. The
// timeline must hold the same notes on the same frames, and the render must sound as the
// knobs' shared output sounds for the same notes.
#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/export/export_timeline.h"
#include "app/export/offline_render.h"
#include "app/model/sequencer.h"
#include "audio_measures.h"
#include "knobs/knob_audio.h"
#include "knobs/knob_grid.h"
#include "knobs/knob_output.h"
#include "knobs/sound_control_nobs.h"
#include "offline_grid.h"
#include "pattern_cases.h"
#include "state/globals.h"

namespace {

constexpr int kFrameSamples = 735;

class LiveSequencer : public OfflineGridTest {
  protected:
    // The voices a synthesizer has started so far, by id, with whether each is still held.
    static std::map<unsigned, bool> voices(fluid_synth_t* synth) {
        std::map<unsigned, bool> found;
        std::vector<fluid_voice_t*> list(256, nullptr);
        fluid_synth_get_voicelist(synth, list.data(), static_cast<int>(list.size()), -1);
        for (fluid_voice_t* v : list) {
            if (v == nullptr) break;
            if (fluid_voice_is_playing(v)) found[fluid_voice_get_id(v)] = fluid_voice_is_on(v);
        }
        return found;
    }
};

// What happened to one knob on one frame: strikes counted, and whether it sounds after it.
struct KnobFrame {
    int strikes = 0;
    bool sounding = false;
    bool operator==(const KnobFrame& o) const {
        return strikes == o.strikes && sounding == o.sounding;
    }
};

using Frames = std::vector<std::vector<KnobFrame>>;  // [frame][knob]

Frames fromTimeline(const Timeline& t) {
    Frames frames(static_cast<std::size_t>(t.endFrame + 1), std::vector<KnobFrame>(36));
    std::vector<bool> sounding(36, false);
    std::size_t next = 0;
    for (int64_t f = 0; f <= t.endFrame; ++f) {
        for (; next < t.events.size() && t.events[next].frame == f; ++next) {
            const TimelineEvent& e = t.events[next];
            if (e.on) ++frames[f][e.knob].strikes;
            sounding[e.knob] = e.on;
        }
        for (int k = 0; k < 36; ++k) frames[f][k].sounding = sounding[k];
    }
    return frames;
}

}  // namespace

TEST_F(LiveSequencer, TheTimelineHoldsTheNotesTheSequencerPlays) {
    const struct {
        const char* what;
        Pattern pattern;
        int passes;
    } rows[] = {
        {"rate 20, three circles", pattern(3, 20, {{0, 1}, {7, 2}, {8, 3}, {17, 7}}), 2},
        {"rate 8, two circles", pattern(2, 8, {{5, 5}, {6, 6}}), 2},
        {"rate 7, all six circles, one knob each",
         pattern(6, 7, {{0, 1}, {7, 2}, {14, 3}, {21, 4}, {28, 5}, {35, 6}}), 1},
        {"rate 2, one circle", pattern(1, 2, {{0, 1}, {3, 4}}), 3},
        {"struck once, rate 20, three circles",
         struckOnce(pattern(3, 20, {{0, 1}, {7, 2}, {8, 3}, {17, 7}})), 2},
        {"struck once, rate 2, one circle", struckOnce(pattern(1, 2, {{0, 1}, {3, 4}})), 3},
    };
    for (const auto& row : rows) {
        const Timeline t = exportTimeline(row.pattern, row.passes);
        // The live program, started from rest as the export starts.
        g_numberOfCircles = row.pattern.circles;
        g_sequenceRate = row.pattern.rate;
        g_settings.strike = row.pattern.strike;
        g_circleGlow = 1;
        g_count = 0;
        for (std::size_t i = 0; i < 36; ++i) soundControlNobs[i]->pitch = row.pattern.pitch[i];
        sequencerStep(programModel(), false, nullptr);
        std::vector<std::set<unsigned>> seen(36);
        for (std::size_t i = 0; i < 36; ++i)
            for (const auto& [id, on] : voices(soundControlNobs[i]->synth)) seen[i].insert(id);
        Frames live(static_cast<std::size_t>(t.endFrame + 1), std::vector<KnobFrame>(36));
        std::vector<float> l(kFrameSamples), r(kFrameSamples);
        for (int64_t f = 0; f <= t.endFrame; ++f) {
            // The export ends where the sequencer is stopped after its last step.
            sequencerStep(programModel(), f < t.endFrame, nullptr);
            for (std::size_t i = 0; i < 36; ++i) {
                for (const auto& [id, on] : voices(soundControlNobs[i]->synth))
                    if (seen[i].insert(id).second) ++live[f][i].strikes;
                live[f][i].sounding = soundControlNobs[i]->sounding();
                fluid_synth_write_float(soundControlNobs[i]->synth, kFrameSamples, l.data(), 0, 1,
                                        r.data(), 0, 1);
            }
        }
        const Frames expected = fromTimeline(t);
        for (int64_t f = 0; f <= t.endFrame; ++f) {
            for (int k = 0; k < 36; ++k) {
                ASSERT_TRUE(live[f][k] == expected[f][k])
                    << row.what << ": frame " << f << " knob " << k << ": live "
                    << live[f][k].strikes << " strikes, sounding " << live[f][k].sounding
                    << "; export " << expected[f][k].strikes << " strikes, sounding "
                    << expected[f][k].sounding;
            }
        }
        for (SoundControlNobs* knob : soundControlNobs) knob->pitch = 0;
    }
    g_settings = Settings{};
}

// A knob strikes at the velocity the export gives its notes.
TEST_F(LiveSequencer, AKnobStrikesAtTheExportsVelocity) {
    SoundControlNobs& knob = *soundControlNobs[0];
    knob.pitch = 3;
    knob.play();
    std::vector<fluid_voice_t*> list(8, nullptr);
    fluid_synth_get_voicelist(knob.synth, list.data(), static_cast<int>(list.size()), -1);
    ASSERT_NE(list[0], nullptr);
    EXPECT_EQ(fluid_voice_get_actual_velocity(list[0]), kNoteVelocity);
    EXPECT_EQ(fluid_voice_get_actual_key(list[0]), 64);
    knob.playOff();
}

// The same notes through the knobs' shared output, as the live program's audio thread mixes
// them, and through the render: the same samples.
TEST_F(LiveSequencer, TheRenderSoundsAsTheKnobsOutput) {
    const Timeline t = exportTimeline(pattern(2, 20, {{0, 1}, {4, 5}, {9, 3}}), 1);
    std::vector<fluid_synth_t*> synths;
    for (SoundControlNobs* knob : soundControlNobs) synths.push_back(knob->synth);
    std::vector<float> rendered;
    renderTimeline(t, synths, [&](const float* l, const float*, int n) {
        rendered.insert(rendered.end(), l, l + n);
    });
    // New synthesizers for the output, each note posted at the time of its frame.
    TearDown();
    SetUp();
    synths.clear();
    for (SoundControlNobs* knob : soundControlNobs) synths.push_back(knob->synth);
    KnobOutput output(synths, 0);
    std::vector<float> mixed;
    std::vector<float> l(kFrameSamples), r(kFrameSamples);
    std::size_t next = 0;
    for (int64_t f = 0; f < t.frames; ++f) {
        const int64_t now = f * 1000000000 / 60;
        for (; next < t.events.size() && t.events[next].frame == f; ++next) {
            const TimelineEvent& e = t.events[next];
            output.post(synths[e.knob], e.key, e.velocity, now - output.latencyNs());
        }
        output.mix(kFrameSamples, l.data(), r.data(), now);
        mixed.insert(mixed.end(), l.begin(), l.end());
    }
    ASSERT_EQ(mixed.size(), rendered.size());
    // The output starts a note on the synthesizer's next block of 64 samples, which after a
    // silence may lie up to 63 samples after the frame's first sample; the render starts it on
    // that sample. The chorus's sweep runs on with every sample a synthesizer renders, so the
    // two are compared by their loudness over the step, not sample by sample.
    const auto firstSound = [](const std::vector<float>& s) {
        std::size_t i = 0;
        while (i < s.size() && std::fabs(s[i]) < 1e-4f) ++i;  // above the effects' hiss
        return i;
    };
    const std::size_t renderedOnset = firstSound(rendered);
    const std::size_t mixedOnset = firstSound(mixed);
    EXPECT_GE(renderedOnset, 13u * kFrameSamples);
    EXPECT_LT(renderedOnset, 13u * kFrameSamples + 16);
    ASSERT_GE(mixedOnset, renderedOnset);
    ASSERT_LT(mixedOnset, renderedOnset + 64);
    const std::size_t length = (34 - 13) * kFrameSamples - 64;
    ASSERT_LE(renderedOnset + length, rendered.size());
    ASSERT_LE(mixedOnset + length, mixed.size());
    const double renderedLevel = measure::rms(rendered, renderedOnset, renderedOnset + length);
    EXPECT_GT(renderedLevel, 0.01);
    EXPECT_NEAR(measure::rms(mixed, mixedOnset, mixedOnset + length), renderedLevel,
                renderedLevel * 0.02);
}
