// SPDX-License-Identifier: GPL-3.0-or-later
// The knob grid built for real with offline knobs: where each knob stands, its colour and
// SoundFont, and which knobs the circle operations reach, heard through each knob's synthesizer.
#include "knobs/knob_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "knobs/sound_control_nobs.h"
#include "state/globals.h"
#include "state/ray_sounds.h"
#include "tone_font.h"

namespace {

namespace fs = std::filesystem;

// The sine-tone test sounds the build writes, under the six file names of the rays.
constexpr const char* kSounds = GYROTONE_TEST_SOUNDS_DIR;

constexpr int kKnobs = 36;
constexpr double kPi = 3.14159265358979;
// The file of ray k, from the rays' table.
const char* rayFile(int k) { return kRaySounds[k].file; }

struct Rgb {
    float r, g, b;
};
const Rgb kColors[] = {{1, 0, 0}, {1, 0.5f, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0.4f, 0, 0.6f}};

int circleOf(int element) { return element / 6 + 1; }

class KnobGridTest : public ::testing::Test {
  protected:
    // One grid for the suite, as the program builds it once: 36 synthesizers, no outputs.
    // The sine-tone set stands under all six file names.
    static void SetUpTestSuite() {
        setenv("GYROTONE_SOUND_DIR", kSounds, 1);
        soundcontrolFunc(6, 6, GridAudio::offline);
        unsetenv("GYROTONE_SOUND_DIR");
    }
    static void TearDownTestSuite() { programGrid().clear(); }

    // Every test starts with every knob at rest, silent and rung out.
    void SetUp() override {
        ASSERT_EQ(soundControlNobs.size(), static_cast<std::size_t>(kKnobs));
        for (SoundControlNobs* knob : soundControlNobs) {
            knob->playOff();
            knob->reset();
            voices(*knob);
        }
    }

    // Voices the knob's synthesizer still plays once any released note (50 ms) has rung out.
    static int voices(SoundControlNobs& knob) {
        tone::render(knob.synth, 4410);
        return fluid_synth_get_active_voice_count(knob.synth);
    }

    // Strike every knob at pitch 1, then move every pitch on to 2 without releasing.
    static void strikeAllThenClick() {
        for (SoundControlNobs* knob : soundControlNobs) {
            knob->pitch = 1;
            knob->play();
            knob->clicked();
        }
    }

    static std::string fileOf(const SoundControlNobs& knob) {
        fluid_sfont_t* font = fluid_synth_get_sfont(knob.synth, 0);
        return font ? fluid_sfont_get_name(font) : "";
    }
};

// ---------------------------------------------------------------------------------------------
// The grid as built

TEST_F(KnobGridTest, EveryKnobStandsOnItsCircleAndRay) {
    for (int i = 0; i < kKnobs; ++i) {
        SCOPED_TRACE(i);
        const SoundControlNobs& knob = *soundControlNobs[i];
        const double r = 0.9 + 0.6 * (circleOf(i) - 1);
        const double a = (i % 6) * kPi / 3.0;
        // The running single-precision angle drifts by up to about 2e-5 world units.
        EXPECT_NEAR(knob.position.x, r * std::cos(a), 1e-4);
        EXPECT_NEAR(knob.position.y, r * std::sin(a), 1e-4);
        EXPECT_EQ(knob.position.z, 0.0f);
    }
}

// The positions come from one single-precision angle advanced knob after knob over all six
// circles and a single-precision radius, with the products in double: the same floats as the
// knobs' own drawing arithmetic, to the last bit (the drift of the angle included).
TEST_F(KnobGridTest, PositionsFollowOneRunningSinglePrecisionAngle) {
    float radius = 0.9f, angle = 0.0f;
    for (int i = 0; i < kKnobs; ++i) {
        SCOPED_TRACE(i);
        const double r = radius, a = angle;
        EXPECT_EQ(soundControlNobs[i]->position.x, static_cast<float>(r * std::cos(a)));
        EXPECT_EQ(soundControlNobs[i]->position.y, static_cast<float>(r * std::sin(a)));
        angle = static_cast<float>(angle + 6.28318530717958 / 6);
        if (i % 6 == 5) radius = static_cast<float>(radius + 0.6);
    }
}

TEST_F(KnobGridTest, NamedPositions) {
    struct Row {
        int element;
        float x, y;
    };
    const Row rows[] = {
        {0, 0.9f, 0.0f}, {1, 0.45f, 0.7794f}, {33, -3.9f, 0.0f}, {35, 1.95f, -3.3775f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.element);
        EXPECT_NEAR(soundControlNobs[row.element]->position.x, row.x, 1e-4);
        EXPECT_NEAR(soundControlNobs[row.element]->position.y, row.y, 1e-4);
    }
}

TEST_F(KnobGridTest, ColourByCircleAndSoundFontByRay) {
    for (int i = 0; i < kKnobs; ++i) {
        SCOPED_TRACE(i);
        const SoundControlNobs& knob = *soundControlNobs[i];
        const Rgb& c = kColors[circleOf(i) - 1];
        EXPECT_FLOAT_EQ(knob.color.x, c.r);
        EXPECT_FLOAT_EQ(knob.color.y, c.g);
        EXPECT_FLOAT_EQ(knob.color.z, c.b);
        EXPECT_EQ(fileOf(knob), (fs::path(kSounds) / rayFile(i % 6)).string());
        EXPECT_EQ(knob.pitch, 0);
    }
    // Knob 4 of circles 1 and 2 share the 240 degree ray and its drum file; circle 5 is cyan.
    EXPECT_EQ(fileOf(*soundControlNobs[4]), fileOf(*soundControlNobs[10]));
    EXPECT_EQ(fs::path(fileOf(*soundControlNobs[10])).filename(), rayFile(4));
    for (int i = 24; i < 30; ++i) EXPECT_EQ(soundControlNobs[i]->color.x, 0.0f) << i;
}

TEST(GridTables, ColoursAndFilesBeyondTheTableKeepTheLastRow) {
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const Rgb& c = kColors[std::min(i, 5)];
        const Vector3D v = knobColor(i);
        EXPECT_FLOAT_EQ(v.x, c.r);
        EXPECT_FLOAT_EQ(v.y, c.g);
        EXPECT_FLOAT_EQ(v.z, c.b);
        EXPECT_STREQ(soundFontFile(i), rayFile(std::min(i, 5)));
    }
}

