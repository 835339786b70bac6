// SPDX-License-Identifier: GPL-3.0-or-later
// The sound knob against the real FluidSynth: pitch stepping, the notes it sounds and
// releases, and knobs whose SoundFont or synthesizer is missing.
#include "knobs/sound_control_nobs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "knobs/knob_audio.h"
#include "state/ray_sounds.h"
#include "temp_dir.h"
#include "tone_font.h"

namespace {

namespace fs = std::filesystem;

// The sine-tone test sounds the build writes, under the six file names of the rays.
constexpr const char* kSounds = GYROTONE_TEST_SOUNDS_DIR;

constexpr double kRate = 44100.0;
constexpr int kBlock = 4410;      // 0.1 s
constexpr double kSilent = 1e-4;  // RMS of a knob that plays nothing
constexpr double kLoud = 1e-2;    // RMS of a sounding tone

class KnobTest : public ::testing::Test {
  protected:
    // A folder of its own for the broken SoundFonts, new for each run of the suite: the knobs
    // remember their verdict on a path, so a repeated run under the same names would not hear
    // a broken file named again.
    static void SetUpTestSuite() { dir_.emplace("gyrotone-knob"); }
    static void TearDownTestSuite() { dir_.reset(); }
    static std::string tonePath() { return (fs::path(kSounds) / kRaySounds[5].file).string(); }
    static std::string pathIn(const char* name) { return dir_->file(name); }

    // A knob with the tone, started without an audio output.
    static std::unique_ptr<SoundControlNobs> toneKnob(int pitch) {
        auto knob = std::make_unique<SoundControlNobs>();
        knob->initSoundControl(tonePath().c_str());
        knob->pitch = pitch;
        return knob;
    }

    // RMS of a block rendered after the previous one has let any release (50 ms) ring out.
    static double levelAfterRelease(SoundControlNobs& knob) {
        tone::render(knob.synth, kBlock);
        return measure::rms(tone::render(knob.synth, kBlock));
    }

