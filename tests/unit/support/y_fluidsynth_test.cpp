// SPDX-License-Identifier: GPL-3.0-or-later
// YFluidSynth against the real synthesizer, observed through FluidSynth's own getters.
#include "support/y_fluidsynth.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "synth_fixture.h"

namespace {
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

constexpr int kChannel = 3;  // not 0, so a call that ignores its channel shows
constexpr int kOtherChannel = 4;
constexpr int kVelocity = 100;

// -1 is no valid program number, so it stays visible as a mismatch when the getter stores nothing.
int programOf(fluid_synth_t* synth, int channel) {
    int sfont = -1, bank = -1, program = -1;
    fluid_synth_get_program(synth, channel, &sfont, &bank, &program);
    return program;
}

int settingsInt(fluid_settings_t* settings, const char* name) {
    int value = -1;
    fluid_settings_getint(settings, name, &value);
    return value;
}

// ---------------------------------------------------------------------------- init and empty

TEST(YFluidSynthInit, AnnouncesItselfAndMakesSettingsAndSynthAtTheSampleRate) {
    quietFluidInfo();
    YFluidSynth wrapper;
    // The captured text is compared whole, so one extra line on stderr, the library's own
    // included, would fail the test.
    CaptureStderr();
    EXPECT_TRUE(wrapper.init(22050, 32));
    EXPECT_EQ(GetCapturedStderr(), "[y-fluidsynth]: initializing synth...\n");
    ASSERT_NE(wrapper.settings, nullptr);
    ASSERT_NE(wrapper.synth, nullptr);
    double rate = 0.0;
    fluid_settings_getnum(wrapper.settings, "synth.sample-rate", &rate);
    EXPECT_EQ(rate, 22050.0);
}

TEST(YFluidSynthInit, ClampsPolyphonyTo1Through256) {
    quietFluidInfo();
    const struct {
        int asked;
        int set;
    } cases[] = {{-5, 1}, {0, 1}, {1, 1}, {255, 255}, {256, 256}, {257, 256}, {1000, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE("polyphony " + std::to_string(c.asked));
        // Each case needs a wrapper of its own, because a second init is refused and would leave
        // the first case's polyphony in place.
        YFluidSynth wrapper;
        CaptureStderr();
        ASSERT_TRUE(wrapper.init(44100, c.asked));
        // GoogleTest allows one stderr capture at a time, so this one is closed before the next
        // round opens another; its text does not matter here.
        GetCapturedStderr();
        // The setting shows what the wrapper stored and the getter what the synthesizer runs with;
        // asking for 257 must give 256 in both.
        EXPECT_EQ(settingsInt(wrapper.settings, "synth.polyphony"), c.set);
        EXPECT_EQ(fluid_synth_get_polyphony(wrapper.synth), c.set);
    }
}

TEST(YFluidSynthInit, SecondInitIsRefusedAndChangesNothing) {
    quietFluidInfo();
    YFluidSynth wrapper;
    CaptureStderr();
    ASSERT_TRUE(wrapper.init(44100, 64));
    GetCapturedStderr();
    // The pointers are kept so that settings or a synth made anew by the refused call would show
    // as a changed address.
    fluid_settings_t* const settings = wrapper.settings;
    fluid_synth_t* const synth = wrapper.synth;

    CaptureStderr();
    // Both arguments differ from the first call, so a polyphony of 8 in place of 64 would betray a
    // partly applied init.
    EXPECT_FALSE(wrapper.init(22050, 8));
    EXPECT_EQ(GetCapturedStderr(), "synth already initialized...\n");
    EXPECT_EQ(wrapper.settings, settings);
    EXPECT_EQ(wrapper.synth, synth);
    EXPECT_EQ(fluid_synth_get_polyphony(synth), 64);
}

TEST(YFluidSynthEmpty, EveryOperationBeforeInitDoesNothingAndPrintsNothing) {
    YFluidSynth wrapper;
    // A value other than zero, so that a call which merely wrote silence into the buffer would be
    // caught too.
    const float sentinel = -7.0f;
    std::vector<float> buffer(16, sentinel);
    CaptureStderr();
    // A missing file prints an error once the wrapper has a synth; the empty stderr checked below
    // shows that load gives up before it tries the path.
    EXPECT_FALSE(wrapper.load("/nonexistent/missing", "sf2"));
    wrapper.programChange(kChannel, 5);
    wrapper.controlChange(kChannel, 7, 100);
    wrapper.noteOn(kChannel, 60.5f, kVelocity);
    wrapper.pitchBend(kChannel, 0.5f);
    wrapper.noteOff(kChannel, 61);
    wrapper.allNotesOff(kChannel);
    // Eight stereo frames are 16 floats, the whole buffer, so the comparison below covers each
    // sample the call could have written.
    EXPECT_FALSE(wrapper.synthesize2(buffer.data(), 8));
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(buffer, std::vector<float>(16, sentinel));
    EXPECT_EQ(wrapper.settings, nullptr);
    EXPECT_EQ(wrapper.synth, nullptr);
}

// ---------------------------------------------------------------------------- SoundFonts

using YFluidSynthLoad = LoadedSynth;

TEST_F(YFluidSynthLoad, JoinsNameAndExtensionWithAPointAndAddsEachFont) {
    // The fixture loaded base() + "." + "sf2" once already.
    EXPECT_EQ(fluid_synth_sfcount(wrapper.synth), 1);
    CaptureStderr();
    // Loading the same file again is no error and is not merged with the first load: the count
    // goes from 1 to 2.
    EXPECT_TRUE(wrapper.load(base().c_str(), "sf2"));
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(fluid_synth_sfcount(wrapper.synth), 2);
}

TEST_F(YFluidSynthLoad, MissingFileFailsNamingFilenamePointExtension) {
    // A long name: the path must not be cut short by a buffer of fixed size.
    const std::string missing = base() + "-missing-" + std::string(300, 'x');
    CaptureStderr();
    EXPECT_FALSE(wrapper.load(missing.c_str(), "sf2"));
    const std::string err = GetCapturedStderr();
    // FluidSynth reports its own error first; the wrapper's line comes last.
    const std::string line = "cannot load font file: " + missing + ".sf2\n";
    // The subtraction in the next check is unsigned, so a shorter text would wrap round to a huge
    // offset; the fatal assertion stops first.
    ASSERT_GE(err.size(), line.size());
    EXPECT_EQ(err.substr(err.size() - line.size()), line);
    // The wrapper's line must begin a line of its own: either it is the whole text or a newline
    // stands just before it. The first condition also keeps the index from falling below zero.
    EXPECT_TRUE(err.size() == line.size() || err[err.size() - line.size() - 1] == '\n');
    EXPECT_EQ(fluid_synth_sfcount(wrapper.synth), 1);
}

// ---------------------------------------------------------------------------- programs, controls

using YFluidSynthMidi = LoadedSynth;

TEST_F(YFluidSynthMidi, ProgramChangeSendsOnly0Through127) {
    constexpr int kBefore = 5;  // a preset of the tiny font other than the boundaries
    const struct {
        int program;
        int after;
    } cases[] = {{-1, kBefore}, {0, 0}, {127, 127}, {128, kBefore}};
    for (const auto& c : cases) {
        SCOPED_TRACE("program " + std::to_string(c.program));
        // The library itself puts the channel back to 5 before each case. Without this, the
        // refused 128 would find the 127 of the case before it and not the expected 5.
        fluid_synth_program_change(wrapper.synth, kChannel, kBefore);
        ASSERT_EQ(programOf(wrapper.synth, kChannel), kBefore);
        wrapper.programChange(kChannel, c.program);
        EXPECT_EQ(programOf(wrapper.synth, kChannel), c.after);
        EXPECT_EQ(programOf(wrapper.synth, kOtherChannel), 0);
    }
}

TEST_F(YFluidSynthMidi, ControlChangeSendsOnlyControllers0Through127) {
    const struct {
        int control;
        int value;
        bool sent;
    } cases[] = {
        {-1, 10, false}, {0, 1, true}, {7, 100, true}, {91, 0, true}, {128, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("controller " + std::to_string(c.control));
        // The expectation is a snapshot of the channel's controllers with at most one entry
        // replaced, so a change to a different controller fails as well.
        std::vector<int> expected = controllers(wrapper.synth, kChannel);
        // The condition also guards the index: -1 and 128 are never used to reach into the vector.
        if (c.sent) expected[c.control] = c.value;
        wrapper.controlChange(kChannel, c.control, c.value);
        EXPECT_EQ(controllers(wrapper.synth, kChannel), expected);
    }
}

TEST_F(YFluidSynthMidi, ControlChangePassesTheValueOnUnclamped) {
    // FluidSynth refuses a controller value of 200; a wrapper that clamped it to 127 would
    // set the volume instead of leaving it as it was.
    fluid_synth_cc(wrapper.synth, kChannel, 7, 40);
    wrapper.controlChange(kChannel, 7, 200);
    int volume = -1;
    fluid_synth_get_cc(wrapper.synth, kChannel, 7, &volume);
    EXPECT_EQ(volume, 40);
}

TEST_F(YFluidSynthMidi, AllNotesOffSendsController120WithValue123OnItsChannelOnly) {
    wrapper.noteOn(kChannel, 60.0f, kVelocity);
    wrapper.noteOn(kOtherChannel, 64.0f, kVelocity);
    // One voice per note has to sound first, or the single voice left at the end would prove
    // nothing.
    ASSERT_EQ(playingVoices(wrapper.synth).size(), 2u);

    wrapper.allNotesOff(kChannel);

    int value = -1;
    fluid_synth_get_cc(wrapper.synth, kChannel, 120, &value);
    // The controller's stored value is the trace of what was sent: 123 on the addressed channel,
    // against the untouched 0 on the other.
    EXPECT_EQ(value, 123);
    fluid_synth_get_cc(wrapper.synth, kOtherChannel, 120, &value);
    EXPECT_EQ(value, 0);
    renderAway(wrapper.synth, 64);
    const std::vector<VoiceView> voices = playingVoices(wrapper.synth);
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0].channel, kOtherChannel);
    EXPECT_TRUE(voices[0].on);
}

// ---------------------------------------------------------------------------- notes and bends

using YFluidSynthNotes = LoadedSynth;

TEST_F(YFluidSynthNotes, NoteOnStrikesTheNearestKeyBentByTheFraction) {
    constexpr int kEarlierBend = 3000;  // left in force by a whole note
    // The note is rounded to the nearest key, halves upwards, and the signed remainder becomes a
    // bend of 8192 + 8191 * remainder, cut to an integer. For 60.75 the key is 61 and the
    // remainder -0.25, which gives 6144.25 and so 6144. A whole note sends no bend, so the earlier
    // 3000 stays.
    const struct {
        float note;
        int key;
        int bend;
    } cases[] = {
        {64.0f, 64, kEarlierBend},
        {60.25f, 60, 10239},
        {60.5f, 61, 4096},
        {60.75f, 61, 6144},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("note " + std::to_string(c.note));
        // Set anew for each case, so that the bend read afterwards comes from this note or from
        // the known 3000, not from the case before.
        fluid_synth_pitch_bend(wrapper.synth, kChannel, kEarlierBend);
        wrapper.noteOn(kChannel, c.note, kVelocity);
        EXPECT_EQ(bendOf(wrapper.synth, kChannel), c.bend);
        const std::vector<VoiceView> voices = playingVoices(wrapper.synth);
        ASSERT_EQ(voices.size(), 1u);
        EXPECT_EQ(voices[0].channel, kChannel);
        EXPECT_EQ(voices[0].key, c.key);
        EXPECT_EQ(voices[0].velocity, kVelocity);
        // Channel -1 means all channels. The voice must be gone before the next round, which
        // expects exactly one.
        fluid_synth_all_sounds_off(wrapper.synth, -1);
        renderAway(wrapper.synth, 64);
    }
}

TEST_F(YFluidSynthNotes, PitchBendMapsMinusOneToOneAndPlusOneTo16383) {
    // The wheel has 14 bits, 0 to 16383, with its centre at 8192. Scaling by 8191 lets +1 reach
    // the top without overflow, while -1 ends at 1 rather than 0; 0.5 gives 12287.5, cut to 12287.
    const struct {
        float amount;
        int bend;
    } cases[] = {{-1.0f, 1}, {-0.5f, 4096}, {0.0f, 8192}, {0.5f, 12287}, {1.0f, 16383}};
    for (const auto& c : cases) {
        SCOPED_TRACE("amount " + std::to_string(c.amount));
        wrapper.pitchBend(kChannel, c.amount);
        EXPECT_EQ(bendOf(wrapper.synth, kChannel), c.bend);
        EXPECT_EQ(bendOf(wrapper.synth, kOtherChannel), 8192);
    }
}

TEST_F(YFluidSynthNotes, NoteOffWithTheRoundedKeyStopsAFractionalNote) {
    wrapper.noteOn(kChannel, 60.75f, kVelocity);
    ASSERT_EQ(fluid_synth_get_active_voice_count(wrapper.synth), 1);

    wrapper.noteOff(kChannel, 60);  // the truncated key is not the one that sounds
    // These 4096 frames are the same wait that ends the note after the right key is released
    // below, so a voice still active here was not released at all.
    renderAway(wrapper.synth, 4096);
    EXPECT_EQ(fluid_synth_get_active_voice_count(wrapper.synth), 1);
    ASSERT_EQ(playingVoices(wrapper.synth).size(), 1u);
    EXPECT_TRUE(playingVoices(wrapper.synth)[0].on);

    wrapper.noteOff(kOtherChannel, 61);  // nor is the same key on another channel
    EXPECT_TRUE(playingVoices(wrapper.synth)[0].on);

    // 60.75 was struck as key 61, so a caller has to round in the same way as noteOn to release
    // it.
    wrapper.noteOff(kChannel, 61);
    renderAway(wrapper.synth, 4096);
    EXPECT_EQ(fluid_synth_get_active_voice_count(wrapper.synth), 0);
}

// ---------------------------------------------------------------------------- rendering

class YFluidSynthRender : public LoadedSynth {
  protected:
    void SetUp() override {
        LoadedSynth::SetUp();
        referenceSettings = new_fluid_settings();
        // Rendered samples are compared for equality, so the reference needs its rate fixed before
        // the synth is created from these settings.
        fluid_settings_setnum(referenceSettings, "synth.sample-rate", 44100.0);
        fluid_settings_setint(referenceSettings, "synth.polyphony", 64);
        reference = new_fluid_synth(referenceSettings);
        ASSERT_NE(reference, nullptr);
        // The last argument makes the channels take their presets from the new font, so channel 0
        // can play without a program change.
        ASSERT_NE(fluid_synth_sfload(reference, path().c_str(), 1), FLUID_FAILED);
    }
    void TearDown() override {
        // TearDown also runs after a fatal failure in SetUp, when the synth may still be null. The
        // synth goes first because it uses the settings.
        if (reference != nullptr) delete_fluid_synth(reference);
        delete_fluid_settings(referenceSettings);
    }