// ---------------------------------------------------------------------------------------------
// Circle operations

TEST_F(KnobGridTest, ShineLightsExactlyOneCircle) {
    for (int circle = 1; circle <= 6; ++circle) {
        SCOPED_TRACE(circle);
        soundControlShineFunc(circle, 1.0f, 0.3f);
        for (int i = 0; i < kKnobs; ++i) {
            const bool lit = circleOf(i) == circle;
            EXPECT_FLOAT_EQ(soundControlNobs[i]->alpha, lit ? 1.0f : 0.6f) << i;
            EXPECT_FLOAT_EQ(soundControlNobs[i]->radius, lit ? 0.3f : 0.25f) << i;
        }
        soundControlShineFunc(circle, 0.6f, 0.25f);
    }
}

// Every knob struck note 60 and then moved on to pitch 2 (note 62) before the circle sounds.
// Afterwards the sounded circle plays 62 over a still sounding 60 (two voices), or over nothing
// when it was released first (one voice); the released circle is silent; the rest keep their 60.
TEST_F(KnobGridTest, SoundingACircleReleasesTheOneBefore) {
    struct Row {
        uint32_t shown;
        int circle;
        int released;
    };
    const Row rows[] = {{6, 1, 6}, {4, 1, 4}, {1, 1, 1}, {6, 3, 2},
                        {1, 3, 2}, {6, 6, 5}, {2, 2, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE("shown " + std::to_string(row.shown) + ", circle " +
                     std::to_string(row.circle));
        SetUp();
        strikeAllThenClick();
        soundPlayInCircle(row.circle, static_cast<int>(row.shown));
        for (int i = 0; i < kKnobs; ++i) {
            SCOPED_TRACE(i);
            SoundControlNobs& knob = *soundControlNobs[i];
            const int c = circleOf(i);
            const int expected =
                c == row.circle ? (c == row.released ? 1 : 2) : (c == row.released ? 0 : 1);
            EXPECT_EQ(voices(knob), expected);
            EXPECT_EQ(knob.sounding(), expected > 0);
        }
    }
}

TEST_F(KnobGridTest, SilentKnobsOfASoundedCircleSendNothing) {
    soundPlayInCircle(2, 6);
    for (int i = 0; i < kKnobs; ++i) {
        EXPECT_FALSE(soundControlNobs[i]->sounding()) << i;
        EXPECT_EQ(voices(*soundControlNobs[i]), 0) << i;
    }
}

TEST_F(KnobGridTest, AllSoundOffReleasesTheShownCirclesOnly) {
    for (uint32_t shown : {1u, 3u, 6u}) {
        SCOPED_TRACE(shown);
        SetUp();
        strikeAllThenClick();
        allSoundOff(static_cast<int>(shown));
        for (int i = 0; i < kKnobs; ++i) {
            const bool isShown = circleOf(i) <= static_cast<int>(shown);
            EXPECT_EQ(voices(*soundControlNobs[i]), isShown ? 0 : 1) << i;
            EXPECT_EQ(soundControlNobs[i]->sounding(), !isShown) << i;
            EXPECT_EQ(soundControlNobs[i]->pitch, 2) << i;
        }
    }
}

TEST_F(KnobGridTest, ResetClearsShownCirclesWithoutReleasingAndALaterReleaseSilencesThem) {
    for (SoundControlNobs* knob : soundControlNobs) {
        knob->pitch = 3;
        knob->alpha = 1.0f;
        knob->radius = 0.3f;
        knob->play();
    }
    soundControlReset(3);
    for (int i = 0; i < kKnobs; ++i) {
        SCOPED_TRACE(i);
        const SoundControlNobs& knob = *soundControlNobs[i];
        const bool isShown = i < 18;
        EXPECT_EQ(knob.pitch, isShown ? 0 : 3);
        EXPECT_FLOAT_EQ(knob.alpha, isShown ? 0.6f : 1.0f);
        EXPECT_FLOAT_EQ(knob.radius, isShown ? 0.25f : 0.3f);
        EXPECT_EQ(voices(*soundControlNobs[i]), 1);  // the reset itself sends nothing
    }
    // The notes struck before the reset end at the next release instead of droning on.
    allSoundOff(3);
    for (int i = 0; i < kKnobs; ++i) EXPECT_EQ(voices(*soundControlNobs[i]), i < 18 ? 0 : 1) << i;
    // Shown again, circle 5 still has its pitches.
    for (int i = 24; i < 30; ++i) EXPECT_EQ(soundControlNobs[i]->pitch, 3) << i;
}

}  // namespace
