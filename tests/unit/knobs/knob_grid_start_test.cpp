// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's knobs start on several threads: a folder of good and broken SoundFonts still gives
// every knob its own ray's file in grid order, and names each broken file once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "knobs/knob_grid.h"
#include "knobs/sound_control_nobs.h"
#include "state/globals.h"
#include "state/ray_sounds.h"
#include "temp_dir.h"
#include "tone_font.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSounds = GYROTONE_TEST_SOUNDS_DIR;
constexpr int kKnobs = 36;
constexpr int kBlock = 4410;      // 0.1 s
constexpr double kSilent = 1e-4;  // RMS of a knob that plays nothing
constexpr double kLoud = 1e-2;    // RMS of a sounding tone

struct RayRow {
    const char* file;
    const char* contents;  // nullptr: the tone; "": no file at all
};

// Broken rays among good ones, the first ray (whose first knob starts alone) broken too.
const RayRow kRays[] = {
    {kRaySounds[0].file, ""},
    {kRaySounds[1].file, nullptr},
    {kRaySounds[2].file, "this is not a SoundFont at all, just some text"},
    {kRaySounds[3].file, nullptr},
    {kRaySounds[4].file, "RIFF\x40\x00\x00\x00sfbkLIST"},
    {kRaySounds[5].file, nullptr},
};

int countIn(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

class GridStartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const RayRow& ray : kRays) {
            if (!ray.contents)
                fs::copy_file(fs::path(kSounds) / ray.file, dir_ / ray.file);
            else if (*ray.contents)
                std::ofstream(dir_ / ray.file, std::ios::binary) << ray.contents;
        }
        setenv("GYROTONE_SOUND_DIR", dir_.c_str(), 1);
        ::testing::internal::CaptureStderr();
        soundcontrolFunc(6, 6, GridAudio::offline);
        err_ = ::testing::internal::GetCapturedStderr();
        unsetenv("GYROTONE_SOUND_DIR");
    }
    void TearDown() override { programGrid().clear(); }

    std::string pathOf(const RayRow& ray) const { return (dir_ / ray.file).string(); }

    // A folder of its own each time: a file's verdict is kept for the rest of the process.
    const TempDir folder_{"gyrotone-grid-start"};
    const fs::path dir_{folder_.path()};
    std::string err_;
};

// A broken file is named once with the reader's reason; a missing one once with the place it
// was looked for (the chosen folder alone), and neither again by its ray's other knobs.
TEST_F(GridStartTest, EachBrokenFileIsNamedOnceAndEveryKnobHasItsRaysFile) {
    for (const RayRow& ray : kRays) {
        SCOPED_TRACE(ray.file);
        const bool broken = ray.contents && *ray.contents;
        const bool missing = ray.contents && !*ray.contents;
        EXPECT_EQ(countIn(err_, "Failed to load SoundFont " + pathOf(ray) + ":"), broken ? 1 : 0)
            << err_;
        EXPECT_EQ(countIn(err_, std::string("no SoundFont ") + ray.file +
                                    " (its knobs stay silent): not at " + pathOf(ray) + "\n"),
                  missing ? 1 : 0)
            << err_;
    }
    EXPECT_EQ(countIn(err_, "Failed to load SoundFont"), 2) << err_;
    EXPECT_EQ(countIn(err_, "no SoundFont"), 1) << err_;

    ASSERT_EQ(soundControlNobs.size(), static_cast<std::size_t>(kKnobs));
    for (int i = 0; i < kKnobs; ++i) {
        SCOPED_TRACE(i);
        SoundControlNobs& knob = *soundControlNobs[i];
        const RayRow& ray = kRays[i % 6];
        ASSERT_NE(knob.synth, nullptr);
        fluid_sfont_t* font = fluid_synth_get_sfont(knob.synth, 0);
        EXPECT_EQ(font ? fluid_sfont_get_name(font) : "", ray.contents ? "" : pathOf(ray));
        EXPECT_EQ(knob.color.x, knobColor(i / 6).x);
        EXPECT_EQ(knob.color.y, knobColor(i / 6).y);
    }
}

TEST_F(GridStartTest, GoodRaysSoundAndBrokenRaysStaySilent) {
    for (int i = 0; i < kKnobs; ++i) {
        SCOPED_TRACE(i);
        SoundControlNobs& knob = *soundControlNobs[i];
        knob.pitch = 1;
        knob.play();
        const double level = measure::rms(tone::render(knob.synth, kBlock));
        if (kRays[i % 6].contents)
            EXPECT_LT(level, kSilent);
        else
            EXPECT_GT(level, kLoud);
        knob.playOff();
    }
}

}  // namespace