    fluid_settings_t* referenceSettings = nullptr;
    fluid_synth_t* reference = nullptr;
};

TEST_F(YFluidSynthRender, Synthesize2InterleavesLeftAndRightIntoExactly2xFrames) {
    constexpr unsigned kFrames = 700;  // not a multiple of FluidSynth's 64-frame block
    constexpr int kGuard = 16;
    // NaN equals nothing, not even itself, so a sample left unwritten fails the comparison with
    // the reference; the guard therefore has to be tested with isnan.
    const float sentinel = std::numeric_limits<float>::quiet_NaN();
    // Panned left of centre, so that the two channels differ and a swap would show.
    for (fluid_synth_t* s : {wrapper.synth, reference}) fluid_synth_cc(s, 0, 10, 32);
    wrapper.noteOn(0, 60.0f, kVelocity);
    fluid_synth_noteon(reference, 0, 60, kVelocity);

    std::vector<float> buffer(2 * kFrames + kGuard, sentinel);
    ASSERT_TRUE(wrapper.synthesize2(buffer.data(), kFrames));
    std::vector<float> left(kFrames), right(kFrames);
    ASSERT_EQ(fluid_synth_write_float(reference, kFrames, left.data(), 0, 1, right.data(), 0, 1),
              FLUID_OK);

    double leftEnergy = 0.0, rightEnergy = 0.0;
    for (unsigned i = 0; i < kFrames; ++i) {
        // Equality without tolerance works because both synths got the same pan, the same note and
        // the same number of frames in one call.
        ASSERT_EQ(buffer[2 * i], left[i]) << "frame " << i;
        ASSERT_EQ(buffer[2 * i + 1], right[i]) << "frame " << i;
        leftEnergy += left[i] * left[i];
        rightEnergy += right[i] * right[i];
    }
    // Sound on both sides rules out a pass on two silent renders, and the uneven energy shows that
    // the pan took effect, so swapped channels could not match.
    EXPECT_GT(rightEnergy, 0.0);
    EXPECT_GT(leftEnergy, 2.0 * rightEnergy);
    for (int i = 0; i < kGuard; ++i) EXPECT_TRUE(std::isnan(buffer[2 * kFrames + i])) << i;
}

TEST_F(YFluidSynthRender, Synthesize2ReportsFailureOfTheSynthesizer) {
    // More frames than an int holds reach FluidSynth as a negative count, which it refuses.
    std::vector<float> buffer(16, 0.0f);
    // The largest unsigned value becomes -1 as an int. No sample is written, which matters because
    // the buffer holds only 16.
    EXPECT_FALSE(wrapper.synthesize2(buffer.data(), std::numeric_limits<unsigned>::max()));
    // Eight frames fill the buffer exactly, and their success shows that the refused call left the
    // synthesizer usable.
    EXPECT_TRUE(wrapper.synthesize2(buffer.data(), 8));
}

}  // namespace