    static inline std::optional<TempDir> dir_;
};

// ---------------------------------------------------------------------------------------------
// The pitch table and the pitch cycle

struct PitchRow {
    int pitch;
    int note;
    const char* label;
};

const PitchRow kPitchRows[] = {
    {0, -1, nullptr}, {1, 60, "Do"}, {2, 62, "Re"}, {3, 64, "Me"},    {4, 65, "Fa"},
    {5, 67, "So"},    {6, 69, "La"}, {7, 71, "Ti"}, {8, -1, nullptr}, {-1, -1, nullptr},
};

TEST(PitchTable, NotesAndLabels) {
    for (const PitchRow& row : kPitchRows) {
        SCOPED_TRACE(row.pitch);
        EXPECT_EQ(pitchToNote(row.pitch), row.note);
        if (row.label) {
            EXPECT_STREQ(pitchLabel(row.pitch), row.label);
        } else {
            EXPECT_EQ(pitchLabel(row.pitch), nullptr);
        }
    }
}

TEST(KnobPitch, NewKnobIsAtRestAndSilent) {
    SoundControlNobs knob;
    EXPECT_EQ(knob.pitch, 0);
    EXPECT_FLOAT_EQ(knob.alpha, 0.6f);
    EXPECT_FLOAT_EQ(knob.radius, 0.25f);
    EXPECT_EQ(knob.settings, nullptr);
    EXPECT_EQ(knob.synth, nullptr);
    EXPECT_FALSE(knob.sounding());
}

TEST(KnobPitch, ClickStepsThroughTheScaleAndBackToSilence) {
    SoundControlNobs knob;
    for (int expected : {1, 2, 3, 4, 5, 6, 7, 0, 1}) {
        knob.clicked();
        EXPECT_EQ(knob.pitch, expected);
    }
}

TEST(KnobPitch, ResetReturnsLookAndPitchOnly) {
    SoundControlNobs knob;
    knob.position.set(1, 2, 3);
    knob.color.set(0.1f, 0.2f, 0.3f);
    knob.alpha = 1.0f;
    knob.radius = 0.3f;
    knob.pitch = 5;
    knob.reset();
    EXPECT_EQ(knob.pitch, 0);
    EXPECT_FLOAT_EQ(knob.alpha, 0.6f);
    EXPECT_FLOAT_EQ(knob.radius, 0.25f);
    EXPECT_FLOAT_EQ(knob.position.y, 2.0f);
    EXPECT_FLOAT_EQ(knob.color.z, 0.3f);
}

// ---------------------------------------------------------------------------------------------
// What the synthesizer plays

TEST_F(KnobTest, KnobHasASynthesizerOfItsOwn) {
    ::testing::internal::CaptureStderr();
    auto knob = toneKnob(1);
    // 36 knobs start at once: a good SoundFont must load without a word.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(knob->settings, nullptr);
    EXPECT_NE(knob->synth, nullptr);
    ASSERT_NE(fluid_synth_get_sfont(knob->synth, 0), nullptr);
    EXPECT_EQ(fluid_synth_get_polyphony(knob->synth), 32);
    double rate = 0.0;
    fluid_settings_getnum(knob->settings, "synth.sample-rate", &rate);
    EXPECT_DOUBLE_EQ(rate, kRate);
}

// The chorus and reverb a knob mixes in, read back from its synthesizer, are those the rays'
// sounds were balanced under, FluidSynth 2.3's defaults, on any version of the library. 2.4's
// defaults (chorus level 0.6, depth 4.25 ms, speed 0.2 Hz; reverb room 0.5, damping 0.3, width
// 0.8, level 0.7) left the saw synth, sent wholly to the chorus, 10 dB quieter than the others.
TEST_F(KnobTest, ItsEffectsAreTheOnesTheSoundsWereBalancedUnder) {
    struct Effect {
        const char* what;
        int (*get)(fluid_synth_t*, int, double*);
        double expected;
    };
    const Effect kEffects[] = {
        {"chorus level", fluid_synth_get_chorus_group_level, 2.0},
        {"chorus depth (ms)", fluid_synth_get_chorus_group_depth, 8.0},
        {"chorus speed (Hz)", fluid_synth_get_chorus_group_speed, 0.3},
        {"reverb room size", fluid_synth_get_reverb_group_roomsize, 0.2},
        {"reverb damping", fluid_synth_get_reverb_group_damp, 0.0},
        {"reverb width", fluid_synth_get_reverb_group_width, 0.5},
        {"reverb level", fluid_synth_get_reverb_group_level, 0.9},
    };
    auto knob = toneKnob(1);
    ASSERT_NE(knob->synth, nullptr);
    for (const Effect& effect : kEffects) {
        double value = -1.0;
        ASSERT_EQ(effect.get(knob->synth, -1, &value), FLUID_OK) << effect.what;
        EXPECT_NEAR(value, effect.expected, 1e-6) << effect.what;
    }
}

TEST_F(KnobTest, EachPitchSoundsItsNote) {
    for (int pitch = 1; pitch <= 7; ++pitch) {
        SCOPED_TRACE(pitch);
        auto knob = toneKnob(pitch);
        knob->play();
        tone::render(knob->synth, kBlock);  // past the attack
        const double f = measure::crossingHz(tone::render(knob->synth, 44100), kRate);
        const double cents = 1200.0 * std::log2(f / measure::noteHz(pitchToNote(pitch)));
        EXPECT_NEAR(cents, 0.0, 3.0) << f << " Hz";
    }
}

TEST_F(KnobTest, PitchZeroSendsNothing) {
    auto knob = toneKnob(0);
    knob->play();
    EXPECT_FALSE(knob->sounding());
    EXPECT_EQ(fluid_synth_get_active_voice_count(knob->synth), 0);
    EXPECT_LT(measure::rms(tone::render(knob->synth, kBlock)), kSilent);
}

TEST_F(KnobTest, StruckNoteSustainsUntilReleased) {
    auto knob = toneKnob(3);
    knob->play();
    EXPECT_TRUE(knob->sounding());
    EXPECT_GT(levelAfterRelease(*knob), kLoud);
    EXPECT_GT(measure::rms(tone::render(knob->synth, kBlock)),
              kLoud);  // the tone is held, not a blip
    knob->playOff();
    EXPECT_FALSE(knob->sounding());
    EXPECT_LT(levelAfterRelease(*knob), kSilent);
    EXPECT_EQ(fluid_synth_get_active_voice_count(knob->synth), 0);
}

TEST_F(KnobTest, EveryPlayStrikesAgain) {
    auto knob = toneKnob(2);
    knob->play();
    tone::render(knob->synth, 64);
    // The second note-on takes over from the first, whose voice is let go: two voices for a while.
    knob->play();
    EXPECT_EQ(fluid_synth_get_active_voice_count(knob->synth), 2);
    knob->playOff();
    EXPECT_LT(levelAfterRelease(*knob), kSilent);
}

TEST_F(KnobTest, PlayOffWithNothingSoundingIsHarmless) {
    auto knob = toneKnob(4);
    knob->playOff();
    EXPECT_FALSE(knob->sounding());
    EXPECT_LT(measure::rms(tone::render(knob->synth, kBlock)), kSilent);
}

// A note struck before the pitch changes must still be let go by the next release: with a
// sustained sound it would otherwise drone until the program quits.
struct HangingRow {
    const char* name;
    int pitch;  // when the note is struck
    void (*change)(SoundControlNobs&);
};

const HangingRow kHangingRows[] = {
    {"clicked to the next pitch", 1, [](SoundControlNobs& k) { k.clicked(); }},
    {"clicked from 7 to silence", 7, [](SoundControlNobs& k) { k.clicked(); }},
    {"reset", 4, [](SoundControlNobs& k) { k.reset(); }},
};

TEST_F(KnobTest, ReleaseEndsNotesStruckBeforeThePitchChanged) {
    for (const HangingRow& row : kHangingRows) {
        SCOPED_TRACE(row.name);
        auto knob = toneKnob(row.pitch);
        knob->play();
        row.change(*knob);
        // The change itself sends nothing: the note still sounds.
        EXPECT_GT(levelAfterRelease(*knob), kLoud);
        knob->playOff();
        EXPECT_FALSE(knob->sounding());
        EXPECT_LT(levelAfterRelease(*knob), kSilent);
        EXPECT_EQ(fluid_synth_get_active_voice_count(knob->synth), 0);
    }
}

TEST_F(KnobTest, ReleaseEndsEveryNoteStruckAtDifferentPitches) {
    auto knob = toneKnob(1);
    knob->play();
    knob->clicked();
    knob->play();
    knob->clicked();
    knob->play();
    EXPECT_EQ(fluid_synth_get_active_voice_count(knob->synth), 3);
    knob->playOff();
    EXPECT_LT(levelAfterRelease(*knob), kSilent);
    EXPECT_EQ(fluid_synth_get_active_voice_count(knob->synth), 0);
}

// ---------------------------------------------------------------------------------------------
// Knobs that cannot sound

struct BrokenFontRow {
    const char* name;
    const char* contents;  // nullptr: the file does not exist
};

const BrokenFontRow kBrokenFonts[] = {
    {"missing.sf2", nullptr},
    {"empty.sf2", ""},
    {"garbage.sf2", "this is not a SoundFont at all, just some text"},
    {"truncated.sf2", "RIFF\x40\x00\x00\x00sfbkLIST"},
};

TEST_F(KnobTest, KnobWithUnloadableSoundFontStaysSilentAndHarmless) {
    for (const BrokenFontRow& row : kBrokenFonts) {
        SCOPED_TRACE(row.name);
        const std::string path = pathIn(row.name);
        if (row.contents) std::ofstream(path, std::ios::binary) << row.contents;

        ::testing::internal::CaptureStderr();
        auto knob = std::make_unique<SoundControlNobs>();
        knob->initSoundControl(path.c_str());
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The knob names the file it could not load; no preset is chosen from a failed load.
        EXPECT_NE(err.find("Failed to load SoundFont"), std::string::npos) << err;
        EXPECT_EQ(err.find("no preset"), std::string::npos) << err;

        ASSERT_NE(knob->synth, nullptr);
        EXPECT_EQ(fluid_synth_sfcount(knob->synth), 0);
        for (int i = 0; i < 8; ++i) {
            knob->clicked();
            knob->play();
        }
        EXPECT_EQ(knob->pitch, 0);
        EXPECT_LT(measure::rms(tone::render(knob->synth, kBlock)), kSilent);
        knob->playOff();
    }
}

TEST(KnobWithoutSynth, PlayReleaseAndDestroyAreHarmless) {
    // A knob whose synthesizer was never made: every operation stays on the knob's own fields.
    auto knob = std::make_unique<SoundControlNobs>();
    knob->pitch = 5;
    knob->play();
    knob->play();
    knob->clicked();
    knob->playOff();
    EXPECT_FALSE(knob->sounding());
    knob.reset();
}

TEST_F(KnobTest, StartingTwiceKeepsOneSynthesizer) {
    auto knob = toneKnob(1);
    knob->initSoundControl(tonePath().c_str());
    ASSERT_NE(knob->synth, nullptr);
    EXPECT_EQ(fluid_synth_sfcount(knob->synth), 1);
    knob->play();
    EXPECT_GT(levelAfterRelease(*knob), kLoud);
}

// ---------------------------------------------------------------------------------------------
// Library messages

TEST_F(KnobTest, LibraryChatterIsQuietButWarningsReachStandardError) {
    auto knob = toneKnob(1);  // a started knob has set the library's log routing
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    fluid_log(FLUID_INFO, "Using test audio driver");
    fluid_log(FLUID_DBG, "debug detail");
    fluid_log(FLUID_WARN, "a warning for the user");
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("Using test audio driver"), std::string::npos) << out;
    EXPECT_EQ(err.find("Using test audio driver"), std::string::npos) << err;
    EXPECT_EQ(err.find("debug detail"), std::string::npos) << err;
    EXPECT_NE(err.find("a warning for the user"), std::string::npos) << err;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// A knob that plays a take

namespace {

// A take of the tests' own: a 330 Hz sine of 0.4 s at the output's rate, as 16-bit points.
std::vector<int16_t> takeTone(double seconds = 0.4) {
    std::vector<int16_t> points(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] =
            static_cast<int16_t>(std::lround(16000.0 * std::sin(2.0 * M_PI * 330.0 * i / kRate)));
    return points;
}

double cents(double hz, double expected) { return 1200.0 * std::log2(hz / expected); }

}  // namespace

TEST_F(KnobTest, ATakePlaysAtDoAtItsOwnPitchAndAtEachStepTransposedBySemitones) {
    struct Row {
        int pitch;
        int semitones;
    } rows[] = {{1, 0}, {2, 2}, {3, 4}, {4, 5}, {5, 7}, {6, 9}, {7, 11}};
    for (const Row& row : rows) {
        SCOPED_TRACE(pitchLabel(row.pitch));
        auto knob = toneKnob(row.pitch);
        std::string error;
        ::testing::internal::CaptureStderr();
        const int font = knob->loadTake(takeTone(), static_cast<uint32_t>(kRate), &error);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "a take loads without a word";
        ASSERT_GE(font, 0) << error;
        knob->playsTake = true;
        knob->play();
        tone::render(knob->synth, 441);  // past the first 10 ms
        const std::vector<float> heard = tone::render(knob->synth, kBlock);
        EXPECT_NEAR(
            cents(measure::crossingHz(heard, kRate), 330.0 * std::pow(2.0, row.semitones / 12.0)),
            0.0, 5.0);
    }
}

TEST_F(KnobTest, ATakePlaysWholeThroughItsNoteOffAndTheRayComesBackWhenItIsDropped) {
    auto knob = toneKnob(1);
    std::string error;
    const int font = knob->loadTake(takeTone(0.4), static_cast<uint32_t>(kRate), &error);
    ASSERT_GE(font, 0) << error;
    knob->playsTake = true;
    knob->play();
    tone::render(knob->synth, kBlock);
    knob->playOff();  // the sequencer lets the step go: the one-shot plays on
    EXPECT_FALSE(knob->sounding());
    EXPECT_GT(measure::rms(tone::render(knob->synth, kBlock)), kLoud) << "cut short by a note-off";
    tone::render(knob->synth, 2 * kBlock);  // the take's 0.4 s are over
    EXPECT_LT(measure::rms(tone::render(knob->synth, kBlock)), kSilent) << "a take that never ends";

    knob->playsTake = false;
    knob->dropTake(font);
    knob->play();
    tone::render(knob->synth, kBlock);
    const std::vector<float> ray = tone::render(knob->synth, kBlock);
    EXPECT_NEAR(cents(measure::crossingHz(ray, kRate), measure::noteHz(60)), 0.0, 5.0)
        << "the ray's sine at Do again";
    knob->playOff();
    EXPECT_LT(levelAfterRelease(*knob), kSilent) << "the ray's note-off is sent again";
}

TEST_F(KnobTest, ATakeWithoutSoundIsRefusedWithItsReason) {
    auto knob = toneKnob(1);
    std::string error;
    EXPECT_EQ(knob->loadTake({}, static_cast<uint32_t>(kRate), &error), -1);
    EXPECT_FALSE(error.empty());
    SoundControlNobs bare;
    EXPECT_EQ(bare.loadTake(takeTone(), static_cast<uint32_t>(kRate), &error), -1)
        << "a knob without a synthesizer";
}
